#pragma once
// The readers take a path, so each fuzz input is written to a scratch file of
// this process first; the extension picks the parser where the factory reads.
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

// Answers the scratch file's path, or an empty text when it cannot be written.
inline QString WriteFuzzInput(const char *extension, const uint8_t *data, size_t size)
{
    const QString path = QStringLiteral("/tmp/velmora_fuzz_%1.%2").arg(getpid()).arg(QLatin1String(extension));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return QString();
    return path;
}
