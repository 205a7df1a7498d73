/*
 * Plays one file at a time in one of four ways chosen by playerMode_: through its own
 * TPlaybackStream, a remote player, the desktop's default program or a command set by the user.
 * Play opens the file with OpenStream, seeks, starts it and then runs positionTimer_. Each tick
 * calls UpdatePosition, which moves the track bar and notices the end or a vanished file.
 * Position, Duration and Seek work on the open stream and give 0 or do nothing without one. The
 * last part turns the user's command text into a program and its arguments.
 */
#include "audio/unSoundPlayer.h"

#include "audio/unPlaybackStream.h"
#include "platform/unRemotePlayer.h"
#include "util/unFilesUtils.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>

TSoundPlayer::TSoundPlayer(QObject *parent) : QObject(parent)
{
    positionTimer_.setInterval(PositionIntervalMs);
    connect(&positionTimer_, &QTimer::timeout, this, &TSoundPlayer::UpdatePosition);
}

TSoundPlayer::~TSoundPlayer()
{
    positionTimer_.stop();
    FreeStream();
}

void TSoundPlayer::SetPlayerMode(uint8_t mode)
{
    // A value above UserProgram falls back to Internal. Only the mode is stored here; a file
    // already playing is not stopped.
    playerMode_ = mode <= SoundPlayerMode::UserProgram ? mode : uint8_t(SoundPlayerMode::Internal);
}

void TSoundPlayer::SetWinampFolder(const QString &path)
{
    winampFolder_ = path;
    // The remote player keeps the path it was made with, so a new path drops it and the next
    // OpenStream makes another.
    if (remote_ && remote_->PlayerPath() != path)
        remote_.reset();
}

const TPlaybackStream *TSoundPlayer::Stream() const
{
    return StreamOpen() ? stream_.get() : nullptr;
}

bool TSoundPlayer::StreamOpen() const
{
    return stream_ && stream_->IsOpen();
}

void TSoundPlayer::FreeStream()
{
    // Only the file is closed. The stream object stays, and the next Open reuses its audio thread.
    if (stream_)
        stream_->Close();
    channelLength_ = 0;
}

bool TSoundPlayer::OpenStream(const QString &fileName)
{
    FreeStream();
    switch (playerMode_) {
    case SoundPlayerMode::DefaultProgram:
    case SoundPlayerMode::UserProgram:
        // Nothing to open here: Play launches the program itself.
        return true;
    case SoundPlayerMode::RemotePlayer:
        if (!remote_)
            remote_ = std::make_unique<TRemotePlayer>(winampFolder_);
        remote_->EnsureRunning();
        return true;
    default:
        break;
    }
    if (!stream_)
        stream_ = std::make_unique<TPlaybackStream>();
    if (!stream_->Open(fileName)) {
        error_ = stream_->Error();
        problem_ = stream_->Problem();
        problemSubject_ = fileName;
        return false;
    }
    channelLength_ = stream_->LengthBytes();
    // SetVolume only stores the value while no stream is open, so it is applied here; 0..100
    // becomes 0..1, e.g. 80 gives 0.8.
    stream_->SetVolume(volume_ / 100.0);
    SetBarProperty("toolTip", QFileInfo(fileName).fileName());
    return true;
}

bool TSoundPlayer::Play(const QString &fileName, int startSeconds)
{
    error_.clear();
    problem_ = TPlayerProblem::None;
    problemSubject_.clear();
    bool success = true;
    const bool internal = playerMode_ == SoundPlayerMode::Internal;
    // The same file with its stream still open is not opened again; it only seeks or restarts
    // below. Internal mode also reopens the same file once its stream is closed.
    if (fileName != currentFile_ || (internal && !StreamOpen())) {
        // Stop first: it forgets the current file, which must name the new one.
        if (IsPlaying())
            Stop();
        currentFile_ = fileName;
        // On failure the name is cleared again, so a later Play of this file makes a new attempt
        // instead of taking it as already open.
        success = OpenStream(fileName);
        if (!success)
            currentFile_.clear();
    }
    // Must come before Start: both are posted to the audio thread in order, and Start(false) goes
    // on from where the seek left the decoder. 0 restarts from the beginning; a negative value
    // does neither and continues at the current position.
    if (startSeconds > 0)
        Seek(startSeconds);

    switch (playerMode_) {
    case SoundPlayerMode::Internal:
        success = success && StreamOpen();
        if (success)
            stream_->Start(startSeconds == 0);
        break;
    case SoundPlayerMode::RemotePlayer:
        if (success && remote_)
            remote_->PlayFile(TFilesUtils::ShortPathName(fileName));
        break;
    case SoundPlayerMode::DefaultProgram:
        success = success && QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
        if (!success) {
            error_ = QStringLiteral("No program opens %1").arg(fileName);
            problem_ = TPlayerProblem::NoProgramOpens;
            problemSubject_ = fileName;
        }
        break;
    case SoundPlayerMode::UserProgram:
        success = success && RunUserPlayer(fileName);
        break;
    }
    if (success) {
        state_ = StatePlaying;
        // SetupTrackBar stops the timer, so the timer is started after it.
        SetupTrackBar();
        positionTimer_.start();
    }
    return success;
}

// Answers whether something was playing when it was called. Programs launched in the default and
// user modes run on their own and get no stop request.
bool TSoundPlayer::Stop()
{
    bool success = IsPlaying();
    if (playerMode_ == SoundPlayerMode::Internal) {
        success = success && StreamOpen();
        if (success)
            state_ = StateStopped;
        if (state_ != StatePlaying)
            positionTimer_.stop();
        currentFile_.clear();
    } else if (playerMode_ == SoundPlayerMode::RemotePlayer) {
        if (remote_)
            remote_->PressStop();
        state_ = StateStopped;
        positionTimer_.stop();
        currentFile_.clear();
    }
    FreeStream();
    return success;
}

void TSoundPlayer::Seek(double seconds)
{
    if (!StreamOpen())
        return;
    positionTimer_.stop();
    int64_t bytes = stream_->SecondsToBytes(seconds);
    // A length of 0 or less means unknown, and then the target is not capped. At 176400 bytes per
    // second, 1.5 s is byte 264600.
    if (channelLength_ > 0)
        bytes = std::min(bytes, channelLength_);
    stream_->Seek(bytes);
    // The stream stores the new position at once, so the bar can be updated without waiting for
    // the audio thread. This call may end in Stop when the file is gone, hence the state check
    // before the timer restarts.
    UpdatePosition();
    if (state_ == StatePlaying)
        positionTimer_.start();
}

void TSoundPlayer::SetVolume(int volume)
{
    volume_ = std::clamp(volume, 0, 100);
    if (StreamOpen())
        stream_->SetVolume(volume_ / 100.0);
}

double TSoundPlayer::Duration() const
{
    if (!StreamOpen() || channelLength_ <= 0)
        return 0;
    return stream_->BytesToSeconds(channelLength_);
}

double TSoundPlayer::Position() const
{
    if (!StreamOpen())
        return 0;
    return std::max(0.0, stream_->BytesToSeconds(stream_->PositionBytes()));
}

// The end is where the last decoded sample has been heard, not a fixed
// distance before the container's length: that length is only an estimate
// for some formats, and stopping early would cut the last second of audio.
bool TSoundPlayer::IsNearEnd() const
{
    return playerMode_ == SoundPlayerMode::Internal && StreamOpen() && stream_->PlayedToEnd();
}

void TSoundPlayer::CheckEnd()
{
    // The handler runs before UpdatePosition stops the stream, so currentFile_ still names the
    // finished file and the handler may start the next one.
    if (playerMode_ == SoundPlayerMode::Internal && IsNearEnd() && OnEndReached)
        OnEndReached(this);
}

bool TSoundPlayer::SetBookmark()
{
    // Stop clears currentFile_, so a stopped player has nothing to mark. A new bookmark replaces
    // the old one.
    if (playerMode_ != SoundPlayerMode::Internal || currentFile_.isEmpty())
        return false;
    bookmark_ = TSoundPlayerBookMark{currentFile_, Position()};
    return true;
}

bool TSoundPlayer::ResumeBookmark()
{
    if (!bookmark_)
        return false;
    bool success = false;
    if (playerMode_ == SoundPlayerMode::Internal) {
        const TSoundPlayerBookMark mark = *bookmark_;
        // Stop forgets the current file, which makes Play open the marked one afresh even if it
        // was the one playing. The position is rounded to whole seconds: 83.6 resumes at 84, and
        // anything below 0.5 starts from the beginning.
        Stop();
        success = Play(mark.FileName, int(std::lround(mark.Position)));
    }
    // A bookmark serves once; it is dropped even when the mode is not Internal or Play fails.
    bookmark_.reset();
    return success;
}

void TSoundPlayer::SetTrackBar(QObject *bar)
{
    // Otherwise moving the old bar would still seek.
    if (trackBar_)
        disconnect(trackBar_, nullptr, this, nullptr);
    trackBar_ = bar;
    // The bar is known only as a QObject, so the signal is connected by name and its values are
    // set as properties; it needs a valueChanged(int) signal.
    if (bar)
        connect(bar, SIGNAL(valueChanged(int)), this, SLOT(TrackBarChange()));
}

void TSoundPlayer::SetBarProperty(const char *name, const QVariant &value)
{
    if (!trackBar_)
        return;
    // Setting a value can make the bar emit valueChanged, which would come back through
    // TrackBarChange as a seek on every tick. The former flag is restored, not false, so a nested
    // call does not lift the guard of the outer one.
    const bool wasUpdating = updatingBar_;
    updatingBar_ = true;
    trackBar_->setProperty(name, value);
    updatingBar_ = wasUpdating;
}

void TSoundPlayer::SetupTrackBar()
{
    // Duration is 0 when no stream is open or the length is unknown; the bar is then left as it
    // is.
    const double duration = Duration();
    if (!trackBar_ || duration <= 0)
        return;
    positionTimer_.stop();
    // The bar counts whole seconds. For 245.4 s the maximum is 245 and the tick interval 245 /
    // 4.09, rounded to 60.
    const int maximum = int(std::lround(duration));
    SetBarProperty("minimum", 0);
    SetBarProperty("maximum", maximum);
    // About one tick per minute.
    SetBarProperty("tickInterval", int(std::lround(maximum / (duration / 60))));
    SetBarProperty("value", 0);
}

void TSoundPlayer::UpdatePosition()
{
    SetBarProperty("value", int(std::lround(Position())));
    if (playerMode_ == SoundPlayerMode::Internal && IsPlaying() && !QFileInfo::exists(currentFile_)) {
        // Deleted or moved while playing: nothing more will come.
        Stop();
        if (OnEndReached)
            OnEndReached(this);
        // The handler may have started another file, so the end check below must not run on from
        // here.
        return;
    }
    if (IsNearEnd()) {
        CheckEnd();
        // Asked again because the handler may have started another file. Start clears the
        // played-to-end flag at once, so that new stream is not stopped here.
        if (IsNearEnd())
            Stop();
    }
}

void TSoundPlayer::TrackBarChange()
{
    // Changes made by SetBarProperty are ignored; other changes of the value seek.
    if (updatingBar_ || !trackBar_)
        return;
    positionTimer_.stop();
    Seek(trackBar_->property("value").toInt());
    // Seek returns early without an open stream and then leaves the timer stopped, so it is
    // restarted here.
    if (state_ == StatePlaying)
        positionTimer_.start();
}

// --- the user's player program --------------------------------------------

TCommandRules TSoundPlayer::NativeCommandRules()
{
#ifdef Q_OS_WIN
    return TCommandRules::Windows;
#else
    return TCommandRules::Posix;
#endif
}

namespace {

// Works on the text alone, without looking at the disk. The program ends at the first ".exe" in
// any case; a command without one is taken whole as the program, with the file name as its only
// parameter.
TPlayerCommand windowsCommand(const QString &command, QString fileName)
{
    // A backslash right before the closing quote would escape that quote when Windows splits the
    // command line.
    if (fileName.endsWith(QLatin1Char('\\')))
        fileName.chop(1);
    TPlayerCommand result;
    QString parameters;
    const qsizetype exe = command.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
    if (exe >= 0) {
        result.Program = command.left(exe + 4);
        QString rest = command.mid(exe + 4);
        // A quoted program path: its closing quote is not part of the parameters.
        if (result.Program.startsWith(QLatin1Char('"'))) {
            result.Program.remove(0, 1);
            if (rest.startsWith(QLatin1Char('"')))
                rest.remove(0, 1);
        }
        parameters = rest.trimmed();
        const qsizetype placeholder = parameters.indexOf(QLatin1String("%1"));
        if (placeholder >= 0)
            parameters.replace(placeholder, 2, fileName);
    } else {
        result.Program = command;
    }
    result.Program = result.Program.trimmed();
    if (parameters.isEmpty())
        parameters = fileName;
    if (!parameters.isEmpty()) {
        if (!parameters.startsWith(QLatin1Char('"')))
            parameters.prepend(QLatin1Char('"'));
        // The size test catches a lone quote, which would otherwise count as both the opening and
        // the closing one.
        if (parameters.size() < 2 || !parameters.endsWith(QLatin1Char('"')))
            parameters.append(QLatin1Char('"'));
    }
    result.NativeArguments = parameters;
    return result;
}

// Unlike the Windows form, this one checks which files exist and returns a list of separate
// arguments. A blank command gives an empty Program.
TPlayerCommand posixCommand(const QString &command, const QString &fileName)
{
    TPlayerCommand result;
    const QString text = command.trimmed();
    if (text.isEmpty())
        return result;
    QString rest;
    if (!text.startsWith(QLatin1Char('"'))) {
        // An unquoted program path may hold blanks: the longest leading part
        // that names a file is the program.
        if (QFileInfo(text).isFile()) {
            result.Program = text;
        } else {
            // Tries shorter and shorter heads, cut at blanks from the right. With "/opt/my
            // player/run --fs %1" the head "/opt/my player/run --fs" is no file, "/opt/my
            // player/run" is, and "--fs %1" remains as the rest.
            for (qsizetype i = text.size() - 1; i > 0; --i) {
                if (!text.at(i).isSpace())
                    continue;
                const QString head = text.left(i).trimmed();
                if (QFileInfo(head).isFile()) {
                    result.Program = head;
                    rest = text.mid(i + 1);
                    break;
                }
            }
        }
    }
    QStringList words;
    if (result.Program.isEmpty()) {
        // Reached for a quoted path or when no head names a file, such as a bare command name; the
        // first word is then the program.
        words = QProcess::splitCommand(text);
        if (words.isEmpty())
            return result;
        result.Program = words.takeFirst();
    } else {
        words = QProcess::splitCommand(rest);
    }
    bool placed = false;
    for (QString &word : words) {
        const qsizetype placeholder = word.indexOf(QLatin1String("%1"));
        if (placeholder >= 0) {
            // Replaced after splitting, so a file name with blanks stays one argument without
            // quotes, also inside a word like "--file=%1". Only the first placeholder is filled;
            // without one the name goes last.
            word.replace(placeholder, 2, fileName);
            placed = true;
            break;
        }
    }
    if (!placed)
        words.append(fileName);
    result.Arguments = words;
    return result;
}

} // namespace

// The rules are a parameter, not fixed by the platform, so either form can be asked for on any
// system.
TPlayerCommand TSoundPlayer::UserPlayerCommand(const QString &command, const QString &fileName,
                                               TCommandRules rules)
{
    return rules == TCommandRules::Windows ? windowsCommand(command, fileName) : posixCommand(command, fileName);
}

bool TSoundPlayer::RunUserPlayer(const QString &fileName)
{
    const TPlayerCommand command = UserPlayerCommand(userPlayerPath_, fileName, NativeCommandRules());
    if (!command.IsValid()) {
        error_ = QStringLiteral("No player program is set");
        problem_ = TPlayerProblem::NoPlayerSet;
        return false;
    }
    QProcess process;
    process.setProgram(command.Program);
#ifdef Q_OS_WIN
    process.setNativeArguments(command.NativeArguments);
#else
    process.setArguments(command.Arguments);
#endif
    // The detached program outlives this local QProcess. True means only that it started, not that
    // it could play the file.
    if (!process.startDetached()) {
        error_ = QStringLiteral("Cannot start %1").arg(command.Program);
        problem_ = TPlayerProblem::CannotStart;
        problemSubject_ = command.Program;
        return false;
    }
    return true;
}
