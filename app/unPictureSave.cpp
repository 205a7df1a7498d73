#include "app/unPictureSave.h"

#include <QSaveFile>

QString TPictureSave::FileName(const QString &chosen)
{
    const QString extension = QStringLiteral(".bmp");
    return chosen.endsWith(extension, Qt::CaseInsensitive) ? chosen : chosen + extension;
}

bool TPictureSave::Write(const QString &path, const QByteArray &stream)
{
    if (stream.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(stream) != stream.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
