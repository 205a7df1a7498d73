// Modes 1 to 3: a remote-controlled player over MPRIS (a small MPRIS
// service on a private session bus), the desktop's default program, and
// the user's own program started with an argument list.
#include "PlayerTestUtil.h"

#include "audio/unSoundPlayer.h"
#include "platform/unRemotePlayer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using playertest::waitFor;
using testsupport::ScratchDir;

// --- mode 3: splitting the user's player command ---------------------------

TEST(UserPlayerCommand, WindowsRules)
{
    const QString file = QStringLiteral("C:\\Music\\My Song.mp3");
    struct Case {
        const char *command;
        const char *program;
        const char *parameters;
    };
    const Case cases[] = {
        // The parameter text with the file in place of %1, quoted as a whole.
        {"C:\\Players\\mp.exe /play %1", "C:\\Players\\mp.exe", "\"/play C:\\Music\\My Song.mp3\""},
        // Blanks in the program's folder: the program ends at ".exe".
        {"C:\\Program Files\\Media Player\\mp.EXE %1 /close", "C:\\Program Files\\Media Player\\mp.EXE",
         "\"C:\\Music\\My Song.mp3 /close\""},
        // No %1: the parameters are the text as it is, quoted.
        {"C:\\Players\\mp.exe /enqueue", "C:\\Players\\mp.exe", "\"/enqueue\""},
        // Nothing after the program: the file, quoted.
        {"C:\\Players\\mp.exe", "C:\\Players\\mp.exe", "\"C:\\Music\\My Song.mp3\""},
        // Already quoted parameters get no second pair.
        {"C:\\Players\\mp.exe \"%1\"", "C:\\Players\\mp.exe", "\"C:\\Music\\My Song.mp3\""},
        // A quoted program path: the quotes belong to neither part.
        {"\"C:\\Program Files\\mp.exe\" /play %1", "C:\\Program Files\\mp.exe", "\"/play C:\\Music\\My Song.mp3\""},
        // Without ".exe" the command is the program, the file its parameter.
        {"C:\\Players\\player.bat", "C:\\Players\\player.bat", "\"C:\\Music\\My Song.mp3\""},
        // Only the first %1 is the file.
        {"C:\\p.exe %1 %1", "C:\\p.exe", "\"C:\\Music\\My Song.mp3 %1\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const TPlayerCommand command =
            TSoundPlayer::UserPlayerCommand(QString::fromUtf8(c.command), file, TCommandRules::Windows);
        EXPECT_EQ(command.Program, QString::fromUtf8(c.program));
        EXPECT_EQ(command.NativeArguments, QString::fromUtf8(c.parameters));
    }
    // A trailing backslash on the file is dropped.
    EXPECT_EQ(TSoundPlayer::UserPlayerCommand(QStringLiteral("C:\\p.exe"), QStringLiteral("C:\\a.mp3\\"),
                                              TCommandRules::Windows).NativeArguments,
              QStringLiteral("\"C:\\a.mp3\""));
}

TEST(UserPlayerCommand, PosixRules)
{
    ScratchDir dir;
    // A program whose path holds blanks, unquoted in the command.
    const QString spaced = dir.path(QStringLiteral("My Player/play er"));
    QDir().mkpath(dir.path(QStringLiteral("My Player")));
    ASSERT_TRUE(testsupport::writeAll(spaced, "#!/bin/sh\n"));
    const QString file = QStringLiteral("/music/It's a \"song\" $(x).mp3");
    struct Case {
        QString command;
        QString program;
        QStringList arguments;
    };
    const QList<Case> cases = {
        {QStringLiteral("/usr/bin/mpv --no-video %1"), QStringLiteral("/usr/bin/mpv"), {QStringLiteral("--no-video"), file}},
        {QStringLiteral("/usr/bin/mpv"), QStringLiteral("/usr/bin/mpv"), {file}},
        // No %1: the file comes last.
        {QStringLiteral("vlc --play-and-exit"), QStringLiteral("vlc"), {QStringLiteral("--play-and-exit"), file}},
        // %1 inside a word, and only the first one.
        {QStringLiteral("player --file=%1 --title=%1"), QStringLiteral("player"),
         {QStringLiteral("--file=") + file, QStringLiteral("--title=%1")}},
        // Quotes group words and are not passed on.
        {QStringLiteral("\"/opt/Big Player/bp\" --enqueue \"%1\""), QStringLiteral("/opt/Big Player/bp"),
         {QStringLiteral("--enqueue"), file}},
        // An existing program with blanks, unquoted.
        {spaced + QStringLiteral(" -q %1"), spaced, {QStringLiteral("-q"), file}},
        {spaced, spaced, {file}},
        {QStringLiteral("  /usr/bin/mpv   %1  "), QStringLiteral("/usr/bin/mpv"), {file}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const TPlayerCommand command = TSoundPlayer::UserPlayerCommand(c.command, file, TCommandRules::Posix);
        EXPECT_EQ(command.Program, c.program);
        EXPECT_EQ(command.Arguments, c.arguments);
    }
    EXPECT_FALSE(TSoundPlayer::UserPlayerCommand(QStringLiteral("   "), file, TCommandRules::Posix).IsValid());
}

#ifndef Q_OS_WIN
// The user's program runs with the file as one argument, whatever the file's
// name holds: no shell sees it.
TEST(ExternalPlayers, UserProgramGetsTheFileAsOneArgument)
{
    playertest::app();
    ScratchDir dir;
    const QString log = dir.path(QStringLiteral("args.txt"));
    const QString script = dir.path(QStringLiteral("fake player.sh"));
    ASSERT_TRUE(testsupport::writeAll(script, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1.tmp\"\n"
                                                           "mv \"%1.tmp\" \"%1\"\n").arg(log).toUtf8()));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString music = dir.path(QStringLiteral("a; touch pwned $(touch pwned2).mp3"));
    ASSERT_TRUE(testsupport::writeAll(music, "x"));

    TSoundPlayer player;
    player.SetPlayerMode(SoundPlayerMode::UserProgram);
    player.SetUserPlayerPath(script + QStringLiteral(" --enqueue %1"));
    ASSERT_TRUE(player.Play(music));
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(log); }, 5000));
    EXPECT_EQ(testsupport::readAll(log), (QStringLiteral("--enqueue\n") + music + QLatin1Char('\n')).toUtf8());
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned2")));

    // A program that does not exist is a failure, with a reason.
    TSoundPlayer other;
    other.SetPlayerMode(SoundPlayerMode::UserProgram);
    other.SetUserPlayerPath(dir.path(QStringLiteral("nothing-here")) + QStringLiteral(" %1"));
    EXPECT_FALSE(other.Play(music));
    EXPECT_FALSE(other.Error().isEmpty());
}
#endif

// --- mode 2: the desktop's default program --------------------------------

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

TEST(ExternalPlayers, DefaultProgramOpensTheFile)
{
    playertest::app();
    ScratchDir dir;
    const QString music = dir.path(QStringLiteral("song #1.ogg"));
    ASSERT_TRUE(testsupport::writeAll(music, "x"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    TSoundPlayer player;
    player.SetPlayerMode(SoundPlayerMode::DefaultProgram);
    EXPECT_TRUE(player.Play(music));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first().toLocalFile(), music);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.Duration(), 0.0) << "no stream of its own";
}

// --- mode 1: a remote-controlled player over MPRIS -------------------------

// The two MPRIS calls the player uses, recorded.
class FakeMprisPlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
public:
    QStringList calls;
public slots:
    void OpenUri(const QString &uri) { calls.append(QStringLiteral("OpenUri ") + uri); }
    void Stop() { calls.append(QStringLiteral("Stop")); }
};

class MprisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(playertest::startPrivateSessionBus()) << "dbus-daemon could not start";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    // Puts a fake player on the bus on a connection of its own.
    bool publish(FakeMprisPlayer &fake, const QString &name)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                                   QStringLiteral("fake-") + name);
        return connection.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &fake, QDBusConnection::ExportAllSlots)
               && connection.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name);
    }
    void unpublish(const QString &name)
    {
        QDBusConnection connection(QStringLiteral("fake-") + name);
        connection.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.") + name);
        connection.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-") + name);
    }
};

TEST_F(MprisTest, PlayAndStopReachTheRunningPlayer)
{
    FakeMprisPlayer fake;
    ASSERT_TRUE(publish(fake, QStringLiteral("fakeplayer")));
    ScratchDir dir;
    const QString music = dir.path(QStringLiteral("Song & Dance.mp3"));
    ASSERT_TRUE(testsupport::writeAll(music, "x"));

    TSoundPlayer player;
    player.SetPlayerMode(SoundPlayerMode::RemotePlayer);
    ASSERT_TRUE(player.Play(music));
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(waitFor([&] { return !fake.calls.isEmpty(); }, 3000)) << "OpenUri never arrived";
    EXPECT_EQ(fake.calls.first(), QStringLiteral("OpenUri ") + QUrl::fromLocalFile(music).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(player.Stop());
    ASSERT_TRUE(waitFor([&] { return fake.calls.size() == 2; }, 3000));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("Stop"));
    EXPECT_FALSE(player.IsPlaying());
    unpublish(QStringLiteral("fakeplayer"));
}

// With several players on the bus, the one named after the configured
// program gets the calls.
TEST_F(MprisTest, TheConfiguredPlayerIsPreferred)
{
    FakeMprisPlayer first, chosen;
    ASSERT_TRUE(publish(first, QStringLiteral("aaaplayer")));
    ASSERT_TRUE(publish(chosen, QStringLiteral("mpv.instance42")));
    TRemotePlayer remote(QStringLiteral("/usr/bin/mpv"));
    EXPECT_TRUE(remote.EnsureRunning());
    EXPECT_TRUE(remote.PlayFile(QStringLiteral("/tmp/x.ogg")));
    ASSERT_TRUE(waitFor([&] { return !chosen.calls.isEmpty(); }, 3000));
    EXPECT_TRUE(first.calls.isEmpty());
    unpublish(QStringLiteral("aaaplayer"));
    unpublish(QStringLiteral("mpv.instance42"));
}

// No player runs and none can be started: nothing happens, nothing breaks.
TEST_F(MprisTest, NoPlayerFailsSilently)
{
    TRemotePlayer remote(QStringLiteral("/nonexistent/player"));
    EXPECT_FALSE(remote.EnsureRunning());
    EXPECT_FALSE(remote.PlayFile(QStringLiteral("/tmp/x.ogg")));
    EXPECT_FALSE(remote.PressStop());
    TSoundPlayer player;
    player.SetPlayerMode(SoundPlayerMode::RemotePlayer);
    player.SetWinampFolder(QStringLiteral("/nonexistent/player"));
    EXPECT_TRUE(player.Play(QStringLiteral("/tmp/x.ogg")));
    EXPECT_TRUE(player.Stop());
}

// The player program a test starts: a fake MPRIS player in a child process
// that writes each call it gets into the file named by the environment, and
// ends after Stop.
TEST(MprisChild, DISABLED_ServeUntilStop)
{
    playertest::app();
    const QString log = qEnvironmentVariable("VELMORA_FAKE_MPRIS_LOG");
    ASSERT_FALSE(log.isEmpty());
    FakeMprisPlayer fake;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.fakechild")));
    waitFor([&] {
        testsupport::writeAll(log, fake.calls.join(QLatin1Char('\n')).toUtf8());
        return fake.calls.contains(QStringLiteral("Stop"));
    }, 20000);
}

// No player runs: the configured program is started, and the file reaches
// it once it is on the bus.
TEST_F(MprisTest, StartsTheConfiguredPlayerWhenNoneRuns)
{
    ScratchDir dir;
    const QString log = dir.path(QStringLiteral("calls.txt"));
    qputenv("VELMORA_FAKE_MPRIS_LOG", QFile::encodeName(log));
    const QString program = dir.path(QStringLiteral("fake player"));
    ASSERT_TRUE(testsupport::writeAll(program, QStringLiteral("#!/bin/sh\nexec \"%1\" --gtest_also_run_disabled_tests "
                                                            "--gtest_filter=MprisChild.DISABLED_ServeUntilStop\n")
                                                   .arg(QCoreApplication::applicationFilePath()).toUtf8()));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString music = dir.path(QStringLiteral("started.ogg"));
    ASSERT_TRUE(testsupport::writeAll(music, "x"));

    TSoundPlayer player;
    player.SetPlayerMode(SoundPlayerMode::RemotePlayer);
    player.SetWinampFolder(program);
    ASSERT_TRUE(player.Play(music));
    const QByteArray openUri = "OpenUri " + QUrl::fromLocalFile(music).toString(QUrl::FullyEncoded).toUtf8();
    ASSERT_TRUE(waitFor([&] { return testsupport::readAll(log).contains(openUri); }, 10000))
        << testsupport::readAll(log).constData();
    EXPECT_TRUE(player.Stop());
    EXPECT_TRUE(waitFor([&] { return testsupport::readAll(log).endsWith("Stop"); }, 10000));
}

#include "test_external_players.moc"
