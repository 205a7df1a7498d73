// Opus (also in .ogg), FLAC and Vorbis in .oga, WavPack, AIFF/AIFF-C and
// .m4b: the record each parser reads against mutagen and ffprobe, saves of
// edited fields read back by mutagen with the audio unchanged, the Ogg page
// rules of a rewrite, and the refusals that leave a file as it was.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"
#include "parsing/unAIFFAudioParser.h"
#include "parsing/unM4AAudioParser.h"
#include "parsing/unOpusAudioParser.h"
#include "parsing/unTagWriters.h"
#include "parsing/unWavPackAudioParser.h"
#include "tags/AIFFfile.h"
#include "tags/CachedFile.h"
#include "tags/OggCommentFile.h"
#include "tags/WavPack.h"
#include "tags/ogg.h"
#include "util/unFilesUtils.h"
#include "util/unNumbers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testsupport;

namespace {

// Checks parsers and tag writers end to end, on fixtures and on Ogg pages built in memory. Parsers
// come from TAudioParserFabric, and their fields are held against fixed values, ffprobe and, where
// it is installed, mutagen. Saves go through TMusicTagExplorerItemData or WriteTagsForItem, after
// which the file is read from disk again. Helpers take Ogg pages and AIFF chunks apart to show
// which bytes a save leaves alone. Tests that write use their own ScratchDir, so the shared
// fixtures stay unchanged, and what is compared has to be read before the save.
QString fixture(const char *name)
{
    return dataPath(QStringLiteral("formats/") + QLatin1String(name));
}

// The exact length of the audio as the format's reader computes it.
double preciseDuration(const QString &path)
{
    TCachedFile file(path);
    // The parsers give whole seconds only, so the format's reader is asked directly for the
    // fraction. The default branch takes the Ogg types, whatever codec they hold.
    switch (TFilesUtils::GetFileType(path)) {
    case FileType::WavPack: {
        TWavPack wv;
        wv.SetFile(file);
        return wv.Duration();
    }
    case FileType::Aiff: {
        TAIFFfile aiff;
        aiff.ReadFrom(file);
        return aiff.Duration();
    }
    default: {
        TOggCommentFile ogg;
        ogg.ReadFrom(file);
        return ogg.Duration();
    }
    }
}

double probed(const QString &path, const char *entry)
{
    return oracle::probe(path, QString::fromLatin1(entry)).toDouble();
}

// One fixture and the record its parser must give. isParser tests the class the factory chose; the
// texts are UTF-8, and an empty one means that the parser gives an empty field.
struct TReadCase {
    const char *file;
    std::function<bool(TCustomAudioParser *)> isParser;
    const char *title, *artist, *album, *year, *genre, *composer, *comment;
    int track, disc;
};

// dynamic_cast gives null for another parser class and for a null pointer, so each of these
// predicates also fails when the factory returns nothing.
bool opusParser(TCustomAudioParser *p) { return dynamic_cast<TOpusAudioParser *>(p) != nullptr; }
bool wavPackParser(TCustomAudioParser *p) { return dynamic_cast<TWavPackAudioParser *>(p) != nullptr; }
bool aiffParser(TCustomAudioParser *p) { return dynamic_cast<TAIFFAudioParser *>(p) != nullptr; }
bool m4aParser(TCustomAudioParser *p) { return dynamic_cast<TM4AAudioParser *>(p) != nullptr; }

// The class follows the container as well as the codec: TOpusAudioParser is expected for Opus in
// an .ogg file and for .oga files, even one holding Vorbis. A missing track or disc number reads
// as 0 in these rows, apart from the MP4 one.
const TReadCase kTagged[] = {
    {"tagged.opus", opusParser, "Old Title", "Old Artist", "Old Album", "2019", "Jazz", "Old Composer", "Old Comment", 3, 2},
    {"opus-in.ogg", opusParser, "Old Title", "Old Artist", "Old Album", "2019", "Jazz", "Old Composer", "Old Comment", 3, 2},
    {"tagged.oga", opusParser, "Old Title", "Old Artist", "Old Album", "2019", "Jazz", "Old Composer", "Old Comment", 3, 2},
    {"vorbis.oga", opusParser, "Vorbis Title", "", "", "", "", "", "", 0, 0},
    {"tagged.wv", wavPackParser, "Old Title", "Old Artist", "Old Album", "2019", "Jazz", "Old Composer", "Old Comment", 3, 0},
    {"tagged.aiff", aiffParser, "Old Title", "Old Artist", "Old Album", "2019", "Jazz", "Old Composer", "Old Comment", 3, 2},
    {"tagged.aifc", aiffParser, "Old Title", "Old Artist", "Old Album", "2019", "Jazz", "Old Composer", "Old Comment", 3, 2},
    // The MP4 parser gives -1 for a file without a disc number.
    {"tagged.m4b", m4aParser, "Old Title", "Old Artist", "Old Album", "2019", "Jazz", "", "", 3, -1},
};

} // namespace

TEST(NewFormats, FactoryReadsTheFieldsMutagenReads)
{
    for (const TReadCase &c : kTagged) {
        SCOPED_TRACE(c.file);
        const QString path = fixture(c.file);
        ASSERT_TRUE(TAudioParserFabric::HasFormatParser(path));
        std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(path);
        ASSERT_TRUE(c.isParser(parser.get()));
        EXPECT_TRUE(parser->Valid);
        EXPECT_EQ(parser->Title, QString::fromUtf8(c.title));
        EXPECT_EQ(parser->Artist, QString::fromUtf8(c.artist));
        EXPECT_EQ(parser->Album, QString::fromUtf8(c.album));
        EXPECT_EQ(parser->Year, QString::fromUtf8(c.year));
        EXPECT_EQ(parser->Genre, QString::fromUtf8(c.genre));
        EXPECT_EQ(parser->Composer, QString::fromUtf8(c.composer));
        EXPECT_EQ(parser->Comment, QString::fromUtf8(c.comment));
        EXPECT_EQ(parser->Track, c.track);
        EXPECT_EQ(parser->Disc, c.disc);
        // Without mutagen the fixed values above still decide the test; only the second opinion is
        // left out.
        if (!oracle::haveMutagen())
            continue;
        const QJsonObject seen = oracle::read(path);
        EXPECT_EQ(parser->Title, seen.value("title").toString());
        EXPECT_EQ(parser->Artist, seen.value("artist").toString());
        EXPECT_EQ(parser->Album, seen.value("album").toString());
        // A tag may hold the track as text such as "3/12", so only the number at its start is
        // compared with the parser's integer.
        EXPECT_EQ(parser->Track, oracle::leadingNumber(seen.value("track").toString()));
    }
}

TEST(NewFormats, AudioPropertiesAgreeWithFfprobe)
{
    const char *files[] = {"plain.opus", "tagged.opus", "opus-in.ogg", "tagged.oga", "plain.wv", "tagged.wv",
                           "rate7k.wv", "plain.aif", "tagged.aiff", "tagged.aifc"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const QString path = fixture(name);
        std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(path);
        const int channels = oracle::probe(path, QStringLiteral("stream=channels")).toInt();
        EXPECT_EQ(parser->Frequency, oracle::probe(path, QStringLiteral("stream=sample_rate")).toInt());
        EXPECT_EQ(parser->ChannelMode, channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
        // ffprobe's length of an Opus stream still holds the pre-skip, the
        // samples a decoder drops; mutagen's does not. Both agree with the
        // reader's once that is taken into account.
        const double probedLength = probed(path, "format=duration");
        const double duration = preciseDuration(path);
        TCachedFile file(path);
        TOggCommentFile ogg;
        // The codec is asked for only after a successful read, so files that are not Ogg end up
        // with opus false and get no pre-skip added.
        const bool opus = ogg.ReadFrom(file) && ogg.Codec() == TOggCodec::Opus;
        // The pre-skip counts samples at 48 kHz whatever the input rate was. A value of 312 is 6.5
        // ms, well above the tolerance of half a millisecond, so leaving it out would fail the
        // check.
        EXPECT_NEAR(duration + (opus ? ogg.PreSkip() / 48000.0 : 0.0), probedLength, 0.0005);
        if (opus && oracle::haveMutagen()) {
            const QString length = oracle::py(QStringLiteral("import sys, mutagen\nprint(mutagen.File(sys.argv[1]).info.length)"), {path});
            EXPECT_NEAR(duration, length.toDouble(), 0.0005);
        }
        // The length is a divisor below. Where the reader answers 0, ffprobe's length takes its
        // place.
        const double heard = duration > 0 ? duration : probedLength;
        // Whole seconds: AIFF rounds as WAV does, the others cut as Ogg Vorbis does.
        EXPECT_EQ(parser->DurationInSeconds, aiffParser(parser.get()) ? RoundedInt(duration) : int(duration));
        // The stream's own rate where ffprobe knows one (PCM), else the
        // whole file's over the length.
        const QString streamRate = oracle::probe(path, QStringLiteral("stream=bit_rate"));
        // The fallback counts the whole file, headers included: 10000 bytes heard for 2 s make
        // 40000 bit/s, or 40 kbit/s.
        const double kbps = (streamRate != QLatin1String("N/A") ? streamRate.toDouble()
                                                                 : QFile(path).size() * 8.0 / heard) / 1000.0;
        // The tolerance is two percent plus 1, so 40 kbit/s may be off by 1.8. The fixed part
        // leaves room for whole-number rates when the value is small.
        EXPECT_NEAR(parser->Bitrate, kbps, kbps * 0.02 + 1);
    }
}

namespace {

// Each byte goes through uint8_t first: where char is signed, 0x80 would otherwise widen to a
// negative number and set all higher bits. The caller makes sure that four bytes are there.
uint32_t le32(const QByteArray &b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
        | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The same for big-endian numbers, the byte order of AIFF sizes.
uint32_t be32(const QByteArray &b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8
        | uint32_t(uint8_t(b[at + 3]));
}

// The parts of an Ogg page the tests compare. The sequence number is kept apart from the contents
// because a save may renumber a page that it otherwise copies.
struct TPage {
    uint64_t granule = 0;
    uint32_t sequence = 0;
    QByteArray lacing, body;
};

// Every page of a one-stream Ogg file; fails the test when a page is cut, its
// checksum is wrong or the sequence numbers do not count up by one.
std::vector<TPage> checkedPages(const QByteArray &file)
{
    std::vector<TPage> pages;
    qsizetype pos = 0;
    while (pos < file.size()) {
        EXPECT_EQ(file.mid(pos, 4), QByteArray("OggS")) << "at " << pos;
        // EXPECT_EQ records a failure but does not stop, so the loop has to leave by itself before
        // it reads header fields that are not there. The fixed part of a page header is 27 bytes.
        if (file.mid(pos, 4) != "OggS" || file.size() - pos < 27)
            break;
        // Byte 26 counts the lacing values that follow the fixed header; their sum is the length
        // of the body.
        const int segments = uint8_t(file[pos + 26]);
        TPage page;
        page.granule = uint64_t(le32(file, pos + 6)) | uint64_t(le32(file, pos + 10)) << 32;
        page.sequence = le32(file, pos + 18);
        page.lacing = file.mid(pos + 27, segments);
        qsizetype size = 27 + segments;
        for (char l : page.lacing)
            size += uint8_t(l);
        page.body = file.mid(pos + 27 + segments, size - 27 - segments);
        // On a cut page mid() returns fewer bytes than size, so the checksum comparison is what
        // reports it.
        QByteArray zeroed = file.mid(pos, size);
        // The checksum is defined over the page with its own four bytes set to zero, so they are
        // cleared in a copy first.
        zeroed.replace(22, 4, QByteArray(4, '\0'));
        EXPECT_EQ(TOgg::OggCrc(zeroed.constData(), size_t(zeroed.size())), le32(file, pos + 22)) << "page at " << pos;
        // Only the step from page to page is checked; the first page may carry any number.
        if (!pages.empty())
            EXPECT_EQ(page.sequence, pages.back().sequence + 1);
        pages.push_back(page);
        pos += size;
    }
    return pages;
}

// The pages after the header pages, which a save copies as they are: those
// after the leading run of pages with granule 0 (a packet ends there) or -1
// (none does).
std::vector<TPage> audioPages(const std::vector<TPage> &pages)
{
    size_t first = 0;
    // With granules 0, -1, 0, 960 the run ends at index 3: the identification page, a comment page
    // on which no packet ends, the page on which the headers end, then audio.
    while (first < pages.size() && (pages[first].granule == 0 || pages[first].granule == ~uint64_t(0)))
        ++first;
    return std::vector<TPage>(pages.begin() + qsizetype(first), pages.end());
}

// Saves through the item, as a user's edit does, with the title as the only field set.
TTagWriteResult saveTitle(const QString &path, const QString &title)
{
    TMusicTagExplorerItemData item(path);
    item.SetTitle(title);
    return item.Save();
}

} // namespace

TEST(NewFormats, ASaveWritesTheEditedFieldsAndKeepsTheAudio)
{
    const char *files[] = {"tagged.opus", "opus-in.ogg", "tagged.oga", "vorbis.oga", "tagged.wv",
                           "tagged.aiff", "tagged.aifc", "plain.aif", "plain.opus", "tagged.m4b"};
    // Both texts hold characters outside Latin-1, so a writer that stored one byte per character
    // would lose them.
    const QString title = QStringLiteral("Neuer Titel — 新しい");
    const QString artist = QStringLiteral("Другой артист");
    for (const char *name : files) {
        SCOPED_TRACE(name);
        ScratchDir scratch;
        const QString path = scratch.copyFixture(QStringLiteral("formats/") + QLatin1String(name));
        const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
        // The album is read before the save and never set, so finding it again shows that unedited
        // fields are kept.
        const QString album = TAudioParserFabric::CreateAndLoad(path)->Album;

        TMusicTagExplorerItemData item(path);
        ASSERT_TRUE(item.IsMusic());
        item.SetTitle(title);
        item.SetArtist(artist);
        const TTagWriteResult saved = item.Save();
        ASSERT_TRUE(saved.Ok) << saved.Message().toStdString();

        std::unique_ptr<TCustomAudioParser> again = TAudioParserFabric::CreateAndLoad(path);
        EXPECT_EQ(again->Title, title);
        EXPECT_EQ(again->Artist, artist);
        EXPECT_EQ(again->Album, album);
        EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
        if (oracle::haveMutagen()) {
            const QJsonObject seen = oracle::read(path);
            EXPECT_EQ(seen.value("title").toString(), title);
            EXPECT_EQ(seen.value("artist").toString(), artist);
            EXPECT_EQ(seen.value("album").toString(), album);
        }
        // The only file left must be the saved one, under its old name.
        EXPECT_EQ(filesIn(scratch.path()), QStringList{QFileInfo(path).fileName()});
    }
}

TEST(NewFormats, OggHeaderPagesGrowAndShrinkWithTheAudioPagesCopied)
{
    for (const char *name : {"tagged.opus", "tagged.oga"}) {
        SCOPED_TRACE(name);
        ScratchDir scratch;
        const QString path = scratch.copyFixture(QStringLiteral("formats/") + QLatin1String(name));
        const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
        const std::vector<TPage> before = checkedPages(readAll(path));

        // About 100 kB of title: the comment spans two pages or more, and
        // every later page is renumbered.
        const QString longTitle(100000, QLatin1Char('x'));
        ASSERT_TRUE(saveTitle(path, longTitle).Ok);
        const std::vector<TPage> grown = checkedPages(readAll(path));
        // A page body holds at most 255 segments of 255 bytes, 65025 in all, so 100000 title bytes
        // cannot fit on one page.
        EXPECT_GT(grown.size(), before.size());
        EXPECT_EQ(TAudioParserFabric::CreateAndLoad(path)->Title, longTitle);

        ASSERT_TRUE(saveTitle(path, QStringLiteral("Short")).Ok);
        const std::vector<TPage> shrunk = checkedPages(readAll(path));
        // Going back to a short title has to give up the extra pages, not leave them behind empty.
        EXPECT_EQ(shrunk.size(), before.size());
        EXPECT_EQ(shrunk.front().sequence, before.front().sequence);

        for (const std::vector<TPage> *after : {&grown, &shrunk}) {
            // Sequence numbers are left out of this comparison, because the audio pages move up or
            // down with the number of header pages. Granule, lacing and body must be the same byte
            // for byte.
            const std::vector<TPage> was = audioPages(before), now = audioPages(*after);
            ASSERT_EQ(now.size(), was.size());
            for (size_t i = 0; i < was.size(); ++i) {
                EXPECT_EQ(now[i].granule, was[i].granule);
                EXPECT_EQ(now[i].lacing, was[i].lacing);
                EXPECT_EQ(now[i].body, was[i].body);
            }
        }
        EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
        if (oracle::haveMutagen())
            EXPECT_EQ(oracle::read(path).value("title").toString(), QStringLiteral("Short"));
    }
}

TEST(NewFormats, AiffChunksStayEvenAndTheFormSizeFollows)
{
    // An odd title length makes an odd ID3 chunk, which gets its pad byte.
    for (const char *name : {"plain.aif", "tagged.aiff", "tagged.aifc"}) {
        SCOPED_TRACE(name);
        ScratchDir scratch;
        const QString path = scratch.copyFixture(QStringLiteral("formats/") + QLatin1String(name));
        // Splits a file into pairs of chunk name and data, with the pad bytes left out. It returns
        // a value, so it can use EXPECT checks but not ASSERT, which returns from the function
        // without one.
        auto chunkBytes = [](const QByteArray &file) {
            std::vector<std::pair<QByteArray, QByteArray>> chunks;
            // The chunks start after 12 bytes: the FORM name, its size and the form type.
            qsizetype pos = 12;
            while (pos + 8 <= file.size()) {
                const uint32_t size = be32(file, pos + 4);
                EXPECT_LE(pos + 8 + qsizetype(size), file.size());
                chunks.emplace_back(file.mid(pos, 4), file.mid(pos + 8, size));
                // The stored size leaves out the pad byte: a chunk of 5 data bytes takes 8 + 5 + 1
                // = 14 bytes, one of 6 also 14.
                pos += 8 + size + (size & 1);
            }
            // Ending exactly at the file size shows that the last chunk has its pad byte and that
            // nothing trails behind it.
            EXPECT_EQ(pos, file.size());
            return chunks;
        };
        const auto before = chunkBytes(readAll(path));
        // The titles are saved one after another into the same file, so the second and third save
        // meet the ID3 chunk that the one before left.
        for (const QString &title : {QStringLiteral("Odd"), QStringLiteral("Even"), QString(5001, QLatin1Char('t'))}) {
            ASSERT_TRUE(saveTitle(path, title).Ok);
            const QByteArray file = readAll(path);
            // The FORM size counts everything after the name and the size field itself, hence 8
            // less than the file.
            EXPECT_EQ(be32(file, 4), uint32_t(file.size() - 8));
            // The form type tells AIFF from AIFF-C and must not change with the tag.
            EXPECT_EQ(file.mid(8, 4), readAll(fixture(name)).mid(8, 4));
            const auto after = chunkBytes(file);
            int id3 = 0;
            size_t kept = 0;
            for (const auto &chunk : after) {
                if (chunk.first == "ID3 ") {
                    ++id3;
                    continue;
                }
                ASSERT_LT(kept, before.size());
                // kept walks the chunks of the original file. Its ID3 chunk is stepped over, so
                // the others are compared in their old order wherever the new tag was put.
                while (before[kept].first == "ID3 ")
                    ++kept;
                EXPECT_EQ(chunk, before[kept]);
                ++kept;
            }
            // One chunk, not two: the old tag is replaced, and plain.aif has exactly one after its
            // first save.
            EXPECT_EQ(id3, 1);
            EXPECT_EQ(TAudioParserFabric::CreateAndLoad(path)->Title, title);
        }
    }
}

TEST(NewFormats, WriterTableCoversTheNewTypes)
{
    for (int type : {FileType::Opus, FileType::Oga, FileType::Ogg, FileType::WavPack, FileType::M4b})
        EXPECT_TRUE(HasTagWriter(type)) << type;
    EXPECT_TRUE(TagWriterHoldsPictures(FileType::Aiff));
    EXPECT_TRUE(TagWriterHoldsPictures(FileType::M4b));

    // A picture an Opus file's writer cannot carry refuses the whole save.
    ScratchDir scratch;
    const QString path = scratch.copyFixture(QStringLiteral("formats/tagged.opus"));
    const QByteArray bytes = readAll(path);
    TTagWriteRequest request;
    request.FileName = path;
    request.Changed = TagField::Title;
    request.Title = QStringLiteral("New");
    request.NewPicture = readAll(dataPath(QStringLiteral("itemmodel/cover.png")));
    EXPECT_FALSE(WriteTagsForItem(FileType::Opus, request).Ok);
    // The title alone would be an ordinary edit. Unchanged bytes show that the request is not
    // carried out in part.
    EXPECT_EQ(readAll(path), bytes);
}

TEST(NewFormats, BadOrLockedFilesAreRefusedAndLeftAsTheyWere)
{
    struct Case {
        const char *from;
        const char *as;
        qsizetype keep;   // bytes of the fixture kept; -1 for all, with the file read-only
    };
    const Case cases[] = {
        {"tagged.opus", "cut.opus", 120},   {"tagged.oga", "cut.oga", 60},   {"tagged.wv", "cut.wv", 20},
        {"tagged.wv", "cut-block.wv", 200}, {"tagged.aiff", "cut.aiff", 30},
        {"tagged.opus", "locked.opus", -1}, {"tagged.oga", "locked.oga", -1},
        {"tagged.wv", "locked.wv", -1},     {"tagged.aiff", "locked.aiff", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.as);
        ScratchDir scratch;
        const QByteArray whole = readAll(fixture(c.from));
        const QString path = scratch.writeFile(QString::fromLatin1(c.as), c.keep < 0 ? whole : whole.left(c.keep));
        // A locked file is written first and made read-only afterwards, since the scratch copy
        // itself could not be created otherwise.
        if (c.keep < 0)
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        const QByteArray bytes = readAll(path);
        // Only the cut files must read as invalid. The locked ones are complete, so their refusal
        // has to come from the save.
        if (c.keep >= 0)
            EXPECT_FALSE(TAudioParserFabric::CreateAndLoad(path)->Valid);

        TTagWriteRequest request;
        request.FileName = path;
        request.Changed = TagField::Title;
        request.Title = QStringLiteral("New");
        const int type = TFilesUtils::GetFileType(path);
        TMusicTagExplorerItemData item(path);
        item.SetTitle(QStringLiteral("New"));
        // The save is tried by two routes, through the item here and straight through the writer
        // below. The item also has to give a message that can be shown to the user.
        const TTagWriteResult result = item.Save();
        EXPECT_FALSE(result.Ok);
        EXPECT_FALSE(result.Message().isEmpty());
        if (type != FileType::Aiff)
            EXPECT_FALSE(WriteTagsForItem(type, request).Ok);
        EXPECT_EQ(readAll(path), bytes);
        // A refused save may not leave a temporary file behind either.
        EXPECT_EQ(filesIn(scratch.path()), QStringList{QString::fromLatin1(c.as)});
    }
}

namespace {

// Overwrites four bytes in place, so the array must already reach at + 4.
void putLe32(QByteArray &b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// An Ogg page of the serial and sequence holding the packets whole.
QByteArray oggPage(uint32_t serial, uint32_t sequence, uint64_t granule, const std::vector<QByteArray> &packets)
{
    QByteArray lacing, body;
    for (const QByteArray &p : packets) {
        qsizetype left = p.size();
        // A packet ends with a lacing value below 255. 300 bytes give 255 and 45, exactly 255
        // bytes give 255 and 0, and an empty packet gives a single 0; without that 0 the packet
        // would seem to go on.
        for (; left >= 255; left -= 255)
            lacing.append(char(255));
        lacing.append(char(left));
        body += p;
    }
    // The marker, version 0 and header type 0 make 6 bytes, and 21 zeros fill up the 27 of the
    // fixed header. The length is passed because the literal contains zero bytes.
    QByteArray page("OggS\0\0", 6);
    page += QByteArray(21, '\0');
    putLe32(page, 6, uint32_t(granule));
    putLe32(page, 10, uint32_t(granule >> 32));
    putLe32(page, 14, serial);
    putLe32(page, 18, sequence);
    // The count is a single byte, so the packets of one page may need at most 255 lacing values
    // together.
    page[26] = char(lacing.size());
    page += lacing + body;
    // This must be the last write: the checksum covers the whole page, and its own field still has
    // to be zero while it is computed.
    putLe32(page, 22, TOgg::OggCrc(page.constData(), size_t(page.size())));
    return page;
}

} // namespace

TEST(NewFormats, OpusHeadersSharingAPageReadButAreNotRewritten)
{
    // OpusHead and OpusTags on one page, then one audio page: a layout the
    // mapping forbids. It reads; a save refuses it and leaves every byte.
    QByteArray head("OpusHead\x01\x01", 10);
    // All numbers are little-endian: 38 01 is 0x0138 = 312, and 80 BB 00 00 is 0xBB80 = 48000.
    // With the 10 bytes before them they make the 19 bytes of the header.
    head += QByteArray("\x38\x01\x80\xBB\x00\x00\x00\x00\x00", 9);   // pre-skip 312, 48 kHz
    QByteArray tags("OpusTags");
    TVorbisComment comment;
    comment.Vendor = "builder";
    comment.Entries = {"TITLE=Shared Page", "CUSTOM=kept"};
    tags += comment.Serialize();
    const QByteArray silence("\xF8\xFF\xFE", 3);   // a 20 ms CELT frame of silence
    // The last granule counts the pre-skip too: 312 + 960 = 1272. The page numbers 0 and 1 and the
    // shared serial 7 make both pages one stream.
    const QByteArray file = oggPage(7, 0, 0, {head, tags}) + oggPage(7, 1, 312 + 960, {silence});

    ScratchDir scratch;
    const QString path = scratch.writeFile(QStringLiteral("shared.opus"), file);
    std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(path);
    EXPECT_TRUE(parser->Valid);
    EXPECT_EQ(parser->Title, QStringLiteral("Shared Page"));
    EXPECT_EQ(parser->Frequency, 48000);
    TCachedFile source(path);
    TOggCommentFile ogg;
    ASSERT_TRUE(ogg.ReadFrom(source));
    // The pre-skip is taken off again: (1272 - 312) / 48000 = 0.02 s, the one frame of audio.
    EXPECT_NEAR(ogg.Duration(), 0.02, 1e-9);

    const TTagWriteResult saved = saveTitle(path, QStringLiteral("New"));
    EXPECT_FALSE(saved.Ok);
    // The message is checked as well, so that a refusal for some other reason, such as a file that
    // cannot be opened, does not pass for this one.
    EXPECT_TRUE(saved.Message().contains(QStringLiteral("cannot be rewritten"))) << saved.Message().toStdString();
    EXPECT_EQ(readAll(path), file);
}
