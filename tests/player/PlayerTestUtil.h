#pragma once
// Shared by the player tests: one application object for the program, the
// sound output check, test audio made by ffmpeg, a private D-Bus session
// bus, and a look at the sound server's streams.
#include "audio/AudioTestUtil.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

namespace playertest {

// The program's one QApplication (widgets are tested too).
QApplication *app();

// True when Qt sees a default sound output. The tests that play audio
// fail, not skip, without one: scripts/test.sh starts a sound server with a
// null sink for them.
bool haveSoundOutput();
#define REQUIRE_SOUND_OUTPUT()                                                                          \
    ASSERT_TRUE(playertest::haveSoundOutput())                                                          \
        << "No sound output: start a sound server with a null sink first (scripts/test.sh does)"

// A plain tone of the given length made by ffmpeg in the scratch folder.
QString makeTone(const testsupport::ScratchDir &dir, const QString &name, double seconds,
                 const QStringList &codecArgs);

// Starts a private D-Bus session bus for this process (once) and points the
// session bus address at it. Answers false when dbus-daemon cannot run.
bool startPrivateSessionBus();

// Whether the sound server holds a playback stream of this process.
bool serverHasStreamOfThisProcess();

// Waits (running the event loop) until the condition holds or the time is up.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace playertest
