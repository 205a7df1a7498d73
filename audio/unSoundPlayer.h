#pragma once
// The player behind the main window's Play and Stop commands. It plays the
// focused music file itself (mode 0: FFmpeg decoding, Qt Multimedia output
// on a thread of its own) or hands it to another player: a remote-controlled
// external player (mode 1), the desktop's default program for the file
// (mode 2), or a program the user chose (mode 3). In mode 0 it drives a
// position bar in whole seconds, reports the end of the file, applies a
// volume of 0..100 and keeps one bookmark so a tag save of the playing file
// can pause and resume it.
#include "audio/unPlayerProblem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TPlaybackStream;
class TRemotePlayer;

struct TSoundPlayerBookMark {
    QString FileName;
    double Position = 0;   // seconds
};

namespace SoundPlayerMode {
enum : uint8_t { Internal = 0, RemotePlayer = 1, DefaultProgram = 2, UserProgram = 3 };
}

// How a user player command line is split into a program and its arguments.
// Windows: the program is the text up to and including the first ".exe",
// the rest is one parameter text with the first "%1" replaced by the file
// (the file when empty), quoted as a whole. Posix: the program is the
// longest leading part that names an existing file (or the first word,
// quotes honoured); the arguments follow as words, the first "%1" in them
// becomes the file, and the file is added as the last argument when no
// "%1" appears.
struct TPlayerCommand {
    QString Program;
    QStringList Arguments;      // Posix: the argument list
    QString NativeArguments;    // Windows: the parameter text as given to the program
    bool IsValid() const { return !Program.isEmpty(); }
};
enum class TCommandRules { Windows, Posix };

class TSoundPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr uint8_t StatePlaying = 0;
    static constexpr uint8_t StateStopped = 2;
    static constexpr int PositionIntervalMs = 300;

    explicit TSoundPlayer(QObject *parent = nullptr);
    ~TSoundPlayer() override;

    void SetPlayerMode(uint8_t mode);
    uint8_t PlayerMode() const { return playerMode_; }
    // The external player (mode 1): Winamp's folder on Windows, elsewhere the
    // program started when no MPRIS player runs.
    void SetWinampFolder(const QString &path);
    QString WinampFolder() const { return winampFolder_; }
    void SetUserPlayerPath(const QString &command) { userPlayerPath_ = command; }
    QString UserPlayerPath() const { return userPlayerPath_; }

    // Plays the file from startSeconds; answers success. The same file
    // again while it plays restarts it without opening it again.
    bool Play(const QString &fileName, int startSeconds = 0);
    // Answers whether something was playing.
    bool Stop();
    void Seek(double seconds);
    void SetVolume(int volume);
    int Volume() const { return volume_; }
    double Duration() const;
    double Position() const;
    bool IsPlaying() const { return state_ == StatePlaying; }
    uint8_t State() const { return state_; }
    // Mode 0: every decoded sample of the file has been heard.
    bool IsNearEnd() const;
    // Fires OnEndReached when the file has played to its end.
    void CheckEnd();
    QString CurrentFile() const { return currentFile_; }
    // Why the last Play failed (mode 0); empty after a successful one.
    QString Error() const { return error_; }
    // The kind of the last failure, and the file or program it names.
    TPlayerProblem Problem() const { return problem_; }
    QString ProblemSubject() const { return problemSubject_; }

    // Bookmarks (mode 0): remember the playing file and position, resume
    // there later.
    bool SetBookmark();
    bool ResumeBookmark();
    void ClearBookmark() { bookmark_.reset(); }
    const TSoundPlayerBookMark *Bookmark() const { return bookmark_ ? &*bookmark_ : nullptr; }

    // The position bar: any slider-like object (a QSlider in the window) with
    // the properties minimum, maximum, value, tickInterval and toolTip and
    // the signal valueChanged(int). It is driven through those, so this core
    // class needs no widgets. Not owned.
    void SetTrackBar(QObject *bar);
    QObject *TrackBar() const { return trackBar_; }
    void SetupTrackBar();
    void UpdatePosition();

    // Fired (on the caller's thread) when the file has played to its end or
    // disappeared while playing.
    std::function<void(TSoundPlayer *sender)> OnEndReached;

    // The playing stream (mode 0), for measurements; null when none.
    const TPlaybackStream *Stream() const;

    static TPlayerCommand UserPlayerCommand(const QString &command, const QString &fileName,
                                            TCommandRules rules);
    static TCommandRules NativeCommandRules();

private slots:
    void TrackBarChange();

private:
    bool OpenStream(const QString &fileName);
    void FreeStream();
    bool RunUserPlayer(const QString &fileName);
    bool StreamOpen() const;
    void SetBarProperty(const char *name, const QVariant &value);

    std::unique_ptr<TPlaybackStream> stream_;
    std::unique_ptr<TRemotePlayer> remote_;
    uint8_t state_ = StateStopped;
    uint8_t playerMode_ = SoundPlayerMode::Internal;
    int volume_ = 100;
    int64_t channelLength_ = 0;
    QTimer positionTimer_;
    QPointer<QObject> trackBar_;
    bool updatingBar_ = false;   // the bar is set by the player: not a user's move
    QString winampFolder_;
    QString userPlayerPath_;
    QString currentFile_;
    QString error_;
    TPlayerProblem problem_ = TPlayerProblem::None;
    QString problemSubject_;
    std::optional<TSoundPlayerBookMark> bookmark_;
};
