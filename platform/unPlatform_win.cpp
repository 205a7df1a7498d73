/*
 * Wraps the Windows calls for code page conversion, DPAPI protection and the serial number of the
 * system volume. Each conversion calls the system twice, first for the size and then to fill the
 * buffer. DPAPI allocates its own output, which is copied into a QByteArray and released with
 * LocalFree().
 */
#include "platform/unPlatform.h"

#include <windows.h>
#include <dpapi.h>

namespace platform {

namespace {

QByteArray toCodePage(UINT cp, const QString &text)
{
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.isEmpty())
        return QByteArray();
    const auto w = reinterpret_cast<LPCWCH>(text.utf16());
    // The length is passed explicitly, so no terminating zero is counted or written.
    const int n = WideCharToMultiByte(cp, 0, w, int(text.size()), nullptr, 0, "?", nullptr);
    QByteArray out(n, '\0');
    WideCharToMultiByte(cp, 0, w, int(text.size()), out.data(), n, "?", nullptr);
    return out;
}

QString fromCodePage(UINT cp, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int n = MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    QString out(n, QChar(0));
    MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), reinterpret_cast<LPWSTR>(out.data()), n);
    return out;
}

} // namespace

QByteArray ToAnsi(const QString &text) { return toCodePage(CP_ACP, text); }
QString FromAnsi(const QByteArray &bytes) { return fromCodePage(CP_ACP, bytes); }
QString FromOem(const QByteArray &bytes) { return fromCodePage(CP_OEMCP, bytes); }

QByteArray ProtectData(const QByteArray &plain)
{
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.constData()))};
    DATA_BLOB out{};
    // UI_FORBIDDEN makes the call fail where it would otherwise show a prompt.
    if (!CryptProtectData(&in, L"Velmora", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return QByteArray();
    QByteArray result(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return result;
}

std::optional<QByteArray> UnprotectData(const QByteArray &protectedBytes)
{
    DATA_BLOB in{DWORD(protectedBytes.size()), reinterpret_cast<BYTE *>(const_cast<char *>(protectedBytes.constData()))};
    DATA_BLOB out{};
    if (protectedBytes.isEmpty() ||
        !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return result;
}

uint32_t SystemVolumeSerial()
{
    wchar_t windows[MAX_PATH];
    if (!GetWindowsDirectoryW(windows, MAX_PATH))
        return 0;
    // Only the drive letter is taken: "C:\Windows" gives "C:\". GetVolumeInformationW needs the
    // trailing backslash.
    wchar_t root[4] = {windows[0], L':', L'\\', 0};
    DWORD serial = 0;
    if (!GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return 0;
    return serial;
}

} // namespace platform
