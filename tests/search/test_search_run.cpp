// The Search Tags run against a real HTTP server on the loopback interface:
// the external code generator is a small script, the service answers with
// recorded answer texts, covers are real pictures (or broken ones). The
// files are read back with mutagen afterwards.
#include "support/LoopbackHttp.h"
#include "SearchTestSupport.h"

#include "app/unProgressBarManager.h"
#include "app/unProgressForm.h"
#include "app/unTagSearchRun.h"
#include "app/unTrayIcon.h"
#include "list/unVelmoraClasses.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace searchtest;
using testsupport::ScratchDir;

namespace {

// Builds a success answer with one song and one track. The texts are pasted in unescaped, so they
// must not contain quotes or backslashes. Without an image the release_image field is still there,
// but empty.
QByteArray songAnswer(const QByteArray &title, const QByteArray &artist, const QByteArray &image = QByteArray())
{
    return "{\"response\": {\"status\": {\"version\": \"4.2\", \"code\": 0, \"message\": \"Success\"}, "
           "\"songs\": [{\"title\": \"" + title + "\", \"artist_name\": \"" + artist + "\", "
           "\"id\": \"SOSONG\", \"artist_id\": \"ARTIST\", \"duration\": 215.4, "
           "\"tracks\": [{\"catalog\": \"7digital-US\", \"release_image\": \"" + image + "\", "
           "\"foreign_id\": \"7digital-US:track:1\", \"id\": \"TRACK\"}]}]}}";
}

// A success status with an empty song list: the run counts this as not in the catalogue, not as a
// failure.
const QByteArray NoSongs =
    "{\"response\": {\"status\": {\"version\": \"4.2\", \"code\": 0, \"message\": \"Success\"}, \"songs\": []}}";

// Joins the parts a run needs: a scratch folder with copied music files, a stand-alone generator
// script, the loopback server and a tray icon. A test makes its rows, sets the server's answers,
// builds a run, starts it and waits in finish(). The recorded tips, maxima and notices are then
// compared.
class SearchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        TRunFlags::Clear();
        // Moves the per-user data directory into the scratch folder, so anything the run keeps
        // there stays away from the real one.
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path(QStringLiteral("data"))));
        codegen = scratch.path(QStringLiteral("codegen.sh"));
        // The script ignores its arguments and prints the same code for any file, so the order of
        // the requests alone decides which answer a row gets.
        testsupport::writeAll(codegen, "#!/bin/sh\necho '[{\"metadata\":{},\"code\":\"eJwDAAAAAAE=\",\"tag\":0}]'\n");
        // The script is started as a program, which needs the execute permission.
        QFile::setPermissions(codegen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // The progress window and the run flags are shared by the whole process, so both are reset
        // here to keep a failed test from affecting the next one.
        FreeProgressWindow();
        TRunFlags::Clear();
        qunsetenv("XDG_DATA_HOME");
    }

    // The service answers the identify requests in order; pictures come
    // from their own paths.
    void serve(QList<QByteArray> answers, QMap<QByteArray, QByteArray> pictures = {})
    {
        // Answers and pictures are captured by value, because the handler is called long after
        // serve() has returned.
        server.handler = [this, answers, pictures](const LoopbackHttp::Request &r) -> QByteArray {
            if (r.method == "POST") {
                // The count already includes the request being answered, so the first POST gives 1
                // - 1 = 0 and takes answers[0].
                const int n = server.count("POST") - 1;
                // Taken while the row is under work; after the run the tip and maximum would no
                // longer show this state.
                tipsAtRequest << tray.Tip();
                maximaAtRequest << TProgressBarManager::Instance().Max();
                // An empty return holds the request open. A test that passes no answers thus keeps
                // the run waiting until it calls AnswerHeld().
                return n < answers.size() ? LoopbackHttp::answer(200, answers[n]) : QByteArray();
            }
            // A path without an entry gets a 404 page, which the cover test uses as its missing
            // picture.
            return pictures.value(r.path, LoopbackHttp::answer(404, "<html>not here</html>", "text/html"));
        };
    }

    // Copies the fixture under a new name and keeps the item in items. The returned pointer stays
    // valid when the vector grows, since the vector moves the unique_ptr and not the item.
    TMusicTagExplorerItemData *row(const QString &fixture, const QString &name)
    {
        items.push_back(std::make_unique<TMusicTagExplorerItemData>(scratch.copyFixture(fixture, name)));
        return items.back().get();
    }

    // Sends the requests to the loopback server. The refused-key test looks for this same key text
    // in the message, so change both places together.
    TIdentifySettings settings() const
    {
        TIdentifySettings s;
        s.ServiceHost = server.url();
        s.ApiKey = QStringLiteral("KX0BDI0TWM3BKR6CA");
        s.GeneratorType = 1;
        s.Timeout = 5000;
        return s;
    }

    // Returns the run unstarted, so that a test can still replace the clock or connect to its
    // signals. The run gets plain row pointers; the fixture owns the items and must outlive it.
    std::unique_ptr<TTagSearchRun> makeRun(std::vector<TMusicTagExplorerItemData *> rows, bool covers = true)
    {
        auto run = std::make_unique<TTagSearchRun>(std::move(rows), covers, settings(),
                                                   TProgressBarManager::Instance(), &tray);
        run->CodegenProgram = codegen;
        run->OnNotice = [this](const QString &text) { notices << text; };
        return run;
    }

    // Waiting this way keeps the event loop turning, which the run needs to get on. Returns false
    // if it is still running after 60 seconds.
    static bool finish(TTagSearchRun &run)
    {
        return QTest::qWaitFor([&] { return !run.Running(); }, 60000);
    }

    // Members are built in the order they are declared, and a QWidget made without a QApplication
    // aborts the process. The app() call in SetUp() comes after the members, so this one has to
    // stay above owner.
    bool applicationMade_ = (app(), true);   // before the widgets below
    ScratchDir scratch;
    QString codegen;
    LoopbackHttp server;
    QWidget owner;
    // Declared after owner, so it is destroyed before the widget it points to.
    TTrayIcon tray{&owner, nullptr};
    std::vector<std::unique_ptr<TMusicTagExplorerItemData>> items;
    QStringList tipsAtRequest;
    QList<int64_t> maximaAtRequest;
    QStringList notices;
};

} // namespace

// 3725000 ms is 1 h, 2 min and 5 s. Hours appear once there is a full one and may grow past two
// digits. Part seconds are cut off: 3599999 ms stays 59:59 and does not round up to an hour.
TEST(FormatElapsed, Fields)
{
    EXPECT_EQ(FormatElapsed(3725000), QStringLiteral("01:02:05"));
    EXPECT_EQ(FormatElapsed(65000), QStringLiteral("01:05"));
    EXPECT_EQ(FormatElapsed(0), QStringLiteral("00:00"));
    EXPECT_EQ(FormatElapsed(3599999), QStringLiteral("59:59"));
    EXPECT_EQ(FormatElapsed(100LL * 3600000), QStringLiteral("100:00:00"));
}

// 4 selected rows, 2 of them music: the bar counts 2, the percentages count
// all 4; time lines appear from the second file on.
TEST_F(SearchRun, CountsOverMusicRowsPercentagesOverAllSelected)
{
    app();
    testsupport::writeAll(scratch.path(QStringLiteral("notes.txt")), "no music");
    auto text = std::make_unique<TMusicTagExplorerItemData>(scratch.path(QStringLiteral("notes.txt")));
    ASSERT_FALSE(text->IsMusic());
    TMusicTagExplorerItemData *first = row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("first.mp3"));
    TMusicTagExplorerItemData *second = row(QStringLiteral("itemmodel/plain.flac"), QStringLiteral("second.flac"));
    serve({songAnswer("First Light", "Aurora"), songAnswer("Second Wind", "Boreal")});

    // The null row and the text file stand between the music rows, so the run has to step over
    // both to reach the second one.
    auto run = makeRun({first, nullptr, text.get(), second});
    int64_t now = 0;
    // Each call moves the clock on, so the expected times also depend on how often the run reads
    // it. An extra reading between start and the second request would change them.
    run->Clock = [&now] { return now += 61000; };   // every finished row takes 61 s
    QSignalSpy finished(run.get(), &TTagSearchRun::Finished);
    run->Start();
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(finished.count(), 1);

    ASSERT_EQ(tipsAtRequest.size(), 2);
    EXPECT_EQ(maximaAtRequest, (QList<int64_t>{2, 2}));
    EXPECT_EQ(tipsAtRequest[0], QStringLiteral("0 of 4 files done (0%)"));
    // One row took 61 s, shown as 01:01. Three of the four selected rows are left, and 3 * 61 =
    // 183 s gives 03:03.
    EXPECT_EQ(tipsAtRequest[1], QStringLiteral("1 of 4 files done (25%)\r\nElapsed time: 01:01\r\nRemaining time: 03:03"));

    const FileTags a = readWithMutagen(first->FilePath());
    const FileTags b = readWithMutagen(second->FilePath());
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.title, QStringLiteral("First Light"));
    EXPECT_EQ(a.artist, QStringLiteral("Aurora"));
    EXPECT_EQ(b.title, QStringLiteral("Second Wind"));
    EXPECT_EQ(b.artist, QStringLiteral("Boreal"));
    // The windows are gone, the flags clear.
    EXPECT_EQ(ExistingProgressWindow(), nullptr);
    EXPECT_FALSE(tray.Added());
}

// The two halves together settle the rounding: always rounding up would make 12.5 into 13, and
// cutting off would make 37.5 into 37. The last check has 7200000 ms for 2 files, so 3600000 ms
// for the one left.
TEST(SearchStatus, HalvesRoundToEven)
{
    app();
    EXPECT_TRUE(TTagSearchRun::StatusText(1, 8, 0).startsWith(QStringLiteral("1 of 8 files done (12%)")));   // 12.5
    EXPECT_TRUE(TTagSearchRun::StatusText(3, 8, 0).startsWith(QStringLiteral("3 of 8 files done (38%)")));   // 37.5
    EXPECT_TRUE(TTagSearchRun::StatusText(2, 3, 0).startsWith(QStringLiteral("2 of 3 files done (67%)")));
    // Remaining: the average per finished file times the rows left.
    EXPECT_TRUE(TTagSearchRun::StatusText(2, 3, 7200000).endsWith(QStringLiteral("Remaining time: 01:00:00")));
}

// Titles and artists from the answers; a cover only where the row has no
// picture and its format holds pictures; blank answers keep the old text.
TEST_F(SearchRun, TitlesArtistsAndCovers)
{
    const QByteArray png = testsupport::readAll(testsupport::dataPath(QStringLiteral("itemmodel/cover.png")));
    TMusicTagExplorerItemData *plain = row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("plain.mp3"));
    TMusicTagExplorerItemData *tagged = row(QStringLiteral("itemmodel/tagged.mp3"), QStringLiteral("tagged.mp3"));
    TMusicTagExplorerItemData *ogg = row(QStringLiteral("itemmodel/plain.ogg"), QStringLiteral("plain.ogg"));
    TMusicTagExplorerItemData *unknown = row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("unknown.mp3"));
    // The test rests on these two fixtures: one that already has a picture, and an Ogg file that
    // can take one.
    ASSERT_GT(tagged->PicturesCount(), 0);
    ASSERT_TRUE(ogg->CanEditPictures());
    const QByteArray base = server.url().toLatin1();
    // Answers go by row order. The cover for the second row is served too, so a missing request
    // for it shows that the run did not ask, not that the picture was unavailable.
    serve({songAnswer("Cover Song", "Painter", base + "/img/1.png"),
           songAnswer("   ", "New Artist", base + "/img/2.png"),
           songAnswer("Vorbis Song", "Ogg Artist", base + "/img/3.png"),
           NoSongs},
          {{"/img/1.png", LoopbackHttp::answer(200, png, "image/png")},
           {"/img/2.png", LoopbackHttp::answer(200, png, "image/png")},
           {"/img/3.png", LoopbackHttp::answer(200, png, "image/png")}});

    auto run = makeRun({plain, tagged, ogg, unknown});
    run->Start();
    ASSERT_TRUE(finish(*run));

    EXPECT_EQ(server.count("POST"), 4);
    // Only the rows without a picture asked for a cover.
    QList<QByteArray> covers;
    for (const LoopbackHttp::Request &r : server.requests)
        if (r.method == "GET")
            covers << r.path;
    EXPECT_EQ(covers, QList<QByteArray>({"/img/1.png", "/img/3.png"}));

    // The tagged file keeps its title because the answer held only spaces, takes the new artist
    // and keeps its 2 pictures. The unknown file must come out without any tags.
    struct Expect {
        TMusicTagExplorerItemData *row;
        const char *title, *artist;
        int pictures;
    } const expected[] = {
        {plain, "Cover Song", "Painter", 1},
        {tagged, "Morning Song", "New Artist", 2},
        {ogg, "Vorbis Song", "Ogg Artist", 1},
        {unknown, "", "", 0},
    };
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.row->FilePath().toStdString());
        const FileTags tags = readWithMutagen(e.row->FilePath());
        ASSERT_TRUE(tags.ok);
        EXPECT_EQ(tags.title, QString::fromUtf8(e.title));
        EXPECT_EQ(tags.artist, QString::fromUtf8(e.artist));
        EXPECT_EQ(tags.pictures, e.pictures);
    }
    // Each file's outcome, then the summary; no cover or save problem.
    ASSERT_EQ(notices.size(), 5) << notices.join(QLatin1Char('\n')).toStdString();
    // Notices arrive in row order, so index 0 is the first row, index 3 the last, and index 4 the
    // summary.
    EXPECT_TRUE(notices[0].contains(plain->FilePath()) && notices[0].contains(QLatin1String("found \"Cover Song\" by Painter")))
        << notices[0].toStdString();
    EXPECT_TRUE(notices[3].contains(unknown->FilePath()) && notices[3].contains(QLatin1String("not in the catalogue")))
        << notices[3].toStdString();
    EXPECT_EQ(notices[4], QStringLiteral("Search Tags: 3 found, 1 not in the catalogue, 0 failed"));
    EXPECT_EQ(run->Found(), 3);
    EXPECT_EQ(run->NotFound(), 1);
}

// A failure of one request (an HTTP error, an answer that is no JSON, a
// time-out) is that file's: it is named with its reason and the run goes on.
TEST_F(SearchRun, FailedFilesAreNamedAndTheRunGoesOn)
{
    std::vector<TMusicTagExplorerItemData *> rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back(row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("e%1.mp3").arg(i)));
    // Chosen by the order of the POSTs, so case n is the answer for rows[n]. Written out here
    // because serve() sends all its answers with status 200.
    server.handler = [this](const LoopbackHttp::Request &r) -> QByteArray {
        const int n = server.count("POST") - 1;
        if (r.method != "POST")
            return LoopbackHttp::answer(404, "");
        switch (n) {
        case 0: return LoopbackHttp::answer(500, "{\"response\": {}}");
        case 1: return LoopbackHttp::answer(200, "<html>Bad gateway</html>", "text/html");
        case 2: return QByteArray();   // held: the client's time-out ends it
        default: return LoopbackHttp::answer(200, songAnswer("Last", "Band"));
        }
    };
    // The third request is held until the client gives up, so a shorter time-out keeps the test
    // quick.
    TIdentifySettings quick = settings();
    quick.Timeout = 1500;
    // Built by hand because makeRun() takes the fixture's own settings. Covers are off, so the
    // server sees identify requests and no pictures.
    auto run = std::make_unique<TTagSearchRun>(rows, false, quick, TProgressBarManager::Instance(), &tray);
    run->CodegenProgram = codegen;
    run->OnNotice = [this](const QString &text) { notices << text; };
    int messages = 0;
    run->OnServiceFailure = [&messages](const QString &) { ++messages; };
    run->Start();
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(server.count("POST"), 4);
    // Failures of single files must not reach OnServiceFailure, which is for those that end the
    // whole run.
    EXPECT_EQ(messages, 0);
    ASSERT_EQ(notices.size(), 5) << notices.join(QLatin1Char('\n')).toStdString();
    // In the order of the handler's cases, so one index serves the reason, the notice and the row.
    const char *reasons[] = {"HTTP 500", "not JSON", "in time"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(notices[i].contains(rows[size_t(i)]->FilePath())) << notices[i].toStdString();
        EXPECT_TRUE(notices[i].contains(QLatin1String("not identified"))) << notices[i].toStdString();
        EXPECT_TRUE(notices[i].contains(QLatin1String(reasons[i]))) << notices[i].toStdString();
    }
    EXPECT_EQ(readWithMutagen(rows[3]->FilePath()).title, QStringLiteral("Last"));
    EXPECT_EQ(notices[4], QStringLiteral("Search Tags: 1 found, 0 not in the catalogue, 3 failed"));
}

// A service that refuses the key or cannot be reached would fail every
// file alike: the run stops after the first, with one message.
TEST_F(SearchRun, RefusedKeyOrNoServiceStopsTheRunWithOneMessage)
{
    const QByteArray refused =
        "{\"response\": {\"status\": {\"version\": \"4.2\", \"code\": 1, \"message\": \"Invalid API key\"}}}";
    // The same refusal is tried as an HTTP status and as a status code inside a 200 answer, since
    // the run has to recognise both.
    struct Case {
        const char *name;
        int status;          // 0: no server listens
        QByteArray body;
        const char *reason;
    } const cases[] = {
        {"HTTP 401", 401, refused, "refused the key"},
        {"status code 1 in a 200 answer", 200, refused, "Invalid API key"},
        {"nobody listens", 0, QByteArray(), "cannot be reached"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        std::vector<TMusicTagExplorerItemData *> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("k%1.mp3").arg(i)));
        // The server keeps counting across the cases, so each case compares with the count at its
        // start. The notices are cleared above for the same reason.
        const int before = server.count("POST");
        server.handler = [&c](const LoopbackHttp::Request &) { return LoopbackHttp::answer(c.status, c.body); };
        TIdentifySettings s = settings();
        // Nothing is expected to listen on this port, so the connection fails. The test server
        // stays up and must see no request.
        if (c.status == 0)
            s.ServiceHost = QStringLiteral("http://127.0.0.1:1");
        auto run = std::make_unique<TTagSearchRun>(rows, false, s, TProgressBarManager::Instance(), &tray);
        run->CodegenProgram = codegen;
        run->OnNotice = [this](const QString &text) { notices << text; };
        QStringList messages;
        run->OnServiceFailure = [&messages](const QString &text) { messages << text; };
        run->Start();
        ASSERT_TRUE(finish(*run));
        EXPECT_EQ(server.count("POST") - before, c.status == 0 ? 0 : 1);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QLatin1String("Search Tags stopped: "))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QLatin1String(c.reason))) << messages[0].toStdString();
        // The message is meant for the user, so the key must not appear in it.
        EXPECT_FALSE(messages[0].contains(QLatin1String("KX0BDI0TWM3BKR6CA")));
        // Just the first row counts as failed; the two that were not tried appear in none of the
        // totals.
        EXPECT_EQ(run->Failed(), 1);
        EXPECT_EQ(notices.last(), QStringLiteral("Search Tags: 0 found, 0 not in the catalogue, 1 failed"));
        EXPECT_EQ(ExistingProgressWindow(), nullptr);
    }
}

// A cover that cannot be had (error status, an HTML page, an empty body, a
// picture over 20 MB) costs the cover only: title and artist are written,
// the failure is reported, the run goes on.
TEST_F(SearchRun, FailingCoverKeepsTitleAndArtist)
{
    const QByteArray png = testsupport::readAll(testsupport::dataPath(QStringLiteral("itemmodel/cover.png")));
    const QByteArray base = server.url().toLatin1();
    // Path i belongs to row i. The first has no entry in the picture map below and so gets the 404
    // page.
    const char *paths[] = {"/missing.png", "/page.png", "/empty.png", "/huge.png", "/good.png"};
    std::vector<TMusicTagExplorerItemData *> rows;
    QList<QByteArray> answers;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("f%1.mp3").arg(i)));
        answers << songAnswer("Title " + QByteArray::number(i), "Artist", base + paths[i]);
    }
    // Only 64 KB are really built. The 25 MB passed along with the answer is what takes this
    // picture over the 20 MB limit, without moving that much data.
    QByteArray huge(64 * 1024, '\xff');
    serve(answers,
          {{"/page.png", LoopbackHttp::answer(200, "<html><body>Service unavailable</body></html>", "text/html")},
           {"/empty.png", LoopbackHttp::answer(200, QByteArray(), "image/png")},
           {"/huge.png", LoopbackHttp::answer(200, huge, "image/png", 25LL * 1024 * 1024)},
           {"/good.png", LoopbackHttp::answer(200, png, "image/png")}});

    auto run = makeRun(rows);
    run->Start();
    ASSERT_TRUE(finish(*run));
    // One request per row: a failed cover is not asked for again.
    EXPECT_EQ(server.count("GET"), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(paths[i]);
        const FileTags tags = readWithMutagen(rows[size_t(i)]->FilePath());
        ASSERT_TRUE(tags.ok);
        EXPECT_EQ(tags.title, QStringLiteral("Title %1").arg(i));
        EXPECT_EQ(tags.artist, QStringLiteral("Artist"));
        EXPECT_EQ(tags.pictures, i == 4 ? 1 : 0);
    }
    // Filtering keeps the order, and the four failing covers belong to the first four rows, so
    // covers[i] still matches rows[i].
    const QStringList covers = notices.filter(QStringLiteral("was not stored"));
    ASSERT_EQ(covers.size(), 4) << notices.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(covers[i].contains(rows[size_t(i)]->FilePath())) << covers[i].toStdString();
    EXPECT_TRUE(covers[3].contains(QLatin1String("20 MB"))) << covers[3].toStdString();
}

// Stop pressed while the service has not answered yet: the window answers
// at once, the row under work is finished, no further row is started.
TEST_F(SearchRun, StopFinishesTheRowUnderWork)
{
    std::vector<TMusicTagExplorerItemData *> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("s%1.mp3").arg(i)));
    serve({});   // every request is held

    auto run = makeRun(rows);
    run->Start();
    // A held request shows that the first row is under work, so Stop is pressed in the middle of
    // it and not before or after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Held(); }, 30000));
    TfmProgressForm *form = ExistingProgressWindow();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    QTest::mouseClick(form->btnStop, Qt::LeftButton);
    // Stop has set the flag, yet the run goes on, because the request under way still has to be
    // answered and its result written.
    EXPECT_TRUE(TRunFlags::StopRequested);
    EXPECT_TRUE(run->Running());

    server.AnswerHeld(LoopbackHttp::answer(200, songAnswer("Stopped Here", "Last One")));
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(server.count("POST"), 1);
    EXPECT_EQ(readWithMutagen(rows[0]->FilePath()).title, QStringLiteral("Stopped Here"));
    EXPECT_EQ(readWithMutagen(rows[1]->FilePath()).title, QString());
    // The flag has to be cleared at the end, or the next run would find a stop already requested.
    EXPECT_FALSE(TRunFlags::StopRequested);
    EXPECT_EQ(ExistingProgressWindow(), nullptr);
}

// Pause holds the run after the row under work until Resume.
TEST_F(SearchRun, PauseHoldsUntilResumed)
{
    std::vector<TMusicTagExplorerItemData *> rows;
    for (int i = 0; i < 2; ++i)
        rows.push_back(row(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("p%1.mp3").arg(i)));
    serve({});

    auto run = makeRun(rows);
    run->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Held(); }, 30000));
    TfmProgressForm *form = ExistingProgressWindow();
    QTest::mouseClick(form->btnPause, Qt::LeftButton);
    EXPECT_EQ(form->btnPause->text(), QStringLiteral("Resume"));
    server.AnswerHeld(LoopbackHttp::answer(200, songAnswer("One", "A")));
    // The row under work completes although Pause was pressed during its request; the pause takes
    // effect after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->Done() == 1; }, 30000));
    // That no request comes cannot be waited for as an event, so the test gives the run 800 ms in
    // which a wrongly started second row would show up as another POST.
    QTest::qWait(800);
    EXPECT_EQ(server.count("POST"), 1);
    EXPECT_TRUE(run->Running());

    // The same button now resumes the run, and the second row's request then reaches the server
    // and is held like the first.
    QTest::mouseClick(form->btnPause, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Held(); }, 30000));
    server.AnswerHeld(LoopbackHttp::answer(200, songAnswer("Two", "B")));
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(server.count("POST"), 2);
    EXPECT_EQ(readWithMutagen(rows[1]->FilePath()).title, QStringLiteral("Two"));
}
