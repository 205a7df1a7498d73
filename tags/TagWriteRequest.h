#pragma once
// What the music list's item model hands to a format's writer when it saves
// one file: the edited fields, a pending picture and a pending removal.
#include <QByteArray>
#include <QString>

struct TTagWriteRequest {
    QString FileName;
    QString Title;
    QString Artist;
    QString Album;
    QString Genre;
    int Track = 0;          // already 0 when the row has no positive track
    QString TrackText;      // empty when there is no track
    QString Year;
    QString Lyrics;
    QString URL;
    QByteArray NewPicture;  // BMP stream to add as picture 0; empty for none
    int DeletePictureIndex = -1;  // picture to remove; -1 for none
    int EncodeType = 0;     // ID3v2 text encoding: 1 Unicode, 0 ANSI
};

struct TTagWriteResult {
    bool Ok = true;
    QString Error;          // why the write failed; empty on success
    static TTagWriteResult Failure(const QString &error) { return {false, error}; }
};
