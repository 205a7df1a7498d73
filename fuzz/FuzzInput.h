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
    // A memory file system where there is one: the saves that follow sync
    // their copies, which costs nothing there.
    static const QString folder = QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm")
                                                                            : QStringLiteral("/tmp");
    const QString path = QStringLiteral("%1/velmora_fuzz_%2.%3").arg(folder).arg(getpid()).arg(QLatin1String(extension));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return QString();
    return path;
}
