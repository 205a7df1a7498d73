#pragma once
// Exporting the shown picture to a file of its own format.
#include <QByteArray>
#include <QString>

class TPictureSave {
public:
    // The chosen name with the extension of the picture's own format (told
    // by its bytes: ".jpg", ".png", ".bmp", ".gif", ...) appended unless it
    // ends with it already, in any case: a JPEG saved as "cover" goes to
    // "cover.jpg", "cover.JPG" stays, "cover.png" becomes "cover.png.jpg".
    // A picture whose format is not told keeps the chosen name.
    static QString FileName(const QString &chosen, const QByteArray &picture);
    // Writes the stream as it is, all or nothing; false when the file
    // cannot be created or written.
    static bool Write(const QString &path, const QByteArray &stream);
};
