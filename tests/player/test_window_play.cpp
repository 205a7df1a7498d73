// The main window's play controls as a user drives them: F9 on a focused
// music row plays it through the sound server, the bar follows, F10 stops;
// the buttons follow the player kind; a tag edit of the playing file pauses
// and resumes it.
#include "PlayerTestUtil.h"

#include "app/unMainForm.h"
#include "app/unVolumeChange.h"
#include "audio/unSoundPlayer.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"
#include "settings/unOptionsClasses.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QApplication>

#include <gtest/gtest.h>

using playertest::waitFor;
using testsupport::ScratchDir;

namespace {

// Fixture with the real main window open on a scratch folder that holds one 4 second song. Tests
// first give the song's row the focus and wait until the window has taken it as the file to play,
// then use keys, actions or the player itself.
class WindowPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        playertest::app();
        REQUIRE_SOUND_OUTPUT();
        folder = scratch.path(QStringLiteral("music"));
        QDir().mkpath(folder);
        // The song must exist before the folder is selected, since the list is filled from what is
        // there at that time.
        song = playertest::makeTone(scratch, QStringLiteral("music/song.mp3"), 4.0,
                                    {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
        ASSERT_FALSE(song.isEmpty());
        fm = std::make_unique<Tfm>();
        fm->show();
        ASSERT_TRUE(fm->SelectFolder(folder));
        // Loading goes on after SelectFolder returns; until it is done there may be no row to
        // focus.
        ASSERT_TRUE(waitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
    }
    void TearDown() override
    {
        // Hidden first: the docks report their hiding to a window still whole.
        if (fm)
            fm->hide();
        // googletest calls TearDown even when SetUp gave up early, so fm may still be null here;
        // reset accepts that.
        fm.reset();
    }

    // Gives the song's row the focus, as a click would.
    void focusSong()
    {
        // Rows are looked up in the view's own model, so the index found can be given straight
        // back to the view.
        QAbstractItemModel *view = fm->elvMusicFiles->model();
        for (int row = 0; row < view->rowCount(); ++row) {
            if (view->index(row, 0).data().toString().startsWith(QStringLiteral("song"))) {
                fm->elvMusicFiles->setFocus();
                // The window takes up the new row with a delay, which is why callers wait for
                // PlayFilePath before they play.
                fm->elvMusicFiles->setCurrentIndex(view->index(row, 0));
                return;
            }
        }
        ADD_FAILURE() << "no row for the song";
    }

    ScratchDir scratch;
    QString folder;
    QString song;
    std::unique_ptr<Tfm> fm;
};

TEST_F(WindowPlay, F9PlaysTheFocusedRowAndF10Stops)
{
    focusSong();
    ASSERT_TRUE(waitFor([&] { return fm->PlayFilePath() == song; }, 3000)) << "the row's focus chose no file";
    // With a file chosen but nothing playing, only Play is offered; Stop and the bar wait for
    // playback.
    EXPECT_TRUE(fm->btnAudioPlay->isEnabled());
    EXPECT_FALSE(fm->btnAudioStop->isEnabled());
    EXPECT_FALSE(fm->tbrSongPlay->isEnabled());

    QTest::keyClick(fm->elvMusicFiles, Qt::Key_F9);
    ASSERT_TRUE(fm->Player()->IsPlaying());
    EXPECT_EQ(fm->Player()->CurrentFile(), song);
    EXPECT_TRUE(waitFor([] { return playertest::serverHasStreamOfThisProcess(); }, 3000))
        << "the sound server shows no stream";
    EXPECT_TRUE(fm->btnAudioStop->isEnabled());
    EXPECT_TRUE(fm->mnAudioStop->isEnabled());
    EXPECT_TRUE(fm->tbrSongPlay->isEnabled());
    // The bar counts whole seconds, so the 4.0 s song gives 4.
    EXPECT_EQ(fm->tbrSongPlay->maximum(), 4);
    EXPECT_TRUE(waitFor([&] { return fm->tbrSongPlay->value() >= 1; }, 3000)) << "the bar does not follow";

    QTest::keyClick(fm->elvMusicFiles, Qt::Key_F10);
    EXPECT_FALSE(fm->Player()->IsPlaying());
    // Stopping puts the bar back to the start, so no old position is left showing.
    EXPECT_EQ(fm->tbrSongPlay->value(), 0);
    EXPECT_FALSE(fm->btnAudioStop->isEnabled());
    EXPECT_TRUE(waitFor([] { return !playertest::serverHasStreamOfThisProcess(); }, 3000));

    // Executing the row (Enter or a double click) plays it as well.
    emit fm->elvMusicFiles->activated(fm->elvMusicFiles->currentIndex());
    EXPECT_TRUE(fm->Player()->IsPlaying());
    EXPECT_EQ(fm->Player()->CurrentFile(), song);
}

TEST_F(WindowPlay, EndOfFileResetsTheButtons)
{
    focusSong();
    ASSERT_TRUE(waitFor([&] { return fm->PlayFilePath() == song; }, 3000));
    fm->btnAudioPlay->trigger();
    ASSERT_TRUE(fm->Player()->IsPlaying());
    // Half a second is left of the 4 s song. Nobody presses Stop here, so the window has to reset
    // its controls from the player's own end.
    fm->Player()->Seek(3.5);
    ASSERT_TRUE(waitFor([&] { return !fm->Player()->IsPlaying(); }, 4000));
    EXPECT_FALSE(fm->btnAudioStop->isEnabled());
    EXPECT_FALSE(fm->tbrSongPlay->isEnabled());
}

TEST_F(WindowPlay, ButtonsFollowThePlayerKind)
{
    struct Case {
        uint8_t kind;
        bool stopVisible;
        bool volumeVisible;
    };
    // The Stop button stays for kinds 0 and 1, the volume button for kind 0 alone; kinds 2 and 3
    // show neither.
    const Case cases[] = {{0, true, true}, {1, true, false}, {2, false, false}, {3, false, false}};
    for (const Case &c : cases) {
        // A uint8_t would be printed as a character, so it is turned into an int to be readable in
        // the trace.
        SCOPED_TRACE(int(c.kind));
        fm->Options()->UsedAudioPlayer = c.kind;
        // Writing the option alone changes nothing yet; this call carries it to the player and the
        // buttons.
        fm->ApplyPlayerOptions();
        EXPECT_EQ(fm->Player()->PlayerMode(), c.kind);
        EXPECT_EQ(fm->btnAudioStop->isVisible(), c.stopVisible);
        EXPECT_EQ(fm->mnAudioStop->isVisible(), c.stopVisible);
        EXPECT_EQ(fm->btnVolume->isVisible(), c.volumeVisible);
    }
}

// Another player kind chosen while the built-in one plays: it stops, or it
// would go on with its Stop button and bar hidden.
TEST_F(WindowPlay, ChoosingAnotherPlayerStopsTheBuiltInOne)
{
    focusSong();
    ASSERT_TRUE(waitFor([&] { return fm->PlayFilePath() == song; }, 3000));
    for (uint8_t kind : {AudioPlayerKind::SystemPlayer, AudioPlayerKind::UserProgram}) {
        SCOPED_TRACE(int(kind));
        // The round before left another kind selected, so the built-in player has to be chosen
        // again before it can be started.
        fm->Options()->UsedAudioPlayer = AudioPlayerKind::Internal;
        fm->ApplyPlayerOptions();
        fm->btnAudioPlay->trigger();
        ASSERT_TRUE(fm->Player()->IsPlaying());
        fm->Options()->UsedAudioPlayer = kind;
        fm->ApplyOptions();
        EXPECT_FALSE(fm->Player()->IsPlaying());
        // The window's state alone would not show that the sound is really gone, so the server is
        // asked too.
        EXPECT_TRUE(waitFor([] { return !playertest::serverHasStreamOfThisProcess(); }, 3000));
        EXPECT_FALSE(fm->btnAudioStop->isVisible());
        EXPECT_FALSE(fm->tbrSongPlay->isVisible());
    }
}

// Starting and ending playback shows the track bar in a place kept for it:
// the buttons after it never move under the pointer.
TEST_F(WindowPlay, TheToolbarKeepsItsButtonsInPlaceWhilePlaying)
{
    focusSong();
    ASSERT_TRUE(waitFor([&] { return fm->PlayFilePath() == song; }, 3000));
    // Returns the left edges of three buttons inside the toolbar, in a fixed order, so that two
    // calls can be compared as lists.
    auto places = [&] {
        QList<int> x;
        for (QAction *button : {fm->btnVolume, fm->btnFilterByTags, fm->btnSearchTags})
            x << fm->tbrMain->widgetForAction(button)->geometry().x();
        return x;
    };
    // Layout changes are carried out through the event loop. Without this the positions could be
    // read before the toolbar has settled, and the comparison would mean nothing.
    QApplication::processEvents();
    const QList<int> stopped = places();
    fm->btnAudioPlay->trigger();
    ASSERT_TRUE(fm->Player()->IsPlaying());
    QApplication::processEvents();
    EXPECT_TRUE(fm->tbrSongPlay->isVisible());
    EXPECT_EQ(places(), stopped);
    fm->btnAudioStop->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(fm->tbrSongPlay->isVisible());
    EXPECT_EQ(places(), stopped);
}

TEST_F(WindowPlay, UnplayableFileShowsWhyInTheStatusBar)
{
    QFile::remove(song);
    // The name stays the same and only the content changes: 4000 bytes that hold no audio. The row
    // can still be focused and played, so the failure comes from the player.
    ASSERT_TRUE(testsupport::writeAll(song, QByteArray(4000, 'x')));
    // The list was loaded with the good song, so it has to read the folder again.
    fm->mnRefresh->trigger();
    ASSERT_TRUE(waitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
    focusSong();
    ASSERT_TRUE(waitFor([&] { return fm->PlayFilePath() == song; }, 3000));
    fm->btnAudioPlay->trigger();
    EXPECT_FALSE(fm->Player()->IsPlaying());
    EXPECT_FALSE(fm->sbrHintText->text().isEmpty());
    EXPECT_FALSE(fm->btnAudioStop->isEnabled());
}

TEST_F(WindowPlay, VolumeButtonOpensThePopUpAtThePlayersVolume)
{
    fm->Player()->SetVolume(70);
    fm->btnVolume->trigger();
    // The pop-up is found through its parent: it belongs to the main window.
    auto *popup = fm->findChild<TfmVolumeChange *>();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    // The pop-up's slider is upside down, so volume 70 shows as 30, and moving it to 60 below sets
    // the player to 40.
    EXPECT_EQ(popup->tbrVolume->value(), 30);
    popup->tbrVolume->setValue(60);   // volume 40
    EXPECT_EQ(fm->Player()->Volume(), 40);
    // The screen is taken from the pop-up itself, so the check also holds with several screens.
    const QRect screen = popup->screen()->geometry();
    EXPECT_TRUE(screen.adjusted(0, 0, -5, -5).contains(popup->frameGeometry()));
}

// Editing the playing file's title through its row: the player lets the
// file go for the write and goes on at the same second.
TEST_F(WindowPlay, TagEditOfThePlayingFileResumesIt)
{
    focusSong();
    ASSERT_TRUE(waitFor([&] { return fm->PlayFilePath() == song; }, 3000));
    fm->btnAudioPlay->trigger();
    ASSERT_TRUE(fm->Player()->IsPlaying());
    fm->Player()->Seek(2.0);
    // Makes sure that playback really goes on from the target before the edit interrupts it.
    ASSERT_TRUE(waitFor([&] { return fm->Player()->Position() > 2.1; }, 3000));
    TMusicTagExplorerItemData *data = fm->GetItemData(fm->elvMusicFiles->currentIndex());
    ASSERT_NE(data, nullptr);
    data->SetTitle(QStringLiteral("Edited While Playing"));
    ASSERT_TRUE(fm->SaveRow(data));
    // SaveRow may return before the file is written, so the checks below wait until no save is
    // pending.
    ASSERT_TRUE(waitFor([&] { return !fm->SavesPending(); }, 10000));
    EXPECT_TRUE(fm->Player()->IsPlaying());
    EXPECT_EQ(fm->Player()->Bookmark(), nullptr);
    // The bookmark goes back to a whole second, and some playing time passes before this line,
    // hence the wide margin: 1.4 to 2.6 is accepted. A restart from 0 would still be caught.
    EXPECT_NEAR(fm->Player()->Position(), 2.0, 0.6);
    // Read anew from the file, so the title must really have been written, not just be shown in
    // the row.
    EXPECT_EQ(TMusicTagExplorerItemData(song).Title, QStringLiteral("Edited While Playing"));
}

} // namespace
