#pragma once
// Remote control of an external media player that is already running or is
// started on demand: Winamp through its window messages on Windows, any
// MPRIS player (org.mpris.MediaPlayer2 on the D-Bus session bus) elsewhere.
// Failures are silent: the player may simply not be installed.
#include <QString>
#include <QStringList>

class TRemotePlayer {
public:
    // playerPath: Winamp's folder on Windows; elsewhere the program started
    // when no MPRIS player runs (may be empty: then only a running player is
    // used).
    explicit TRemotePlayer(const QString &playerPath);

    QString PlayerPath() const { return playerPath_; }

    // Starts the player when none runs; answers whether one runs now.
    bool EnsureRunning();
    // Asks the player to play the file.
    bool PlayFile(const QString &fileName);
    // Asks the player to stop.
    bool PressStop();

    // Starts a program with an argument list (never through a shell), its
    // folder as the working folder; answers whether it started.
    static bool RunProgram(const QString &program, const QStringList &arguments);

private:
    QString playerPath_;
};
