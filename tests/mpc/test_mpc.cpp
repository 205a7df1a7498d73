// Musepack stream headers (SV4 to SV8), the APE tag on Musepack files and
// the parser.
#include "support/ApeBuilders.h"

#include "parsing/unMPCAudioParser.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "parsing/unTagWriters.h"
#include "tags/MPCTag.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace apetest;
using testsupport::ScratchDir;
using testsupport::dataPath;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Lays out the first 12 bytes of an SV7 file: the mark, the version byte, the frame count as a
// little-endian word at offset 4, two zero bytes, then the bytes at offsets 10 and 11. The caller
// passes those two raw because they pack several stream settings together.
QByteArray sv7Header(uint8_t versionByte, uint32_t frames, uint8_t byte10, uint8_t byte11)
{
    QByteArray h("MP+");
    h.append(char(versionByte));
    putLe32(h, frames);
    h.append('\0');
    h.append('\0');
    h.append(char(byte10));
    h.append(char(byte11));
    return h;
}

// SV4 to SV6: bit rate in bits 23-31, version in bits 11-20, max band in
// bits 6-10 of the first word.
QByteArray oldHeader(uint32_t version, uint32_t bitrate, uint32_t maxBand, uint32_t word1, bool midSide = false)
{
    QByteArray h;
    // The fields are shifted without masking, so a max band above 31 would spill into the version.
    // The SV5 row below, with bit rate 160, mid/side set, version 5 and band 31, gives 0x50000000
    // | 0x200000 | 0x2800 | 0x7C0 | 1 = 0x50202FC1.
    putLe32(h, bitrate << 23 | (midSide ? 1u << 21 : 0) | version << 11 | maxBand << 6 | 1);
    // Where this word holds the frame count depends on the version: the SV5 and SV6 rows pass the
    // plain count, the SV4 row puts it in the upper 16 bits.
    putLe32(h, word1);
    putLe32(h, 0);
    return h;
}

// Samples per channel that ffmpeg decodes from the file.
double decodedSeconds(const QString &path, int rate, int channels)
{
    // s16le is raw output without a header, so its byte count stands for samples alone. Mapping
    // 0:a keeps a cover picture in the tag out of the decoding.
    const testsupport::ProcessResult r = testsupport::run(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                   QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-f"),
                                   QStringLiteral("s16le"), QStringLiteral("-")});
    // The ASSERT macros need a void function, so a failed run is recorded here and the caller goes
    // on with whatever was output.
    EXPECT_EQ(r.exitCode, 0);
    // Two bytes per sample: 0.5 s of 44100 Hz stereo is 88200 bytes, and 88200 / 2 / 2 / 44100 =
    // 0.5. Converting to double first keeps the divisions from cutting off.
    return double(r.out.size()) / 2 / channels / rate;
}

// Its length is part of the file size from which the expected bit rates are worked out.
const QByteArray kAudio = fillerAudio(400);

} // namespace

// ---------------------------------------------------------------------------
// Stream versions 4 to 7.1

struct HeaderCase {
    const char *name;
    QByteArray header;
    // As StreamVersion() reports it, so SV7.1 is 71.
    int version;
    const char *channelMode;
    uint32_t frames;
    int bitrate;     // -1: computed from the file size
    // 0 stands for an unknown profile and is also what SV4 to SV6 report.
    int profile;
    int sampleRate;
};

TEST(MpcHeader, StreamVersionsFourToSevenOne)
{
    // In the SV7 rows the high half of byte 10 selects the profile (0xA gives 3, 0xB gives 4, 0xF
    // gives 8, 0x5 gives 9, 0x1 is unknown), its low bits the sample rate (1 gives 48000), and
    // 0x40 in byte 11 means joint stereo. SV4 and SV5 carry their bit rate in the header; SV6 has
    // 0 there, so its rate comes from the file size.
    const HeaderCase cases[] = {
        {"SV7, stereo", sv7Header(0x07, 10000, 0xA0, 0x00), 7, "Stereo", 10000, -1, 3, 44100},
        {"SV7, joint stereo", sv7Header(0x07, 100, 0x50, 0x40), 7, "Joint Stereo", 100, -1, 9, 44100},
        {"SV7.1", sv7Header(0x17, 100, 0xF0, 0x40), 71, "Joint Stereo", 100, -1, 8, 44100},
        {"SV7 at 48 kHz", sv7Header(0x07, 100, 0xB1, 0x00), 7, "Stereo", 100, -1, 4, 48000},
        {"SV7, unknown profile", sv7Header(0x07, 100, 0x10, 0x00), 7, "Stereo", 100, -1, 0, 44100},
        {"SV6", oldHeader(6, 0, 31, 500), 6, "Stereo", 500, -1, 0, 44100},
        {"SV6 with a low max band", oldHeader(6, 0, 12, 500), 6, "Stereo", 500, -1, 0, 44100},
        {"SV5: bit rate in the top 9 bits", oldHeader(5, 160, 31, 500, true), 5, "Joint Stereo", 500, 160, 0,
         44100},
        {"SV4: 16-bit frame count", oldHeader(4, 128, 31, 700u << 16 | 0x1234), 4, "Stereo", 700, 128, 0, 44100},
        {"SV7 without frames", sv7Header(0x07, 0, 0xA0, 0x00), 7, "Stereo", 0, 0, 3, 44100},
    };
    ScratchDir dir;
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.writeFile(QStringLiteral("s.mpc"), c.header + kAudio);
        TMPCTag mpc;
        mpc.SetFilename(path);
        ASSERT_TRUE(mpc.Valid());
        EXPECT_EQ(mpc.StreamVersion(), c.version);
        EXPECT_EQ(mpc.ChannelMode(), QLatin1String(c.channelMode));
        EXPECT_EQ(mpc.FrameCount(), c.frames);
        EXPECT_EQ(mpc.Profile(), c.profile);
        EXPECT_EQ(mpc.SampleRate(), c.sampleRate);
        // A frame is 1152 samples per channel: 100 frames last 2.4 s at 48000 Hz and about 2.61 s
        // at 44100 Hz.
        const double seconds = c.frames * 1152.0 / c.sampleRate;
        EXPECT_NEAR(mpc.DurationInSeconds(), seconds, 1e-9);
        // A file of 412 bytes lasting 2.4 s would give 3296 / 2.4 / 1000 = 1.37, so 1 kbit/s. The
        // row without frames must state its rate of 0, since its duration of 0 would make this
        // division infinite.
        const int bitrate = c.bitrate >= 0 ? c.bitrate
                                           : int(std::nearbyint((c.header.size() + kAudio.size()) * 8 / seconds / 1000));
        EXPECT_EQ(mpc.BitRate(), bitrate);
    }
}

TEST(MpcHeader, LongSv7FileAndLeadingId3v2)
{
    ScratchDir dir;
    // 6 000 000 bytes, 10 000 frames: 261.22 s at 184 kbit/s.
    const QString path = dir.writeFile(QStringLiteral("long.mpc"), sv7Header(0x07, 10000, 0xA0, 0x00));
    {
        // Stretches the file behind the 12 header bytes; the rate depends on size and frame count,
        // not on the content. The inner block ends the QFile before the reader opens the path.
        QFile f(path);
        ASSERT_TRUE(f.resize(6000000));
    }
    TMPCTag mpc;
    mpc.SetFilename(path);
    EXPECT_NEAR(mpc.DurationInSeconds(), 261.22, 0.005);
    EXPECT_EQ(mpc.Duration(), QStringLiteral("00:04:21"));
    EXPECT_EQ(mpc.BitRate(), 184);

    // The length is passed because the literal contains zero bytes. The last four bytes are the
    // ID3v2 size, 0x14 = 20, which leaves out the 10-byte header; hence 10 + 20 = 30 bytes before
    // the stream.
    QByteArray id3("ID3\x03\x00\x00\x00\x00\x00\x14", 10);
    id3.append(20, '\0');
    const QString tagged = dir.writeFile(QStringLiteral("id3.mpc"), id3 + sv7Header(0x17, 100, 0xA0, 0x40) + kAudio);
    // The reader is used a second time, so the values of long.mpc must give way: the version goes
    // from 7 to 71.
    mpc.SetFilename(tagged);
    EXPECT_TRUE(mpc.Valid());
    EXPECT_EQ(mpc.LeadingTagSize(), 30);
    EXPECT_EQ(mpc.StreamVersion(), 71);
}

TEST(MpcHeader, NotMusepack)
{
    ScratchDir dir;
    // An empty file, a mark without the rest of its header, another format, and a version byte
    // whose upper half is 2, where 0x07 and 0x17 are accepted above.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("MP+"), QByteArray("RIFF0000WAVEfmt ") + kAudio,
                                    sv7Header(0x27, 100, 0xA0, 0)}) {
        TMPCTag mpc;
        mpc.SetFilename(dir.writeFile(QStringLiteral("x.mpc"), bytes));
        EXPECT_FALSE(mpc.Valid());
        EXPECT_EQ(mpc.StreamVersion(), 0);
        EXPECT_EQ(mpc.DurationInSeconds(), 0);
    }
}

// ---------------------------------------------------------------------------
// SV8

TEST(MpcSv8, EncoderFilesAgreeWithFfmpeg)
{
    struct Case {
        const char *file;
        int rate;
        int channels;
        const char *mode;
    } cases[] = {
        {"mpc/sv8.mpc", 44100, 2, "Joint Stereo"},
        {"mpc/sv8_mono48k.mpc", 48000, 1, "Mono"},
        {"mpc/sv8_tagged.mpc", 44100, 2, "Joint Stereo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dataPath(QLatin1String(c.file));
        TMPCTag mpc;
        mpc.SetFilename(path);
        ASSERT_TRUE(mpc.Valid());
        EXPECT_EQ(mpc.StreamVersion(), 8);
        EXPECT_EQ(mpc.SampleRate(), c.rate);
        EXPECT_EQ(QString::number(mpc.SampleRate()), oracle::probe(path, QStringLiteral("stream=sample_rate")));
        EXPECT_EQ(QString::number(mpc.Channels()), oracle::probe(path, QStringLiteral("stream=channels")));
        EXPECT_EQ(mpc.ChannelMode(), QLatin1String(c.mode));
        // The encoder wrote 0.5 s; the decoder pads to whole frames of 1152 samples.
        EXPECT_NEAR(mpc.DurationInSeconds(), 0.5, 1e-9);
        // The padding allowance is two frames, about 0.052 s at 44100 Hz and 0.048 s at 48000 Hz.
        EXPECT_NEAR(decodedSeconds(path, c.rate, c.channels), mpc.DurationInSeconds(), 2 * 1152.0 / c.rate);
        // Bit rate of the audio bytes alone: the APE tag does not count.
        const int64_t tagBytes = mpc.ValidTag() && !mpc.TagInfo().ID.isEmpty() ? mpc.Size() + 32 : 0;
        // The size stored in an APEv2 tag counts the items and the footer but not the 32-byte
        // header, so 32 is added to take off the whole tag.
        const double audioBits = double(QFileInfo(path).size() - tagBytes) * 8;
        EXPECT_NEAR(mpc.BitRate(), audioBits / 0.5 / 1000, 1.0);
    }
}

TEST(MpcSv8, DamagedPacketsNeitherCrashNorHang)
{
    ScratchDir dir;
    const QByteArray good = readAll(dataPath(QStringLiteral("mpc/sv8.mpc")));
    // A packet's size counts its own key and size byte, so size 3 means an empty packet. The
    // reader has to get past a hundred of these and still report that no stream header was found.
    QByteArray zeroSized = QByteArray("MPCK");
    for (int i = 0; i < 100; ++i)
        zeroSized += QByteArray("XX\x03", 3);
    // Lengths are given where a literal may hold zero bytes. In the last row the length is right,
    // 2 key + 1 size + 4 + 7 = 14 = 0x0e, so the packet is not refused for its size.
    const QByteArray cases[] = {
        QByteArray("MPCK"),
        QByteArray("MPCKSH"),
        QByteArray("MPCKSH\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 16),   // endless size
        QByteArray("MPCKSH\x7f", 7) + QByteArray(20, '\0'),                 // size beyond the file
        QByteArray("MPCKSH\x01", 7) + QByteArray(20, '\0'),                 // size inside its own header
        zeroSized,
        good.left(12),
        QByteArray("MPCKSH\x0e", 7) + QByteArray(4, '\0') + QByteArray("\x07\x81\xac\x22\x00\x11\x1b", 7), // SV 7 in SH
    };
    for (const QByteArray &bytes : cases) {
        TMPCTag mpc;
        mpc.SetFilename(dir.writeFile(QStringLiteral("bad.mpc"), bytes));
        // The bytes are mostly unprintable, so a failure shows them in hex.
        EXPECT_FALSE(mpc.Valid()) << bytes.toHex().constData();
    }
}

// ---------------------------------------------------------------------------
// Tags

TEST(MpcTag, SaveKeepsOtherItemsAndTheAudio)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("mpc/sv8_tagged.mpc"));
    const QJsonObject old = mutagenApeItems(path);
    const QByteArray audioMd5 = oracle::audioMd5(path);
    TMPCTag probe;
    probe.SetFilename(path);
    // What remains after taking off the tag and its 32-byte header is the stream, which must come
    // through the save byte for byte. It has to be read before the write below.
    const qsizetype audioSize = qsizetype(probe.FileLength() - probe.Size() - 32);
    const QByteArray audio = readAll(path).left(audioSize);
    EXPECT_EQ(probe.Title(), QStringLiteral("Night Drive"));
    EXPECT_EQ(probe.Artist(), QStringLiteral("The Testers"));
    EXPECT_EQ(probe.Track(), 7);

    TTagWriteRequest request;
    request.FileName = path;
    // Comment is not named here, so the stored one must survive. Track is named with the value 0,
    // which asks for its removal.
    request.Changed = TagField::Title | TagField::Artist | TagField::Album | TagField::Genre | TagField::Track | TagField::Year
                      | TagField::URL;
    request.Title = QStringLiteral("Tag ✓ Night");
    request.Artist = QStringLiteral("The Testers");
    request.Album = QStringLiteral("Renamed");
    request.Genre = QStringLiteral("Jazz");
    request.Track = 0;
    request.Year = QStringLiteral("2003");
    request.URL = QStringLiteral("https://example.org/mpc");
    ASSERT_TRUE(HasTagWriter(FileType::Mpc));
    const TTagWriteResult result = WriteTagsForItem(FileType::Mpc, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();

    EXPECT_EQ(readAll(path).left(audioSize), audio);
    EXPECT_EQ(oracle::audioMd5(path), audioMd5);
    // No temporary or backup file may be left beside the saved one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("sv8_tagged.mpc")}));
    const QJsonObject items = mutagenApeItems(path);
    EXPECT_EQ(items.value(QStringLiteral("Title")).toString(), request.Title);
    EXPECT_EQ(items.value(QStringLiteral("Album")).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(items.value(QStringLiteral("Genre")).toString(), QStringLiteral("Jazz"));
    EXPECT_EQ(items.value(QStringLiteral("URL")).toString(), request.URL);
    EXPECT_FALSE(items.contains(QStringLiteral("Track")));   // track 0 removes it
    EXPECT_EQ(items.value(QStringLiteral("Comment")).toString(), QStringLiteral("made by mutagen"));
    EXPECT_EQ(items.value(QStringLiteral("MyCustomField")).toString(), QStringLiteral("keep me"));
    EXPECT_EQ(items.value(QStringLiteral("Cover Art (Front)")), old.value(QStringLiteral("Cover Art (Front)")));

    TMPCTag again;
    again.SetFilename(path);
    EXPECT_TRUE(again.Valid());
    EXPECT_EQ(again.Title(), request.Title);
    EXPECT_EQ(again.OtherItems().size(), 2u);
}

TEST(MpcTag, UntaggedFileGetsATag)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("mpc/sv8.mpc"));
    const QByteArray before = readAll(path);
    TMPCTag mpc;
    mpc.SetFilename(path);
    EXPECT_FALSE(mpc.ValidTag() && !mpc.TagInfo().ID.isEmpty());
    mpc.SetTitle(QStringLiteral("First"));
    mpc.SetTrack(2);
    ASSERT_TRUE(mpc.SaveTag()) << mpc.error().toStdString();
    const QByteArray after = readAll(path);
    // The tag is appended: the old file must be an unchanged prefix of the new one.
    EXPECT_EQ(after.left(before.size()), before);
    const QJsonObject items = mutagenApeItems(path);
    EXPECT_EQ(items.value(QStringLiteral("Title")).toString(), QStringLiteral("First"));
    EXPECT_EQ(items.value(QStringLiteral("Track")).toString(), QStringLiteral("2"));
}

// ---------------------------------------------------------------------------
// The parser

TEST(MpcParser, FactoryReadsTheRecord)
{
    ScratchDir dir;
    // The upper-case extension checks that the choice of parser does not depend on letter case.
    const QString path = dir.copyFixture(QStringLiteral("mpc/sv8_tagged.mpc"), QStringLiteral("a.MPC"));
    auto parser = TAudioParserFabric::CreateAndLoad(path);
    // The cast gives null for any other parser class and for a null pointer, so stopping here also
    // protects the accesses below.
    ASSERT_NE(dynamic_cast<TMPCAudioParser *>(parser.get()), nullptr);
    EXPECT_TRUE(parser->Valid);
    EXPECT_EQ(parser->Title, QStringLiteral("Night Drive"));
    EXPECT_EQ(parser->Genre, QStringLiteral("Synthpop"));
    EXPECT_EQ(parser->Comment, QStringLiteral("made by mutagen"));
    EXPECT_EQ(parser->Year, QStringLiteral("2003"));
    EXPECT_EQ(parser->Track, 7);
    EXPECT_EQ(parser->Frequency, 44100);
    EXPECT_EQ(parser->ChannelMode, QStringLiteral("Joint Stereo"));
    // The file lasts 0.5 s and the record holds whole seconds.
    EXPECT_EQ(parser->DurationInSeconds, 0);
    EXPECT_GT(parser->Bitrate, 0);
}

TEST(MpcParser, ApeTagOnAnotherFormatIsNotShown)
{
    ScratchDir dir;
    // The name and the APE tag at the end fit a Musepack file, but the stream does not. The tag
    // reader still returns the title, while the parser must hide it because the stream is not
    // valid.
    const QString path = dir.writeFile(QStringLiteral("fake.mpc"),
                                   QByteArray("RIFF0000WAVE") + kAudio + apeTag({{"Title", "Hidden"}}));
    TMPCTag reader;
    reader.SetFilename(path);
    EXPECT_FALSE(reader.Valid());
    EXPECT_EQ(reader.Title(), QStringLiteral("Hidden"));

    auto parser = TAudioParserFabric::CreateAndLoad(path);
    EXPECT_FALSE(parser->Valid);
    EXPECT_TRUE(parser->Title.isEmpty());
}
