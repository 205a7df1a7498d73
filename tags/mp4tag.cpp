/*
 * Presents the tag of an MP4 file as properties, each forwarded to a function of the table that
 * Mp4TagLibrary returns. A TMp4Tag owns one library session: SetFileName or SetFile reads a file
 * into it, the getters and setters work on it, and SaveTag asks the library to write it.
 * Operations on the session pass through Bound first, which turns a missing function or session
 * into an error text instead of a call through a null pointer. SaveMp4FromItem runs this whole
 * sequence for one request.
 */
#include "tags/mp4tag.h"

#include "tags/Mp4TagLibrary.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Reported for a missing table entry as well as for a missing session.
const QString NotFound = QStringLiteral("m4atag.dll not found");

TMp4TagLibrary &lib()
{
    return Mp4TagLibrary();
}

} // namespace

// A session is created only when the function that frees it exists too. That function is kept in
// the object, so the destructor doesn't need the table again. Without a session the object still
// works, but its operations fail in Bound.
TMp4Tag::TMp4Tag()
{
    if (lib().CreateSession && lib().FreeSession) {
        Session_ = lib().CreateSession();
        FreeSession_ = lib().FreeSession;
    }
}

TMp4Tag::~TMp4Tag()
{
    if (Session_ && FreeSession_)
        FreeSession_(Session_);
}

// Clears Error first, so Error describes only the latest operation: even a getter called after a
// failed setter wipes the setter's message. The pointer is only tested for null here, which is why
// callers may cast a function pointer of whatever signature to it.
bool TMp4Tag::Bound(const void *operation)
{
    Error.clear();
    if (!operation || !Session_) {
        Error = NotFound;
        return false;
    }
    return true;
}

// Asks twice: the call without a buffer returns the length in bytes, the second fills a buffer
// with one byte more for a terminator. If the two lengths differ the text is dropped rather than
// returned in part. An empty result with Error empty means that the library reported no text.
QString TMp4Tag::ReadText(GetText operation)
{
    if (!Bound(reinterpret_cast<const void *>(operation)))
        return QString();
    const int length = operation(Session_, nullptr, 0);
    if (length < 1)
        return QString();
    std::vector<char> buffer(size_t(length) + 1, '\0');
    const int filled = operation(Session_, buffer.data(), length + 1);
    if (filled != length)
        return QString();
    return QString::fromUtf8(buffer.data(), length);
}

// The library returns 0 for failure. The UTF-8 bytes are a temporary that lives only until the
// call returns. Nothing is saved here; that takes SaveTag.
void TMp4Tag::WriteText(SetText operation, const QString &value, const char *failure)
{
    if (!Bound(reinterpret_cast<const void *>(operation)))
        return;
    if (operation(Session_, value.toUtf8().constData()) == 0)
        Error = QString::fromLatin1(failure);
}

// Returns -1 when the operation can't be called and passes on a negative result of the library;
// Error is set in both cases, so callers can test for a value below 0.
int TMp4Tag::ReadInt(GetInt operation, const char *failure)
{
    if (!Bound(reinterpret_cast<const void *>(operation)))
        return -1;
    const int value = operation(Session_);
    if (value < 0)
        Error = QString::fromLatin1(failure);
    return value;
}

QString TMp4Tag::FileName() { return ReadText(lib().GetFileName); }

void TMp4Tag::SetFileName(const QString &fileName)
{
    // Valid is cleared before Bound can return, so a missing function doesn't leave the state of
    // an earlier file standing.
    Valid = false;
    if (!Bound(reinterpret_cast<const void *>(lib().ReadMetaData)))
        return;
    Valid = lib().ReadMetaData(Session_, QFile::encodeName(fileName).constData()) != 0;
    if (!Valid)
        Error = QStringLiteral("Error reading metadata");
}

// Does the same as SetFileName through another library function, so either one can be missing
// while the other works.
void TMp4Tag::SetFile(TCachedFile &file)
{
    Valid = false;
    if (!Bound(reinterpret_cast<const void *>(lib().ReadMetaDataFrom)))
        return;
    Valid = lib().ReadMetaDataFrom(Session_, file) != 0;
    if (!Valid)
        Error = QStringLiteral("Error reading metadata");
}

// The properties keep no copies: each getter asks the session again. The table entry is passed on
// even when it is null, since ReadText, WriteText and ReadInt check it through Bound.
QString TMp4Tag::Track() { return ReadText(lib().GetTrack); }
void TMp4Tag::SetTrack(const QString &v) { WriteText(lib().SetTrack, v, "Writing error (Track)"); }
QString TMp4Tag::Title() { return ReadText(lib().GetTitleUTF8); }
void TMp4Tag::SetTitle(const QString &v) { WriteText(lib().SetTitleUTF8, v, "Writing error (Title)"); }
QString TMp4Tag::Artist() { return ReadText(lib().GetArtistUTF8); }
void TMp4Tag::SetArtist(const QString &v) { WriteText(lib().SetArtistUTF8, v, "Writing error (Artist)"); }
QString TMp4Tag::Album() { return ReadText(lib().GetAlbumUTF8); }
void TMp4Tag::SetAlbum(const QString &v) { WriteText(lib().SetAlbumUTF8, v, "Writing error Album"); }
QString TMp4Tag::AlbumArtist() { return ReadText(lib().GetAlbumArtistUTF8); }
void TMp4Tag::SetAlbumArtist(const QString &v) { WriteText(lib().SetAlbumArtistUTF8, v, "Writing error (AlbumArtist)"); }
QString TMp4Tag::Year() { return ReadText(lib().GetYear); }
void TMp4Tag::SetYear(const QString &v) { WriteText(lib().SetYear, v, "Writing error Year"); }
QString TMp4Tag::Comment() { return ReadText(lib().GetCommentUTF8); }
void TMp4Tag::SetComment(const QString &v) { WriteText(lib().SetCommentUTF8, v, "Writing error Comment"); }
QString TMp4Tag::Lyrics() { return ReadText(lib().GetLyricsUTF8); }
void TMp4Tag::SetLyrics(const QString &v) { WriteText(lib().SetLyricsUTF8, v, "Writing error Lyrics"); }
QString TMp4Tag::Composer() { return ReadText(lib().GetComposerUTF8); }
void TMp4Tag::SetComposer(const QString &v) { WriteText(lib().SetComposerUTF8, v, "Writing error Composer"); }
QString TMp4Tag::OrigArtist() { return ReadText(lib().GetOrigArtistUTF8); }
void TMp4Tag::SetOrigArtist(const QString &v) { WriteText(lib().SetOrigArtistUTF8, v, "Writing error OrigArtist"); }
QString TMp4Tag::Copyright() { return ReadText(lib().GetCopyrightUTF8); }
void TMp4Tag::SetCopyright(const QString &v) { WriteText(lib().SetCopyrightUTF8, v, "Writing error Copyright"); }
QString TMp4Tag::URL() { return ReadText(lib().GetURLUTF8); }
void TMp4Tag::SetURL(const QString &v) { WriteText(lib().SetURLUTF8, v, "Writing error URL"); }
QString TMp4Tag::EncodedBy() { return ReadText(lib().GetEncodedByUTF8); }
void TMp4Tag::SetEncodedBy(const QString &v) { WriteText(lib().SetEncodedByUTF8, v, "Writing error EncodedBy"); }
QString TMp4Tag::Genre() { return ReadText(lib().GetGenreUTF8); }
void TMp4Tag::SetGenre(const QString &v) { WriteText(lib().SetGenreUTF8, v, "Writing error Genre"); }
QString TMp4Tag::Disk() { return ReadText(lib().GetDisk); }
void TMp4Tag::SetDisk(const QString &v) { WriteText(lib().SetDisk, v, "Writing error (Disk)"); }

QString TMp4Tag::Codec() { return ReadText(lib().GetCodecUTF8); }
QString TMp4Tag::Encoder() { return ReadText(lib().GetEncoderUTF8); }
QString TMp4Tag::ChannelMode() { return ReadText(lib().GetChannelModeUTF8); }
int TMp4Tag::FileLength() { return ReadInt(lib().GetFileLength, "Reading error filelength"); }
int TMp4Tag::Frequency() { return ReadInt(lib().GetFrequency, "Reading error freq"); }
int TMp4Tag::Bitrate() { return ReadInt(lib().GetBitrate, "Reading error bitrate"); }
int TMp4Tag::BPM() { return ReadInt(lib().GetBMP, "Reading error BMP"); }
int TMp4Tag::ImagesCount() { return ReadInt(lib().GetImagesCount, "Reading error images count"); }

// The counterpart of ReadInt for a double, with the same meaning of negative results.
double TMp4Tag::DurationInSeconds()
{
    if (!Bound(reinterpret_cast<const void *>(lib().GetDuration)))
        return -1.0;
    const double value = lib().GetDuration(Session_);
    if (value < 0)
        Error = QStringLiteral("Reading error duration");
    return value;
}

void TMp4Tag::SetBPM(int value)
{
    if (!Bound(reinterpret_cast<const void *>(lib().SetBMP)))
        return;
    if (lib().SetBMP(Session_, value) == 0)
        Error = QStringLiteral("Writing error BMP");
}

bool TMp4Tag::SaveTag()
{
    if (!Bound(reinterpret_cast<const void *>(lib().SaveMetaData)))
        return false;
    if (lib().SaveMetaData(Session_) == 0) {
        Error = QStringLiteral("Writing error");
        return false;
    }
    return true;
}

// When the library refuses, the result is false but Error stays empty; it is set only for a
// missing function or session. DeletePicture and AddPictureData behave the same, so their callers
// need a message of their own.
bool TMp4Tag::SavePictureToFile(int index, const QString &fileName)
{
    if (!Bound(reinterpret_cast<const void *>(lib().SaveImageToFile)))
        return false;
    return lib().SaveImageToFile(Session_, index, QFile::encodeName(fileName).constData()) != 0;
}

bool TMp4Tag::DeletePicture(int index)
{
    if (!Bound(reinterpret_cast<const void *>(lib().DeleteImage)))
        return false;
    return lib().DeleteImage(Session_, index) != 0;
}

QString TMp4Tag::GetMIME(int index)
{
    if (!Bound(reinterpret_cast<const void *>(lib().GetMIME)))
        return QString();
    const char *mime = lib().GetMIME(Session_, index);
    // A null from the library becomes an empty string, which AddPictureData's comparison simply
    // doesn't match.
    return mime ? QString::fromLatin1(mime) : QString();
}

bool TMp4Tag::AddPicture(int index, const QString &fileName)
{
    QFile file(fileName);
    // A file that can't be opened returns before Bound runs, so Error keeps whatever the operation
    // before left in it.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return AddPictureData(index, file.readAll());
}

bool TMp4Tag::AddPictureData(int index, const QByteArray &data)
{
    // A picture whose type is not known is the one the new picture replaces.
    const int count = ImagesCount();
    // A failed ImagesCount is negative and skips the loop. Only the first such picture is removed;
    // the loop has to stop there because count no longer fits the list.
    for (int i = 0; i < count; ++i) {
        if (GetMIME(i).toUpper() == QLatin1String("APPLICATION/OCTET-STREAM")) {
            DeletePicture(i);
            // Removing a picture moves the later ones down by one, so an insert position behind it
            // moves too: with the removed picture at 0, index 2 becomes 1, while index 0 stays.
            if (index > i)
                --index;
            break;
        }
    }
    // The library takes the length as an int, so larger data is refused before the cast could cut
    // it.
    if (!Bound(reinterpret_cast<const void *>(lib().AddImageData)) || data.size() > INT_MAX)
        return false;
    return lib().AddImageData(Session_, index, data.constData(), int(data.size())) != 0;
}

QByteArray TMp4Tag::PictureData(int index)
{
    if (!Bound(reinterpret_cast<const void *>(lib().GetImageData)))
        return QByteArray();
    // Asks for the length first and then for the bytes, as ReadText does. The array is left
    // uninitialized because it is returned only when the second call reports having filled all of
    // it.
    const int length = lib().GetImageData(Session_, index, nullptr, 0);
    if (length <= 0)
        return QByteArray();
    QByteArray data(length, Qt::Uninitialized);
    if (lib().GetImageData(Session_, index, data.data(), length) != length)
        return QByteArray();
    return data;
}

// ---------------------------------------------------------------------------
// Saving from the item model

TTagWriteResult SaveMp4FromItem(const TTagWriteRequest &request)
{
    // The session belongs to this local object, so each return below frees it, and edits made
    // before a failure are dropped with it.
    TMp4Tag tag;
    tag.SetFileName(request.FileName);
    if (!tag.Valid)
        return TTagWriteResult::Failure(tag.Error);

    // A failing setter does not stop the others; the first failure is the
    // one reported.
    QString firstError;
    // Has to run right after each setter, because the next operation clears Error in Bound.
    auto note = [&] {
        if (firstError.isEmpty() && !tag.Error.isEmpty())
            firstError = tag.Error;
    };
    // Only the edited fields are set: every other item of the file (totals,
    // full dates, second values, free-form items, pictures) stays as read.
    const std::pair<unsigned, std::function<void()>> edits[] = {
        {TagField::Title, [&] { tag.SetTitle(request.Title); }},
        {TagField::Artist, [&] { tag.SetArtist(request.Artist); }},
        {TagField::Album, [&] { tag.SetAlbum(request.Album); }},
        {TagField::Genre, [&] { tag.SetGenre(request.Genre); }},
        // A number alone keeps the stored total; an empty text removes it.
        {TagField::Track, [&] { tag.SetTrack(request.TrackText); }},
        {TagField::Year, [&] { tag.SetYear(request.Year); }},
        {TagField::Lyrics, [&] { tag.SetLyrics(request.Lyrics); }},
        {TagField::URL, [&] { tag.SetURL(request.URL); }},
        {TagField::AlbumArtist, [&] { tag.SetAlbumArtist(request.AlbumArtist); }},
        {TagField::Disc, [&] { tag.SetDisk(request.DiscText); }},
        {TagField::Composer, [&] { tag.SetComposer(request.Composer); }},
        {TagField::Comment, [&] { tag.SetComment(request.Comment); }},
    };
    // Edits are applied in the order of the table, which therefore decides which of several
    // failures is reported. The functions hold references to tag and request and are used only
    // within this call.
    for (const auto &[field, apply] : edits) {
        if (!request.Has(field))
            continue;
        apply();
        note();
    }

    // The picture steps run only while no error is noted. Since the library can refuse a picture
    // without a text in Error, a general message stands in; otherwise firstError would stay empty
    // and the save would go ahead.
    if (!request.NewPicture.isEmpty() && firstError.isEmpty() && !tag.AddPictureData(0, request.NewPicture))
        firstError = tag.Error.isEmpty() ? QStringLiteral("Error adding image") : tag.Error;
    if (request.DeletePictureIndex >= 0 && firstError.isEmpty() && !tag.DeletePicture(request.DeletePictureIndex))
        firstError = tag.Error.isEmpty() ? QStringLiteral("Error deleting image") : tag.Error;
    // Any edit that could not be taken refuses the whole save.
    if (!firstError.isEmpty())
        return TTagWriteResult::Failure(firstError);
    // The only step that asks the library to write, reached only when every requested edit was
    // accepted.
    if (!tag.SaveTag())
        return TTagWriteResult::Failure(tag.Error);
    return {};
}
