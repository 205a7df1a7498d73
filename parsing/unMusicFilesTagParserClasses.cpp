/*
 * Turns a file name into a filled record of tag fields. The factory picks a parser class by file
 * type; LoadFrom lends it an open source, runs CanRead and ReadTags, then normalises genre and
 * year and sets Valid. Pictures are converted later, one at a time, through GetImages, which
 * caches them. The free functions at the end clean texts and numbers for the record and the format
 * parsers.
 */
#include "parsing/unMusicFilesTagParserClasses.h"

#include "parsing/unAACAudioParser.h"
#include "parsing/unAIFFAudioParser.h"
#include "parsing/unAPEAudioParser.h"
#include "parsing/unMPCAudioParser.h"
#include "parsing/unM4AAudioParser.h"
#include "parsing/unFLACAudioParser.h"
#include "parsing/unOpusAudioParser.h"
#include "parsing/unMp3AudioParser.h"
#include "parsing/unWAVAudioParser.h"
#include "parsing/unWavPackAudioParser.h"
#include "parsing/unWmaAudioParser.h"
#include "tags/CachedFile.h"
#include "tags/ID3v1.h"
#include "util/unFilesUtils.h"
#include "util/unPicture.h"

#include <QFileInfo>

// ---------------------------------------------------------------------------
// TCustomAudioParser

TCustomAudioParser::TCustomAudioParser(const QString &fileName)
{
    FileName = fileName;
    Initialize();
    FileName = fileName;
}

TCustomAudioParser::~TCustomAudioParser() = default;

// Track starts at -1 but Disc at 0. FileName is left alone, because Source and ReadTags work from
// it.
void TCustomAudioParser::Initialize()
{
    Valid = false;
    BaseName.clear();
    FileSize = 0;
    ImageCache.clear();
    Bitrate = 0;
    DurationInSeconds = 0;
    Frequency = 0;
    ChannelMode.clear();
    Track = -1;
    TrackText.clear();
    Disc = 0;
    DiscText.clear();
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Composer.clear();
    AlbumArtist.clear();
    Genre.clear();
    URL.clear();
    ImagesCount = 0;
    ImageTypes.clear();
    Genres.Clear();
    Lyrics.clear();
}

bool TCustomAudioParser::CanRead()
{
    return Source().IsFile();
}

bool TCustomAudioParser::ReadTags()
{
    TCachedFile &source = Source();
    // The size of the open file; one that cannot be opened still shows its size.
    FileSize = source.IsOpen() ? source.Size() : QFileInfo(FileName).size();
    BaseName = QFileInfo(FileName).fileName();
    return true;
}

// Gives the caller's source while LoadFrom runs. Outside it, a file opened here is reused until
// FileName, a public field, changes. The reference is good only until ownSource_ is replaced or
// reset.
TCachedFile &TCustomAudioParser::Source()
{
    if (source_)
        return *source_;
    if (!ownSource_ || ownSource_->FileName() != FileName)
        ownSource_ = std::make_unique<TCachedFile>(FileName);
    return *ownSource_;
}

int64_t TCustomAudioParser::GetAudioSize()
{
    return FileSize;
}

std::unique_ptr<QByteArray> TCustomAudioParser::ExtractImage(int /*index*/)
{
    return nullptr;
}

std::unique_ptr<QByteArray> TCustomAudioParser::PictureToBitmap(const QByteArray &picture)
{
    if (picture.isEmpty())
        return nullptr;
    TPicture image;
    if (!image.LoadFromData(picture))
        return nullptr;
    // Drawn at 32-bit colour with alpha, so every format's pictures reach the
    // picture panel in one shape.
    QByteArray bitmap = image.Converted(TPicture::TPixels::Argb32).Save("BMP");
    // An empty array means the bitmap could not be written; callers then get nullptr rather than
    // an empty stream.
    if (bitmap.isEmpty())
        return nullptr;
    return std::make_unique<QByteArray>(std::move(bitmap));
}

bool TCustomAudioParser::Load()
{
    // The source lives only for this call; LoadFrom clears its pointer to it before returning.
    TCachedFile source(FileName);
    return LoadFrom(source);
}

bool TCustomAudioParser::LoadFrom(TCachedFile &source)
{
    // Set before CanRead, because the virtual steps below take their bytes from Source().
    source_ = &source;
    ownSource_.reset();
    bool result = false;
    if (CanRead()) {
        ReadTags();
        // Genre keeps the first piece while Genres receives the pieces: "rock, pop" leaves "Rock"
        // in Genre and adds "Rock" and "Pop" to the list.
        Genre = SplitGenres(CollapseSpaces(Genre), &Genres);
        Year = LeadingDigits(Year);
        // The answer rests on the title alone, not on what ReadTags returns: a file with good
        // audio properties but no title gives false, with its record still filled.
        result = !Title.isEmpty();
    }
    // The source belongs to the caller and may be gone after this call, so the pointer must not
    // outlive it.
    source_ = nullptr;
    Valid = result;
    return result;
}

const QByteArray *TCustomAudioParser::GetImages(int index)
{
    // One slot per picture; the clamp keeps a negative count from becoming a huge size_t.
    ImageCache.resize(size_t(std::max(ImagesCount, 0)));
    if (index < 0 || index >= ImagesCount)
        return nullptr;
    std::unique_ptr<QByteArray> &slot = ImageCache[size_t(index)];
    // A slot is filled on first request. A picture that fails to convert leaves it empty and is
    // tried again next time.
    if (!slot)
        slot = ExtractImage(index);
    return slot.get();
}

QString TCustomAudioParser::CleanTitle() const { return CollapseSpaces(Title); }
QString TCustomAudioParser::CleanArtist() const { return CollapseSpaces(Artist); }
QString TCustomAudioParser::CleanYear() const { return CollapseSpaces(Year); }
QString TCustomAudioParser::CleanGenre() const { return CollapseSpaces(Genre); }
QString TCustomAudioParser::CleanURL() const { return CollapseSpaces(URL); }

QString TCustomAudioParser::CleanAlbum() const
{
    QString album = CollapseSpaces(Album);
    const QChar quote = QLatin1Char('"');
    // Strips one enclosing pair of quotes. The size test excludes a lone quote, which both starts
    // and ends the text.
    if (album.size() >= 2 && album.startsWith(quote) && album.endsWith(quote))
        album = album.mid(1, album.size() - 2);
    return album;
}

// Edits the stored list in place and returns a reference to it, unlike the other Clean methods,
// which return copies.
TUniqueStringList &TCustomAudioParser::CleanGenres()
{
    for (int i = 0; i < Genres.Count(); ++i)
        Genres[i] = CollapseSpaces(Genres[i]);
    return Genres;
}

// ---------------------------------------------------------------------------
// TAudioParserFabric

std::unique_ptr<TCustomAudioParser> TAudioParserFabric::CreateParser(const QString &fileName)
{
    // One line per format parser; every other type is read by the base
    // class, which knows only the file's size and name.
    switch (TFilesUtils::GetFileType(fileName)) {
    case FileType::Aac: return std::make_unique<TAACAudioParser>(fileName);
    case FileType::Ape: return std::make_unique<TAPEAudioParser>(fileName);
    case FileType::Mpc: return std::make_unique<TMPCAudioParser>(fileName);
    // An Ogg file of any codec: Vorbis, Opus or FLAC.
    case FileType::Ogg:
    case FileType::Oga:
    case FileType::Opus:
        return std::make_unique<TOpusAudioParser>(fileName);
    case FileType::WavPack: return std::make_unique<TWavPackAudioParser>(fileName);
    case FileType::Aiff: return std::make_unique<TAIFFAudioParser>(fileName);
    case FileType::Flac:
        return std::make_unique<TFLACAudioParser>(fileName);
    case FileType::Mp3: return std::make_unique<TMp3AudioParser>(fileName);
    case FileType::Wav: return std::make_unique<TWAVAudioParser>(fileName);
    case FileType::Wma:
        return std::make_unique<TWmaAudioParser>(fileName);
    case FileType::M4a:
    case FileType::M4p:
    case FileType::M4b:
    case FileType::Mp4:
        return std::make_unique<TM4AAudioParser>(fileName);
    default:
        return std::make_unique<TCustomAudioParser>(fileName);
    }
}

// This list must change together with CreateParser's: a type added only there would be read by its
// own parser but reported here as having none.
bool TAudioParserFabric::HasFormatParser(const QString &fileName)
{
    // The types of CreateParser's cases.
    switch (TFilesUtils::GetFileType(fileName)) {
    case FileType::Aac:
    case FileType::Ape:
    case FileType::Mpc:
    case FileType::Ogg:
    case FileType::Oga:
    case FileType::Opus:
    case FileType::WavPack:
    case FileType::Aiff:
    case FileType::Flac:
    case FileType::Mp3:
    case FileType::Wav:
    case FileType::Wma:
    case FileType::M4a:
    case FileType::M4p:
    case FileType::M4b:
    case FileType::Mp4:
        return true;
    default:
        return false;
    }
}

// The parser is returned even when Load finds no title, so the outcome has to be taken from Valid.
std::unique_ptr<TCustomAudioParser> TAudioParserFabric::CreateAndLoad(const QString &fileName)
{
    std::unique_ptr<TCustomAudioParser> parser = CreateParser(fileName);
    parser->Load();
    return parser;
}

// ---------------------------------------------------------------------------
// Helpers

namespace {

// Codes up to 32 count as blank, so tabs, line breaks and zero characters go with the spaces,
// while a no-break space (160) stays.
bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

// Removes control characters and blanks at both ends.
QString trimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && isBlank(text[first]))
        ++first;
    while (last >= first && isBlank(text[last]))
        --last;
    // For two spaces, first stops at 2 and last stays at 1, so the length is 0 and the result is
    // empty.
    return text.mid(first, last - first + 1);
}

// Accepts 0 to 9 only; QChar::isDigit would also take the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString leadingDigitRun(const QString &text)
{
    qsizetype n = 0;
    while (n < text.size() && isAsciiDigit(text[n]))
        ++n;
    return text.left(n);
}

} // namespace

// Trims both ends, then merges runs of plain spaces; a tab inside the text stays.
QString CollapseSpaces(const QString &text)
{
    QString result = trimBlanks(text);
    const QString pair(2, QLatin1Char(' '));
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = result.indexOf(pair, from);
        if (at < 0)
            break;
        result.remove(at, 1);
        // The search resumes at the same place, since the space left over may start another pair:
        // three spaces become two, then one.
        from = at;
    }
    return result;
}

// Returns the first non-empty piece with its first letter in upper case, and adds the non-empty
// pieces to the list, which may be null. For ", rock,pop" the empty piece is skipped and the
// result is "Rock". Text with nothing but commas and blanks comes back unchanged.
QString SplitGenres(const QString &text, TUniqueStringList *list)
{
    QString result = text;
    QString firstPiece;
    QString rest = text;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        QString piece = trimBlanks(comma < 0 ? rest : rest.left(comma));
        if (!piece.isEmpty())
            piece[0] = piece[0].toUpper();
        if (firstPiece.isEmpty())
            firstPiece = piece;
        rest = comma < 0 ? QString() : trimBlanks(rest.mid(comma + 1));
        if (list && !piece.isEmpty())
            list->Add(piece);
    }
    if (!firstPiece.isEmpty())
        result = firstPiece;
    return result;
}

bool IsAllDigits(const QString &text)
{
    // Without this test the loop would accept empty text, and DecodeGenreReference would turn it
    // into "()".
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// Resolves a genre given as a number, in brackets or bare; "17" is first wrapped so that it takes
// the same path as "(17)". Text after the first bracket pair wins over the number: "(17)Hard Rock"
// gives "Hard Rock". If only blanks follow, the number selects a name from the ID3 table, and one
// outside the table leaves just those blanks. Text without a bracket pair is returned as it is.
QString DecodeGenreReference(const QString &text)
{
    const QString reference = IsAllDigits(text) ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    QString result = reference;
    const qsizetype open = reference.indexOf(QLatin1Char('('));
    const qsizetype close = reference.indexOf(QLatin1Char(')'));
    if (open >= 0 && close >= 0 && open < close) {
        const QString number = reference.mid(open + 1, close - open - 1);
        result = reference.mid(close + 1);
        if (trimBlanks(result).isEmpty()) {
            bool ok = false;
            const int n = number.toInt(&ok);
            if (ok && n >= 0 && n < Id3GenreCount)
                result = Id3GenreName(n);
        }
    }
    return result;
}

// Gives 3 for " 3/12" and 0 for "A3". A digit run too long for an int also gives 0, because toInt
// fails.
int LeadingNumber(const QString &text)
{
    bool ok = false;
    const int value = leadingDigitRun(trimBlanks(text)).toInt(&ok);
    return ok ? value : 0;
}

// Cuts "2004-05-01" to "2004"; text that starts with a letter, such as "May 2004", is only
// trimmed.
QString LeadingDigits(const QString &text)
{
    QString result = trimBlanks(text);
    if (!text.isEmpty() && isAsciiDigit(text[0]))
        result = leadingDigitRun(text);
    return result;
}

int WholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}
