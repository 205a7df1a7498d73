/*
 * Drives a media player over the D-Bus session bus without holding on to it: each request looks
 * the player up again among the registered bus names and sends one method call to the name found.
 * A player that was closed or swapped between two requests is thus noticed at the next one.
 * Starting a player means launching its program detached and polling the bus until a player's name
 * turns up or the wait runs out.
 */
#include "platform/unRemotePlayer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

namespace {

const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kMprisPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// How long a freshly started player gets to appear on the bus.
constexpr int StartWaitMs = 3000;

// The MPRIS player to talk to: the one named after the configured program
// when it runs, else the first one on the bus.
QString findPlayer(const QString &playerPath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return QString();
    const QStringList names = bus.interface()->registeredServiceNames().value();
    QStringList players;
    for (const QString &name : names) {
        if (name.startsWith(kMprisPrefix))
            players.append(name);
    }
    if (players.isEmpty())
        return QString();
    // Sorted so that the fallback to the first player does not depend on the order in which the
    // bus lists its names.
    players.sort();
    const QString program = QFileInfo(playerPath).baseName().toLower();
    if (!program.isEmpty()) {
        for (const QString &name : players) {
            // For org.mpris.MediaPlayer2.foo.instance42 the part after the prefix is
            // foo.instance42 and its first section foo, which matches a configured /usr/bin/foo.
            if (name.mid(kMprisPrefix.size()).section(QLatin1Char('.'), 0, 0).toLower() == program)
                return name;
        }
    }
    return players.first();
}

bool callPlayer(const QString &service, const QString &method, const QVariantList &arguments = {})
{
    // An empty name is findPlayer's answer for "no player", so callers pass its result on
    // unchecked. A true answer from here means that the message was queued, not that the player
    // obeyed.
    if (service.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, kMprisPath, kMprisPlayer, method);
    call.setArguments(arguments);
    // The player's answer is of no use here; do not wait for it.
    return QDBusConnection::sessionBus().send(call);
}

} // namespace

TRemotePlayer::TRemotePlayer(const QString &playerPath) : playerPath_(playerPath) {}

bool TRemotePlayer::EnsureRunning()
{
    if (!findPlayer(playerPath_).isEmpty())
        return true;
    const QFileInfo program(playerPath_);
    // An empty path is no file, so without a configured program the answer is false at once, with
    // no waiting.
    if (!program.isFile() || !program.isExecutable() || !RunProgram(program.absoluteFilePath(), {}))
        return false;
    const QDeadlineTimer deadline(StartWaitMs);
    while (!deadline.hasExpired()) {
        if (!findPlayer(playerPath_).isEmpty())
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool TRemotePlayer::PlayFile(const QString &fileName)
{
    const QString uri = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString(QUrl::FullyEncoded);
    return callPlayer(findPlayer(playerPath_), QStringLiteral("OpenUri"), {uri});
}

bool TRemotePlayer::PressStop()
{
    return callPlayer(findPlayer(playerPath_), QStringLiteral("Stop"));
}

bool TRemotePlayer::RunProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    // Detached, so the player lives on when this local QProcess object is destroyed.
    return process.startDetached();
}
