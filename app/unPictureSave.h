#pragma once
// Exporting the shown picture (a BMP stream) to a file.
#include <QByteArray>
#include <QString>

class TPictureSave {
public:
    // The chosen name with ".bmp" appended unless it ends with it already
    // (in any case): "cover.BMP" stays, "cover.jpg" becomes "cover.jpg.bmp".
    static QString FileName(const QString &chosen);
    // Writes the stream as it is, all or nothing; false when the file
    // cannot be created or written.
    static bool Write(const QString &path, const QByteArray &stream);
};
