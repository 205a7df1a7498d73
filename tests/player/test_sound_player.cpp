// The built-in player against a real sound server (a null sink in CI):
// real files decoded by FFmpeg, played through Qt's audio sink.
#include "PlayerTestUtil.h"

#include "audio/unPlaybackStream.h"
#include "audio/unSoundPlayer.h"
#include "list/unVelmoraClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>

using playertest::waitFor;
using testsupport::ScratchDir;

namespace {

// Fixture for the tests that play real files. googletest builds a fresh one for each test, so the
// player, the scratch folder and the end counters start clean. The player is declared after dir
// and so is destroyed before it.
class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        playertest::app();
        REQUIRE_SOUND_OUTPUT();
        player.OnEndReached = [this](TSoundPlayer *sender) {
            ++endCount;
            // Read inside the event, because Stop puts Position back to 0; afterwards the value
            // would be lost.
            endPosition = sender->Position();
        };
    }

    QString tone(double seconds, const QString &name = QStringLiteral("tone.mp3"),
                 const QStringList &codec = {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")})
    {
        const QString path = playertest::makeTone(dir, name, seconds, codec);
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and so compile only
        // in functions returning void. A failed tone therefore still returns its empty path, and
        // the Play after it fails the test.
        EXPECT_FALSE(path.isEmpty()) << "ffmpeg could not make " << name.toStdString();
        return path;
    }

    ScratchDir dir;
    TSoundPlayer player;
    int endCount = 0;
    // -1 can't be a real position, so it shows that the event has not come yet.
    double endPosition = -1;
};

TEST_F(SoundPlayerTest, PlaysSeeksAndStops)
{
    const QString file = tone(4.0);
    QElapsedTimer clock;
    // Started before Play, so the time Play itself takes counts towards the upper limit checked
    // below.
    clock.start();
    ASSERT_TRUE(player.Play(file));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.CurrentFile(), file);
    EXPECT_NEAR(player.Duration(), 4.0, 0.1);
    ASSERT_TRUE(waitFor([&] { return player.Position() > 0.3; }, 3000)) << "the position does not advance";
    // What is heard never runs ahead of the clock.
    EXPECT_LE(player.Position(), clock.elapsed() / 1000.0 + 0.02);

    player.Seek(2.0);
    clock.restart();
    // Position must give the target at once, without waiting for playback to reach it.
    EXPECT_NEAR(player.Position(), 2.0, 0.01);
    // Once the audio thread has moved and the output runs again, the
    // position goes on from the target, within one output buffer.
    waitFor([] { return false; }, 150);
    // The condition of the wait above is never true, so it is a plain pause of 150 ms. With the
    // 0.2 s allowance below, the position may then be at most about 2.35.
    EXPECT_GE(player.Position(), 2.0 - 0.01);
    EXPECT_LE(player.Position(), 2.0 + clock.elapsed() / 1000.0 + 0.2);
    ASSERT_TRUE(waitFor([&] { return player.Position() > 2.3; }, 3000)) << "no playback after the seek";

    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.CurrentFile().isEmpty());
    EXPECT_EQ(player.Position(), 0.0);
    EXPECT_FALSE(player.Stop()) << "nothing plays any more";
    // Stopping by hand is not an end of file, so the event must stay silent.
    EXPECT_EQ(endCount, 0);
}

// Every format the list shows plays through the same decoder; raw ADTS AAC
// has no container at all.
TEST_F(SoundPlayerTest, PlaysEveryListedFormat)
{
    struct Case {
        const char *fixture;
        bool lengthKnown;   // Musepack SV8 states no length anywhere FFmpeg or the parser look
    };
    const Case cases[] = {{"audio/tone.mp3", true},  {"audio/tone.ogg", true},   {"audio/tone.m4a", true},
                          {"audio/tone.mpc", true},  {"audio/tone.wav", true},   {"audio/tone.flac", true},
                          {"aac/adts.aac", true},    {"aac/adts_id3.aac", true}, {"wma/plain.wma", true},
                          {"mpc/sv8.mpc", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString source = testsupport::dataPath(QString::fromLatin1(c.fixture));
        // A missing fixture is reported and skipped, so the remaining formats are still tried. A
        // failed Play, in contrast, ends the whole test.
        if (!QFileInfo::exists(source)) {
            ADD_FAILURE() << "fixture missing";
            continue;
        }
        ASSERT_TRUE(player.Play(source)) << player.Error().toStdString();
        if (c.lengthKnown) {
            EXPECT_GT(player.Duration(), 0.1);
        }
        EXPECT_TRUE(waitFor([&] { return player.Position() > 0.05; }, 3000)) << "nothing is heard";
        // Stop returns true only while something plays, so this also shows that the file had not
        // already run out or broken off.
        EXPECT_TRUE(player.Stop());
    }
}

// The end is found where the last sample is heard: no audio is cut, and the
// event fires once.
TEST_F(SoundPlayerTest, EndOfFileFiresOnceAtTheRealEnd)
{
    struct Case {
        const char *name;
        QStringList codec;
    };
    const Case cases[] = {{"tone.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}},
                          {"tone.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rounds share one fixture, so the count of the round before must go, or the wait
        // below would succeed at once.
        endCount = 0;
        const QString file = tone(1.5, QString::fromLatin1(c.name), c.codec);
        ASSERT_TRUE(player.Play(file));
        ASSERT_TRUE(waitFor([&] { return endCount > 0; }, 6000)) << "the end was never reported";
        // The tone lasts 1.5 s; up to 0.05 s may be missing from the reported position.
        EXPECT_GE(endPosition, 1.45) << "the end came before the audio ended";
        EXPECT_FALSE(player.IsPlaying()) << "the player stops itself when the window does not";
        // A pause that always runs its full 900 ms, long enough for a wrongly repeated event to
        // show up in the count.
        waitFor([] { return false; }, 900);
        EXPECT_EQ(endCount, 1);
    }
}

TEST_F(SoundPlayerTest, SeekToTheEndEnds)
{
    const QString file = tone(3.0);
    ASSERT_TRUE(player.Play(file));
    // 100 s in a 3 s file must neither be refused nor leave the player hanging: the seek lands at
    // the end, and the usual end event follows.
    player.Seek(100.0);   // limited to the length
    ASSERT_TRUE(waitFor([&] { return endCount > 0; }, 3000));
    EXPECT_EQ(endCount, 1);
}

TEST_F(SoundPlayerTest, SameFileAgainRestartsFromTheStart)
{
    const QString file = tone(4.0);
    ASSERT_TRUE(player.Play(file));
    // Playing past 1.0 first makes a restart visible. Had the second Play merely gone on, the
    // position would be above 1 while the new clock shows only a few milliseconds.
    ASSERT_TRUE(waitFor([&] { return player.Position() > 1.0; }, 4000));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(player.Play(file));
    EXPECT_LT(player.Position(), 0.05);
    ASSERT_TRUE(waitFor([&] { return player.Position() > 0.2; }, 3000));
    EXPECT_LE(player.Position(), clock.elapsed() / 1000.0 + 0.02) << "it did not start again from 0";
    // The second argument is the start position in seconds, and it applies even though the same
    // file is already playing.
    ASSERT_TRUE(player.Play(file, 3));
    EXPECT_NEAR(player.Position(), 3.0, 0.05);
}

TEST_F(SoundPlayerTest, VolumeReachesTheSink)
{
    const QString file = tone(3.0);
    player.SetVolume(70);   // without a stream: only stored
    EXPECT_EQ(player.Volume(), 70);
    ASSERT_TRUE(player.Play(file));
    ASSERT_TRUE(waitFor([&] { return player.Position() > 0.1; }, 3000));
    // The volume stored before there was a stream must be handed to the new one: 70 percent
    // becomes 0.7 at the sink.
    EXPECT_DOUBLE_EQ(player.Stream()->SinkVolume(), 0.7);
    player.SetVolume(150);
    // Values outside 0 to 100 are limited, not rejected: 150 becomes 100, and -4 below becomes 0.
    EXPECT_EQ(player.Volume(), 100);
    player.SetVolume(25);
    // Polled, because the sink may take the new value a little later. The exact comparison works
    // since 0.25 has an exact binary form.
    EXPECT_TRUE(waitFor([&] { return player.Stream()->SinkVolume() == 0.25; }, 1000));
    player.SetVolume(-4);
    EXPECT_EQ(player.Volume(), 0);
}

TEST_F(SoundPlayerTest, ServerShowsTheStreamWhilePlaying)
{
    const QString file = tone(3.0);
    ASSERT_TRUE(player.Play(file));
    // The server lists and drops streams in its own time, so both checks poll. After Stop the
    // stream has to vanish from the server, not just fall silent.
    EXPECT_TRUE(waitFor([] { return playertest::serverHasStreamOfThisProcess(); }, 3000));
    player.Stop();
    EXPECT_TRUE(waitFor([] { return !playertest::serverHasStreamOfThisProcess(); }, 3000));
}

TEST_F(SoundPlayerTest, UnreadableFileLeavesThePlayerStopped)
{
    const QString good = tone(3.0);
    // Something already plays when the first bad file comes, so that round also shows that a
    // failed Play ends the current playback.
    ASSERT_TRUE(player.Play(good));
    const struct { const char *name; QString path; } cases[] = {
        {"not audio", testsupport::dataPath(QStringLiteral("audio/notaudio.mp3"))},
        {"missing", dir.path(QStringLiteral("gone.mp3"))},
        {"empty", dir.path(QStringLiteral("empty.ogg"))},
    };
    // The array above holds only paths, so creating the file now is early enough. gone.mp3 is
    // never created.
    testsupport::writeAll(dir.path(QStringLiteral("empty.ogg")), QByteArray());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(player.Play(c.path));
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_FALSE(player.Error().isEmpty()) << "the reason is kept for the status bar";
        EXPECT_TRUE(player.CurrentFile().isEmpty());
        EXPECT_EQ(player.Duration(), 0.0);
    }
    // A good file plays again afterwards.
    EXPECT_TRUE(player.Play(good));
    // A successful Play clears the message left by the failed ones.
    EXPECT_TRUE(player.Error().isEmpty());
}

TEST_F(SoundPlayerTest, FileDeletedWhilePlayingStopsCleanly)
{
    const QString file = tone(4.0);
    ASSERT_TRUE(player.Play(file));
    ASSERT_TRUE(waitFor([&] { return player.Position() > 0.2; }, 3000));
    // On Linux an open file stays readable after its name is removed, so no read error would end
    // playback. The player has to notice the loss itself, and within 2 s: the natural end of the 4
    // s tone is still more than 3 s away.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(waitFor([&] { return !player.IsPlaying(); }, 2000));
    EXPECT_EQ(endCount, 1) << "the window hears that playback ended";
    EXPECT_TRUE(player.CurrentFile().isEmpty());
}

// The file descriptors of this process that point at the file.
int openHandles(const QString &file)
{
    int count = 0;
    // The links in /proc/self/fd show resolved paths, so the file's own path is resolved too
    // before the two are compared.
    const QString target = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Each descriptor appears as a symbolic link. Those for pipes and sockets point at no real
    // path, and QDir lists such links only with the System filter.
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++count;
    }
    return count;
}

// A tag edit of the playing file: the list's save hooks set a bookmark and
// stop (releasing the file), the tag is written, playback resumes at the
// same second.
TEST_F(SoundPlayerTest, BookmarkKeptAcrossATagSave)
{
    const QString file = tone(5.0);
    ASSERT_TRUE(player.Play(file));
    player.Seek(2.0);
    ASSERT_TRUE(waitFor([&] { return player.Position() > 2.2; }, 3000));
    // Shows that the helper does see the player's handle; without this, the 0 expected during the
    // save would prove nothing.
    ASSERT_GT(openHandles(file), 0);

    TMusicTagExplorerItemData data(file);
    ASSERT_TRUE(data.IsMusic());
    double markedAt = -1;
    // Both start at -1, so the checks after the save fail if the hook never ran or found nothing
    // playing.
    int handlesDuringSave = -1;
    data.OnBeforeSave = [&](TMusicTagExplorerItemData *d) {
        if (player.IsPlaying() && player.CurrentFile() == d->FilePath()) {
            // The bookmark must come before Stop, which clears the current file and the position
            // it is made from. A failing ASSERT here leaves only the lambda, not the test.
            ASSERT_TRUE(player.SetBookmark());
            markedAt = player.Bookmark()->Position;
            player.Stop();
            handlesDuringSave = openHandles(file);
        }
    };
    data.OnAfterSave = [&](TMusicTagExplorerItemData *) { player.ResumeBookmark(); };
    data.SetTitle(QStringLiteral("Resumed"));
    data.Save();

    EXPECT_GE(markedAt, 2.2);
    EXPECT_EQ(handlesDuringSave, 0) << "the player still held the file while it was written";
    // Resuming uses the bookmark up.
    EXPECT_EQ(player.Bookmark(), nullptr);
    ASSERT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.CurrentFile(), file);
    // Playback resumes at a whole second: a mark at 2.24 goes on from 2.0, so up to half a second
    // may be heard again or skipped.
    EXPECT_NEAR(player.Position(), std::round(markedAt), 0.05);
    ASSERT_TRUE(waitFor([&] { return player.Position() > std::round(markedAt) + 0.2; }, 3000));
    // A new item reads the title back from the file, so the written tag is checked and not the
    // value still held in data.
    EXPECT_EQ(TMusicTagExplorerItemData(file).Title, QStringLiteral("Resumed"));
}

TEST_F(SoundPlayerTest, BookmarksOnlyInTheBuiltInPlayer)
{
    EXPECT_FALSE(player.SetBookmark()) << "no current file";
    EXPECT_FALSE(player.ResumeBookmark());
    const QString file = tone(3.0);
    ASSERT_TRUE(player.Play(file));
    ASSERT_TRUE(player.SetBookmark());
    player.Stop();
    // Stop has kept the bookmark; it is the change of mode that makes the resume fail, and the
    // failed resume still discards it.
    player.SetPlayerMode(SoundPlayerMode::DefaultProgram);
    EXPECT_FALSE(player.ResumeBookmark());
    EXPECT_EQ(player.Bookmark(), nullptr) << "dropped in every mode";
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(SoundPlayerTest, TrackBarFollowsAndSeeks)
{
    QSlider bar(Qt::Horizontal);
    player.SetTrackBar(&bar);
    const QString file = tone(130.0, QStringLiteral("long.ogg"), {QStringLiteral("-c:a"), QStringLiteral("libvorbis"),
                                                                   QStringLiteral("-q:a"), QStringLiteral("0")});
    ASSERT_TRUE(player.Play(file));
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 130);
    EXPECT_EQ(bar.tickInterval(), 60) << "about one tick per minute";
    EXPECT_EQ(bar.toolTip(), QStringLiteral("long.ogg"));
    EXPECT_EQ(bar.value(), 0);

    bar.setValue(100);   // what a user's drag does
    EXPECT_NEAR(player.Position(), 100.0, 0.05);
    // Waiting well past the target makes sure the output restarted by this seek is running before
    // its start time is noted.
    ASSERT_TRUE(waitFor([&] { return player.Position() > 100.6; }, 3000));
    // A seek starts the output anew; the player's own moves of the bar must not.
    const int64_t outputStarted = player.Stream()->FirstBufferTime();
    // On the way from 100 to 102 the player moves the bar itself. If those moves were taken for a
    // user's drag, each would seek and change the output's start time.
    ASSERT_TRUE(waitFor([&] { return bar.value() == 102; }, 3000)) << "the bar follows the position";
    EXPECT_EQ(player.Stream()->FirstBufferTime(), outputStarted) << "the bar's own updates seek";
}

} // namespace

namespace {

// Run in a child process whose sound server cannot be reached.
TEST(NoSoundOutput, DISABLED_ChildPlaysNothing)
{
    // The DISABLED_ prefix keeps this out of normal runs, where a sound server can be reached. The
    // next test starts it on purpose.
    playertest::app();
    ScratchDir dir;
    const QString file = playertest::makeTone(dir, QStringLiteral("tone.mp3"), 1.0, {});
    ASSERT_FALSE(file.isEmpty());
    TSoundPlayer player;
    EXPECT_FALSE(player.Play(file));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.Error(), QStringLiteral("No sound output device is available"));
    EXPECT_FALSE(player.Play(file)) << "a second try fails the same way";
    EXPECT_FALSE(player.SetBookmark());
}

TEST(NoSoundOutput, PlayFailsWithAMessageNotACrash)
{
    playertest::app();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment, so the other tests of this process keep their sound
    // server.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/velmora/native"));
    child.setProcessEnvironment(env);
    // Runs this same test program again. The filter names just the one test, so the child can't
    // start children of its own.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=NoSoundOutput.DISABLED_ChildPlaysNothing")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    // The exit code means something only after a normal exit, so a crash is checked for first.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // An exit code of 0 alone would not show that the test ran, for instance if the filter matched
    // nothing after a renaming. This line in the output does.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace
