#pragma once
// Small platform services: code pages, data protection, machine facts.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// The system ANSI code page (Windows-1252 everywhere but Windows, so results
// are the same on every machine). Characters it cannot hold become '?'.
QByteArray ToAnsi(const QString &text);
QString FromAnsi(const QByteArray &bytes);
// The OEM code page used by console programs (code page 437 elsewhere).
QString FromOem(const QByteArray &bytes);

// Protects a secret for the current user (DPAPI on Windows; the desktop
// secret store or a key file readable by the user alone elsewhere). The
// protected form is opaque bytes safe to store; Unprotect answers nullopt
// when the bytes were not made by Protect for this user.
QByteArray ProtectData(const QByteArray &plain);
std::optional<QByteArray> UnprotectData(const QByteArray &protectedBytes);

// Volume serial number of the system volume; elsewhere a stable id of the
// file system holding the user's home folder.
uint32_t SystemVolumeSerial();

} // namespace platform
