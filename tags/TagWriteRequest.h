#pragma once
// What the music list's item model hands to a format's writer when it saves
// one file: the edited fields, a pending picture and a pending removal.
#include <QByteArray>
#include <QString>

// The fields of a row that a save can change. A writer touches exactly the
// fields named in the request's Changed mask and keeps everything else the
// file holds (other frames, items, values, totals, full dates, pictures).
namespace TagField {
enum : unsigned {
    Title = 1u << 0,
    Artist = 1u << 1,
    Album = 1u << 2,
    Genre = 1u << 3,
    Track = 1u << 4,
    Year = 1u << 5,
    Lyrics = 1u << 6,
    URL = 1u << 7,
    AlbumArtist = 1u << 8,
    Disc = 1u << 9,
    Composer = 1u << 10,
    Comment = 1u << 11,
    All = (1u << 12) - 1,
};
}

struct TTagWriteRequest {
    QString FileName;
    unsigned Changed = 0;   // TagField bits of the edited fields
    bool Has(unsigned field) const { return (Changed & field) != 0; }
    QString Title;
    QString Artist;
    QString Album;
    QString Genre;
    int Track = 0;          // already 0 when the row has no positive track (cleared)
    QString TrackText;      // empty when there is no track; a writer keeps a stored total
    QString Year;
    QString Lyrics;
    QString URL;
    QString AlbumArtist;
    int Disc = 0;           // 0 when the disc is cleared
    QString DiscText;       // empty when there is no disc; a writer keeps a stored total
    QString Composer;
    QString Comment;
    QByteArray NewPicture;  // BMP stream to add as picture 0; empty for none
    int DeletePictureIndex = -1;  // picture to remove; -1 for none
    int EncodeType = 0;     // ID3v2 text encoding: 1 Unicode, 0 ANSI
    int NewId3v2Version = 3;  // ID3v2 version (3 or 4) of a tag the file does not have yet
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
// SetArtist, SetAlbum, SetGenre, SetTrack, SetYear, SetLyrics, SetURL,
// SetAlbumArtist, SetComposer, SetComment, and SetDisc where the tag has a
// disc), then saves it: the APE, Musepack, WavPack and AAC writers share
// this. Fields the request does not name keep what the file holds.
template <typename Tag>
TTagWriteResult ApplyItemEdits(Tag &tag, const TTagWriteRequest &request)
{
    tag.SetFilename(request.FileName);
    if (request.Has(TagField::Title)) tag.SetTitle(request.Title);
    if (request.Has(TagField::Artist)) tag.SetArtist(request.Artist);
    if (request.Has(TagField::Album)) tag.SetAlbum(request.Album);
    if (request.Has(TagField::Genre)) tag.SetGenre(request.Genre);
    if (request.Has(TagField::Track)) tag.SetTrack(request.Track > 0 ? request.Track : 0);
    if (request.Has(TagField::Year)) tag.SetYear(request.Year);
    if (request.Has(TagField::Lyrics)) tag.SetLyrics(request.Lyrics);
    if (request.Has(TagField::URL)) tag.SetURL(request.URL);
    if (request.Has(TagField::AlbumArtist)) tag.SetAlbumArtist(request.AlbumArtist);
    if (request.Has(TagField::Composer)) tag.SetComposer(request.Composer);
    if (request.Has(TagField::Comment)) tag.SetComment(request.Comment);
    if constexpr (requires { tag.SetDisc(0); }) {
        if (request.Has(TagField::Disc)) tag.SetDisc(request.Disc > 0 ? request.Disc : 0);
    }
    if (!tag.SaveTag())
        return TTagWriteResult::Failure(tag.error());
    return {};
}
