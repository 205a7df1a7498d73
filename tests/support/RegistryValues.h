#pragma once
// The program's own registry key, read and written the way the window
// tests set up and check its settings.
#include "settings/unOptionsClasses.h"

#include <QString>

#include <optional>

namespace testsupport {

inline const QString kProgramKey = QStringLiteral("\\") + ProgramRegistryKey;

// The string stored under the name, or nothing when the key is missing.
std::optional<QString> storedString(const QString &name, const QString &key = kProgramKey);
// Writes the string; a test that cannot fails there.
void storeString(const QString &name, const QString &value, const QString &key = kProgramKey);

} // namespace testsupport
