/*
 * Controls the player through its main window and its command line: a window of the known class
 * means that it runs, a stop is sent to that window, and a file is played by launching the program
 * with the file's name as its argument.
 */
#include "platform/unRemotePlayer.h"

#include "util/unFilesUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <windows.h>

namespace {

const wchar_t kWinampWindowClass[] = L"Winamp v1.x";
// Winamp's menu command numbers, sent as WM_COMMAND.
constexpr WPARAM WinampCommandStop = 40047;

HWND winampWindow()
{
    return FindWindowW(kWinampWindowClass, nullptr);
}

QString winampProgram(const QString &folder)
{
    const QDir dir(folder);
    // When both programs exist studio.exe wins. The other name is returned without a check, so a
    // missing program shows only when starting it fails.
    if (QFileInfo(dir.filePath(QStringLiteral("studio.exe"))).isFile())
        return dir.filePath(QStringLiteral("studio.exe"));
    return dir.filePath(QStringLiteral("winamp.exe"));
}

} // namespace

TRemotePlayer::TRemotePlayer(const QString &playerPath) : playerPath_(playerPath) {}

bool TRemotePlayer::EnsureRunning()
{
    if (winampWindow())
        return true;
    // True means that the process started; its window may not exist yet, so a PressStop right
    // afterwards can still answer false.
    return RunProgram(winampProgram(playerPath_), {});
}

bool TRemotePlayer::PlayFile(const QString &fileName)
{
    const QString program = QDir(playerPath_).filePath(QStringLiteral("winamp.exe"));
    return RunProgram(program, {QDir::toNativeSeparators(TFilesUtils::ShortPathName(fileName))});
}

bool TRemotePlayer::PressStop()
{
    const HWND window = winampWindow();
    if (!window)
        return false;
    // SendMessageW returns only after the player's window has handled the command.
    SendMessageW(window, WM_COMMAND, WinampCommandStop, 0);
    return true;
}

bool TRemotePlayer::RunProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(QDir::toNativeSeparators(program));
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    return process.startDetached();
}
