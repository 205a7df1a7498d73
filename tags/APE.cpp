/*
 * Finds, reads and rewrites the APE tag at the end of a file, with ID3v1 as the fallback source of
 * the fields, and reads the audio header of "MAC " streams. LocateApeTags settles where the end
 * tags stand, and both the reading and the cutting rely on it. Reading keeps the items as stored
 * beside the editable texts, and BuildTag compares the two to decide what to write back unchanged.
 * RewriteEnd then joins the kept front of the file, the new tag and, on saving, the old ID3v1 tag.
 * TAPE adds the stream header on top of the tag block.
 */
#include "tags/APE.h"
#include "platform/unFileReplace.h"

#include "platform/unPlatform.h"
#include "tags/ID3v1.h"
#include "tags/TagByteIO.h"
#include "tags/TrackText.h"
#include "util/unNumbers.h"

#include "tags/CachedFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

using tagio::le16;
using tagio::le32;
using tagio::readAt;

const QByteArray kApeId("APETAGEX");
constexpr int kFooterSize = 32;
constexpr uint32_t kHasHeaderFlag = 0x80000000u;
// Longest value read into a field; longer items are still kept whole.
constexpr int kMaxFieldBytes = 99999;

// Indexed by the number of a TApeField, so the order must match that enum. These spellings are
// also the keys written for fields the file did not have.
const char *const kFieldKeys[ApeFieldCount] = {
    "Title", "Artist", "Album", "Track", "Year", "Genre", "Comment", "Copyright",
    "Composer", "OrigArtist", "URL", "EncodedBy", "Lyrics", "BPM", "Album Artist", "Disc",
};

int fieldOfKey(const QByteArray &key)
{
    // Keys match without regard to case; -1 means that no field shows the item.
    for (int i = 0; i < ApeFieldCount; ++i) {
        if (qstricmp(key.constData(), kFieldKeys[i]) == 0)
            return i;
    }
    if (qstricmp(key.constData(), "ALBUMARTIST") == 0)
        return int(TApeField::AlbumArtist);
    return -1;
}

// Leading and trailing blanks and control characters go.
QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// APEv2 text items hold several values separated by zero bytes; they are
// shown as one text.
QString joinValues(QString text)
{
    return text.replace(QChar(0), QStringLiteral(", "));
}

// The number before the first "/"; 0 when it is not a number.
int trackNumber(const QString &text)
{
    bool ok = false;
    // "3/12" gives 3, while "-2" and "A1" give 0.
    const int n = text.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

uint8_t genreIdOfName(const QString &name)
{
    return FindId3Genre(name).value_or(Id3GenreOther);
}

void appendLe32(QByteArray &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void appendItem(QByteArray &out, const TApeItem &item)
{
    // The layout is value size, flags, key, zero byte, value, with the numbers little endian.
    // readItems takes items apart in the same order, so the two must change together.
    appendLe32(out, uint32_t(item.Value.size()));
    appendLe32(out, item.Flags);
    out.append(item.Key);
    out.append('\0');
    out.append(item.Value);
}

} // namespace

const char *ApeFieldKey(TApeField field)
{
    return kFieldKeys[int(field)];
}

namespace {

// One body serves both file classes through readAt.
template <class File>
int64_t leadingId3v2Size(File &file)
{
    const std::optional<QByteArray> h = readAt(file, 0, 10);
    if (!h || !h->startsWith("ID3"))
        return 0;
    const auto b = [&](int i) { return uint8_t(h->at(i)); };
    // A size byte with its top bit set, or a version byte of 255, means that this is no ID3v2 tag.
    if (b(3) == 255 || b(4) == 255 || b(6) >= 128 || b(7) >= 128 || b(8) >= 128 || b(9) >= 128)
        return 0;
    // Each size byte carries 7 bits, and the 10-byte tag header is not counted in it: 0, 0, 2, 1
    // stand for 257, so the stream begins at 267.
    return (int64_t(b(6)) << 21 | int64_t(b(7)) << 14 | int64_t(b(8)) << 7 | b(9)) + 10;
}

// Whatever 32 bytes stand before the ID3v1 tag are returned as the footer, so callers must test
// them for "APETAGEX" themselves. In a file of 1000 bytes with an ID3v1 tag, end is 872 and
// footerPos is 840.
template <class File>
TApeTagLocation locateApeTags(File &file, int64_t size)
{
    TApeTagLocation loc;
    loc.end = size;
    const std::optional<QByteArray> lastFooter = readAt(file, size - kFooterSize, kFooterSize);
    const bool footerAtEnd = lastFooter && lastFooter->startsWith(kApeId);
    const std::optional<QByteArray> tag = readAt(file, size - 128, 3);
    // A "TAG" inside the items of an APE tag that ends the file is no ID3v1 tag.
    if (tag && *tag == "TAG" && !footerAtEnd)
        loc.id3v1Size = 128;
    loc.end = size - loc.id3v1Size;
    loc.footer = readAt(file, loc.end - kFooterSize, kFooterSize);
    loc.footerPos = loc.end - kFooterSize;
    return loc;
}

} // namespace

int64_t LeadingId3v2Size(QFile &file)
{
    return leadingId3v2Size(file);
}

int64_t LeadingId3v2Size(TCachedFile &file)
{
    return leadingId3v2Size(file);
}

QString ApeDurationText(double seconds)
{
    // Fractions are cut off, not rounded: 3725.9 seconds show as "01:02:05". Zero and negative
    // values, and NaN, show as "00:00:00".
    const int64_t total = seconds > 0 ? SaturatedCast<int64_t>(seconds) : 0;
    return QString::asprintf("%02d:%02d:%02d", int(total / 3600), int(total / 60 % 60),
                             int(total % 60));
}

// ---------------------------------------------------------------------------
// Where the tags at the end of a file stand.

TApeTagLocation LocateApeTags(QFile &file)
{
    return locateApeTags(file, file.size());
}

TApeTagLocation LocateApeTags(TCachedFile &file)
{
    return locateApeTags(file, file.Size());
}

// ---------------------------------------------------------------------------
// TApeTagBlock

TApeTagBlock::TApeTagBlock()
{
    ClearTag();
}

void TApeTagBlock::SetFilename(const QString &fileName)
{
    filename_ = fileName;
    // The tag is read before the event is raised, so a listener already sees the new values.
    ReadTag();
    if (onFileNameChange)
        onFileNameChange(this);
}

void TApeTagBlock::SetFile(TCachedFile &file)
{
    filename_ = file.FileName();
    ReadFrom(file);
    if (onFileNameChange)
        onFileNameChange(this);
}

// Reads the file again from its name; edits held in memory and not saved are lost.
void TApeTagBlock::ReadTag()
{
    TCachedFile file(filename_);
    ReadFrom(file);
}

void TApeTagBlock::ReadFrom(TCachedFile &file)
{
    fileLength_ = 0;
    // Clearing comes first, so a file that could not be opened leaves an empty tag and not the
    // values of the one before.
    ClearTag();
    ReadApeTag(file);
}

void TApeTagBlock::changed()
{
    if (onChange)
        onChange(this);
}

void TApeTagBlock::SetField(TApeField field, const QString &value)
{
    const QString text = trimControls(value);
    // track_ and the Track text are kept in step here. Setting "3" over a stored "3/12" leaves
    // "3/12". The test for emptiness lets a text without a number, which also counts as 0, be set
    // or cleared.
    if (field == TApeField::Track) {
        // Another spelling of the same number keeps the text as read.
        if (trackNumber(text) != track_ || text.isEmpty() != fields_[size_t(field)].isEmpty()) {
            track_ = trackNumber(text);
            fields_[size_t(field)] = text;
        }
    } else {
        fields_[size_t(field)] = text;
    }
    changed();
}

void TApeTagBlock::SetTrack(int track)
{
    track = std::max(track, 0);
    if (track != track_) {
        track_ = track;
        // A stored total stays: "3/12" set to 4 is "4/12".
        QString &text = fields_[size_t(TApeField::Track)];
        // Track 0 clears the whole text, the total included.
        text = track ? TrackKeepingTotal(QString::number(track), text) : QString();
    }
    changed();
}

int TApeTagBlock::DiscNumber() const
{
    return trackNumber(Field(TApeField::Disc));
}

void TApeTagBlock::SetDisc(int disc)
{
    disc = std::max(disc, 0);
    // The disc number has no member of its own and is worked out from the text at each call. An
    // unchanged number leaves the stored spelling alone.
    if (disc != DiscNumber()) {
        const QString stored = Field(TApeField::Disc);
        fields_[size_t(TApeField::Disc)] = disc ? TrackKeepingTotal(QString::number(disc), stored) : QString();
    }
    changed();
}

void TApeTagBlock::SetGenreID(int id)
{
    // Only the id changes here. The Genre text, which is what BuildTag writes, stays as it is.
    genreId_ = (id >= 0 && id < Id3GenreCount) ? uint8_t(id) : Id3GenreOther;
    changed();
}

// The items as read and the footer data go along with the texts, so a tag built after this holds
// only fields set later and has no header. The file name is kept.
void TApeTagBlock::ClearTag()
{
    for (QString &f : fields_)
        f.clear();
    for (QString &t : readText_)
        t.clear();
    haveReadItem_.fill(false);
    for (TApeItem &item : readItems_)
        item = TApeItem();
    otherItems_.clear();
    fileItems_.clear();
    track_ = 0;
    genreId_ = Id3GenreOther;
    validTag_ = false;
    info_ = TApeTagInfo();
}

void TApeTagBlock::readId3v1(TCachedFile &file)
{
    TId3v1TagFile id3;
    id3.SetUseLyrics3(false);
    id3.SetFile(file);
    if (!id3.Valid())
        return;
    fields_[size_t(TApeField::Title)] = platform::FromAnsi(id3.Title());
    fields_[size_t(TApeField::Artist)] = platform::FromAnsi(id3.Artist());
    fields_[size_t(TApeField::Album)] = platform::FromAnsi(id3.Album());
    fields_[size_t(TApeField::Year)] = platform::FromAnsi(id3.Year());
    fields_[size_t(TApeField::Comment)] = platform::FromAnsi(id3.Comment());
    track_ = id3.track();
    fields_[size_t(TApeField::Track)] = track_ ? QString::number(track_) : QString();
    const int genre = id3.GenreID();
    // A genre byte outside the list becomes the id for Other, while the name is looked up from the
    // byte itself.
    genreId_ = genre < Id3GenreCount ? uint8_t(genre) : Id3GenreOther;
    fields_[size_t(TApeField::Genre)] = Id3GenreName(genre);
}

// ID3v1 is read first and stands when no APE tag follows; otherwise the APE items take over
// completely. info_ receives a copy of the fields as they were read, which later edits do not
// touch.
void TApeTagBlock::ReadApeTag(TCachedFile &file)
{
    if (!file.IsOpen())
        return;
    fileLength_ = file.Size();
    info_.FileSize = fileLength_;

    const TApeTagLocation loc = LocateApeTags(file);
    if (loc.id3v1Size) {
        info_.Id3v1Size = loc.id3v1Size;
        readId3v1(file);
    }
    validTag_ = loc.footer.has_value();
    if (!loc.footer || !loc.footer->startsWith(kApeId)) {
        info_.Fields = fields_;
        return;
    }
    const QByteArray &footer = *loc.footer;
    info_.ID = footer.left(8);
    info_.Version = le32(footer, 8);
    info_.Size = le32(footer, 12);
    info_.Count = le32(footer, 16);
    info_.Flags = le32(footer, 20);
    info_.Reserved = footer.mid(24, 8);

    // The APE tag replaces what ID3v1 gave, empty items included.
    for (QString &f : fields_)
        f.clear();
    track_ = 0;

    // Sizes come from the file: a block that does not fit is not read.
    const int64_t itemBytes = int64_t(info_.Size) - kFooterSize;
    // The stored size covers the items and the footer but not a header: size 132 means 100 bytes
    // of items directly before the footer. If the block does not fit, the fields stay empty.
    if (itemBytes > 0 && itemBytes <= loc.footerPos) {
        const std::optional<QByteArray> block = readAt(file, loc.footerPos - itemBytes, itemBytes);
        if (block)
            readItems(*block, info_.Count);
    }
    // The id follows the text just read; an unknown or missing genre gives Other.
    genreId_ = genreIdOfName(fields_[size_t(TApeField::Genre)]);
    info_.Fields = fields_;
}

// Splits the item block into the shown texts, the items behind them and the list in file order
// that BuildTag works from. The count is an upper limit only: the walk also ends where the block
// does. When a key comes twice, the later text is the one shown.
void TApeTagBlock::readItems(const QByteArray &block, uint32_t count)
{
    const bool ansi = info_.Version <= 1000;
    qsizetype pos = 0;
    for (uint32_t i = 0; i < count && pos + 8 <= block.size(); ++i) {
        TApeItem item;
        const uint32_t valueSize = le32(block, pos);
        item.Flags = le32(block, pos + 4);
        pos += 8;
        // A key without its closing zero byte leaves no way to tell where the value starts, so
        // reading ends there.
        const qsizetype keyEnd = block.indexOf('\0', pos);
        if (keyEnd < 0)
            break;
        item.Key = block.mid(pos, keyEnd - pos);
        pos = keyEnd + 1;
        const qsizetype available = block.size() - pos;
        // The sizes are compared in 64 bits, before the stored one is used to move on. A value
        // that runs past the block is cut to what is there, and no item is read after it.
        const bool whole = int64_t(valueSize) <= int64_t(available);
        item.Value = block.mid(pos, whole ? qsizetype(valueSize) : available);
        // APEv1 values are text in the ANSI code page; kept as UTF-8 so
        // that they can stand in the APEv2 tag written later.
        if (ansi)
            item.Value = platform::FromAnsi(item.Value).toUtf8();

        const int field = item.Key.isEmpty() ? -1 : fieldOfKey(item.Key);
        if (field >= 0) {
            const QByteArray head = item.Value.left(kMaxFieldBytes);
            const QString text = joinValues(trimControls(QString::fromUtf8(head)));
            fields_[size_t(field)] = text;
            if (field == int(TApeField::Track))
                track_ = trackNumber(text);
            // The text is remembered in the same form as it is shown. BuildTag finds edits by
            // comparing the two, so any change to the trimming or joining must reach both.
            readText_[size_t(field)] = text;
            readItems_[size_t(field)] = item;
            // A cut item does not count as read, so BuildTag treats its field as edited and writes
            // it from the text.
            haveReadItem_[size_t(field)] = whole;
        } else if (whole && !item.Key.isEmpty()) {
            otherItems_.push_back(item);
        }
        // Known and unknown items stand here together, the unknown ones with field -1, which keeps
        // their order in the file.
        if (whole && !item.Key.isEmpty())
            fileItems_.emplace_back(item, field);
        if (!whole)
            break;
        pos += qsizetype(valueSize);
    }
}

QByteArray TApeTagBlock::BuildTag() const
{
    // Items go back in the order read. A field that kept its value is
    // written exactly as read; an edited one keeps its key and flags and
    // takes the new text in its first place (further items of that key
    // go); a field the tag did not have is added at the end.
    QByteArray items;
    uint32_t count = 0;
    std::array<bool, ApeFieldCount> written{};
    const auto add = [&](const TApeItem &item) {
        appendItem(items, item);
        ++count;
    };
    const auto edited = [&](int field) {
        // A field with no whole item behind it counts as edited too.
        return !haveReadItem_[size_t(field)] || fields_[size_t(field)] != readText_[size_t(field)];
    };
    for (const auto &[item, field] : fileItems_) {
        // Copying the item as stored keeps what the shown text has lost, such as the zero bytes
        // between several values or the part beyond the length limit.
        if (field < 0 || !edited(field)) {
            add(item);
            continue;
        }
        // An emptied field drops all its items. With a new text, the first item takes it and the
        // later ones go.
        if (written[size_t(field)] || fields_[size_t(field)].isEmpty())
            continue;
        written[size_t(field)] = true;
        add(TApeItem{item.Key, item.Flags, fields_[size_t(field)].toUtf8()});
    }
    for (int i = 0; i < ApeFieldCount; ++i) {
        const bool inFile = std::any_of(fileItems_.begin(), fileItems_.end(),
                                        [&](const auto &entry) { return entry.second == i; });
        // Fields present in the file were settled in the loop above, so this adds just the new
        // ones. Flags of 0 mark a UTF-8 text item.
        if (!inFile && !fields_[size_t(i)].isEmpty())
            add(TApeItem{QByteArray(kFieldKeys[i]), 0, fields_[size_t(i)].toUtf8()});
    }
    // A tag that had a header keeps one.
    const bool withHeader = info_.Version >= 2000 && (info_.Flags & kHasHeaderFlag) != 0;
    // Header and footer share this 32-byte form and differ in the flags. The size counts the items
    // and one frame, so 100 bytes of items give 132 with or without a header. It reads items and
    // count by reference and must be called after both are final.
    const auto frame = [&](uint32_t flags) {
        QByteArray bytes = kApeId;
        appendLe32(bytes, 2000);
        appendLe32(bytes, uint32_t(items.size() + kFooterSize));
        appendLe32(bytes, count);
        appendLe32(bytes, flags);
        bytes.append(8, '\0');
        return bytes;
    };
    constexpr uint32_t kIsHeaderFlag = 0x20000000u;
    QByteArray tag;
    if (withHeader)
        tag = frame(kHasHeaderFlag | kIsHeaderFlag);
    tag.append(items);
    // The footer's flag tells later readers that a header exists; FindTagStart looks for one only
    // when it is set. Without items the result is still a footer with count 0.
    tag.append(frame(withHeader ? kHasHeaderFlag : 0));
    return tag;
}

// Works out how much of the front of the file is kept and where the ID3v1 tag starts. With 1000
// bytes, an ID3v1 tag and a tag size of 132, the end is 872 and the items start at 740; a header
// found at 708 moves the cut there.
TApeTagBlock::TCut TApeTagBlock::FindTagStart(QFile &file)
{
    TCut cut;
    const TApeTagLocation loc = LocateApeTags(file);
    cut.keep = loc.end;
    cut.id3v1At = loc.end;
    cut.id3v1Size = loc.id3v1Size;
    if (!loc.footer || !loc.footer->startsWith(kApeId)) {
        // Without an APE tag nothing is cut but the ID3v1 tag, and a new tag goes in right before
        // it.
        cut.ok = true;
        return cut;
    }
    const uint32_t version = le32(*loc.footer, 8);
    const uint32_t size = le32(*loc.footer, 12);
    const uint32_t flags = le32(*loc.footer, 20);
    // A size smaller than the footer or larger than the file would put the cut in the wrong place,
    // so the file is refused rather than rewritten.
    if (size < uint32_t(kFooterSize) || int64_t(size) > loc.end) {
        cut.error = QStringLiteral("The APE tag at the end of the file is damaged");
        return cut;
    }
    cut.keep = loc.end - size;
    // The header is cut only where it really stands, never on the flag alone.
    if (version >= 2000 && (flags & kHasHeaderFlag)) {
        const std::optional<QByteArray> header = readAt(file, cut.keep - kFooterSize, 8);
        if (header && *header == kApeId)
            cut.keep -= kFooterSize;
    }
    cut.ok = true;
    return cut;
}

// Shared by SaveTag and RemoveTag. An ID3v1 tag is found by its place in the last 128 bytes, so a
// kept one must be copied after the new APE tag. On failure the reason is left in error_.
bool TApeTagBlock::RewriteEnd(const QString &fileName, const QByteArray &newTag, bool keepId3v1)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) {
        error_ = in.errorString();
        return false;
    }
    const TCut cut = FindTagStart(in);
    if (!cut.ok) {
        error_ = cut.error;
        return false;
    }
    // The new file is made next to the old one and replaces it by a rename;
    // the original stays untouched until then.
    TFileReplacement out(fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("Saving to file ") + out.errorString();
        return false;
    }
    const int64_t id3v1 = keepId3v1 ? cut.id3v1Size : 0;
    if (!tagio::copyRange(in, out, 0, cut.keep) || out.write(newTag) != newTag.size()
        || !tagio::copyRange(in, out, cut.id3v1At, id3v1)) {
        // The error text is taken before the write is cancelled.
        error_ = QStringLiteral("Saving to file ") + out.errorString();
        out.cancelWriting();
        return false;
    }
    // The source is closed before the rename, as some platforms do not replace a file that is
    // still open.
    in.close();
    if (!out.commit()) {
        error_ = QStringLiteral("Saving to file ") + out.errorString();
        return false;
    }
    return true;
}

bool TApeTagBlock::RemoveTag(const QString &fileName)
{
    error_.clear();
    // An empty tag and no ID3v1 copy: both tags at the end of the file go. The fields in memory
    // are not cleared.
    return RewriteEnd(fileName, QByteArray(), false);
}

bool TApeTagBlock::SaveTag(const QString &fileName)
{
    error_.clear();
    // An empty name means the file last read. With another name, that file's APE tag is replaced
    // by the one in memory, foreign items included, while its own ID3v1 tag is kept.
    const QString target = fileName.isEmpty() ? filename_ : fileName;
    {
        QFile probe(target);
        if (!probe.exists()) {
            error_ = QStringLiteral("File does not exist!");
            return false;
        }
        const QString refusal = TFileReplacement::CheckWritable(target);
        if (!refusal.isEmpty()) {
            TFileReplacement::NoteReason(refusal);
            error_ = refusal;
            return false;
        }
    }
    return RewriteEnd(target, BuildTag(), true);
}

// ---------------------------------------------------------------------------
// TAPE

void TAPE::resetHeader()
{
    valid_ = false;
    version_ = 0;
    compressionLevel_ = 0;
    formatFlags_ = 0;
    channels_ = 0;
    frequency_ = 0;
    bits_ = 0;
    totalSamples_ = 0;
    id3v2_ = 0;
}

void TAPE::ReadFrom(TCachedFile &file)
{
    // The header values are reset even when the file is not open, so none remain from an earlier
    // one.
    resetHeader();
    TApeTagBlock::ReadFrom(file);
    if (file.IsOpen())
        readHeader(file);
}

void TAPE::readHeader(TCachedFile &file)
{
    id3v2_ = LeadingId3v2Size(file);
    const std::optional<QByteArray> start = readAt(file, id3v2_, 12);
    if (!start || !start->startsWith("MAC "))
        return;
    const int version = le16(*start, 4);
    int64_t totalFrames = 0;
    int64_t finalFrameBlocks = 0;
    int64_t blocksPerFrame = 0;
    int bitsPerSample = 0;
    // Versions below 3980 have one 32-byte header at the start of the stream; later ones put a
    // descriptor before it.
    if (version < 3980) {
        const std::optional<QByteArray> h = readAt(file, id3v2_, 32);
        if (!h)
            return;
        compressionLevel_ = le16(*h, 6);
        formatFlags_ = le16(*h, 8);
        channels_ = le16(*h, 10);
        // Clamped because the stored number is unsigned and may not fit an int.
        frequency_ = int(std::min<uint32_t>(le32(*h, 12), INT32_MAX));
        totalFrames = le32(*h, 24);
        finalFrameBlocks = le32(*h, 28);
        // The old header does not store the frame length, so it follows from the version: 3850 has
        // 73728 blocks at compression level 4000 and 9216 at the others.
        if (version >= 3950)
            blocksPerFrame = 294912;
        else if (version >= 3900 || (version >= 3800 && compressionLevel_ == 4000))
            blocksPerFrame = 73728;
        else
            blocksPerFrame = 9216;
        valid_ = frequency_ > 0 && channels_ != 0;
    } else {
        // The header follows the descriptor, whose own length is stored in it.
        const uint32_t descriptorBytes = std::max<uint32_t>(le32(*start, 8), 52);
        // At least 52 bytes are skipped, even when the stored descriptor length is smaller.
        const std::optional<QByteArray> h = readAt(file, id3v2_ + descriptorBytes, 24);
        if (!h)
            return;
        compressionLevel_ = le16(*h, 0);
        formatFlags_ = le16(*h, 2);
        blocksPerFrame = le32(*h, 4);
        finalFrameBlocks = le32(*h, 8);
        totalFrames = le32(*h, 12);
        bitsPerSample = le16(*h, 16);
        channels_ = le16(*h, 18);
        frequency_ = int(std::min<uint32_t>(le32(*h, 20), INT32_MAX));
        valid_ = true;
    }
    if (!valid_)
        return;
    // The version is set only for an accepted header, so 0 means none and APEVersion answers with
    // an empty text.
    version_ = version;
    // The old header leaves bitsPerSample at 0, so the format flags decide there, as they do for
    // an unexpected value; 16 bits is the default.
    if (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32)
        bits_ = uint8_t(bitsPerSample);
    else if (formatFlags_ & 8)
        bits_ = 24;
    else if (formatFlags_ & 1)
        bits_ = 8;
    else
        bits_ = 16;
    if (totalFrames > 0) {
        // All three are 32-bit fields, so the sum fits 64 unsigned bits.
        const uint64_t samples = uint64_t(totalFrames - 1) * uint64_t(blocksPerFrame) + uint64_t(finalFrameBlocks);
        totalSamples_ = int64_t(std::min<uint64_t>(samples, INT64_MAX));
    } else {
        totalSamples_ = 0;
    }
}

QString TAPE::APEVersion() const
{
    if (version_ == 0)
        return QString();
    // 3990 becomes "3.99".
    return QString::number(version_ / 1000.0, 'f', 2);
}

QString TAPE::Compression() const
{
    switch (compressionLevel_) {
    case 1000: return QStringLiteral("Fast");
    case 2000: return QStringLiteral("Normal");
    case 3000: return QStringLiteral("High");
    case 4000: return QStringLiteral("Extra High");
    case 5000: return QStringLiteral("Insane");
    default: return QStringLiteral("Unknown");
    }
}

QString TAPE::ChannelMode() const
{
    switch (channels_) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Unknown");
    }
}

double TAPE::DurationInSeconds() const
{
    // A header of the newer form is accepted with a frequency of 0, so the division needs its own
    // test.
    if (!valid_ || frequency_ <= 0)
        return 0;
    return double(totalSamples_) / frequency_;
}

QString TAPE::Duration() const
{
    return ApeDurationText(DurationInSeconds());
}

// ---------------------------------------------------------------------------

TTagWriteResult SaveApeFromItem(const TTagWriteRequest &request)
{
    // A new object for each request, so nothing carries over from another file.
    TAPE tag;
    return ApplyItemEdits(tag, request);
}
