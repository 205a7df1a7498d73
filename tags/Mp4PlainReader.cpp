#include "tags/Mp4PlainReader.h"

#include "tags/CachedFile.h"

#include <QByteArrayView>

#include <taglib/mp4coverart.h>
#include <taglib/tbytevectorlist.h>
#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace {

// The channel count of the AAC decoder configuration in a sample
// description: AacConfiguredChannels below.
class TEsdsReader {
public:
    explicit TEsdsReader(const TagLib::ByteVector &d) : d_(d) {}

    int channels()
    {
        // stsd: header 8, version/flags 4, entry count 4; then the first entry
        if (d_.size() < 16 + 8 + 28)
            return 0;
        const unsigned entry = 16;
        const unsigned entrySize = d_.toUInt(entry, true);
        if (d_.mid(entry + 4, 4) != "mp4a" || entrySize < 36 || entry + entrySize > d_.size())
            return 0;
        const unsigned version = d_.toUShort(entry + 16, true);
        unsigned pos = entry + 8 + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
        const unsigned end = entry + entrySize;
        while (pos + 8 <= end) {
            const unsigned size = d_.toUInt(pos, true);
            if (size < 8 || size > end - pos)
                return 0;
            if (d_.mid(pos + 4, 4) == "esds")
                return fromDescriptors(pos + 12, pos + size);
            pos += size;
        }
        return 0;
    }

private:
    // A descriptor: tag, length in 7-bit groups; answers the body's bounds.
    bool descriptor(unsigned &pos, unsigned end, unsigned char &tag, unsigned &bodyEnd)
    {
        if (pos >= end)
            return false;
        tag = static_cast<unsigned char>(d_[pos++]);
        unsigned length = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end)
                return false;
            const unsigned char b = static_cast<unsigned char>(d_[pos++]);
            length = (length << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        if (length > end - pos)
            return false;
        bodyEnd = pos + length;
        return true;
    }

    int fromDescriptors(unsigned pos, unsigned end)
    {
        unsigned char tag = 0;
        unsigned bodyEnd = 0;
        if (!descriptor(pos, end, tag, bodyEnd) || tag != 0x03 || bodyEnd - pos < 3)
            return 0;
        const unsigned char flags = static_cast<unsigned char>(d_[pos + 2]);
        pos += 3;
        if (flags & 0x80)
            pos += 2;                                   // depends-on ES id
        if ((flags & 0x40) && pos < bodyEnd)
            pos += 1 + static_cast<unsigned char>(d_[pos]);  // URL
        if (flags & 0x20)
            pos += 2;                                   // OCR ES id
        end = bodyEnd;
        if (pos >= end || !descriptor(pos, end, tag, bodyEnd) || tag != 0x04 || bodyEnd - pos < 13)
            return 0;
        pos += 13;
        end = bodyEnd;
        if (!descriptor(pos, end, tag, bodyEnd) || tag != 0x05 || bodyEnd - pos < 2)
            return 0;
        // AudioSpecificConfig: object type (5 bits, 31 escapes to 6 more),
        // frequency index (4 bits, 15 adds 24 bits of frequency), channels (4 bits)
        unsigned bit = pos * 8;
        auto bits = [&](int n) {
            unsigned v = 0;
            for (int i = 0; i < n; ++i, ++bit) {
                if (bit / 8 >= bodyEnd)
                    return 0u;
                v = (v << 1) | ((static_cast<unsigned char>(d_[bit / 8]) >> (7 - bit % 8)) & 1);
            }
            return v;
        };
        if (bits(5) == 31)
            bits(6);
        if (bits(4) == 15)
            bits(24);
        const unsigned config = bits(4);
        // configuration 7 is 7.1 (8 channels); 0 means a program config element
        static const int counts[8] = {0, 1, 2, 3, 4, 5, 6, 8};
        return config < 8 ? counts[config] : 0;
    }

    const TagLib::ByteVector &d_;
};

uint32_t be32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

uint16_t be16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint16_t((u[0] << 8) | u[1]);
}

// An atom inside the bytes of the movie: where it starts and how long it is,
// both counted from the start of those bytes.
struct TAtom {
    int64_t offset = -1;
    int64_t length = 0;
    bool found() const { return offset >= 0; }
    int64_t end() const { return offset + length; }
};

bool isContainer(std::string_view type)
{
    // The atoms whose children TagLib's tree holds.
    static constexpr std::string_view containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                      "minf", "moof", "traf", "trak", "stsd"};
    return std::find(std::begin(containers), std::end(containers), type) != std::end(containers);
}

// The header of an atom with `room` bytes left in its parent: a 32-bit size
// of at least 8 that stays inside, and a printable type. TagLib reads
// anything else (a 64-bit or zero size, a size past the parent, an
// unprintable type, a few bytes too short for a header) in ways of its own,
// so the plain reader declines it.
bool plainHeader(const char *header, int64_t room, int64_t &length)
{
    if (room < 8)
        return false;
    length = be32(header);
    if (length < 8 || length > room)
        return false;
    for (int i = 4; i < 8; ++i) {
        const char c = header[i];
        if ((c < ' ' || c > '~') && c != '\251')
            return false;
    }
    return true;
}

std::string_view typeAt(const char *bytes, int64_t position)
{
    return std::string_view(bytes + position + 4, 4);
}

class TPlainMovie {
public:
    TPlainMovie(const char *bytes, int64_t length) : m_(bytes), length_(length) {}

    // Every atom TagLib's tree walks into, checked; the lengths of "mdat"
    // atoms inside are added to `mdatBytes`.
    bool Check(int64_t &mdatBytes) const { return checkChildren(Whole(), 0, mdatBytes); }

    TAtom Whole() const { return TAtom{0, length_}; }

    // Where the children of a container start: after its header, and after
    // the version and flags of "meta" and the entry count of "stsd".
    int64_t ChildrenStart(const TAtom &atom) const
    {
        const std::string_view type = typeAt(m_, atom.offset);
        return atom.offset + 8 + (type == "meta" ? 4 : type == "stsd" ? 8 : 0);
    }

    // The first child of that type, as TagLib's find() takes it.
    TAtom Child(const TAtom &parent, std::string_view type) const
    {
        for (int64_t at = ChildrenStart(parent); at < parent.end(); at += be32(m_ + at)) {
            if (typeAt(m_, at) == type)
                return TAtom{at, be32(m_ + at)};
        }
        return TAtom{};
    }

    TAtom Path(TAtom atom, std::initializer_list<std::string_view> types) const
    {
        for (const std::string_view type : types) {
            atom = Child(atom, type);
            if (!atom.found())
                return atom;
        }
        return atom;
    }

    // The children of that type, in order.
    template <typename F>
    void EachChild(const TAtom &parent, std::string_view type, F &&f) const
    {
        for (int64_t at = ChildrenStart(parent); at < parent.end(); at += be32(m_ + at)) {
            if (typeAt(m_, at) == type)
                f(TAtom{at, be32(m_ + at)});
        }
    }

    const char *Bytes(const TAtom &atom) const { return m_ + atom.offset; }

private:
    bool checkChildren(const TAtom &parent, int depth, int64_t &mdatBytes) const
    {
        if (depth > 16)
            return false;
        const int64_t start = ChildrenStart(parent);
        if (start > parent.end())
            return false;
        if (typeAt(m_, parent.offset) == "meta") {
            // A QuickTime "meta" has no version and flags. TagLib's versions
            // tell the two kinds apart differently, so a "meta" that could be
            // either is left to TagLib.
            static constexpr std::string_view children[] = {"hdlr", "ilst", "mhdr", "ctry", "lang"};
            if (parent.length < 16 || std::find(std::begin(children), std::end(children),
                                                 std::string_view(m_ + parent.offset + 12, 4)) != std::end(children))
                return false;
        }
        for (int64_t at = start; at < parent.end();) {
            int64_t length = 0;
            if (!plainHeader(m_ + at, parent.end() - at, length))
                return false;
            const TAtom atom{at, length};
            const std::string_view type = typeAt(m_, at);
            if (type == "mdat")
                mdatBytes += length;
            if (isContainer(type) && !checkChildren(atom, depth + 1, mdatBytes))
                return false;
            at += length;
        }
        return true;
    }

    const char *m_;
    int64_t length_;
};

// The data atoms of an item, as TagLib's item parser takes them: each a
// "data" atom of type, locale and value. Declines anything else inside.
struct TItemData {
    uint32_t type = 0;
    TagLib::ByteVector value;
};

bool itemData(const char *bytes, const TAtom &item, int64_t start, std::vector<TItemData> &out)
{
    for (int64_t at = start; at < item.end();) {
        if (item.end() - at < 16)
            return false;
        const int64_t length = be32(bytes + at);
        if (length < 16 || length > item.end() - at || typeAt(bytes, at) != "data")
            return false;
        out.push_back({be32(bytes + at + 8), TagLib::ByteVector(bytes + at + 16, unsigned(length - 16))});
        at += length;
    }
    return true;
}

// A "mean" or "name" atom of a free-form item: version and flags, then the text.
bool freeFormPart(const char *bytes, const TAtom &item, int64_t &at, std::string_view type, TagLib::String &text)
{
    if (item.end() - at < 12)
        return false;
    const int64_t length = be32(bytes + at);
    if (length < 12 || length > item.end() - at || typeAt(bytes, at) != type)
        return false;
    text = TagLib::String(TagLib::ByteVector(bytes + at + 12, unsigned(length - 12)), TagLib::String::UTF8);
    at += length;
    return true;
}

bool isPlainText(std::string_view type)
{
    // Text items under every version of TagLib's item table.
    static constexpr std::string_view texts[] = {"\251nam", "\251ART", "\251alb", "\251cmt", "\251gen", "\251day",
                                                 "\251wrt", "\251too", "\251lyr", "\251enc", "\251grp", "aART",
                                                 "cprt", "desc", "soar", "soal", "sonm", "soaa", "soco"};
    return std::find(std::begin(texts), std::end(texts), type) != std::end(texts);
}

enum class TItemRead { Value, Nothing, Declined };

// The value of a free-form item ("----"): its key from the "mean" and "name"
// atoms, its values from the data atoms, all of one type.
TItemRead freeFormValue(const char *bytes, const TAtom &item, TagLib::String &key, TagLib::MP4::Item &value)
{
    TagLib::String mean, name;
    int64_t at = item.offset + 8;
    std::vector<TItemData> data;
    if (!freeFormPart(bytes, item, at, "mean", mean) || !freeFormPart(bytes, item, at, "name", name)
        || !itemData(bytes, item, at, data) || data.empty())
        return TItemRead::Declined;
    const uint32_t dataType = data.front().type;
    if (!std::all_of(data.begin(), data.end(), [&](const TItemData &d) { return d.type == dataType; }))
        return TItemRead::Declined;
    key = "----:" + mean + ':' + name;
    if (dataType == TagLib::MP4::TypeUTF8) {
        TagLib::StringList texts;
        for (const TItemData &d : data)
            texts.append(TagLib::String(d.value, TagLib::String::UTF8));
        value = TagLib::MP4::Item(texts);
    } else {
        TagLib::ByteVectorList values;
        for (const TItemData &d : data)
            values.append(d.value);
        value = TagLib::MP4::Item(values);
    }
    value.setAtomDataType(TagLib::MP4::AtomDataType(dataType));
    return TItemRead::Value;
}

// The value of an item of a kind the plain reader takes, from its data atoms.
TItemRead valueOf(std::string_view type, const std::vector<TItemData> &data, TagLib::MP4::Item &value)
{
    if (type == "covr") {
        TagLib::MP4::CoverArtList covers;
        for (const TItemData &d : data) {
            switch (d.type) {
            case TagLib::MP4::CoverArt::JPEG:
            case TagLib::MP4::CoverArt::PNG:
            case TagLib::MP4::CoverArt::BMP:
            case TagLib::MP4::CoverArt::GIF:
            case TagLib::MP4::CoverArt::Unknown:
                covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::Format(d.type), d.value));
                break;
            default:
                break;   // a picture of a kind TagLib does not know is left out
            }
        }
        value = TagLib::MP4::Item(covers);
        return covers.isEmpty() ? TItemRead::Nothing : TItemRead::Value;
    }
    if (isPlainText(type)) {
        TagLib::StringList texts;
        for (const TItemData &d : data) {
            if (d.type == TagLib::MP4::TypeUTF8)   // values of other types are left out
                texts.append(TagLib::String(d.value, TagLib::String::UTF8));
        }
        value = TagLib::MP4::Item(texts);
        return texts.isEmpty() ? TItemRead::Nothing : TItemRead::Value;
    }
    // The items of one number, pair or flag: the first data atom's value.
    const bool pair = type == "trkn" || type == "disk";
    const bool flag = type == "cpil" || type == "pgap" || type == "pcst";
    const bool number = type == "tmpo";
    if (!pair && !flag && !number)
        return TItemRead::Declined;
    if (data.empty())
        return TItemRead::Nothing;
    const TagLib::ByteVector &v = data.front().value;
    if (pair) {
        if (v.size() < 6)
            return TItemRead::Declined;
        value = TagLib::MP4::Item(int(int16_t(be16(v.data() + 2))), int(int16_t(be16(v.data() + 4))));
    } else if (flag) {
        value = TagLib::MP4::Item(!v.isEmpty() && v[0] != '\0');
    } else {
        if (v.size() < 2)
            return TItemRead::Declined;
        value = TagLib::MP4::Item(int(int16_t(be16(v.data()))));
    }
    return TItemRead::Value;
}

// One item of the list into the map as TagLib's tag parser makes it; false
// for an item it could read another way.
bool readItem(const char *bytes, const TAtom &item, TagLib::MP4::ItemMap &items)
{
    const std::string_view type = typeAt(bytes, item.offset);
    TagLib::String key = TagLib::String(TagLib::ByteVector(type.data(), 4), TagLib::String::Latin1);
    TagLib::MP4::Item value;
    TItemRead read = TItemRead::Declined;
    if (type == "----") {
        read = freeFormValue(bytes, item, key, value);
    } else {
        std::vector<TItemData> data;
        if (itemData(bytes, item, item.offset + 8, data))
            read = valueOf(type, data, value);
    }
    if (read == TItemRead::Declined)
        return false;
    if (read == TItemRead::Nothing)
        return true;
    // TagLib keeps the first of two items of one name; which one a save
    // keeps is left to it.
    if (items.contains(key))
        return false;
    items.insert(key, value);
    return true;
}

bool containsAt(const char *bytes, int64_t length, int64_t offset, std::string_view pattern)
{
    return offset + int64_t(pattern.size()) <= length && std::memcmp(bytes + offset, pattern.data(), pattern.size()) == 0;
}

// The audio properties of the first sound track as TagLib's MP4 properties
// read them, for an AAC track; false for anything else.
bool readProperties(const TPlainMovie &movie, int64_t mdatBytes, TMp4Contents &contents)
{
    TAtom trak;
    bool missingHandler = false;
    movie.EachChild(movie.Whole(), "trak", [&](const TAtom &candidate) {
        if (trak.found() || missingHandler)
            return;
        const TAtom hdlr = movie.Path(candidate, {"mdia", "hdlr"});
        if (!hdlr.found())
            missingHandler = true;
        else if (containsAt(movie.Bytes(hdlr), hdlr.length, 16, "soun"))
            trak = candidate;
    });
    if (!trak.found() || missingHandler)
        return false;

    const TAtom mdhd = movie.Path(trak, {"mdia", "mdhd"});
    if (!mdhd.found() || mdhd.length < 9)
        return false;
    const char *h = movie.Bytes(mdhd);
    int64_t unit = 0, duration = 0;
    if (h[8] == 1) {
        if (mdhd.length < 44)
            return false;
        unit = be32(h + 28);
        duration = int64_t((uint64_t(be32(h + 32)) << 32) | be32(h + 36));
    } else {
        if (mdhd.length < 32)
            return false;
        unit = be32(h + 20);
        duration = be32(h + 24);
    }
    if (unit > 0 && duration > 0) {
        const double milliseconds = duration * 1000.0 / unit + 0.5;
        if (milliseconds >= 2147483647.0)
            return false;
        contents.LengthInMilliseconds = int(milliseconds);
    }

    const TAtom stsd = movie.Path(trak, {"mdia", "minf", "stbl", "stsd"});
    if (!stsd.found())
        return false;
    const char *d = movie.Bytes(stsd);
    const int64_t size = stsd.length;
    if (!containsAt(d, size, 20, "mp4a") || size < 50)
        return false;
    contents.Codec = TagLib::MP4::Properties::AAC;
    contents.Channels = int16_t(be16(d + 40));
    contents.SampleRate = int(be32(d + 46));
    if (containsAt(d, size, 56, "esds")) {
        if (size <= 64)
            return false;
        if (d[64] == 0x03) {
            int64_t pos = 65;
            if (containsAt(d, size, pos, "\x80\x80\x80"))
                pos += 3;
            pos += 4;
            if (pos >= size)
                return false;
            if (d[pos] == 0x04) {
                pos += 1;
                if (containsAt(d, size, pos, "\x80\x80\x80"))
                    pos += 3;
                pos += 10;
                if (pos + 4 > size)
                    return false;
                const uint32_t average = be32(d + pos);
                if (average != 0 || contents.LengthInMilliseconds <= 0)
                    contents.Bitrate = int(uint32_t(average + 500) / 1000.0 + 0.5);
                else
                    contents.Bitrate = int((mdatBytes * 8) / contents.LengthInMilliseconds);
            }
        }
    }

    // The channel count of the decoder configuration: the first track
    // whose sample description gives one.
    movie.EachChild(movie.Whole(), "trak", [&](const TAtom &candidate) {
        if (contents.ConfiguredChannels)
            return;
        const TAtom description = movie.Path(candidate, {"mdia", "minf", "stbl", "stsd"});
        if (description.found() && description.length <= (1 << 20))
            contents.ConfiguredChannels = AacConfiguredChannels(
                TagLib::ByteVector(movie.Bytes(description), unsigned(description.length)));
    });
    return true;
}

} // namespace

namespace {

// TagLib's item keeps one value, of the kind its constructor was given; the
// getters of the other kinds read storage that kind never set. So two items
// are compared by the kind TagLib's tag parser gives their name.
enum class TItemKind { Pair, Flag, Int, UInt, Byte, LongLong, Lists };

TItemKind kindOfKey(const TagLib::String &key)
{
    const auto named = [&](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(), [&](const char *name) { return key == name; });
    };
    if (named({"trkn", "disk"}))
        return TItemKind::Pair;
    if (named({"cpil", "pgap", "pcst", "hdvd", "shwm"}))
        return TItemKind::Flag;
    if (named({"tmpo", "\251mvi", "\251mvc"}))
        return TItemKind::Int;
    if (named({"tvsn", "tves", "cnID", "sfID", "atID", "geID", "cmID"}))
        return TItemKind::UInt;
    if (named({"rtng", "stik", "akID"}))
        return TItemKind::Byte;
    if (named({"plID"}))
        return TItemKind::LongLong;
    return TItemKind::Lists;
}

bool sameItem(const TagLib::String &key, const TagLib::MP4::Item &x, const TagLib::MP4::Item &y)
{
    if (x.isValid() != y.isValid() || x.atomDataType() != y.atomDataType())
        return false;
    switch (kindOfKey(key)) {
    case TItemKind::Pair:
        return x.toIntPair().first == y.toIntPair().first && x.toIntPair().second == y.toIntPair().second;
    case TItemKind::Flag: return x.toBool() == y.toBool();
    case TItemKind::Int: return x.toInt() == y.toInt();
    case TItemKind::UInt: return x.toUInt() == y.toUInt();
    case TItemKind::Byte: return x.toByte() == y.toByte();
    case TItemKind::LongLong: return x.toLongLong() == y.toLongLong();
    case TItemKind::Lists: break;
    }
    const TagLib::MP4::CoverArtList xc = x.toCoverArtList(), yc = y.toCoverArtList();
    if (x.toStringList() != y.toStringList() || x.toByteVectorList() != y.toByteVectorList() || xc.size() != yc.size())
        return false;
    for (unsigned i = 0; i < xc.size(); ++i) {
        if (xc[i].format() != yc[i].format() || xc[i].data() != yc[i].data())
            return false;
    }
    return true;
}

} // namespace

bool SameMp4Contents(const TMp4Contents &a, const TMp4Contents &b)
{
    if (a.SampleRate != b.SampleRate || a.Bitrate != b.Bitrate || a.Channels != b.Channels
        || a.ConfiguredChannels != b.ConfiguredChannels || a.LengthInMilliseconds != b.LengthInMilliseconds
        || a.Codec != b.Codec || a.Items.size() != b.Items.size())
        return false;
    for (const auto &[key, x] : a.Items) {
        if (!b.Items.contains(key) || !sameItem(key, x, b.Items[key]))
            return false;
    }
    return true;
}

int AacConfiguredChannels(const TagLib::ByteVector &stsd)
{
    return TEsdsReader(stsd).channels();
}

bool ReadPlainMp4(TCachedFile &file, TMp4Contents &contents)
{
    // A movie larger than this (hours of audio in small frames) is left to
    // TagLib, which reads its atoms one by one.
    constexpr int64_t MaxMovieBytes = 16 * 1024 * 1024;
    const int64_t size = file.Size();
    int64_t mdatBytes = 0;
    TAtom moov;
    for (int64_t at = 0; at < size;) {
        const QByteArrayView header = file.View(at, 8);
        int64_t length = 0;
        if (header.size() != 8 || !plainHeader(header.data(), size - at, length))
            return false;
        const std::string_view type(header.data() + 4, 4);
        if (type == "mdat")
            mdatBytes += length;
        if (type == "moov" && !moov.found())
            moov = TAtom{at, length};
        else if (isContainer(type))
            return false;
        at += length;
    }
    if (!moov.found() || moov.length > MaxMovieBytes)
        return false;
    const QByteArrayView bytes = file.View(moov.offset, moov.length);
    if (bytes.size() != moov.length)
        return false;
    const TPlainMovie movie(bytes.data(), moov.length);
    if (!movie.Check(mdatBytes))
        return false;

    contents = TMp4Contents();
    const TAtom ilst = movie.Path(movie.Whole(), {"udta", "meta", "ilst"});
    if (ilst.found()) {
        for (int64_t at = movie.ChildrenStart(ilst); at < ilst.end(); at += be32(bytes.data() + at)) {
            if (!readItem(bytes.data(), TAtom{at, be32(bytes.data() + at)}, contents.Items))
                return false;
        }
    }
    return readProperties(movie, mdatBytes, contents);
}
