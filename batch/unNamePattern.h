#pragma once
// File-name patterns: "%artist% - %title%", "%track%" (zero-padded to two
// digits), "/" between folders. Placeholders are the names of TTagValues.
#include "batch/unTagValues.h"

#include <QString>
#include <QStringList>

#include <optional>

// The pattern with every placeholder replaced by its value; a "/" inside a
// value becomes "_" so that it never makes a folder. An unknown placeholder
// stays as it is written.
QString ExpandPattern(const QString &pattern, const TTagValues &values);
// The same, cut into the folders and the name the pattern's "/" separate.
QStringList ExpandPatternParts(const QString &pattern, const TTagValues &values);

// The values a file's path gives through the pattern: the pattern is matched
// against as many of the path's last components as it has, the name without
// its extension. Empty when the path does not fit the pattern.
std::optional<TTagValues> ParseFileName(const QString &pattern, const QString &filePath);
