// The main window on a folder of real fixtures, offscreen: the picture and
// lyrics panels with their commands, the preview, the language switch, the
// state kept in the registry, and how often the registry file is written.
#include "support/Oracles.h"
#include "support/RegistryValues.h"
#include "support/TestSupport.h"

#include "app/unAboutForm.h"
#include "app/unFullImagePreview.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unMainForm.h"
#include "app/unPictureSave.h"
#include "app/unPictureView.h"
#include "app/unRowSaveQueue.h"
#include "list/unExplorerViewInplaceEditor.h"
#include "app/unWindowState.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"
#include "platform/unRegistry.h"
#include "platform/unRegistryStore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using testsupport::ScratchDir;

namespace {

// Makes the one QApplication of this process at the first call and returns the same one
// afterwards. It is not deleted. The argument variables are static because Qt refers to them for
// the application's whole life.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_mainwin";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        // The shipped language files, not whatever lies beside the test.
        qputenv("VELMORA_LANGUAGE_DIR", QFile::encodeName(testsupport::dataPath(QStringLiteral("../../lang"))));
        return new QApplication(argc, argv);
    }();
    return instance;
}

using testsupport::kProgramKey;
using testsupport::storedString;
using testsupport::storeString;

// What a fresh read of the file holds.
struct FileFacts {
    int Pictures = 0;
    QString Lyrics;
};
// Parses the file anew, so the answer comes from the disk and not from a row of the window, which
// may hold edits that are not yet saved.
FileFacts readFile(const QString &path)
{
    TMusicTagExplorerItemData data(path);
    return {data.PicturesCount(), data.GetLyrics()};
}

// Gives each test its own folder with three files and the settings that point a new window at it.
// The usual order is open, focus, an action, then settle before the file is read. An ASSERT that
// fails inside a helper ends only that helper; the test itself goes on with the failure recorded.
class MainWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        folder = scratch.path(QStringLiteral("music"));
        QDir().mkpath(folder);
        for (const char *name : {"cover.mp3", "cover.flac", "cover.ogg"})
            QFile::copy(testsupport::dataPath(QStringLiteral("mainwin/") + QLatin1String(name)),
                        folder + QLatin1Char('/') + QLatin1String(name));
        // These values must be stored before open() is called, as the window picks up its folder
        // and language from them. A test that needs further settings stores them before opening
        // its window too.
        storeString(QStringLiteral("SavedFolderPath"), folder);
        storeString(QStringLiteral("Language"), QStringLiteral("English"));
    }

    // A window on the fixture folder, its rows read; dialogs answered by
    // `answers`, messages collected in `messages`.
    std::unique_ptr<Tfm> open()
    {
        auto fm = std::make_unique<Tfm>();
        // The hooks stand in for dialogs and the browser, which would otherwise block or leave the
        // test. A dialog kind without an entry in the map gets an empty string. The lambdas hold
        // this fixture's pointer, so a window must not outlive its test.
        fm->ChooseFile = [this](Tfm::TFileDialogKind kind) { return answers[kind]; };
        fm->ShowErrorMessage = [this](const QString &text) { messages << text; };
        fm->OpenUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        // EXPECT is used because an ASSERT can stand only in a function that returns nothing, and
        // this one returns the window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
        return fm;
    }

    // Focuses and selects the row of the file, and waits for its picture.
    void focus(Tfm &fm, const QString &name)
    {
        QAbstractItemModel *view = fm.elvMusicFiles->model();
        for (int row = 0; row < view->rowCount(); ++row) {
            const QModelIndex index = view->index(row, 0);
            if (index.data().toString() == name) {
                // ClearAndSelect with Rows leaves exactly this row selected. The index is in
                // column 0; a test that wants the title editor opened sets the current index to
                // the title column itself.
                fm.elvMusicFiles->selectionModel()->setCurrentIndex(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.PictureDecoding(); }, 10000));
                return;
            }
        }
        FAIL() << "no row " << qPrintable(name);
    }

    QString file(const QString &name) const { return folder + QLatin1Char('/') + name; }

    // Waits until every save asked for is written and its picture shown.
    static void settle(Tfm &fm)
    {
        // Both conditions have to hold at the same moment. Waiting for one after the other could
        // miss a picture that starts decoding when a save finishes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.SavesPending() && !fm.PictureDecoding(); }, 20000));
    }

    // The window shown and active, so that focus moves as a user's would.
    std::unique_ptr<Tfm> openActive()
    {
        auto fm = open();
        fm->show();
        // A widget has the keyboard focus only inside the active window. Without this step
        // hasFocus() would stay false and focusLyrics() would run into its time limit.
        QApplication::setActiveWindow(fm.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(fm.get()));
        return fm;
    }

    // Gives the lyrics box the focus, or takes it to the list.
    static void focusLyrics(Tfm &fm, bool in)
    {
        // The cast gives both branches of the conditional one common type, as the text box and the
        // list are different widget classes.
        QWidget *target = in ? static_cast<QWidget *>(fm.Memo) : fm.elvMusicFiles;
        target->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fm.Memo->hasFocus() == in; }, 5000));
    }

    // Declared first, so it is destroyed last among the fixture's own members.
    ScratchDir scratch;
    QString folder;
    // What ChooseFile returns for each kind of dialog. Tests set an entry just before they trigger
    // the command, and it stays in force until it is replaced.
    std::map<Tfm::TFileDialogKind, QString> answers;
    QStringList messages;
    QList<QUrl> opened;
};

// The enabled states of the five picture commands as one value, so a single comparison checks them
// all. The order of the fields is the order used in every braced list of the tests: New, Delete,
// Save, Prev, Next.
struct PictureButtons {
    bool New, Delete, Save, Prev, Next;
    bool operator==(const PictureButtons &) const = default;
};
PictureButtons pictureButtons(Tfm &fm)
{
    return {fm.btnNewPicture->isEnabled(), fm.btnDeletePicture->isEnabled(), fm.btnSavePicture->isEnabled(),
            fm.btnPrevPicture->isEnabled(), fm.btnNextPicture->isEnabled()};
}
// Lets a failed comparison print the states by name. It has to stay in the namespace of the
// struct, where googletest finds it by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const PictureButtons &b)
{
    return out << "New " << b.New << " Delete " << b.Delete << " Save " << b.Save << " Prev " << b.Prev
               << " Next " << b.Next;
}

} // namespace

// --- picture panel -----------------------------------------------------------------

TEST_F(MainWin, FocusedFileShowsItsPictureWithTheButtonsItsFormatAllows)
{
    // MP3, FLAC and Ogg pictures can all be edited; each fixture holds one
    // 96x96 front cover.
    const char *names[] = {"cover.mp3", "cover.flac", "cover.ogg"};
    auto fm = open();
    for (const char *name : names) {
        SCOPED_TRACE(name);
        focus(*fm, QString::fromLatin1(name));
        EXPECT_EQ(readFile(file(QString::fromLatin1(name))).Pictures, 1);
        EXPECT_TRUE(fm->PictureShown());
        EXPECT_EQ(fm->ShownPictureIndex(), 0);
        // The bytes are decoded here, so the size comes from the picture data itself and not from
        // the text of the info line.
        EXPECT_EQ(QImage::fromData(fm->ShownPicture()).size(), QSize(96, 96));
        EXPECT_EQ(fm->lblPictureInfo->text(), QStringLiteral("1 of 1 \u00B7 Front cover \u00B7 96 x 96 pixels"));
        // With a single picture there is nothing before or after index 0, so Prev and Next are
        // both off.
        EXPECT_EQ(pictureButtons(*fm), (PictureButtons{true, true, true, false, false}));
        EXPECT_FALSE(fm->sbrAudioInfo->text().isEmpty());
    }
    focus(*fm, QStringLiteral("cover.mp3"));
    EXPECT_TRUE(fm->PictureShown());
    // The box shows a plain line feed although the tag holds CR LF between the lines, as the test
    // that deletes the picture reads it from the file.
    EXPECT_EQ(fm->Memo->toPlainText(), QStringLiteral("First line of the song\nSecond line"));
}

TEST_F(MainWin, NewPictureAddsAFileAndRefusesOneThatIsNoPicture)
{
    auto fm = open();
    focus(*fm, QStringLiteral("cover.mp3"));
    // The whole file is kept, so that any byte changed by the refused picture would show, not only
    // a different number of pictures.
    const QByteArray before = testsupport::readAll(file(QStringLiteral("cover.mp3")));

    answers[Tfm::TFileDialogKind::OpenPicture] = testsupport::dataPath(QStringLiteral("mainwin/not_a_picture.jpg"));
    fm->btnNewPicture->trigger();
    // ASSERT, not EXPECT: the next line reads the first message, which must exist.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("not_a_picture.jpg")));
    EXPECT_EQ(testsupport::readAll(file(QStringLiteral("cover.mp3"))), before);

    answers[Tfm::TFileDialogKind::OpenPicture] = testsupport::dataPath(QStringLiteral("mainwin/new_cover.png"));
    fm->btnNewPicture->trigger();
    // Until the save is done no other picture edit starts.
    EXPECT_FALSE(fm->btnDeletePicture->isEnabled() && fm->SavesPending());
    settle(*fm);
    EXPECT_EQ(readFile(file(QStringLiteral("cover.mp3"))).Pictures, 2);
    // The new picture comes first and is the one shown.
    EXPECT_EQ(fm->ShownPictureIndex(), 0);
    EXPECT_EQ(QImage::fromData(fm->ShownPicture()).size(), QSize(80, 80));
    EXPECT_EQ(fm->lblPictureInfo->text(), QStringLiteral("1 of 2 \u00B7 Front cover \u00B7 80 x 80 pixels"));
    // Index 0 of two: Next is on and Prev is off. After one step to index 1 it is the other way
    // round. The index counts from 0, the info line from 1.
    EXPECT_EQ(pictureButtons(*fm), (PictureButtons{true, true, true, false, true}));
    fm->btnNextPicture->trigger();
    // Stepping to another picture starts a new decoding, so the text and the buttons are read only
    // after it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm->PictureDecoding(); }, 10000));
    EXPECT_EQ(fm->ShownPictureIndex(), 1);
    EXPECT_TRUE(fm->lblPictureInfo->text().startsWith(QStringLiteral("2 of 2")));
    EXPECT_EQ(pictureButtons(*fm), (PictureButtons{true, true, true, true, false}));
}

TEST_F(MainWin, DeletingTheOnlyPictureBlanksThePanel)
{
    auto fm = open();
    focus(*fm, QStringLiteral("cover.mp3"));
    ASSERT_TRUE(fm->PictureShown());
    fm->btnDeletePicture->trigger();
    settle(*fm);
    EXPECT_EQ(readFile(file(QStringLiteral("cover.mp3"))).Pictures, 0);
    EXPECT_FALSE(fm->PictureShown());
    // An index of -1 stands for no picture. Only New stays enabled then, since the other four
    // commands need a picture to work on.
    EXPECT_EQ(fm->ShownPictureIndex(), -1);
    EXPECT_EQ(fm->lblPictureInfo->text(), QString());
    EXPECT_EQ(pictureButtons(*fm), (PictureButtons{true, false, false, false, false}));
    // The lyrics survive the picture's removal.
    EXPECT_EQ(readFile(file(QStringLiteral("cover.mp3"))).Lyrics, QStringLiteral("First line of the song\r\nSecond line"));
}

// "Save picture" writes the picture as the file stores it (the JPEG of
// cover.mp3, not the BMP the panel shows) under the extension of its format.
TEST_F(MainWin, SavedPictureKeepsItsOwnFormatAndExtension)
{
    const QByteArray png("\x89PNG\r\n\x1A\n", 8), gif("GIF89a"), unknown("????");
    const struct {
        QString chosen;
        QByteArray picture;
        QString expected;
    } names[] = {
        {QStringLiteral("/x/cover"), QByteArray("\xFF\xD8\xFF\xE0"), QStringLiteral("/x/cover.jpg")},
        {QStringLiteral("/x/cover.JPG"), QByteArray("\xFF\xD8\xFF\xE0"), QStringLiteral("/x/cover.JPG")},
        {QStringLiteral("/x/cover.jpeg"), QByteArray("\xFF\xD8\xFF\xE0"), QStringLiteral("/x/cover.jpeg")},
        {QStringLiteral("/x/cover.jpg"), png, QStringLiteral("/x/cover.jpg.png")},
        {QStringLiteral("/x/cover.BMP"), QByteArray("BM"), QStringLiteral("/x/cover.BMP")},
        {QStringLiteral("/x/cover"), gif, QStringLiteral("/x/cover.gif")},
        {QStringLiteral("/x/cover.dat"), unknown, QStringLiteral("/x/cover.dat")},
    };
    // The format is judged by the first bytes of the picture. A fitting extension stays as typed,
    // in either case and also as jpeg; a missing or wrong one gets the right one appended, so a
    // PNG saved as cover.jpg becomes cover.jpg.png. Bytes of an unknown format leave the name
    // alone.
    for (const auto &n : names)
        EXPECT_EQ(TPictureSave::FileName(n.chosen, n.picture), n.expected) << qPrintable(n.chosen);

    auto fm = open();
    focus(*fm, QStringLiteral("cover.mp3"));
    // The stored picture is a JPEG, so the first name fits and stays, while cover.bmp ends up as
    // cover.bmp.jpg. That is why the checks below look for the longer name and expect no
    // cover.bmp.
    for (const char *name : {"cover.JPG", "cover.bmp"}) {
        answers[Tfm::TFileDialogKind::SavePicture] = scratch.path(QString::fromLatin1(name));
        fm->btnSavePicture->trigger();
    }
    // The picture is taken out of the tag by mutagen and passed as hex digits, because raw bytes
    // would not survive the way through the script's text output.
    const QByteArray stored = oracle::py(QStringLiteral(
        "import sys\nfrom mutagen.id3 import ID3\nsys.stdout.write(ID3(sys.argv[1]).getall('APIC')[0].data.hex())"),
        {file(QStringLiteral("cover.mp3"))}).toLatin1();
    EXPECT_EQ(testsupport::readAll(scratch.path(QStringLiteral("cover.JPG"))).toHex(), stored);
    EXPECT_EQ(testsupport::readAll(scratch.path(QStringLiteral("cover.bmp.jpg"))).toHex(), stored);
    EXPECT_FALSE(QFile::exists(scratch.path(QStringLiteral("cover.bmp"))));

    // A file that cannot be created: nothing written, the status bar says so.
    answers[Tfm::TFileDialogKind::SavePicture] = scratch.path(QStringLiteral("missing/folder/cover.bmp"));
    // The target's folder does not exist. The command must not create it, and the hint has to name
    // the file that was asked for.
    fm->btnSavePicture->trigger();
    EXPECT_FALSE(QFile::exists(scratch.path(QStringLiteral("missing"))));
    EXPECT_TRUE(fm->sbrHintText->text().contains(QStringLiteral("cover.bmp"))) << qPrintable(fm->sbrHintText->text());
}

TEST_F(MainWin, PreviewShowsThePictureAtItsSize)
{
    auto fm = open();
    focus(*fm, QStringLiteral("cover.mp3"));
    QString caption;
    QSize size;
    // ShowPreview with a picture returns only when the preview is closed, so the window has to be
    // looked at from inside its event loop. The timer fires there, notes caption and size, and
    // then closes the preview with Escape. Without that key the test would hang.
    QTimer::singleShot(0, [&] {
        TfmFullImagePreview *preview = fm->FullImagePreview();
        caption = preview->windowTitle();
        size = preview->size();
        QTest::keyRelease(preview, Qt::Key_Escape);
    });
    fm->FullImagePreview()->ShowPreview(nullptr);   // nothing to show: returns at once
    // A copy of its own, since the preview is handed only a pointer and the bytes must stay in
    // place while it is open.
    const QByteArray picture = fm->ShownPicture();
    fm->FullImagePreview()->ShowPreview(&picture);
    EXPECT_EQ(caption, QStringLiteral("96 x 96"));
    EXPECT_EQ(size, QSize(96, 96));
    EXPECT_FALSE(fm->FullImagePreview()->isVisible());
}

// --- lyrics panel --------------------------------------------------------------------

TEST_F(MainWin, LyricsAreWrittenWhenTheTextLosesTheFocusAndWhenTheWindowCloses)
{
    // Ctrl+A selects the old text, so the typed text replaces it instead of being added to it.
    auto typeLyrics = [](Tfm &fm, const QString &text) {
        QTest::keyClick(fm.Memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(fm.Memo, text);
    };
    {
        auto fm = openActive();
        fm->dockLyrics->show();
        focus(*fm, QStringLiteral("cover.mp3"));
        focusLyrics(*fm, true);
        typeLyrics(*fm, QStringLiteral("Changed by focus"));
        focusLyrics(*fm, false);
        // The focus comes back while that save still runs, and leaves again
        // with another text: the second save waits for the first.
        focusLyrics(*fm, true);
        typeLyrics(*fm, QStringLiteral("Changed again"));
        focusLyrics(*fm, false);
        settle(*fm);
        EXPECT_EQ(readFile(file(QStringLiteral("cover.mp3"))).Lyrics, QStringLiteral("Changed again"));
        EXPECT_EQ(fm->Memo->toPlainText(), QStringLiteral("Changed again"));

        // The box keeps the focus this time, so closing the window has to save the text without
        // any focus change made by the test.
        focusLyrics(*fm, true);
        typeLyrics(*fm, QStringLiteral("Changed at close"));
        fm->close();
    }
    // Read after the window is destroyed: by then the last save must have reached the disk, as
    // nobody is left to wait for it.
    EXPECT_EQ(readFile(file(QStringLiteral("cover.mp3"))).Lyrics, QStringLiteral("Changed at close"));
}

TEST_F(MainWin, LyricsThatTheBoxShowsDifferentlyAreNoEdit)
{
    // The fixture's lyrics end lines with CR LF; a copy gets lone CRs and a
    // no-break space, which the box hands back as LF and a plain space.
    const QString odd = file(QStringLiteral("odd.mp3"));
    ASSERT_TRUE(QFile::copy(file(QStringLiteral("cover.mp3")), odd));
    // The doubled backslashes pass the escapes on to Python, which turns them into the no-break
    // space and the CRs. The tag is saved as ID3v2.3 with UTF-16 text.
    oracle::py(QStringLiteral("import sys\n"
                              "from mutagen.id3 import ID3, USLT\n"
                              "t = ID3(sys.argv[1])\n"
                              "t.delall('USLT')\n"
                              "t.add(USLT(encoding=1, lang='eng', desc='', text='One\\u00a0line\\rTwo\\r'))\n"
                              "t.save(sys.argv[1], v2_version=3)\n"),
               {odd});
    // Makes sure the fixture is as odd as intended: the no-break space and the inner CR come back
    // unchanged. The CR at the very end is dropped by the reading, so it is not expected here.
    ASSERT_EQ(readFile(odd).Lyrics, QStringLiteral("One\u00a0line\rTwo"));
    // Four cases: each file with the panel shown, where the focus enters and leaves the box, and
    // with the panel hidden, where only the closing of the window could start a save.
    for (const bool panelShown : {true, false}) {
        for (const char *name : {"cover.mp3", "odd.mp3"}) {
            SCOPED_TRACE(std::string(name) + (panelShown ? ", panel shown" : ", panel hidden"));
            const QByteArray before = testsupport::readAll(file(QString::fromLatin1(name)));
            {
                auto fm = openActive();
                fm->dockLyrics->setVisible(panelShown);
                focus(*fm, QString::fromLatin1(name));
                if (panelShown) {
                    focusLyrics(*fm, true);
                    focusLyrics(*fm, false);
                }
                EXPECT_FALSE(fm->SavesPending());
                fm->close();
            }
            // Comparing text would not do here, since a rewritten tag could read the same. The
            // bytes must be equal.
            EXPECT_EQ(testsupport::readAll(file(QString::fromLatin1(name))), before);
        }
    }
}

TEST_F(MainWin, SavesAskedForWhileOneRunsWaitTheirTurnAndKeepNewerEdits)
{
    auto fm = open();
    focus(*fm, QStringLiteral("cover.mp3"));
    // The row belongs to the window. The test edits it directly and does not delete it.
    TMusicTagExplorerItemData *data = fm->FocusedItemData();
    ASSERT_NE(data, nullptr);
    data->SetTitle(QStringLiteral("First"));
    // A save takes the edits present at the moment of the call. Title goes with this one, Artist
    // with the next, and Album, set after both calls, goes with neither.
    ASSERT_TRUE(fm->SaveRow(data));
    EXPECT_TRUE(fm->SavesPending());
    // Edits made while it runs: one saved after it, one left unsaved.
    data->SetArtist(QStringLiteral("Second"));
    ASSERT_TRUE(fm->SaveRow(data));
    data->SetAlbum(QStringLiteral("Not saved"));
    // The title must read as edited while its save is still under way; it may not fall back to the
    // old tag in between.
    EXPECT_EQ(data->Title, QStringLiteral("First"));
    settle(*fm);

    const QJsonObject tags = oracle::read(file(QStringLiteral("cover.mp3")));
    EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("First"));
    EXPECT_EQ(tags.value(QStringLiteral("artist")).toString(), QStringLiteral("Second"));
    // A missing album entry and an empty one both give an empty string here, so either passes.
    EXPECT_EQ(tags.value(QStringLiteral("album")).toString(), QString());
    // The row holds what the file holds, and the edit still to be saved.
    EXPECT_EQ(data->Title, QStringLiteral("First"));
    EXPECT_EQ(data->Artist, QStringLiteral("Second"));
    EXPECT_EQ(data->Album, QStringLiteral("Not saved"));
    // The reload after a save must merge, not replace: dropping the album at this point would lose
    // what the user typed during the save.
    EXPECT_TRUE(data->HasPendingEdits());
    EXPECT_FALSE(fm->SaveRow(nullptr));
}

TEST_F(MainWin, FilterThatHidesTheFocusedRowWritesItsEditAndEmptiesThePanels)
{
    // Only the tagged file: the filter leaves nothing to show.
    QFile::remove(file(QStringLiteral("cover.flac")));
    QFile::remove(file(QStringLiteral("cover.ogg")));
    auto fm = openActive();
    fm->dockLyrics->show();
    QAbstractItemModel *view = fm->elvMusicFiles->model();
    ASSERT_EQ(view->rowCount(), 1);
    fm->elvMusicFiles->setFocus();
    // Making the title cell current while the list has the focus opens the in-place editor. That
    // is checked below before the test relies on it.
    fm->elvMusicFiles->selectionModel()->setCurrentIndex(view->index(0, MusicColumn::Title),
                                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm->PictureDecoding(); }, 10000));
    ASSERT_TRUE(fm->InplaceEditor()->IsEditing());
    ASSERT_FALSE(fm->Memo->toPlainText().isEmpty());
    ASSERT_FALSE(static_cast<TPictureView *>(fm->Image)->Image().isNull());
    // The text is put in without Enter, so the edit is still open when the filter hides its row.
    // The filter has to store it first.
    fm->InplaceEditor()->TextEditor()->setText(QStringLiteral("Typed before the filter"));

    fm->btnFilterByTags->trigger();
    settle(*fm);
    EXPECT_EQ(view->rowCount(), 0);
    // Read from the disk by a new object, because the row is no longer in the view.
    EXPECT_EQ(TMusicTagExplorerItemData(file(QStringLiteral("cover.mp3"))).Title, QStringLiteral("Typed before the filter"));
    EXPECT_TRUE(static_cast<TPictureView *>(fm->Image)->Image().isNull());
    EXPECT_FALSE(fm->PictureShown());
    EXPECT_EQ(fm->Memo->toPlainText(), QString());
    EXPECT_EQ(fm->PlayFilePath(), QString());
    EXPECT_FALSE(fm->btnAudioPlay->isEnabled());
    // A second trigger switches the filter off again and the row returns, so it was only hidden
    // and not removed.
    fm->btnFilterByTags->trigger();
    EXPECT_EQ(view->rowCount(), 1);
}

// A text box given clipboard data that offers no format at all (an empty
// X clipboard) ignores the paste instead of crashing.
TEST_F(MainWin, PastingAnEmptyClipboardChangesNothing)
{
    auto fm = openActive();
    fm->dockLyrics->show();
    focus(*fm, QStringLiteral("cover.mp3"));
    focusLyrics(*fm, true);
    const QString before = fm->Memo->toPlainText();
    // The clipboard takes ownership of the object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(new QMimeData);
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->formats().isEmpty());
    // Three ways lead to a paste: Ctrl+V, Shift+Insert and the program's own command. Each has to
    // cope with data without formats.
    QTest::keyClick(fm->Memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(fm->Memo, Qt::Key_Insert, Qt::ShiftModifier);
    fm->actPasteText->trigger();
    EXPECT_EQ(fm->Memo->toPlainText(), before);

    // Every other text box of the program is guarded as well.
    QLineEdit line;
    QTextEdit rich;
    for (QWidget *box : {static_cast<QWidget *>(&line), static_cast<QWidget *>(&rich)}) {
        box->show();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_EQ(line.text(), QString());
    EXPECT_EQ(rich.toPlainText(), QString());

    // Real text pastes as before.
    QApplication::clipboard()->setText(QStringLiteral(" pasted"));
    // The cursor goes to the end first, so that the result is the old text followed by the pasted
    // one and not a mix of both.
    fm->Memo->moveCursor(QTextCursor::End);
    QTest::keyClick(fm->Memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(fm->Memo->toPlainText(), before + QStringLiteral(" pasted"));
    // The clipboard is shared by the whole process, so it is emptied for the tests that follow.
    QApplication::clipboard()->clear();
}

TEST_F(MainWin, OpenLyricsReadsUtf8AndUtf16AndRefusesAnUnreadableFile)
{
    const QString expected = QStringLiteral("Grüße aus Köln\r\nZweite Zeile — Ende");
    auto fm = open();
    focus(*fm, QStringLiteral("cover.mp3"));
    for (const char *name : {"lyrics_utf8.txt", "lyrics_utf16.txt"}) {
        SCOPED_TRACE(name);
        // Emptied before each round; otherwise the second file could pass on the text that the
        // first one left in the box.
        fm->Memo->clear();
        answers[Tfm::TFileDialogKind::OpenLyrics] = testsupport::dataPath(QStringLiteral("mainwin/") + QLatin1String(name));
        fm->btnOpenLyrics->trigger();
        settle(*fm);
        // The same text has two forms: line feeds in the box and CR LF in the tag. The copy is
        // needed because replace() changes the string it is called on.
        EXPECT_EQ(fm->Memo->toPlainText(), QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(readFile(file(QStringLiteral("cover.mp3"))).Lyrics, expected);
    }
    EXPECT_TRUE(messages.isEmpty());

    const QByteArray before = testsupport::readAll(file(QStringLiteral("cover.mp3")));
    // This file was never created, so reading it fails. One message must name it, and the lyrics
    // in the tag must stay as they are.
    answers[Tfm::TFileDialogKind::OpenLyrics] = scratch.path(QStringLiteral("gone.txt"));
    fm->btnOpenLyrics->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("gone.txt")));
    EXPECT_EQ(testsupport::readAll(file(QStringLiteral("cover.mp3"))), before);

    // Save writes UTF-16 little-endian with its mark.
    answers[Tfm::TFileDialogKind::SaveLyrics] = scratch.path(QStringLiteral("out.txt"));
    fm->btnSaveLyrics->trigger();
    const QByteArray saved = testsupport::readAll(scratch.path(QStringLiteral("out.txt")));
    // Stops here if the mark is missing, because the next step skips two bytes without looking.
    ASSERT_TRUE(saved.startsWith("\xFF\xFE"));
    // The two bytes of the mark are left out and the rest is counted in units of two bytes: a file
    // of 10 bytes would give (10 - 2) / 2 = 4 units. CR LF is expected, so the saved text has the
    // line ends of the tag, not those of the box.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(saved.constData() + 2), (saved.size() - 2) / 2),
              expected);
}

TEST_F(MainWin, LyricsCommandsFollowTheFocusedRowAndTheClipboard)
{
    auto fm = open();
    focus(*fm, QStringLiteral("cover.mp3"));
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    EXPECT_TRUE(fm->btnOpenLyrics->isEnabled());
    EXPECT_TRUE(fm->actCopyText->isEnabled());
    EXPECT_TRUE(fm->actPasteText->isEnabled());
    // Paste must turn off as soon as the clipboard is empty, without a change of the focused row.
    QApplication::clipboard()->clear();
    EXPECT_FALSE(fm->actPasteText->isEnabled());

    // A file without lyrics: no Cut or Copy.
    focus(*fm, QStringLiteral("cover.flac"));
    EXPECT_TRUE(fm->btnSaveLyrics->isEnabled());
    EXPECT_FALSE(fm->actCutText->isEnabled());
    EXPECT_FALSE(fm->actCopyText->isEnabled());

    // Paste writes the text into the file.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // The test moves no focus here, so the command itself has to start the save.
    fm->actPasteText->trigger();
    settle(*fm);
    EXPECT_EQ(readFile(file(QStringLiteral("cover.flac"))).Lyrics, QStringLiteral("pasted"));
    EXPECT_TRUE(fm->actCopyText->isEnabled());
}

// --- texts ---------------------------------------------------------------------------

TEST_F(MainWin, LanguageMenuSwitchesEveryTextAtOnceAndStoresTheChoice)
{
    auto fm = open();
    QStringList names;
    QAction *german = nullptr;
    QAction *english = nullptr;
    for (QAction *item : fm->mnLanguage->actions()) {
        names << item->text();
        if (item->text() == QStringLiteral("German"))
            german = item;
        if (item->text() == QStringLiteral("English"))
            english = item;
    }
    // Checks the order of the menu as well. It must stay an ASSERT: it also proves that both
    // action pointers were found before they are used.
    ASSERT_EQ(names, QStringList({"English", "German"}));
    EXPECT_TRUE(english->isChecked());
    // Gives the info line a text before the switch, so the check below can see an already shown
    // line being translated.
    focus(*fm, QStringLiteral("cover.flac"));

    german->trigger();
    // The shown picture's line follows at once.
    EXPECT_EQ(fm->lblPictureInfo->text(), QStringLiteral("1 von 1 \u00B7 Vorderseite \u00B7 96 \u00D7 96 Pixel"));
    EXPECT_TRUE(german->isChecked());
    EXPECT_FALSE(english->isChecked());
    EXPECT_EQ(fm->mnFile->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(fm->mnExit->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(fm->btnNewPicture->text(), QStringLiteral("Neu"));
    EXPECT_EQ(fm->dockLyrics->windowTitle(), QStringLiteral("Liedtext"));
    EXPECT_EQ(fm->btnAudioPlay->text(), QStringLiteral("&Abspielen"));
    EXPECT_EQ(fm->mnAudioPlay->text(), QStringLiteral("&Abspielen"));
    EXPECT_EQ(storedString(QStringLiteral("Language")), QStringLiteral("German"));
    // The hidden item keeps its own texts.
    EXPECT_EQ(fm->mnRefreshScripts->text(), QStringLiteral("RefreshScripts"));
    // The expected caption is looked up at this moment, while German is loaded, so it is the
    // German one.
    EXPECT_EQ(fm->AboutWindow()->windowTitle(), LangString(LangIndex::AboutFormCaption));

    english->trigger();
    EXPECT_EQ(fm->mnFile->title(), QStringLiteral("&File"));
    EXPECT_EQ(fm->btnNewPicture->text(), QStringLiteral("New"));
    EXPECT_EQ(fm->AboutWindow()->windowTitle(), QStringLiteral("About Velmora"));
    EXPECT_EQ(storedString(QStringLiteral("Language")), QStringLiteral("English"));
}

TEST_F(MainWin, AnEmptyColumnEntryKeepsTheCaptionItHas)
{
    auto fm = open();
    QAbstractItemModel *view = fm->elvMusicFiles->model();
    // The title caption is German before the test language comes, so keeping it can be told apart
    // from falling back to an English default.
    fm->LoadLanguage(QStringLiteral("German"));
    const QString germanTitle = view->headerData(MusicColumn::Title, Qt::Horizontal).toString();
    ASSERT_EQ(germanTitle, LangString(LangIndex::ColumnTitle));

    // A language whose title entry is empty and whose album entry is set.
    const QByteArray shipped = qgetenv("VELMORA_LANGUAGE_DIR");
    // The language folder is switched only for this one load and put back before the checks, so a
    // failing check cannot leave it changed for later tests.
    qputenv("VELMORA_LANGUAGE_DIR", QFile::encodeName(scratch.path()));
    // Entry 54 is there but empty, entry 55 has a text. The first must leave the title caption as
    // it was, and the second must replace the album caption.
    testsupport::writeAll(scratch.path(QStringLiteral("Test.lng")), "54=\r\n55=Platte\r\n");
    fm->LoadLanguage(QStringLiteral("Test"));
    qputenv("VELMORA_LANGUAGE_DIR", shipped);

    EXPECT_EQ(view->headerData(MusicColumn::Title, Qt::Horizontal).toString(), germanTitle);
    EXPECT_EQ(view->headerData(MusicColumn::Album, Qt::Horizontal).toString(), QStringLiteral("Platte"));
    // The loaded texts belong to the process and not to this window, so English is restored for
    // the tests that come after.
    fm->LoadLanguage(QStringLiteral("English"));
}

// --- help and About ------------------------------------------------------------------

TEST_F(MainWin, HelpOpensTheManualOrTheMakersPage)
{
    EXPECT_TRUE(QFile::exists(testsupport::binPath(QStringLiteral("help/index.html"))));
    {
        auto fm = open();
        // Beside the test program there is no manual and no address is set.
        fm->mnProgramHelp->trigger();
        // With neither a manual nor an address the command shows one message and opens no page.
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(opened.isEmpty());
    }
    // Stored between the two windows, so only the second one knows an address. The expected page
    // is built from that address and the name of the current language.
    storeString(QStringLiteral("WebAddress"), QStringLiteral("https://www.example.org/"), kProgramKey + QStringLiteral("\\Links"));
    auto fm = open();
    fm->mnProgramHelp->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://www.example.org/cgi-bin/visits?prog=velmora_help&lang=English"));

    const QStringList libraries = TfmAbout::LibraryVersions();
    ASSERT_EQ(libraries.size(), 5);
    // Only the names are checked, each with the space that parts it from its version, so a library
    // update does not break the test.
    for (const char *name : {"Qt ", "FFmpeg ", "LAME ", "TagLib ", "zlib "})
        EXPECT_TRUE(libraries.join(QLatin1Char('\n')).contains(QLatin1String(name))) << name;
}

TEST_F(MainWin, PromotionalButtonsShowOnlyWithATarget)
{
    {
        auto fm = open();
        EXPECT_FALSE(fm->btnAdvancedTagEditor->isVisible());
        for (QAction *button : fm->btnPromo)
            EXPECT_FALSE(button->isVisible());
    }
    storeString(QStringLiteral("PromoAddress3"), QStringLiteral("https://www.example.org/ripper"), kProgramKey + QStringLiteral("\\Links"));
    // The numbers in the registry start at 1 and the array at 0: PromoAddress3 belongs to
    // btnPromo[2] and PromoAddress4 to btnPromo[3]. An address that is not a web page leaves its
    // button hidden.
    storeString(QStringLiteral("PromoAddress4"), QStringLiteral("file:///etc/passwd"), kProgramKey + QStringLiteral("\\Links"));
    auto fm = open();
    EXPECT_FALSE(fm->btnPromo[3]->isVisible());   // not a web page
    ASSERT_TRUE(fm->btnPromo[2]->isVisible());
    fm->btnPromo[2]->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://www.example.org/ripper"));
}

// --- registry ------------------------------------------------------------------------

TEST(WindowState, DayCountIsTheLocalCalendarDateAndTimeOfDay)
{
    // 2021-03-28 is a day on which many zones change their offset.
    EXPECT_DOUBLE_EQ(TWindowState::DayCount(QDateTime(QDate(2021, 3, 28), QTime(12, 0))), 44283.5);
    // Day 0 is 30 December 1899, and the time of day is the fraction: 06:00 is a quarter of a day,
    // hence 0.25. Noon in the check above gives the .5 in the same way.
    EXPECT_DOUBLE_EQ(TWindowState::DayCount(QDateTime(QDate(1899, 12, 30), QTime(6, 0))), 0.25);
    // A time given in UTC is counted by its own date and clock, without a change to local time.
    // Midnight gives a whole number.
    EXPECT_DOUBLE_EQ(TWindowState::DayCount(QDateTime(QDate(1950, 6, 1), QTime(0, 0), Qt::UTC)), 18415.0);
}

TEST(WindowState, VersionTextHasTheFormatOfTheWindowsOne)
{
    EXPECT_EQ(TWindowState::FormatVersionText(QStringLiteral("NT"), 6, 1, 7601, QStringLiteral("Service Pack 1")),
              QStringLiteral("Windows NT 6.01.7601 Service Pack 1"));
    // The minor version is padded to two digits and the build to three, so 1 becomes 01 and 5
    // becomes 005, while 7601 stays as it is. An empty last part leaves no space at the end.
    EXPECT_EQ(TWindowState::FormatVersionText(QStringLiteral("Linux"), 6, 1, 5, QString()),
              QStringLiteral("Windows Linux 6.01.005"));
    // The real text depends on the machine, so only its beginning can be checked.
    EXPECT_TRUE(TWindowState::WindowsVersionText().startsWith(QStringLiteral("Windows ")));
}

TEST_F(MainWin, AStoredEmptyUserIdIsKeptAndAMissingOneGenerated)
{
    storeString(QStringLiteral("UserID"), QString());
    TWindowState::Start(QStringLiteral("Software\\Orvanta\\Velmora"), QStringLiteral("/bin/velmora"));
    // storedString gives an optional, so this holds only for a value that exists and is empty. A
    // deleted value would not compare equal.
    EXPECT_EQ(storedString(QStringLiteral("UserID")), QString());
    {
        // The key is closed at the end of this block, before Start reads the registry again.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kProgramKey, true));
        registry.DeleteValue(QStringLiteral("UserID"));
    }
    const TWindowStartState state = TWindowState::Start(QStringLiteral("Software\\Orvanta\\Velmora"), QStringLiteral("/bin/velmora"));
    EXPECT_EQ(state.UserID.size(), 32);
    // The generated id must also be stored; otherwise each start would make up a new one.
    EXPECT_EQ(storedString(QStringLiteral("UserID")), state.UserID);
}

TEST_F(MainWin, PanelLayoutAndLyricsPanelAreKeptAcrossRuns)
{
    {
        auto fm = open();
        // isHidden() tells whether the panel itself was hidden. isVisible() would be false in any
        // case while the main window is not shown.
        EXPECT_TRUE(fm->dockLyrics->isHidden());   // first start: hidden
        fm->mnShowLyrics->trigger();
        fm->mnShowPicture->trigger();
        EXPECT_TRUE(fm->mnShowLyrics->isChecked());
        EXPECT_FALSE(fm->mnShowPicture->isChecked());
        fm->close();
    }
    EXPECT_EQ(storedString(QStringLiteral("Visible"), kProgramKey + QStringLiteral("\\Toolbars\\TBXPanelLyrics")),
              QStringLiteral("1"));
    // The first window is already closed and destroyed, so this one can know the layout only from
    // the registry.
    auto fm = open();
    EXPECT_FALSE(fm->dockLyrics->isHidden());
    EXPECT_TRUE(fm->dockPicture->isHidden());
    EXPECT_TRUE(fm->mnShowLyrics->isChecked());
    EXPECT_FALSE(fm->mnShowPicture->isChecked());
}

TEST_F(MainWin, OneStartAndCloseWritesTheRegistryFileAFewTimes)
{
    // The store is shared by the whole process and its counter goes on from earlier tests, so only
    // the difference counts.
    const uint64_t before = TRegistryStore::instance().writeCount();
    {
        auto fm = open();
        fm->ShowAtStart();
        focus(*fm, QStringLiteral("cover.mp3"));
        fm->close();
    }
    const uint64_t writes = TRegistryStore::instance().writeCount() - before;
    std::printf("registry file writes for one start and close: %llu\n", static_cast<unsigned long long>(writes));
    // An upper limit and not an exact number: it fails when values are again written one file
    // write at a time, yet leaves room for a few separate steps.
    EXPECT_LE(writes, 8u);
    EXPECT_EQ(storedString(QStringLiteral("ProgramVersion")), QStringLiteral("1.1"));
}

TEST(RegistryBatch, WritesOnceInOrderAndShowsItsValuesMeanwhile)
{
    ScratchDir scratch;
    const QString key = QStringLiteral("\\Software\\Orvanta\\BatchTest");
    const uint64_t before = TRegistryStore::instance().writeCount();
    {
        // Holds back the writes of this scope until the object goes. It is declared before the
        // registry object below, which is therefore closed first.
        TRegistryBatch batch;
        {
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(key, true));
            registry.WriteString(QStringLiteral("A"), QStringLiteral("1"));
            registry.WriteString(QStringLiteral("B"), QStringLiteral("2"));
        }
        {
            // A batch inside another one must not write when it ends. The unchanged counter after
            // this block shows that its value waits for the outer batch.
            TRegistryBatch inner;
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(key + QStringLiteral("\\Sub"), true));
            registry.WriteString(QStringLiteral("C"), QStringLiteral("3"));
        }
        EXPECT_EQ(TRegistryStore::instance().writeCount(), before);
        // This thread reads what the batch holds.
        EXPECT_EQ(storedString(QStringLiteral("A"), key), QStringLiteral("1"));
        EXPECT_EQ(storedString(QStringLiteral("C"), key + QStringLiteral("\\Sub")), QStringLiteral("3"));
        // A deletion writes the kept values first, then itself.
        TRegistry registry;
        // Opened without creating it: the key exists only in the batch so far and must be found
        // there.
        ASSERT_TRUE(registry.OpenKey(key, false));
        EXPECT_TRUE(registry.DeleteValue(QStringLiteral("B")));
        // A, B and C, held back until now, and the removal of B together cost one write. D comes
        // later and goes out when the batch ends, which makes two in all.
        EXPECT_EQ(TRegistryStore::instance().writeCount(), before + 1);
        registry.WriteString(QStringLiteral("D"), QStringLiteral("4"));
    }
    EXPECT_EQ(TRegistryStore::instance().writeCount(), before + 2);
    EXPECT_EQ(storedString(QStringLiteral("A"), key), QStringLiteral("1"));
    // B was written and deleted within the same batch. It must not come back with the write at the
    // end.
    EXPECT_FALSE(storedString(QStringLiteral("B"), key).has_value());
    EXPECT_EQ(storedString(QStringLiteral("D"), key), QStringLiteral("4"));
    EXPECT_EQ(storedString(QStringLiteral("C"), key + QStringLiteral("\\Sub")), QStringLiteral("3"));
}

// --- the save queue alone ----------------------------------------------------------------

TEST(RowSaveQueue, WritesEverySaveAlsoForRowsGoneAndWhenItGoesItself)
{
    // The queue reports finished saves through the event loop, so the application object has to
    // exist.
    app();
    ScratchDir scratch;
    const QString one = scratch.path(QStringLiteral("one.mp3"));
    const QString two = scratch.path(QStringLiteral("two.mp3"));
    for (const QString &path : {one, two})
        ASSERT_TRUE(QFile::copy(testsupport::dataPath(QStringLiteral("mainwin/cover.mp3")), path));
    TMusicTagExplorerItemData first(one);
    TMusicTagExplorerItemData second(two);
    // The list shows only the first file; the second row is gone from it.
    QStringList saved;
    // The queue knows rows only by their path and asks this function for them. Null means the row
    // is no longer listed: its file is still written, but no row is updated.
    auto queue = std::make_unique<TRowSaveQueue>(
        [&](const QString &path) { return path == one ? &first : nullptr; });
    QStringList written;
    queue->OnBeforeWrite = [&](const QString &path) { written << QFileInfo(path).fileName(); };
    first.SetTitle(QStringLiteral("Kept"));
    second.SetTitle(QStringLiteral("Written anyway"));
    ASSERT_TRUE(queue->Save(&first));
    // False means there was nothing to save. No second write is queued, and the list of written
    // files below shows one.mp3 only once.
    EXPECT_FALSE(queue->Save(&first));   // its edits were taken by the first
    // The callback runs even though the list has no row for the path; it then gets null. The word
    // failed would be added if the write had gone wrong.
    ASSERT_TRUE(queue->Save(&second, [&](TMusicTagExplorerItemData *row, const TTagWriteResult &result) {
        saved << (row ? QStringLiteral("row") : QStringLiteral("no row")) + (result.Ok ? "" : " failed");
    }));
    second.SetArtist(QStringLiteral("Written when the queue goes"));
    ASSERT_TRUE(queue->Save(&second));
    EXPECT_TRUE(queue->Busy());
    // Only the second save has a callback, so one entry shows that the first two saves are
    // through. The third may still be waiting or running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 1; }, 10000));
    EXPECT_EQ(saved, QStringList{QStringLiteral("no row")});
    // Destroying the queue has to finish the third save first. Reading the results below is sound
    // only after this, as no callback can come any more.
    queue.reset();

    // Files are written in the order of the calls, and two saves of the same file are not merged
    // into one.
    EXPECT_EQ(written, (QStringList{"one.mp3", "two.mp3", "two.mp3"}));
    EXPECT_EQ(TMusicTagExplorerItemData(one).Title, QStringLiteral("Kept"));
    EXPECT_EQ(first.Title, QStringLiteral("Kept"));
    EXPECT_FALSE(first.HasPendingEdits());
    const TMusicTagExplorerItemData again(two);
    EXPECT_EQ(again.Title, QStringLiteral("Written anyway"));
    EXPECT_EQ(again.Artist, QStringLiteral("Written when the queue goes"));
    // The row that was gone from the list was left alone.
    EXPECT_EQ(second.Artist, QStringLiteral("Written when the queue goes"));
    // The parser still holds the title from when the file was first read, which shows that the
    // queue did not reload this row after writing its file.
    EXPECT_EQ(second.Parser->Title, QStringLiteral("Evening Song"));
}
