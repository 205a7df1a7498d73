#include "list/unVelmoraClasses.h"

#include "parsing/unTagWriters.h"
#include "platform/unFileReplace.h"
#include "platform/unPlatform.h"
#include "settings/unOptionsClasses.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "util/unFilesUtils.h"
#include "util/unStringUtils.h"

#include <QFile>
#include <QMutex>
#include <QFileInfo>

#include <algorithm>

namespace {

// Options are optional for the item model: without the program's options
// object (a tool, a test) the defaults of the options apply.
const TProgramOptions &options()
{
    if (const TProgramOptions *program = ProgramOptions())
        return *program;
    static const TProgramOptions defaults{QString()};
    return defaults;
}

// With the option to keep picture formats, a JPEG or PNG that decodes is
// stored as it came; anything else is converted as usual (empty answer).
QByteArray keptPicture(const QByteArray &bytes)
{
    const bool jpegOrPng = bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n");
    if (!jpegOrPng || TUserStringUtils::GetImageSize(bytes).isEmpty())
        return QByteArray();
    return bytes;
}

} // namespace

TMusicTagExplorerItemData::TMusicTagExplorerItemData(const QString &filePath)
    : Namespace(filePath)
{
    Reload();
}

TMusicTagExplorerItemData::~TMusicTagExplorerItemData() = default;

QString TMusicTagExplorerItemData::Extension() const
{
    return TFilesUtils::ExtensionWithoutDot(Namespace).toLower();
}

std::unique_ptr<TCustomAudioParser> TMusicTagExplorerItemData::ReadFile(const QString &path)
{
    // A folder named like a music file is still a folder.
    if (!TProgramOptions::IsSupportedMusicFile(path) || QFileInfo(path).isDir())
        return nullptr;
    return TAudioParserFabric::CreateAndLoad(path);
}

void TMusicTagExplorerItemData::Reload()
{
    NewPicture.reset();
    Parser = ReadFile(Namespace);
    CopyFromParser();
    Modified = false;
    ChangedFields = 0;
    DeletePictureIndex = -1;
}

void TMusicTagExplorerItemData::CopyFromParser()
{
    if (!Parser)
        return;
    Title = Parser->CleanTitle();
    Album = Parser->CleanAlbum();
    Artist = Parser->CleanArtist();
    Track = Parser->Track;
    Genre = Parser->CleanGenre();
    Lyrics = Parser->Lyrics.trimmed();
    Year = Parser->CleanYear();
    URL = Parser->CleanURL();
    AlbumArtist = Parser->AlbumArtist.trimmed();
    Disc = std::max(Parser->Disc, 0);   // an MP4 file without a disc says -1
    Composer = Parser->Composer.trimmed();
    Comment = Parser->Comment.trimmed();
}

// --- setters -------------------------------------------------------------

void TMusicTagExplorerItemData::MarkChanged(unsigned field)
{
    ChangedFields |= field;
    Modified = true;
}

namespace {
template <typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Lyrics as the file holds them may end lines with CR LF or CR; a text box
// hands them back with LF. Line ends alone are no edit.
QString withUnixLineEnds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
} // namespace

void TMusicTagExplorerItemData::SetTitle(const QString &value) { if (assignChanged(Title, value)) MarkChanged(TagField::Title); }
void TMusicTagExplorerItemData::SetArtist(const QString &value) { if (assignChanged(Artist, value)) MarkChanged(TagField::Artist); }
void TMusicTagExplorerItemData::SetAlbum(const QString &value) { if (assignChanged(Album, value)) MarkChanged(TagField::Album); }
void TMusicTagExplorerItemData::SetGenre(const QString &value) { if (assignChanged(Genre, value)) MarkChanged(TagField::Genre); }
void TMusicTagExplorerItemData::SetYear(const QString &value) { if (assignChanged(Year, value)) MarkChanged(TagField::Year); }
void TMusicTagExplorerItemData::SetURL(const QString &value) { if (assignChanged(URL, value)) MarkChanged(TagField::URL); }
void TMusicTagExplorerItemData::SetTrack(int value) { if (assignChanged(Track, value)) MarkChanged(TagField::Track); }
void TMusicTagExplorerItemData::SetAlbumArtist(const QString &value) { if (assignChanged(AlbumArtist, value)) MarkChanged(TagField::AlbumArtist); }
void TMusicTagExplorerItemData::SetComposer(const QString &value) { if (assignChanged(Composer, value)) MarkChanged(TagField::Composer); }
void TMusicTagExplorerItemData::SetDisc(int value) { if (assignChanged(Disc, value)) MarkChanged(TagField::Disc); }

void TMusicTagExplorerItemData::SetComment(const QString &value)
{
    // Line ends alone are no edit, as with the lyrics.
    if (withUnixLineEnds(value) == withUnixLineEnds(Comment))
        return;
    Comment = value;
    MarkChanged(TagField::Comment);
}

namespace {
// The number a track or disc cell was left with ("4", or "4/12" of which
// the number counts): 0 for none. `changed` says whether it differs from
// the stored one; 0 and -1 (the spin box's "none") for a number that is
// none already are no edit.
int numberFromText(const QString &text, int stored, bool &changed)
{
    bool ok = false;
    const int number = text.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
    const int value = ok && number > 0 ? number : 0;
    changed = stored <= 0 ? value > 0 : value != stored;
    return value;
}
} // namespace

void TMusicTagExplorerItemData::SetTrackText(const QString &value)
{
    if (value == GetTrackText())
        return;
    bool changed = false;
    const int number = numberFromText(value, Track, changed);
    if (changed)
        SetTrack(number);
}

void TMusicTagExplorerItemData::SetDiscText(const QString &value)
{
    if (value == GetDiscText())
        return;
    bool changed = false;
    const int number = numberFromText(value, Disc, changed);
    if (changed)
        SetDisc(number);
}

void TMusicTagExplorerItemData::SetLyrics(const QString &value)
{
    if (!IsMusic())
        return;
    const QString text = value.trimmed();
    if (withUnixLineEnds(text) == withUnixLineEnds(Lyrics))
        return;
    Lyrics = text;
    MarkChanged(TagField::Lyrics);
}

// --- read-outs -----------------------------------------------------------

QString TMusicTagExplorerItemData::GetTrackText() const
{
    return Track <= 0 ? QString() : QString::number(Track);
}

QString TMusicTagExplorerItemData::GetDiscText() const
{
    return Disc <= 0 ? QString() : QString::number(Disc);
}

QString TMusicTagExplorerItemData::GetLyrics() const
{
    return IsMusic() ? Lyrics : QString();
}

QString TMusicTagExplorerItemData::BitrateText() const
{
    const int bitrate = Bitrate();
    return bitrate > 0 ? QString::number(bitrate) : QString();
}

QString TMusicTagExplorerItemData::DurationText() const
{
    if (!Parser)
        return QString();
    return TUserStringUtils::SecondsToText(Parser->DurationInSeconds);
}

QString TMusicTagExplorerItemData::SizeText() const
{
    if (!Parser)
        return QString();
    return TUserStringUtils::FormatSize(Parser->GetAudioSize(), QStringLiteral("Kb"),
                                        QStringLiteral("Mb"), QStringLiteral("Gb"));
}

QString TMusicTagExplorerItemData::FrequencyText() const
{
    if (!Parser)
        return QString();
    return QString::number(Parser->Frequency);
}

QString TMusicTagExplorerItemData::AudioInfoText() const
{
    if (!Parser)
        return QString();
    // A file too short for an average bit rate leaves that part out.
    const QString bitrate = BitrateText();
    return Extension().toUpper() + QStringLiteral(", ")
           + (bitrate.isEmpty() ? QString() : bitrate + QStringLiteral(" kbps, ")) + FrequencyText()
           + QStringLiteral(" Hz");
}

int TMusicTagExplorerItemData::Duration() const { return Parser ? Parser->DurationInSeconds : 0; }
int64_t TMusicTagExplorerItemData::AudioSize() const { return Parser ? Parser->GetAudioSize() : 0; }
int TMusicTagExplorerItemData::Bitrate() const
{
    if (!Parser)
        return 0;
    if (Parser->Bitrate > 0)
        return Parser->Bitrate;
    // Lossless formats (FLAC, WAV, Monkey's Audio) state no bit rate: the
    // average over the file's length, in kbit/s.
    const int64_t size = Parser->GetAudioSize();
    const int seconds = Parser->DurationInSeconds;
    return size > 0 && seconds > 0 ? int(size * 8 / 1000 / seconds) : 0;
}
int TMusicTagExplorerItemData::Frequency() const { return Parser ? Parser->Frequency : 0; }

// --- tag state -----------------------------------------------------------

bool TMusicTagExplorerItemData::HasTags() const
{
    return !Title.isEmpty() || !Artist.isEmpty();
}

QRgb TMusicTagExplorerItemData::RowRgb() const
{
    const TProgramOptions &o = options();
    return TProgramOptions::ColorToRgb(HasTags() ? o.WithTagsColor : o.WithoutTagsColor);
}

bool TMusicTagExplorerItemData::IsVisibleInFilter() const
{
    if (!IsMusic() || !options().FilterByTags)
        return true;
    return !HasTags();
}

// --- pictures ------------------------------------------------------------

int TMusicTagExplorerItemData::PicturesCount() const
{
    if (!Parser)
        return 0;
    return Parser->ImagesCount + (NewPicture ? 1 : 0);
}

const QByteArray *TMusicTagExplorerItemData::GetImage(int index) const
{
    if (index < 0 || index >= PicturesCount())
        return nullptr;
    if (NewPicture) {
        if (index == 0)
            return NewPicture.get();
        --index;
    }
    return Parser->GetImages(index);
}

int TMusicTagExplorerItemData::PictureType(int index) const
{
    if (index < 0 || index >= PicturesCount())
        return -1;
    if (NewPicture) {
        if (index == 0)
            return -1;
        --index;
    }
    const std::vector<int> &types = Parser->ImageTypes;
    return size_t(index) < types.size() ? types[size_t(index)] : -1;
}

bool TMusicTagExplorerItemData::CanEditPictures() const
{
    return IsMusic() && TagWriterHoldsPictures(TFilesUtils::GetFileType(Namespace));
}

bool TMusicTagExplorerItemData::HoldsFields(unsigned fields) const
{
    return IsMusic() && (TagFieldsHeld(TFilesUtils::GetFileType(Namespace)) & fields) == fields;
}

TTagWriteResult TMusicTagExplorerItemData::LoadPictureFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return TTagWriteResult::Failure(QStringLiteral("Picture file does not exist: ") + path);
    QByteArray bitmap;
    if (options().KeepPictureFormat) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bitmap = keptPicture(file.readAll());
    }
    if (bitmap.isEmpty())
        bitmap = TUserStringUtils::ConvertImageFile(path, QStringLiteral("image/bmp"));
    if (bitmap.isEmpty())
        return TTagWriteResult::Failure(QStringLiteral("Not a picture: ") + path);
    NewPicture = std::make_unique<QByteArray>(bitmap);
    Modified = true;
    return {};
}

TTagWriteResult TMusicTagExplorerItemData::SetPictureFromFile(const QString &path)
{
    const TTagWriteResult loaded = LoadPictureFile(path);
    if (!loaded.Ok)
        return loaded;
    const TTagWriteResult result = Save();
    NewPicture.reset();
    return result;
}

void TMusicTagExplorerItemData::AddPictureStream(const QByteArray &stream)
{
    if (stream.isEmpty() || NewPicture)
        return;
    QByteArray bitmap = options().KeepPictureFormat ? keptPicture(stream) : QByteArray();
    if (bitmap.isEmpty())
        bitmap = TUserStringUtils::ConvertImageStream(stream, QStringLiteral("image/bmp"));
    if (bitmap.isEmpty())
        return;
    NewPicture = std::make_unique<QByteArray>(bitmap);
    Modified = true;
}

void TMusicTagExplorerItemData::MarkPictureDeleted(int index)
{
    DeletePictureIndex = index;
    Modified = true;
}

TTagWriteResult TMusicTagExplorerItemData::DeletePicture(int index)
{
    MarkPictureDeleted(index);
    const TTagWriteResult result = Save();
    DeletePictureIndex = -1;
    return result;
}

// --- saving --------------------------------------------------------------

int TMusicTagExplorerItemData::GenreToId3v1(const QString &genre)
{
    if (genre.isEmpty())
        return Id3GenreNone;
    return FindId3Genre(genre).value_or(Id3GenreOther);
}

TTagWriteRequest TMusicTagExplorerItemData::MakeWriteRequest() const
{
    TTagWriteRequest request;
    request.FileName = Namespace;
    request.Changed = ChangedFields;
    request.Title = Title;
    request.Artist = Artist;
    request.Album = Album;
    request.Genre = Genre;
    request.Track = Track > 0 ? Track : 0;
    request.TrackText = GetTrackText();
    request.Year = Year;
    request.Lyrics = GetLyrics();
    request.URL = URL;
    request.AlbumArtist = AlbumArtist;
    request.Disc = Disc > 0 ? Disc : 0;
    request.DiscText = GetDiscText();
    request.Composer = Composer;
    request.Comment = Comment;
    if (NewPicture)
        request.NewPicture = *NewPicture;
    request.DeletePictureIndex = DeletePictureIndex;
    request.EncodeType = options().TagEncoding != 0 ? 1 : 0;
    request.NewId3v2Version = options().Id3v2Version == Id3v2VersionKind::V24 ? 4 : 3;
    return request;
}

TTagWriteResult TMusicTagExplorerItemData::Save()
{
    if (!IsMusic() || !Modified)
        return {};
    if (OnBeforeSave)
        OnBeforeSave(this);
    const TTagWriteRequest request = TakeWriteRequest();
    const TTagWriteResult result = Write(request);
    FinishSave(result, ReadFile(Namespace));
    if (OnAfterSave)
        OnAfterSave(this);
    return result;
}

TTagWriteRequest TMusicTagExplorerItemData::TakeWriteRequest()
{
    TTagWriteRequest request = MakeWriteRequest();
    ChangedFields = 0;
    NewPicture.reset();
    DeletePictureIndex = -1;
    Modified = false;
    return request;
}

namespace {
QMutex saveWitnessLock;
TReplaceWitness &saveWitness()
{
    static TReplaceWitness witness;
    return witness;
}

TReplaceWitness currentSaveWitness()
{
    QMutexLocker lock(&saveWitnessLock);
    return saveWitness();
}
} // namespace

void TMusicTagExplorerItemData::SetSaveWitness(TReplaceWitness witness)
{
    QMutexLocker lock(&saveWitnessLock);
    saveWitness() = std::move(witness);
}

TTagWriteResult TMusicTagExplorerItemData::Write(const TTagWriteRequest &request)
{
    // Every replacement this save makes, of any format, is told first.
    const TReplaceWitnessScope witness(currentSaveWitness());
    TFileReplacement::ClearLastReason();
    TTagWriteResult result = WriteTags(request);
    if (!result.Ok)
        result.Reason = TFileReplacement::LastReason();
    return result;
}

namespace {
// The editable values of a row, held aside while a fresh read replaces them.
struct TEditedValues {
    QString Title, Artist, Album, Genre, Year, Lyrics, URL, AlbumArtist, Composer, Comment;
    int Track = 0;
    int Disc = 0;
};

TEditedValues editedValues(const TMusicTagExplorerItemData &data)
{
    return {data.Title,  data.Artist, data.Album,       data.Genre,    data.Year,    data.Lyrics,
            data.URL,    data.AlbumArtist, data.Composer, data.Comment, data.Track, data.Disc};
}

void restoreValues(TMusicTagExplorerItemData &data, const TEditedValues &from, unsigned fields)
{
    if (fields & TagField::Title) data.Title = from.Title;
    if (fields & TagField::Artist) data.Artist = from.Artist;
    if (fields & TagField::Album) data.Album = from.Album;
    if (fields & TagField::Genre) data.Genre = from.Genre;
    if (fields & TagField::Track) data.Track = from.Track;
    if (fields & TagField::Year) data.Year = from.Year;
    if (fields & TagField::Lyrics) data.Lyrics = from.Lyrics;
    if (fields & TagField::URL) data.URL = from.URL;
    if (fields & TagField::AlbumArtist) data.AlbumArtist = from.AlbumArtist;
    if (fields & TagField::Disc) data.Disc = from.Disc;
    if (fields & TagField::Composer) data.Composer = from.Composer;
    if (fields & TagField::Comment) data.Comment = from.Comment;
}
} // namespace

void TMusicTagExplorerItemData::FinishSave(const TTagWriteResult &result, std::unique_ptr<TCustomAudioParser> parser,
                                           unsigned keep)
{
    lastError_ = result.Ok ? QString() : result.Message();
    const TEditedValues edited = editedValues(*this);
    Parser = std::move(parser);
    CopyFromParser();
    if (!Parser) {
        // No longer a music file: nothing of it can be edited.
        ChangedFields = 0;
        NewPicture.reset();
        DeletePictureIndex = -1;
        Modified = false;
        return;
    }
    keep |= ChangedFields;
    restoreValues(*this, edited, keep);
    ChangedFields = keep;
    Modified = ChangedFields != 0 || NewPicture || DeletePictureIndex >= 0;
}

TTagWriteResult TMusicTagExplorerItemData::WriteTags(const TTagWriteRequest &request)
{
    const int fileType = TFilesUtils::GetFileType(request.FileName);
    if (fileType == FileType::Mp3)
        return SaveId3v2(request, true);
    if (fileType == FileType::Wav || fileType == FileType::Aiff)
        return SaveId3v2(request, false);
    return WriteTagsForItem(fileType, request);
}

namespace {

// The year of an ID3v1 tag: the first run of digits of the row's year, at
// most four ("1999-05-01" gives 1999).
QByteArray id3v1Year(const QString &year)
{
    QByteArray digits;
    for (QChar c : year) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(char(c.unicode()));
        else if (!digits.isEmpty())
            break;
    }
    return digits.left(4);
}

// Sets the edited fields on the ID3v2 tag; the others keep what the file holds.
void applyEdits(TId3v2TagFile &tag, const TTagWriteRequest &request)
{
    if (request.Has(TagField::Title)) tag.setTitle(request.Title);
    if (request.Has(TagField::Artist)) tag.setArtist(request.Artist);
    if (request.Has(TagField::Album)) tag.setAlbum(request.Album);
    if (request.Has(TagField::Genre)) tag.setGenre(request.Genre);
    if (request.Has(TagField::Track)) tag.setTrackNumber(request.Track);
    if (request.Has(TagField::Year)) tag.setYear(request.Year);
    if (request.Has(TagField::Lyrics)) tag.setText(request.Lyrics);
    if (request.Has(TagField::URL)) tag.setURL(request.URL);
    if (request.Has(TagField::AlbumArtist)) tag.setAlbumArtist(request.AlbumArtist);
    if (request.Has(TagField::Disc)) tag.setDiscNumber(request.Disc);
    if (request.Has(TagField::Composer)) tag.setComposer(request.Composer);
    if (request.Has(TagField::Comment)) tag.setComment(request.Comment);
}

// The ID3v1 fields a save changes. Only a file that already has an ID3v1
// tag gets one: the ID3v2 tag holds every field in full, and a new ID3v1
// copy would add a second, cut-down version of them (30 characters of the
// ANSI code page, "?" for every letter outside it) that nobody asked for.
// An existing tag gets only the edited fields and keeps its comment, track
// and the rest. Answers false when the file's end needs no change.
bool applyId3v1Edits(TId3v1TagFile &v1, const TTagWriteRequest &request)
{
    if (!v1.Valid())
        return false;
    auto has = [&](unsigned field) { return request.Has(field); };
    if (has(TagField::Title)) v1.SetTitle(platform::ToAnsi(request.Title));
    if (has(TagField::Artist)) v1.SetArtist(platform::ToAnsi(request.Artist));
    if (has(TagField::Album)) v1.SetAlbum(platform::ToAnsi(request.Album));
    if (has(TagField::Year)) v1.SetYear(id3v1Year(request.Year));
    if (has(TagField::Genre)) v1.SetGenreID(TMusicTagExplorerItemData::GenreToId3v1(request.Genre));
    if (has(TagField::Track)) v1.SetTrack(request.Track <= 255 ? uint8_t(request.Track) : 0);
    if (has(TagField::Comment)) v1.SetComment(platform::ToAnsi(request.Comment));
    // The block's copy of the lyrics follows an edit; none is added.
    if (has(TagField::Lyrics) && v1.HasLyrics3Field("LYR"))
        v1.SetLyrics(platform::ToAnsi(request.Lyrics));
    const unsigned id3v1Fields = TagField::Title | TagField::Artist | TagField::Album | TagField::Year
                               | TagField::Genre | TagField::Track | TagField::Lyrics | TagField::Comment;
    return (request.Changed & id3v1Fields) != 0;
}

} // namespace

TTagWriteResult TMusicTagExplorerItemData::SaveId3v2(const TTagWriteRequest &request, bool withId3v1)
{
    // The ID3v2 tag with its pictures, the audio and the ID3v1/Lyrics3 copy
    // are written in one rewrite: a save either happened whole or not at all.
    TId3v2TagFile tag;
    tag.EncodeType = request.EncodeType != 0 ? ctUTF16WithBOM : ctAnsi;
    tag.NewTagVersion = uint8_t(request.NewId3v2Version == 4 ? 4 : 3);
    tag.SetFileName(request.FileName);
    applyEdits(tag, request);
    // The pending picture goes in front of the embedded ones.
    if (!request.NewPicture.isEmpty()
        && !tag.InsertPicture(0, request.NewPicture))
        return TTagWriteResult::Failure(tag.Error());
    if (request.DeletePictureIndex >= 0 && !tag.RemovePicture(request.DeletePictureIndex))
        return TTagWriteResult::Failure(tag.Error());

    if (withId3v1) {
        TId3v1TagFile v1;
        v1.SetFilename(request.FileName);
        if (applyId3v1Edits(v1, request)) {
            int64_t keepUntil = 0;
            QByteArray tail;
            if (!v1.BuildTail(request.FileName, keepUntil, tail))
                return TTagWriteResult::Failure(QStringLiteral("File error!"));
            tag.SetTail(keepUntil, tail);
        }
    }
    if (!tag.SaveTag())
        return TTagWriteResult::Failure(tag.Error());
    return {};
}
