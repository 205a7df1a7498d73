/*
 * Provides the set-up the player tests share and a look at the sound server. The application and
 * the bus holder are function-local statics, made on first use and kept until the program ends.
 * startPrivateSessionBus() has to run before anything uses Qt's session bus connection, which
 * takes its address from the environment when it is first opened.
 */
#include "PlayerTestUtil.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

namespace playertest {

// QApplication keeps referring to argc and argv, so they are static as well.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_player";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

bool haveSoundOutput()
{
    app();
    return !QMediaDevices::defaultAudioOutput().isNull();
}

// An empty result means that the audio could not be made.
QString makeTone(const testsupport::ScratchDir &dir, const QString &name, double seconds,
                 const QStringList &codecArgs)
{
    const QString path = dir.path(name);
    return audiotest::makeAudio(path, seconds, codecArgs, true) ? path : QString();
}

namespace {

// The daemon lives as long as the test program.
class PrivateBus : public ::testing::Environment {
public:
    // After a failure started_ stays false, so the next call tries again.
    bool Start()
    {
        if (started_)
            return true;
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // With --nofork the daemon stays the direct child that TearDown() can end; its address
        // arrives on standard output.
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        // Ends with the test program, even when that one crashes.
        daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.start();
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            return false;
        const QByteArray address = daemon_.readLine().trimmed();
        if (address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        started_ = true;
        return true;
    }
    void TearDown() override
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(3000))
                daemon_.kill();
            daemon_.waitForFinished(1000);
        }
    }

private:
    QProcess daemon_;
    bool started_ = false;
};

PrivateBus *privateBus()
{
    static PrivateBus *bus = [] {
        auto *b = new PrivateBus;
        ::testing::AddGlobalTestEnvironment(b);   // gtest owns it and tears it down
        return b;
    }();
    return bus;
}

} // namespace

bool startPrivateSessionBus()
{
    app();
    return privateBus()->Start();
}

bool serverHasStreamOfThisProcess()
{
    const testsupport::ProcessResult r =
        testsupport::run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")}, 10000);
    // The closing quote keeps process 123 from matching 1234.
    const QByteArray needle = "application.process.id = \"" + QByteArray::number(QCoreApplication::applicationPid()) + '"';
    return r.exitCode == 0 && r.out.contains(needle);
}

} // namespace playertest
