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
    QString Reason;         // the system's reason behind it, when there is one
    static TTagWriteResult Failure(const QString &error) { return {false, error, QString()}; }
    // The text for the user: the error with the system's reason.
    QString Message() const
    {
        if (Reason.isEmpty() || Error.contains(Reason))
            return Error;
        return Error.isEmpty() ? Reason : Error + QStringLiteral(" (") + Reason + QLatin1Char(')');
    }
};

// Hands the edited fields to a tag class with the common setters (SetTitle,
// SetArtist, SetAlbum, SetGenre, SetTrack, SetYear, SetLyrics, SetURL), then
// saves it: the APE, Musepack and AAC writers share this.
template <typename Tag>
TTagWriteResult ApplyItemEdits(Tag &tag, const TTagWriteRequest &request)
{
    tag.SetFilename(request.FileName);
    tag.SetTitle(request.Title);
    tag.SetArtist(request.Artist);
    tag.SetAlbum(request.Album);
    tag.SetGenre(request.Genre);
    tag.SetTrack(request.Track > 0 ? request.Track : 0);
    tag.SetYear(request.Year);
    tag.SetLyrics(request.Lyrics);
    tag.SetURL(request.URL);
    if (!tag.SaveTag())
        return TTagWriteResult::Failure(tag.error());
    return {};
}
