/*
 * Fits a chosen file name to the format of the picture's bytes and writes those bytes unchanged,
 * through a temporary file that takes the target's place on commit.
 */
#include "app/unPictureSave.h"

#include "util/unStringUtils.h"

#include <QSaveFile>

QString TPictureSave::FileName(const QString &chosen, const QByteArray &picture)
{
    const QString extension = TUserStringUtils::PictureExtension(picture);
    if (extension.isEmpty())
        return chosen;
    const bool jpeg = extension == QLatin1String("jpg");
    if (chosen.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)
        || (jpeg && chosen.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive)))
        return chosen;
    return chosen + QLatin1Char('.') + extension;
}

bool TPictureSave::Write(const QString &path, const QByteArray &stream)
{
    if (stream.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write, as on a full disk, drops the temporary file, so a file already at the path
    // keeps its content.
    if (file.write(stream) != stream.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
