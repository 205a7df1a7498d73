/*
 * Reads the last 128 bytes of a file into a TTag and, when they start with "TAG", walks the
 * Lyrics3 v2 block in front of them, whose longer texts replace the 30-byte ones. Setters change
 * only memory and fire onChange. SaveTag asks BuildTail for the new end of the file, copies the
 * part to keep and that end into a replacement file, and commits it over the old one. Lyrics3
 * fields the class does not interpret live in lyrics3Fields_ between read and save, so a file must
 * be read before it is saved or they are lost. The genre table and its lookups stand apart from
 * the class and hold no state.
 */
#include "tags/ID3v1.h"

#include "tags/CachedFile.h"
#include "tags/TagByteIO.h"
#include "platform/unFileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

// The position in this table is the genre number stored in files: entry 12 is "Other", 17 is
// "Rock", and the extensions start at 80 with "Folk". Reordering or inserting names would change
// the genre of existing tags.
const char *const Id3GenreNames[Id3GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic",
    "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk",
    "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp extensions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat",
    "Christian Gangsta", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
};

QString Id3GenreName(int id)
{
    // Guards the table access; 255, the number for no genre, also ends here and gives an empty
    // string.
    if (id < 0 || id >= Id3GenreCount)
        return QString();
    return QString::fromLatin1(Id3GenreNames[id]);
}

std::optional<uint8_t> FindId3Genre(const QString &name)
{
    // Looked up for every file read. The names are ASCII, so a name of
    // another length cannot compare equal: only names of the same length
    // are compared.
    static const auto lengths = [] {
        // Built once, on the first call, and shared by later ones; initialisation of a local
        // static is thread-safe in C++.
        std::array<qsizetype, Id3GenreCount> n{};
        for (int i = 0; i < Id3GenreCount; ++i)
            n[size_t(i)] = qsizetype(std::strlen(Id3GenreNames[i]));
        return n;
    }();
    for (int i = 0; i < Id3GenreCount; ++i) {
        // The cheap length test comes first, so the case-insensitive comparison runs for few
        // entries. "hip-hop" has 7 characters, matches "Hip-Hop" and gives 7.
        if (name.size() == lengths[size_t(i)]
            && name.compare(QLatin1String(Id3GenreNames[i], lengths[size_t(i)]), Qt::CaseInsensitive) == 0)
            return uint8_t(i);
    }
    return std::nullopt;
}

uint8_t NormalizeId3GenreId(int id)
{
    // Tested before the range check, which would otherwise turn 255 into 12. So 255 stays 255, 17
    // stays 17, and 200 or -1 becomes 12.
    if (id == Id3GenreNone)
        return Id3GenreNone;
    if (id < 0 || id >= Id3GenreCount)
        return Id3GenreOther;
    return uint8_t(id);
}

namespace {

const QByteArray kTagHeader("TAG");
const QByteArray kLyricsBegin("LYRICSBEGIN");
const QByteArray kLyricsEnd("LYRICS200");
constexpr qint64 kTagSize = 128;
constexpr qint64 kFooterSize = 15;   // six size digits and "LYRICS200"
// The largest number six digits can hold plus the 15 bytes of the footer, which that number does
// not count.
constexpr qint64 kMaxLyrics3BlockSize = 999999 + 15;

// A field of decimal digits only; nullopt for anything else.
std::optional<qint64> parseDigits(const QByteArray &bytes)
{
    // Without this test an empty field would pass as the number 0.
    if (bytes.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (char c : bytes) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Exactly n bytes at the position, or nullopt.
std::optional<QByteArray> readAt(QFile &file, qint64 position, qint64 n)
{
    // A file shorter than the range asked for gives a negative position or an end past the file;
    // both are answered with nullopt, so callers can subtract sizes without checking first.
    if (position < 0 || n < 0 || position + n > file.size() || !file.seek(position))
        return std::nullopt;
    QByteArray bytes = file.read(n);
    if (bytes.size() != n)
        return std::nullopt;
    return bytes;
}

// The same contract for the shared read cache. The two overloads let the template below search a
// file opened for reading tags and one opened for saving.
std::optional<QByteArray> readAt(TCachedFile &file, qint64 position, qint64 n)
{
    if (position < 0 || n < 0 || position + n > file.Size())
        return std::nullopt;
    QByteArray bytes = file.Read(position, n);
    if (bytes.size() != n)
        return std::nullopt;
    return bytes;
}

// Drops trailing blanks and zero bytes; zero bytes inside stay.
QByteArray trimTrailing(const QByteArray &bytes)
{
    qsizetype n = bytes.size();
    while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == '\0'))
        --n;
    return bytes.left(n);
}

// The start of the Lyrics3 v2 block that ends in front of the ID3v1 tag at
// the end of the file, or nullopt when there is none. A footer whose size is
// not a number counts as no block (the caller may want to know: malformed).
struct LyricsBlock {
    // start is the offset of "LYRICSBEGIN". size counts from there to the end of the last field,
    // without the six digits and "LYRICS200".
    qint64 start = 0;
    qint64 size = 0;
};
enum class BlockSearch { Found, Absent, Malformed };

// Works backwards from the end of the file: the footer in front of the tag gives the size, and the
// size gives the place where "LYRICSBEGIN" must stand. The block is filled in only for Found.
template <class File>
BlockSearch findLyricsBlock(File &file, qint64 end, LyricsBlock &block)
{
    const auto footer = readAt(file, end - kTagSize - kFooterSize, kFooterSize);
    if (!footer)
        return BlockSearch::Malformed;
    if (footer->mid(6, 9) != kLyricsEnd)
        return BlockSearch::Absent;
    const auto size = parseDigits(footer->left(6));
    if (!size)
        return BlockSearch::Malformed;
    // With end 1000 and a stored size of 100, the footer starts at 857 and the block at 1000 - 100
    // - 128 - 15 = 757. A size larger than the file makes start negative, and readAt then turns it
    // down.
    const qint64 start = end - *size - kTagSize - kFooterSize;
    const auto begin = readAt(file, start, kLyricsBegin.size());
    if (!begin)
        return BlockSearch::Malformed;
    if (*begin != kLyricsBegin)
        return BlockSearch::Absent;
    block.start = start;
    block.size = *size;
    return BlockSearch::Found;
}

// Builds a three-letter id, five digits of length and the content: "LYR" with "hello" becomes
// "LYR00005hello". The cut comes before the length is taken, so the number never needs a sixth
// digit.
QByteArray lyrics3Field(const char *id, QByteArray content)
{
    content.truncate(TId3v1TagFile::MaxLyrics3FieldSize);
    return QByteArray(id) + QByteArray::number(content.size()).rightJustified(5, '0') + content;
}

// The caller passes a zero-filled tag, so a short text is padded by what is already there; a long
// one is cut and cannot run into the next field.
void putText(QByteArray &tag, int offset, const QByteArray &text, int maxLength)
{
    const int n = int(std::min<qsizetype>(text.size(), maxLength));
    for (int i = 0; i < n; ++i)
        tag[offset + i] = text[i];
}

} // namespace

TId3v1TagFile::TId3v1TagFile()
{
    ResetFields();
}

void TId3v1TagFile::changed()
{
    if (onChange)
        onChange(this);
}

void TId3v1TagFile::SetFilename(const QString &fileName)
{
    // The name is stored before reading because ReadTag opens filename_. A failed read fires
    // onError first; onFileNameChange follows in both cases.
    filename_ = fileName;
    ReadTag();
    if (onFileNameChange)
        onFileNameChange(this);
}

void TId3v1TagFile::SetFile(TCachedFile &file)
{
    filename_ = file.FileName();
    readTag(file);
    if (onFileNameChange)
        onFileNameChange(this);
}

// Takes over a whole record with a single onChange. Title, Artist and Album keep their full
// length, since a save can carry more than 30 bytes of them in Lyrics3; the other texts have no
// such place and are cut here.
void TId3v1TagFile::SetTagRecord(const TTag &tag)
{
    tag_ = tag;
    tag_.Header.truncate(3);
    tag_.Year.truncate(4);
    tag_.Comment.truncate(30);
    tag_.GenreID = NormalizeId3GenreId(tag.GenreID);
    changed();
}

void TId3v1TagFile::SetTrack(uint8_t track)
{
    tag_.track = track;
    changed();
}

void TId3v1TagFile::SetTitle(const QByteArray &value)
{
    tag_.Title = value;
    changed();
}

void TId3v1TagFile::SetArtist(const QByteArray &value)
{
    tag_.Artist = value;
    changed();
}

void TId3v1TagFile::SetAlbum(const QByteArray &value)
{
    tag_.Album = value;
    changed();
}

void TId3v1TagFile::SetYear(const QByteArray &value)
{
    tag_.Year = value.left(4);
    changed();
}

void TId3v1TagFile::SetComment(const QByteArray &value)
{
    tag_.Comment = value.left(30);
    changed();
}

// Takes an int so that a number outside the byte range is mapped to 12 and does not wrap to some
// other genre.
void TId3v1TagFile::SetGenreID(int id)
{
    tag_.GenreID = NormalizeId3GenreId(id);
    changed();
}

void TId3v1TagFile::SetLyrics(const QByteArray &value)
{
    lyrics_ = value;
    changed();
}

// Also empties lyrics3Fields_; otherwise fields of the previous file would be written into the
// next one. valid_, error_ and filename_ are left to the caller.
void TId3v1TagFile::ResetFields()
{
    tag_.Header.clear();
    tag_.Title.clear();
    tag_.Artist.clear();
    tag_.Album.clear();
    tag_.Year.clear();
    tag_.Comment.clear();
    lyrics_.clear();
    lyrics3Fields_.clear();
    tag_.track = 0;
    tag_.GenreID = Id3GenreOther;
}

void TId3v1TagFile::ReadTag()
{
    TCachedFile file(filename_);
    readTag(file);
}

void TId3v1TagFile::readTag(TCachedFile &file)
{
    valid_ = false;
    ResetFields();
    if (!file.IsFile()) {
        error_ = QStringLiteral("Error. File does not exist!");
    } else {
        const auto tooSmall = QStringLiteral("Error. File too small to be a MP3 file!");
        // A file under 128 bytes gives a negative position and so nullopt; a file that cannot be
        // opened ends with the same message.
        const auto raw = file.IsOpen() ? readAt(file, file.Size() - kTagSize, kTagSize) : std::nullopt;
        if (!raw) {
            error_ = tooSmall;
        } else {
            const QByteArray &t = *raw;
            tag_.Header = t.left(3);
            tag_.Title = t.mid(3, 30);
            tag_.Artist = t.mid(33, 30);
            tag_.Album = t.mid(63, 30);
            tag_.Year = t.mid(93, 4);
            tag_.Comment = t.mid(97, 30);
            // The cast matters where char is signed: a stored 255 would arrive as -1 and become
            // "Other" in place of no genre.
            tag_.GenreID = NormalizeId3GenreId(uint8_t(t[127]));
            // ID3v1.1 takes the last two comment bytes: a zero, then the track. Bytes 0 and 7 at
            // 125 and 126 mean track 7, and the comment ends after 28 bytes. Track 0 cannot be
            // told from an ID3v1.0 comment and is read as no track.
            if (t[125] == '\0' && t[126] != '\0') {
                tag_.track = uint8_t(t[126]);
                tag_.Comment.truncate(28);
                tag_.VersionLow = 1;
            } else {
                tag_.track = 0;
                tag_.VersionLow = 0;
            }
            tag_.Title = trimTrailing(tag_.Title);
            tag_.Artist = trimTrailing(tag_.Artist);
            tag_.Album = trimTrailing(tag_.Album);
            tag_.Comment = trimTrailing(tag_.Comment);
            tag_.Year = trimTrailing(tag_.Year);

            // The fields were cut out before the header was checked, so whatever bytes ended the
            // file are thrown away here.
            if (tag_.Header != kTagHeader) {
                error_ = QStringLiteral("MP3 does not contain a MP3 tag or wrong file format!");
                ResetFields();
                tag_.Header = kTagHeader;
            } else {
                valid_ = true;
                // Shorter files cannot hold a footer and are not searched. An error in the Lyrics3
                // block sets error_ but leaves valid_ true, so the 128-byte tag stays usable and
                // onError is not fired.
                if (file.Size() >= kTagSize + kFooterSize + 3)
                    readLyrics3(file);
            }
        }
    }
    if (!valid_ && onError)
        onError(this, error_);
}

void TId3v1TagFile::readLyrics3(TCachedFile &file)
{
    LyricsBlock block;
    const BlockSearch search = findLyricsBlock(file, file.Size(), block);
    if (search == BlockSearch::Absent)
        return;
    if (search == BlockSearch::Malformed) {
        error_ = QStringLiteral("MP3 Lyrics3 Error");
        return;
    }
    if (!useLyrics3_)
        return;
    // Fields lie between "LYRICSBEGIN" and the footer; every read below stays
    // inside the block, so no size from the file can make it reach further.
    qint64 position = block.start + kLyricsBegin.size();
    // The stored size includes "LYRICSBEGIN" but not the footer. A size of 24 leaves 24 - 11 = 13
    // bytes: one field with an 8-byte head and 5 bytes of content.
    qint64 remaining = block.size - kLyricsBegin.size();
    while (remaining > 0) {
        const auto head = readAt(file, position, 8);
        if (!head) {
            error_ = QStringLiteral("MP3 Lyrics3 Error");
            return;
        }
        position += 8;
        remaining -= 8;
        const auto fieldSize = parseDigits(head->mid(3, 5));
        if (!fieldSize) {
            error_ = QStringLiteral("MP3 Lyrics3 Error");
            return;
        }
        // A field that claims more than is left ends the walk without an error; the fields before
        // it stay.
        if (*fieldSize > remaining)
            return;
        const auto content = readAt(file, position, *fieldSize);
        if (!content) {
            error_ = QStringLiteral("MP3 Lyrics3 Error");
            return;
        }
        position += *fieldSize;
        remaining -= *fieldSize;
        const QByteArray id = head->left(3);
        // Stored before it is interpreted, so a save can put the fields back in the order read.
        // The texts taken below replace those of the 128-byte tag, which end at 30 bytes.
        lyrics3Fields_.emplace_back(id, *content);
        if (id == "LYR")
            lyrics_ = *content;
        else if (id == "EAL")
            tag_.Album = *content;
        else if (id == "EAR")
            tag_.Artist = *content;
        else if (id == "ETT")
            tag_.Title = *content;
    }
}

// Looks at the block as read; lyrics set afterwards do not count until the file is saved and read
// again.
bool TId3v1TagFile::HasLyrics3Field(const char *id) const
{
    return std::any_of(lyrics3Fields_.begin(), lyrics3Fields_.end(),
                       [id](const auto &field) { return field.first == id; });
}

namespace {
// The Lyrics3 fields this class writes from its own values.
const char *const kOwnedFields[] = {"LYR", "ETT", "EAR", "EAL"};

bool isOwnedField(const QByteArray &id)
{
    return std::any_of(std::begin(kOwnedFields), std::end(kOwnedFields),
                       [&](const char *owned) { return id == owned; });
}

// The content of an owned field: the lyrics, or a title, artist or album
// too long for the 128-byte tag; nothing when the field is not written.
std::optional<QByteArray> ownedFieldContent(const QByteArray &id, const TTag &tag, const QByteArray &lyrics)
{
    if (id == "LYR")
        return lyrics.isEmpty() ? std::nullopt : std::optional<QByteArray>(lyrics);
    const QByteArray &text = id == "ETT" ? tag.Title : id == "EAR" ? tag.Artist : tag.Album;
    // A text of exactly 30 bytes fits into the tag and needs no field; the 31st byte brings the
    // field in.
    return text.size() > 30 ? std::optional<QByteArray>(text) : std::nullopt;
}
} // namespace

// The Lyrics3 v2 block: the fields read, in their order, with the owned
// ones as they are now, then the owned ones the block did not hold. Empty
// when nothing but the indications would be left: an empty block carries
// nothing, and decoders take it for a damaged frame.
QByteArray TId3v1TagFile::lyrics3Block() const
{
    // Four owned fields take at most 4 * (8 + 99999) = 400028 bytes, well within six digits, so
    // only foreign fields can push the block over the limit. They are then left out together,
    // except "IND".
    const QByteArray block = lyrics3Block(true);
    // The size field has six digits. The owned fields alone always fit.
    return block.size() <= kMaxLyrics3BlockSize ? block : lyrics3Block(false);
}

QByteArray TId3v1TagFile::lyrics3Block(bool withOtherFields) const
{
    std::vector<std::pair<QByteArray, QByteArray>> fields;
    std::vector<QByteArray> ownedSeen;
    for (const auto &[id, content] : lyrics3Fields_) {
        if (!isOwnedField(id)) {
            if (withOtherFields || id == "IND")
                fields.emplace_back(id, content);
            continue;
        }
        if (std::find(ownedSeen.begin(), ownedSeen.end(), id) != ownedSeen.end())
            continue;   // a repeated field: the first one gets the value
        ownedSeen.push_back(id);
        // No value means the field vanishes from the block: a title shortened to 30 bytes or less
        // drops its "ETT".
        if (const auto value = ownedFieldContent(id, tag_, lyrics_))
            fields.emplace_back(id, *value);
    }
    for (const char *id : kOwnedFields) {
        if (std::find(ownedSeen.begin(), ownedSeen.end(), QByteArray(id)) != ownedSeen.end())
            continue;
        if (const auto value = ownedFieldContent(id, tag_, lyrics_))
            fields.emplace_back(id, *value);
    }
    auto hasFieldOtherThanInd = [](const auto &field) { return field.first != "IND"; };
    if (std::none_of(fields.begin(), fields.end(), hasFieldOtherThanInd))
        return QByteArray();

    QByteArray out = kLyricsBegin;
    // The indications: lyrics present or not, no time stamps.
    if (std::all_of(fields.begin(), fields.end(), hasFieldOtherThanInd))
        out += lyrics3Field("IND", lyrics_.isEmpty() ? "00" : "10");
    for (const auto &[id, content] : fields)
        out += lyrics3Field(id.constData(), content);
    // The size is taken before the footer is added. Lyrics "hello" alone give 11 bytes of
    // "LYRICSBEGIN", 10 of "IND" and 13 of "LYR", so the block ends in "000034LYRICS200".
    return out + QByteArray::number(out.size()).rightJustified(6, '0') + kLyricsEnd;
}

bool TId3v1TagFile::BuildTail(const QString &fileName, int64_t &keepUntil, QByteArray &tail) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 end = file.size();
    // Without an old tag nothing is cut off and the new tail goes after the last byte.
    qint64 position = end;
    if (end > kTagSize) {
        const auto last = readAt(file, end - kTagSize, 3);
        if (last && *last == kTagHeader) {
            position = end - kTagSize;
            LyricsBlock block;
            // 154 bytes are the least that can hold "LYRICSBEGIN", a footer and the tag. A block
            // that is absent or malformed is not cut: its bytes count as part of the file to keep.
            if (end >= kTagSize + kFooterSize + 11
                && findLyricsBlock(file, end, block) == BlockSearch::Found)
                position = block.start;
        }
    }

    QByteArray out = useLyrics3_ ? lyrics3Block() : QByteArray();
    QByteArray tag(kTagSize, '\0');
    putText(tag, 0, kTagHeader, 3);
    putText(tag, 3, tag_.Title, 30);
    putText(tag, 33, tag_.Artist, 30);
    putText(tag, 63, tag_.Album, 30);
    putText(tag, 93, tag_.Year, 4);
    putText(tag, 97, tag_.Comment, 30);
    // Written after the comment because it takes over its last two bytes; with a track number,
    // only 28 bytes of the comment survive. Track 0 leaves all 30 to it.
    if (tag_.track != 0) {
        tag[125] = '\0';
        tag[126] = char(tag_.track);
    }
    tag[127] = char(tag_.GenreID);
    out += tag;
    // The outputs are set only here, so a false answer leaves the caller's values alone.
    keepUntil = position;
    tail = out;
    return true;
}

bool TId3v1TagFile::SaveTag(const QString &fileName)
{
    error_.clear();
    const QString target = fileName.isEmpty() ? filename_ : fileName;
    if (!QFileInfo(target).isFile()) {
        error_ = QStringLiteral("File does not exist!");
    } else {
        // The file is rebuilt beside the old one and renamed over it.
        int64_t keep = 0;
        QByteArray tail;
        QFile source(target);
        TFileReplacement out(target);
        // The order of the chain counts: BuildTail must set keep before copyRange uses it, and
        // commit runs only after every byte was written. The first failure skips the rest and ends
        // in cancelWriting.
        if (!BuildTail(target, keep, tail) || !source.open(QIODevice::ReadOnly)
            || !out.open(QIODevice::WriteOnly) || !tagio::copyRange(source, out, 0, keep)
            || out.write(tail) != tail.size() || !out.commit()) {
            out.cancelWriting();
            error_ = QStringLiteral("File error!");
        }
    }
    if (!error_.isEmpty() && onError)
        onError(this, error_);
    return error_.isEmpty();
}
