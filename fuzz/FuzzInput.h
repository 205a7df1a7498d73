#pragma once
// A fuzz input stands for a music file of a given extension (the extension
// picks the parser and some readers' rules). The readers take it from memory
// through TCachedFile, so reading needs no disk; only a save, which replaces
// a real file, writes the input to a scratch file of this process first.
#include "tags/CachedFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The name the input goes by while it is read from memory.
inline QString FuzzInputName(const char *extension)
{
    return QStringLiteral("fuzz-input.") + QLatin1String(extension);
}

// The input's own copy, as a file read would give it.
inline QByteArray FuzzInputBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Writes the input to the scratch file; answers its path, or an empty text
// when it cannot be written.
inline QString WriteFuzzInput(const char *extension, const uint8_t *data, size_t size)
{
    // A memory file system where there is one: the saves that follow sync
    // their copies, which costs nothing there.
    static const QString folder = QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm")
                                                                            : QStringLiteral("/tmp");
    const QString path = QStringLiteral("%1/velmora_fuzz_%2.%3").arg(folder).arg(getpid()).arg(QLatin1String(extension));
    // A target writes one scratch name; it goes when the run ends.
    static const bool removedAtExit = [&path] {
        static const std::string scratch = QFile::encodeName(path).toStdString();
        return std::atexit([] { ::unlink(scratch.c_str()); }) == 0;
    }();
    (void)removedAtExit;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return QString();
    return path;
}

// Whether this input also takes the save step. A save writes and replaces a
// real file, which costs far more than a read from memory, so one input in
// four takes it; the choice follows the input's bytes, so a replayed input
// does what it did when it was found.
inline bool FuzzSaveTurn(const uint8_t *data, size_t size)
{
    uint32_t hash = 2166136261u;   // FNV-1a
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash % 4 == 0;
}
