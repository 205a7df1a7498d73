// Search Tags from the main window: F2 on the selected rows runs against
// the loopback service, the window takes no input meanwhile, and the files
// hold the titles afterwards. Without a configured service the user is told
// where to set one.
#include "support/LoopbackHttp.h"
#include "SearchTestSupport.h"
#include "audio/AudioTestUtil.h"

#include "app/unMainForm.h"
#include "app/unProgressForm.h"
#include "batch/unUndoJournal.h"
#include "list/unMusicListModel.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace searchtest;
using testsupport::ScratchDir;

namespace {

// Builds the body of a successful lookup holding exactly one song. Title and artist are pasted in
// unescaped, so callers must pass text without quotes or backslashes, or the JSON no longer
// parses.
QByteArray songAnswer(const QByteArray &title, const QByteArray &artist)
{
    return "{\"response\": {\"status\": {\"message\": \"Success\"}, \"songs\": [{\"title\": \"" + title
        + "\", \"artist_name\": \"" + artist + "\", \"id\": \"S\", \"artist_id\": \"A\", \"duration\": 20}]}}";
}

// Callers run this before they construct the window. The key is written in every case, so an empty
// host alone makes the "no service" setup. A failing ASSERT here returns from this helper only;
// the calling test goes on.
void setServiceHost(const QString &host)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Orvanta\\Velmora"), true));
    ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyServiceHost"), host));
    ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyApiKey"), QStringLiteral("KX0BDI0TWM3BKR6CA")));
}

// Closes the next message box and keeps its text.
QString *closeNextMessageBox()
{
    // The caller owns the string and must keep it alive until the timer has fired, because the
    // lambda writes through the bare pointer. It stays empty if no message box was up by then.
    auto *text = new QString;
    // Must be armed before the action that opens the box: a modal box holds the caller inside its
    // own event loop, and that loop is what fires the timer.
    QTimer::singleShot(200, [text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->accept();
        }
    });
    return text;
}

// The rows arrive in the background, so selecting before the model is loaded would miss files.
// Returns false, with nothing selected, if loading takes more than 20 seconds.
bool selectAll(Tfm &fm)
{
    if (!QTest::qWaitFor([&] { return fm.MusicModel()->Loaded(); }, 20000))
        return false;
    fm.elvMusicFiles->selectAll();
    return true;
}

} // namespace

TEST(SearchWindow, F2WritesTheTitlesIntoTheSelectedFiles)
{
    app();
    ScratchDir scratch;
    // Set before the window exists, so that whatever follows the XDG data directory lands in the
    // scratch folder instead of the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path(QStringLiteral("data"))));
    const QString folder = scratch.path(QStringLiteral("music"));
    QDir().mkpath(folder);
    // Long enough for the program's own code generator to find onsets.
    for (const char *name : {"one.mp3", "two.mp3", "three.mp3"})
        ASSERT_TRUE(audiotest::makeAudio(folder + QLatin1Char('/') + QLatin1String(name), 22,
                                         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                                          QStringLiteral("64k")}, true));
    // Whole file contents, keyed by name, taken before the run so that the undo check at the end
    // can compare bytes and not just tags.
    QMap<QString, QByteArray> before;
    for (const char *name : {"one.mp3", "two.mp3", "three.mp3"})
        before.insert(QLatin1String(name), testsupport::readAll(folder + QLatin1Char('/') + QLatin1String(name)));
    LoopbackHttp server;
    QList<bool> enabledAtRequest;
    // The handler is installed before the window can be built, since the window comes after the
    // stored host. It therefore captures this pointer by reference and sees the address assigned
    // further down.
    Tfm *window = nullptr;
    server.handler = [&](const LoopbackHttp::Request &r) -> QByteArray {
        enabledAtRequest << window->isEnabled();
        // The count already includes the request being answered, so the three answers carry "Song
        // 1", "Song 2" and "Song 3".
        const int n = server.count("POST");
        return LoopbackHttp::answer(200, songAnswer("Song " + QByteArray::number(n), "Band"));
        Q_UNUSED(r);
    };
    setServiceHost(server.url());

    Tfm fm;
    window = &fm;
    fm.Options()->GeneratorType = GeneratorKind::Internal;
    // The list of recorded requests must end up with exactly three entries, one lookup per file,
    // so nothing else may be fetched during the run.
    fm.Options()->DownloadImagesFromEchoPrint = false;
    fm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fm));
    ASSERT_TRUE(fm.SelectFolder(folder));
    ASSERT_TRUE(selectAll(fm));
    ASSERT_EQ(fm.CountSelectedMusic(), 3);

    fm.activateWindow();
    // Qt matches a shortcut only in the active window; without this wait the F2 press could go
    // nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fm));
    fm.elvMusicFiles->setFocus();
    QTest::keyClick(fm.elvMusicFiles, Qt::Key_F2);
    // The key press returns while the run is still going on in the event loop, so the busy state
    // can be checked here, before anything waits.
    EXPECT_TRUE(fm.SearchInProgress);
    EXPECT_FALSE(fm.isEnabled());
    // Both conditions are needed: the files are read right after this, and a save may still be
    // pending when the search itself is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.SearchInProgress && !fm.SavesPending(); }, 120000));
    EXPECT_TRUE(fm.isEnabled());
    EXPECT_EQ(ExistingProgressWindow(), nullptr);
    EXPECT_EQ(enabledAtRequest, (QList<bool>{false, false, false}));

    QStringList titles;
    for (const char *name : {"one.mp3", "two.mp3", "three.mp3"}) {
        const FileTags tags = readWithMutagen(folder + QLatin1Char('/') + QLatin1String(name));
        EXPECT_EQ(tags.artist, QStringLiteral("Band")) << name;
        titles << tags.title;
    }
    // Which file is asked about first is not fixed here, so the titles are compared as a sorted
    // set.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Song 1"), QStringLiteral("Song 2"), QStringLiteral("Song 3")}));
    // The run is one batch of the undo journal: one Undo puts every file back.
    TUndoJournal &journal = TUndoJournal::Shared();
    EXPECT_EQ(journal.LastBatchSize(), 3);
    EXPECT_TRUE(journal.UndoLastBatch().Ok());
    for (const char *name : {"one.mp3", "two.mp3", "three.mp3"})
        EXPECT_EQ(testsupport::readAll(folder + QLatin1Char('/') + QLatin1String(name)), before.value(QLatin1String(name)))
            << name;
    // Hidden while the window still exists: the docks' visibility signals
    // then reach a whole window.
    fm.hide();
    qunsetenv("XDG_DATA_HOME");
}

// The window manager's close reaches the window while Search Tags runs:
// the run stops after the file in hand, then the window closes.
TEST(SearchWindow, ClosingTheWindowDuringARunStopsItFirst)
{
    app();
    ScratchDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path(QStringLiteral("data"))));
    const QString folder = scratch.path(QStringLiteral("music"));
    QDir().mkpath(folder);
    const QStringList names{QStringLiteral("one.mp3"), QStringLiteral("two.mp3")};
    for (const QString &name : names)
        ASSERT_TRUE(audiotest::makeAudio(folder + QLatin1Char('/') + name, 22,
                                         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                                          QStringLiteral("64k")}, true));
    LoopbackHttp server;
    server.handler = [](const LoopbackHttp::Request &) { return QByteArray(); };   // held
    setServiceHost(server.url());

    Tfm fm;
    fm.Options()->GeneratorType = GeneratorKind::Internal;
    fm.Options()->DownloadImagesFromEchoPrint = false;
    fm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fm));
    ASSERT_TRUE(fm.SelectFolder(folder));
    ASSERT_TRUE(selectAll(fm));
    fm.btnSearchTags->trigger();
    ASSERT_TRUE(fm.SearchInProgress);
    // Once a request is held the run is stuck in the middle of a file, which makes the moment of
    // the close below certain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Held(); }, 60000));

    // The close is put off, not obeyed: the window stays visible, the run stays in progress and
    // the list keeps its two rows.
    fm.close();
    EXPECT_TRUE(fm.isVisible());
    EXPECT_TRUE(fm.SearchInProgress);
    EXPECT_EQ(fm.MusicModel()->rowCount(), 2);
    // Releasing the held answer lets the file in hand finish; the postponed close then happens
    // without a second call.
    server.AnswerHeld(LoopbackHttp::answer(200, songAnswer("Last Answer", "Band")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.isVisible(); }, 60000));
    EXPECT_FALSE(fm.SearchInProgress);
    // Nothing was asked after the close.
    EXPECT_EQ(server.count("POST"), 1);
    QStringList titles;
    for (const QString &name : names)
        titles << readWithMutagen(folder + QLatin1Char('/') + name).title;
    titles.sort();
    // One file has the answer's title and the other has none. Sorting puts the missing title
    // first, whichever file was in hand.
    EXPECT_EQ(titles, (QStringList{QString(), QStringLiteral("Last Answer")}));
    qunsetenv("XDG_DATA_HOME");
}

TEST(SearchWindow, WithoutAServiceOrAMusicFileTheUserIsTold)
{
    app();
    ScratchDir scratch;
    const QString folder = scratch.path(QStringLiteral("music"));
    QDir().mkpath(folder);
    QFile::copy(testsupport::dataPath(QStringLiteral("itemmodel/plain.mp3")), folder + QStringLiteral("/a.mp3"));
    setServiceHost(QString());

    Tfm fm;
    fm.show();
    ASSERT_TRUE(fm.SelectFolder(folder));
    ASSERT_TRUE(selectAll(fm));
    // Armed before the trigger, which returns only after the timer has accepted the box; the text
    // can then be read at once.
    std::unique_ptr<QString> told(closeNextMessageBox());
    fm.btnSearchTags->trigger();
    EXPECT_TRUE(told->contains(QLatin1String("No identification service"))) << told->toStdString();
    EXPECT_TRUE(told->contains(QLatin1String("Internet"))) << told->toStdString();
    EXPECT_FALSE(fm.SearchInProgress);
    EXPECT_TRUE(fm.isEnabled());

    fm.elvMusicFiles->clearSelection();
    // Frees the first string, so this has to come after the first box has been dealt with.
    told.reset(closeNextMessageBox());
    fm.mnSearchTags->trigger();
    // The host is still empty here, so this exact text also shows that a missing selection is
    // reported ahead of a missing service.
    EXPECT_EQ(*told, QStringLiteral("Select at least one music file to search its tags."));
    fm.hide();
}
