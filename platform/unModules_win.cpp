/*
 * Loads a module's DLL from the program's own folder and looks up one symbol in it. No other
 * folder is tried, so either failure ends the call.
 */
#include "platform/unModules.h"

#include <QDir>
#include <QFileInfo>

#include <iterator>

#include <windows.h>

namespace platform {

void *ModuleSymbol(const char *module, const char *symbol, QString *error)
{
    wchar_t program[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, DWORD(std::size(program)));
    const QString folder = QFileInfo(QString::fromWCharArray(program, int(length))).absolutePath();
    // LoadLibraryExW wants backslashes in a full path. With the flag given below, the libraries
    // this DLL needs are sought in its own folder first.
    const QString path = QDir::toNativeSeparators(
        folder + QStringLiteral("/velmora-%1.dll").arg(QLatin1String(module)));
    // A full path: the DLL search order never comes into play.
    HMODULE handle = LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.utf16()), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) {
        if (error)
            *error = QStringLiteral("%1 cannot be loaded (error %2)").arg(path).arg(GetLastError());
        return nullptr;
    }
    if (FARPROC address = GetProcAddress(handle, symbol))
        return reinterpret_cast<void *>(address);
    if (error)
        *error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(symbol));
    return nullptr;
}

} // namespace platform
