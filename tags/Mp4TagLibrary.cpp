#include "tags/Mp4TagLibrary.h"

#include "platform/unFileReplace.h"
#include "tags/CachedFile.h"
#include "tags/Mp4PlainReader.h"
#include "tags/TagByteIO.h"
#include "util/unPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <taglib/mp4atom.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4properties.h>
#include <taglib/mp4tag.h>
#include <taglib/tiostream.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>


struct TMp4Session {
    bool Loaded = false;
    QString Path;
    TagLib::MP4::ItemMap Items;
    int64_t FileLength = 0;
    int SampleRate = 0;
    int Bitrate = 0;
    int Channels = 0;
    double Duration = 0.0;
    QString Codec;
};

namespace {

const char *const FreeformPrefix = "----:com.apple.iTunes:";

TagLib::FileName tagLibName(const QString &path, QByteArray &storage)
{
#ifdef Q_OS_WIN
    (void)storage;
    return reinterpret_cast<const wchar_t *>(path.utf16());
#else
    storage = QFile::encodeName(path);
    return storage.constData();
#endif
}

// TagLib reads an MP4 file as many small reads of atom headers with a seek
// before each, and the channel count below walks the atoms once more. This
// read-only stream serves TagLib from the blocks of a cached file instead,
// so each part of the file is read from disk once and the second walk reads
// nothing. It answers as TagLib's own file stream does: short reads at the
// end, seeks past the end allowed, seeks before the start refused.
class TCachedStream : public TagLib::IOStream {
public:
    explicit TCachedStream(TCachedFile &file) : file_(file), name_(tagLibName(file.FileName(), storage_)) {}

    bool IsFile() const { return file_.IsFile(); }
    TCachedFile &Cache() { return file_; }

    TagLib::FileName name() const override { return name_; }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        if (!isOpen() || length == 0)
            return TagLib::ByteVector();
        const int64_t wanted = int64_t(std::min<unsigned long>(length, uint64_t(INT64_MAX)));
        const QByteArrayView bytes = file_.View(position_, wanted);
        position_ += bytes.size();
        return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }

    // Read-only: TagLib writes only after asking readOnly().
    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}
    bool readOnly() const override { return true; }

    bool isOpen() const override { return file_.IsOpen(); }

    void seek(long offset, Position p) override
    {
        if (!isOpen())
            return;
        const long base = p == Beginning ? 0 : p == Current ? long(position_) : long(file_.Size());
        long target = 0;
        if (__builtin_add_overflow(base, offset, &target) || target < 0)
            return;
        position_ = target;
    }

    long tell() const override { return isOpen() ? long(position_) : 0; }
    long length() override { return isOpen() ? long(file_.Size()) : 0; }

private:
    TCachedFile &file_;
    QByteArray storage_;
    TagLib::FileName name_;
    int64_t position_ = 0;
};

// TagLib saves an MP4 tag by inserting into and overwriting parts of the
// file. This stream takes those edits in memory, over the unchanged file:
// the result is a list of pieces, either ranges of the old file or new
// bytes, which is written out once into the replacing file. So a save reads
// and writes the audio once, and nothing touches the file until the new
// content is complete and checked.
class TPatchedStream : public TagLib::IOStream {
public:
    explicit TPatchedStream(const QString &path) : file_(path), name_(tagLibName(path, storage_))
    {
        if (file_.IsOpen() && file_.Size() > 0)
            pieces_.push_back({0, file_.Size(), QByteArray()});
    }

    bool IsOpen() const { return file_.IsOpen() && !file_.Failed(); }
    // Writes the edited content: old ranges by a copy of the file, new
    // bytes as they are.
    bool WriteTo(TFileReplacement &out)
    {
        for (const Piece &piece : pieces_) {
            const bool ok = piece.added.isEmpty()
                ? tagio::copyRange(file_.Device(), out, piece.from, piece.length)
                : out.write(piece.added) == piece.added.size();
            if (!ok)
                return false;
        }
        return !file_.Failed();
    }

    TagLib::FileName name() const override { return name_; }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        TagLib::ByteVector out;
        int64_t at = position_;
        int64_t wanted = int64_t(std::min<unsigned long>(length, 1UL << 30));
        int64_t start = 0;
        for (const Piece &piece : pieces_) {
            if (wanted <= 0)
                break;
            const int64_t end = start + piece.length;
            if (at < end && at >= start) {
                const int64_t offset = at - start;
                const int64_t n = std::min(wanted, piece.length - offset);
                if (piece.added.isEmpty()) {
                    const QByteArrayView bytes = file_.View(piece.from + offset, n);
                    out.append(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
                    if (bytes.size() != n)
                        break;
                } else {
                    out.append(TagLib::ByteVector(piece.added.constData() + offset, unsigned(n)));
                }
                at += n;
                wanted -= n;
            }
            start = end;
        }
        position_ = at;
        return out;
    }

    void writeBlock(const TagLib::ByteVector &data) override
    {
        const int64_t n = int64_t(data.size());
        replace(position_, std::min(n, std::max<int64_t>(0, length_() - position_)),
                QByteArray(data.data(), qsizetype(n)));
        position_ += n;
    }

    void insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replaceLength) override
    {
        const int64_t at = int64_t(start);
        const int64_t gone = std::min<int64_t>(int64_t(replaceLength), std::max<int64_t>(0, length_() - at));
        replace(at, gone, QByteArray(data.data(), qsizetype(data.size())));
        position_ = at + int64_t(data.size());
    }

    void removeBlock(unsigned long start, unsigned long length) override
    {
        const int64_t at = int64_t(start);
        replace(at, std::min<int64_t>(int64_t(length), std::max<int64_t>(0, length_() - at)), QByteArray());
    }

    void truncate(long length) override
    {
        const int64_t size = length_();
        if (length < 0)
            return;
        if (length < size)
            replace(length, size - length, QByteArray());
        else if (length > size)
            replace(size, 0, QByteArray(qsizetype(length - size), '\0'));
    }

    bool readOnly() const override { return false; }
    bool isOpen() const override { return file_.IsOpen(); }

    void seek(long offset, Position p) override
    {
        const long base = p == Beginning ? 0 : p == Current ? long(position_) : long(length_());
        long target = 0;
        if (__builtin_add_overflow(base, offset, &target) || target < 0)
            return;
        position_ = target;
    }
    void clear() override {}
    long tell() const override { return long(position_); }
    long length() override { return long(length_()); }

private:
    struct Piece {
        int64_t from = 0;    // offset in the file (old ranges)
        int64_t length = 0;
        QByteArray added;    // new bytes; empty for an old range
    };

    int64_t length_() const
    {
        int64_t total = 0;
        for (const Piece &piece : pieces_)
            total += piece.length;
        return total;
    }

    // Splits the pieces so that one begins at the offset; answers its index.
    size_t splitAt(int64_t at)
    {
        int64_t start = 0;
        for (size_t i = 0; i < pieces_.size(); ++i) {
            Piece &piece = pieces_[i];
            if (at == start)
                return i;
            if (at < start + piece.length) {
                const int64_t head = at - start;
                Piece rest = piece;
                rest.length = piece.length - head;
                if (piece.added.isEmpty()) {
                    rest.from = piece.from + head;
                } else {
                    rest.added = piece.added.mid(head);
                    piece.added.truncate(head);
                }
                piece.length = head;
                pieces_.insert(pieces_.begin() + qsizetype(i) + 1, rest);
                return i + 1;
            }
            start += piece.length;
        }
        return pieces_.size();
    }

    // Replaces n bytes at the offset by the bytes given; an offset past the
    // end first pads with zeros, as a file would.
    void replace(int64_t at, int64_t n, const QByteArray &bytes)
    {
        const int64_t size = length_();
        if (at > size)
            pieces_.push_back({0, at - size, QByteArray(qsizetype(at - size), '\0')});
        const size_t first = splitAt(at);
        const size_t last = splitAt(at + n);
        pieces_.erase(pieces_.begin() + qsizetype(first), pieces_.begin() + qsizetype(last));
        if (!bytes.isEmpty())
            pieces_.insert(pieces_.begin() + qsizetype(first), Piece{0, bytes.size(), bytes});
    }

    TCachedFile file_;
    QByteArray storage_;
    TagLib::FileName name_;
    std::vector<Piece> pieces_;
    int64_t position_ = 0;
};

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

TagLib::String toTagLib(const QString &text)
{
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

QString fromTagLib(const TagLib::String &text)
{
    return QString::fromUtf8(text.toCString(true));
}

// Copies the text under the length protocol.
int answerText(const QByteArray &text, char *buffer, int size)
{
    const int length = int(std::min<qsizetype>(text.size(), INT_MAX - 1));
    if (buffer && size >= length + 1) {
        std::memcpy(buffer, text.constData(), size_t(length));
        buffer[length] = '\0';
    }
    return length;
}

QString itemText(const TMp4Session *s, const char *key)
{
    const auto it = s->Items.find(key);
    if (it == s->Items.end())
        return QString();
    const TagLib::StringList list = it->second.toStringList();
    QStringList parts;
    for (const TagLib::String &part : list)
        parts << fromTagLib(part);
    return parts.join(QStringLiteral(", "));
}

// Stores a text item; an empty text removes it. A text equal to what is
// stored leaves the item alone, so multi-valued items keep their values.
void setItemText(TMp4Session *s, const char *key, const QString &text)
{
    if (text == itemText(s, key))
        return;
    if (text.isEmpty())
        s->Items.erase(key);
    else
        s->Items[key] = TagLib::MP4::Item(TagLib::StringList(toTagLib(text)));
}

QString pairText(const TMp4Session *s, const char *key)
{
    const auto it = s->Items.find(key);
    if (it == s->Items.end())
        return QString();
    const TagLib::MP4::Item::IntPair pair = it->second.toIntPair();
    if (pair.first == 0 && pair.second == 0)
        return QString();
    if (pair.second > 0)
        return QStringLiteral("%1/%2").arg(pair.first).arg(pair.second);
    return QString::number(pair.first);
}

// "n" or "n/total"; a number without total keeps the stored total.
bool setPairText(TMp4Session *s, const char *key, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        s->Items.erase(key);
        return true;
    }
    const QStringList parts = trimmed.split(QLatin1Char('/'));
    if (parts.size() > 2)
        return false;
    bool ok = false;
    const int number = parts[0].trimmed().toInt(&ok);
    if (!ok || number < 0 || number > 65535)
        return false;
    int total = 0;
    if (parts.size() == 2) {
        total = parts[1].trimmed().toInt(&ok);
        if (!ok || total < 0 || total > 65535)
            return false;
    } else {
        const auto it = s->Items.find(key);
        if (it != s->Items.end())
            total = it->second.toIntPair().second;
    }
    s->Items[key] = TagLib::MP4::Item(number, total);
    return true;
}

TagLib::MP4::CoverArtList covers(const TMp4Session *s)
{
    const auto it = s->Items.find("covr");
    return it == s->Items.end() ? TagLib::MP4::CoverArtList() : it->second.toCoverArtList();
}

void setCovers(TMp4Session *s, const TagLib::MP4::CoverArtList &list)
{
    if (list.isEmpty())
        s->Items.erase("covr");
    else
        s->Items["covr"] = TagLib::MP4::Item(list);
}

// The item key of each text field.
enum class Field { Title, Artist, Album, AlbumArtist, Comment, Lyrics, Composer, OrigArtist, Copyright, URL, EncodedBy, Genre, Year, Encoder };

QByteArray keyOf(Field field)
{
    switch (field) {
    case Field::Title: return "\251nam";
    case Field::Artist: return "\251ART";
    case Field::Album: return "\251alb";
    case Field::AlbumArtist: return "aART";
    case Field::Comment: return "\251cmt";
    case Field::Lyrics: return "\251lyr";
    case Field::Composer: return "\251wrt";
    case Field::OrigArtist: return QByteArray(FreeformPrefix) + "ORIGINAL ARTIST";
    case Field::Copyright: return "cprt";
    case Field::URL: return QByteArray(FreeformPrefix) + "URL";
    case Field::EncodedBy: return "\251enc";
    case Field::Genre: return "\251gen";
    case Field::Year: return "\251day";
    case Field::Encoder: return "\251too";
    }
    return QByteArray();
}

template <Field F>
int getField(TMp4Session *s, char *buffer, int size)
{
    if (!s || !s->Loaded)
        return -1;
    return answerText(itemText(s, keyOf(F).constData()).toUtf8(), buffer, size);
}

template <Field F>
int setField(TMp4Session *s, const char *text)
{
    if (!s || !s->Loaded)
        return 0;
    setItemText(s, keyOf(F).constData(), fromUtf8(text));
    return 1;
}

// The channel count of the sample description atom at the place; 0 when it
// has none or cannot be one.
int channelsOfDescription(TagLib::MP4::File &file, long offset, long length)
{
    if (length <= 0 || length > (1 << 20) || offset < 0)
        return 0;
    file.seek(offset);
    const TagLib::ByteVector data = file.readBlock(static_cast<unsigned long>(length));
    return AacConfiguredChannels(data);
}

struct AtomSpan {
    long offset = 0;
    long length = 0;
};

bool isAtomContainer(QByteArrayView type)
{
    // The atoms whose children TagLib's tree holds.
    static const char *const containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                             "minf", "moof", "traf", "trak", "stsd"};
    return std::any_of(std::begin(containers), std::end(containers),
                       [&](const char *name) { return type == QByteArrayView(name, 4); });
}

// The sample description of the first track (moov > trak > mdia > minf >
// stbl > stsd) as TagLib's atom tree has it, found from the atom headers in
// the cache instead of a second tree. The walk takes the first atom of each
// name and checks each header as TagLib does (size within the file, type
// printable). Wherever TagLib's walk could go another way it gives up and the
// caller asks TagLib's tree: a damaged, zero-terminated or 64-bit size, an
// unprintable type, a child reaching past its parent, or another container
// before the path (TagLib walks into those, and a fault inside one ends its
// whole walk early).
std::optional<AtomSpan> firstTrackDescription(TCachedFile &file)
{
    static const char *const path[] = {"moov", "trak", "mdia", "minf", "stbl", "stsd"};
    const int64_t fileLength = file.Size();
    int64_t position = 0;
    int64_t end = fileLength;
    for (const char *wanted : path) {
        for (;;) {
            if (end - position < 8)
                return std::nullopt;
            const QByteArrayView header = file.View(position, 8);
            if (header.size() != 8)
                return std::nullopt;
            const auto *h = reinterpret_cast<const uchar *>(header.data());
            const int64_t length = (int64_t(h[0]) << 24) | (int64_t(h[1]) << 16) | (int64_t(h[2]) << 8) | h[3];
            if (length < 8 || length > end - position)
                return std::nullopt;
            const QByteArrayView type = header.sliced(4, 4);
            for (const char c : type) {
                if ((c < ' ' || c > '~') && c != '\251')
                    return std::nullopt;
            }
            if (type == QByteArrayView(wanted, 4)) {
                if (std::strcmp(wanted, "stsd") == 0)
                    return AtomSpan{long(position), long(length)};
                end = position + length;
                position += 8;
                break;
            }
            if (isAtomContainer(type))
                return std::nullopt;
            position += length;
        }
    }
    return std::nullopt;
}

int aacChannels(TagLib::MP4::File &file, TCachedFile &cache)
{
    // Nearly every file answers from its first track.
    if (const std::optional<AtomSpan> stsd = firstTrackDescription(cache)) {
        if (const int channels = channelsOfDescription(file, stsd->offset, stsd->length))
            return channels;
    }
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom *moov = atoms.find("moov");
    if (!moov)
        return 0;
    for (TagLib::MP4::Atom *trak : moov->findall("trak")) {
        TagLib::MP4::Atom *stsd = trak->find("mdia", "minf", "stbl", "stsd");
        if (!stsd)
            continue;
        if (const int channels = channelsOfDescription(file, stsd->offset, stsd->length))
            return channels;
    }
    return 0;
}

// On save TagLib moves the audio and rewrites every chunk offset table
// (stco, co64) under moov, trusting each table's entry count: a count larger
// than its atom makes it write entries past the table, billions of times for
// a damaged file. Such a file is refused before TagLib touches it.
//
// TagLib also moves only the tables that lie after the place where it puts
// the new metadata: the start of moov when there is no udta, else inside the
// udta. A table exactly at that place, or inside the udta (replaced by the new
// bytes), would have its count read from the new bytes. No sound file keeps
// a table there, so such a file is refused too.
// TagLib takes atom sizes as they stand: an atom of the movie that reaches
// past its parent or the file (a "free" atom beside the tag claiming a
// gigabyte, say) makes the save pad the tag to that size. Every atom under
// moov, and moov itself, must lie inside its parent.
bool atomFits(const TagLib::MP4::Atom *atom, long parentEnd)
{
    if (atom->offset < 0 || atom->length < 8 || atom->length > parentEnd - atom->offset)
        return false;
    const long end = atom->offset + atom->length;
    for (const TagLib::MP4::Atom *child : atom->children) {
        if (!atomFits(child, end))
            return false;
    }
    return true;
}

bool movieAtomsFit(TagLib::MP4::File &file)
{
    TagLib::MP4::Atoms atoms(&file);
    const TagLib::MP4::Atom *moov = atoms.find("moov");
    return !moov || atomFits(moov, file.length());
}

bool chunkOffsetTablesFit(TagLib::MP4::File &file)
{
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom *moov = atoms.find("moov");
    if (!moov)
        return true;
    const struct { const char *name; uint64_t entrySize; } tables[] = {{"stco", 4}, {"co64", 8}};
    TagLib::MP4::Atom *udta = moov->find("udta");
    for (const auto &table : tables) {
        if (udta && !udta->findall(table.name, true).isEmpty())
            return false;
        for (TagLib::MP4::Atom *atom : moov->findall(table.name, true)) {
            if (atom->offset == moov->offset + 8)
                return false;
            // Size, type, version and flags, entry count: 16 bytes before the entries.
            if (atom->offset < 0 || atom->length < 16)
                return false;
            file.seek(atom->offset + 12);
            const TagLib::ByteVector count = file.readBlock(4);
            if (count.size() < 4)
                return false;
            if (uint64_t(count.toUInt()) * table.entrySize > uint64_t(atom->length) - 16)
                return false;
        }
    }
    return true;
}

TMp4Session *createSession()
{
    return new TMp4Session;
}

void freeSession(TMp4Session *s)
{
    delete s;
}

} // namespace

bool ReadMp4WithTagLib(TCachedFile &source, TMp4Contents &contents)
{
    TCachedStream stream(source);
    TagLib::MP4::File file(&stream, true, TagLib::AudioProperties::Average);
    if (!file.isValid() || !file.tag())
        return false;
    contents = TMp4Contents();
    contents.Items = file.tag()->itemMap();
    if (const TagLib::MP4::Properties *p = file.audioProperties()) {
        contents.SampleRate = p->sampleRate();
        contents.Bitrate = p->bitrate();
        contents.Channels = p->channels();
        contents.LengthInMilliseconds = p->lengthInMilliseconds();
        contents.Codec = p->codec();
        if (p->codec() == TagLib::MP4::Properties::AAC)
            contents.ConfiguredChannels = aacChannels(file, source);
    }
    return true;
}

namespace {

int readMetaDataFrom(TMp4Session *s, TCachedFile &source)
{
    if (!s)
        return 0;
    *s = TMp4Session();
    s->Path = source.FileName();
    if (!source.IsFile())
        return 0;
    TMp4Contents contents;
    if (!ReadPlainMp4(source, contents) && !ReadMp4WithTagLib(source, contents))
        return 0;
    s->Items = contents.Items;
    s->FileLength = source.IsOpen() ? source.Size() : 0;
    s->SampleRate = contents.SampleRate;
    s->Bitrate = contents.Bitrate;
    s->Channels = contents.ConfiguredChannels ? contents.ConfiguredChannels : contents.Channels;
    s->Duration = contents.LengthInMilliseconds / 1000.0;
    switch (contents.Codec) {
    case TagLib::MP4::Properties::AAC: s->Codec = QStringLiteral("AAC"); break;
    case TagLib::MP4::Properties::ALAC: s->Codec = QStringLiteral("ALAC"); break;
    default: s->Codec = QStringLiteral("Unknown"); break;
    }
    s->Loaded = true;
    return 1;
}

int readMetaData(TMp4Session *s, const char *path)
{
    TCachedFile file(QFile::decodeName(path ? path : ""));
    return readMetaDataFrom(s, file);
}

int getFileName(TMp4Session *s, char *buffer, int size)
{
    return s ? answerText(QFile::encodeName(s->Path), buffer, size) : -1;
}

int getTrack(TMp4Session *s, char *buffer, int size)
{
    return s && s->Loaded ? answerText(pairText(s, "trkn").toUtf8(), buffer, size) : -1;
}

int getDisk(TMp4Session *s, char *buffer, int size)
{
    return s && s->Loaded ? answerText(pairText(s, "disk").toUtf8(), buffer, size) : -1;
}

int setTrack(TMp4Session *s, const char *text)
{
    return s && s->Loaded && setPairText(s, "trkn", fromUtf8(text)) ? 1 : 0;
}

int setDisk(TMp4Session *s, const char *text)
{
    return s && s->Loaded && setPairText(s, "disk", fromUtf8(text)) ? 1 : 0;
}

int getCodec(TMp4Session *s, char *buffer, int size)
{
    return s && s->Loaded ? answerText(s->Codec.toUtf8(), buffer, size) : -1;
}

int getChannelMode(TMp4Session *s, char *buffer, int size)
{
    if (!s || !s->Loaded)
        return -1;
    QString mode;
    if (s->Channels == 1)
        mode = QStringLiteral("Mono");
    else if (s->Channels == 2)
        mode = QStringLiteral("Stereo");
    else if (s->Channels > 2)
        mode = QStringLiteral("%1 channels").arg(s->Channels);
    return answerText(mode.toUtf8(), buffer, size);
}

int getFileLength(TMp4Session *s)
{
    return s && s->Loaded ? int(std::min<int64_t>(s->FileLength, INT_MAX)) : -1;
}

int getFrequency(TMp4Session *s)
{
    return s && s->Loaded ? s->SampleRate : -1;
}

int getBitrate(TMp4Session *s)
{
    return s && s->Loaded ? s->Bitrate : -1;
}

double getDuration(TMp4Session *s)
{
    return s && s->Loaded ? s->Duration : -1.0;
}

int getBpm(TMp4Session *s)
{
    if (!s || !s->Loaded)
        return -1;
    const auto it = s->Items.find("tmpo");
    return it == s->Items.end() ? 0 : it->second.toInt();
}

int setBpm(TMp4Session *s, int value)
{
    if (!s || !s->Loaded || value < 0 || value > 65535)
        return 0;
    if (value == 0)
        s->Items.erase("tmpo");
    else
        s->Items["tmpo"] = TagLib::MP4::Item(value);
    return 1;
}

int getImagesCount(TMp4Session *s)
{
    return s && s->Loaded ? int(covers(s).size()) : -1;
}

bool coverAt(TMp4Session *s, int index, TagLib::MP4::CoverArt &cover)
{
    if (!s || !s->Loaded)
        return false;
    const TagLib::MP4::CoverArtList list = covers(s);
    if (index < 0 || index >= int(list.size()))
        return false;
    cover = list[index];
    return true;
}

int saveImageToFile(TMp4Session *s, int index, const char *path)
{
    TagLib::MP4::CoverArt cover(TagLib::MP4::CoverArt::Unknown, TagLib::ByteVector());
    if (!coverAt(s, index, cover))
        return 0;
    QFile file(QFile::decodeName(path ? path : ""));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    const TagLib::ByteVector data = cover.data();
    return file.write(data.data(), qint64(data.size())) == qint64(data.size()) ? 1 : 0;
}

int getImageData(TMp4Session *s, int index, char *buffer, int size)
{
    TagLib::MP4::CoverArt cover(TagLib::MP4::CoverArt::Unknown, TagLib::ByteVector());
    if (!coverAt(s, index, cover))
        return -1;
    const TagLib::ByteVector data = cover.data();
    const int length = int(data.size());
    if (buffer && size >= length)
        std::memcpy(buffer, data.data(), size_t(length));
    return length;
}

const char *getMime(TMp4Session *s, int index)
{
    TagLib::MP4::CoverArt cover(TagLib::MP4::CoverArt::Unknown, TagLib::ByteVector());
    if (!coverAt(s, index, cover))
        return "";
    switch (cover.format()) {
    case TagLib::MP4::CoverArt::JPEG: return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG: return "image/png";
    case TagLib::MP4::CoverArt::BMP: return "image/bmp";
    case TagLib::MP4::CoverArt::GIF: return "image/gif";
    default: return "application/octet-stream";
    }
}

int deleteImage(TMp4Session *s, int index)
{
    if (!s || !s->Loaded)
        return 0;
    TagLib::MP4::CoverArtList list = covers(s);
    if (index < 0 || index >= int(list.size()))
        return 0;
    list.erase(std::next(list.begin(), index));
    setCovers(s, list);
    return 1;
}

int addImageData(TMp4Session *s, int index, const char *bytes, int size)
{
    if (!s || !s->Loaded || !bytes || size <= 0)
        return 0;
    TagLib::MP4::CoverArtList list = covers(s);
    if (index < 0 || index > int(list.size()))
        return 0;
    QByteArray data(bytes, size);
    // JPEG, PNG and GIF are stored as they are; any other picture that
    // decodes (a BMP from the picture panel) is stored as PNG, which every
    // player shows and which keeps every pixel.
    TagLib::MP4::CoverArt::Format format;
    if (data.startsWith("\xFF\xD8\xFF")) {
        format = TagLib::MP4::CoverArt::JPEG;
    } else if (data.startsWith("\x89PNG\r\n\x1A\n")) {
        format = TagLib::MP4::CoverArt::PNG;
    } else if (data.startsWith("GIF8")) {
        format = TagLib::MP4::CoverArt::GIF;
    } else {
        TPicture image;
        if (!image.LoadFromData(data))
            return 0;
        const QByteArray png = image.Save("PNG");
        if (png.isEmpty())
            return 0;
        data = png;
        format = TagLib::MP4::CoverArt::PNG;
    }
    const TagLib::MP4::CoverArt cover(format, TagLib::ByteVector(data.constData(), unsigned(data.size())));
    TagLib::MP4::CoverArtList updated;
    int i = 0;
    for (const TagLib::MP4::CoverArt &existing : list) {
        if (i++ == index)
            updated.append(cover);
        updated.append(existing);
    }
    if (index == int(list.size()))
        updated.append(cover);
    setCovers(s, updated);
    return 1;
}

int addImage(TMp4Session *s, int index, const char *path)
{
    QFile file(QFile::decodeName(path ? path : ""));
    if (!file.open(QIODevice::ReadOnly) || file.size() > INT_MAX)
        return 0;
    const QByteArray data = file.readAll();
    return addImageData(s, index, data.constData(), int(data.size()));
}

// TagLib edits the file's content in memory over the unchanged file; the
// result replaces the file as a whole only when it reads back as MP4 with
// the tag written. The file itself is never written in place.
int saveMetaData(TMp4Session *s)
{
    if (!s || !s->Loaded)
        return 0;
    const QString refusal = TFileReplacement::CheckWritable(s->Path);
    if (!refusal.isEmpty()) {
        TFileReplacement::NoteReason(refusal);
        return 0;
    }
    TPatchedStream stream(s->Path);
    if (!stream.IsOpen())
        return 0;
    {
        TagLib::MP4::File file(&stream, false);
        if (!file.isValid() || !file.tag() || file.readOnly() || !movieAtomsFit(file)
            || !chunkOffsetTablesFit(file))
            return 0;
        TagLib::MP4::Tag *tag = file.tag();
        const TagLib::MP4::ItemMap stored = tag->itemMap();
        for (const auto &item : stored) {
            if (!s->Items.contains(item.first))
                tag->removeItem(item.first);
        }
        for (const auto &item : s->Items)
            tag->setItem(item.first, item.second);
        if (!file.save())
            return 0;
    }
    {
        stream.seek(0, TagLib::IOStream::Beginning);
        TagLib::MP4::File check(&stream, false);
        if (!check.isValid())
            return 0;
    }
    TFileReplacement out(s->Path);
    if (!out.open(QIODevice::WriteOnly) || !stream.WriteTo(out) || !out.commit()) {
        out.cancelWriting();
        return 0;
    }
    s->FileLength = QFileInfo(s->Path).size();
    return 1;
}

TMp4TagLibrary boundTable()
{
    TMp4TagLibrary t;
    t.CreateSession = createSession;
    t.FreeSession = freeSession;
    t.ReadMetaData = readMetaData;
    t.ReadMetaDataFrom = readMetaDataFrom;
    t.SaveMetaData = saveMetaData;
    t.GetFileName = getFileName;
    t.GetTrack = getTrack;
    t.GetYear = getField<Field::Year>;
    t.GetDisk = getDisk;
    t.GetTitleUTF8 = getField<Field::Title>;
    t.GetArtistUTF8 = getField<Field::Artist>;
    t.GetAlbumUTF8 = getField<Field::Album>;
    t.GetAlbumArtistUTF8 = getField<Field::AlbumArtist>;
    t.GetCommentUTF8 = getField<Field::Comment>;
    t.GetLyricsUTF8 = getField<Field::Lyrics>;
    t.GetComposerUTF8 = getField<Field::Composer>;
    t.GetOrigArtistUTF8 = getField<Field::OrigArtist>;
    t.GetCopyrightUTF8 = getField<Field::Copyright>;
    t.GetURLUTF8 = getField<Field::URL>;
    t.GetEncodedByUTF8 = getField<Field::EncodedBy>;
    t.GetGenreUTF8 = getField<Field::Genre>;
    t.GetCodecUTF8 = getCodec;
    t.GetEncoderUTF8 = getField<Field::Encoder>;
    t.GetChannelModeUTF8 = getChannelMode;
    t.SetTrack = setTrack;
    t.SetDisk = setDisk;
    t.SetTitleUTF8 = setField<Field::Title>;
    t.SetArtistUTF8 = setField<Field::Artist>;
    t.SetAlbumUTF8 = setField<Field::Album>;
    t.SetAlbumArtistUTF8 = setField<Field::AlbumArtist>;
    t.SetYear = setField<Field::Year>;
    t.SetCommentUTF8 = setField<Field::Comment>;
    t.SetLyricsUTF8 = setField<Field::Lyrics>;
    t.SetComposerUTF8 = setField<Field::Composer>;
    t.SetOrigArtistUTF8 = setField<Field::OrigArtist>;
    t.SetCopyrightUTF8 = setField<Field::Copyright>;
    t.SetURLUTF8 = setField<Field::URL>;
    t.SetEncodedByUTF8 = setField<Field::EncodedBy>;
    t.SetGenreUTF8 = setField<Field::Genre>;
    t.GetFileLength = getFileLength;
    t.GetFrequency = getFrequency;
    t.GetBitrate = getBitrate;
    t.GetBMP = getBpm;
    t.GetImagesCount = getImagesCount;
    t.GetDuration = getDuration;
    t.SetBMP = setBpm;
    t.SaveImageToFile = saveImageToFile;
    t.DeleteImage = deleteImage;
    t.AddImage = addImage;
    t.AddImageData = addImageData;
    t.GetMIME = getMime;
    t.GetImageData = getImageData;
    return t;
}

TMp4TagLibrary &table()
{
    static TMp4TagLibrary instance = boundTable();
    return instance;
}

} // namespace

TMp4TagLibrary &Mp4TagLibrary()
{
    return table();
}

void BindMp4TagLibrary()
{
    table() = boundTable();
}

void UnbindMp4TagLibrary()
{
    table() = TMp4TagLibrary();
}
