// The building blocks of the code generator: hashing, time quantisation,
// code groups, hex text, compression and base64.
#include "identify/unBase64.h"
#include "identify/unEPCodegenerator.h"
#include "identify/unPDFDecoderClasses.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Has to equal the seed AppendBandCodes hashes with, since the group tests compare its hashes with
// those of codeOf.
constexpr uint32_t Seed = 0x9ea5fa36u;

uint32_t codeOf(uint32_t d0, uint32_t d1, uint32_t band)
{
    const THashMaterials key = TFingerPrint::HashKey(d0, d1, band);
    // The key is five bytes long, two for each interval and one for the band. The mask keeps 20
    // bits of the hash, which is exactly five hex digits and so fits the fixed fields of the hex
    // text.
    return TFingerPrint::MurmurHash2(key.data(), 5, Seed) & 0xFFFFFu;
}

QByteArray inflate(const QByteArray &z)
{
    QByteArray out(1 << 20, '\0');
    // uncompress reads this as the room available and overwrites it with the length produced. Data
    // that would exceed the 1 MiB buffer is reported as an error and so ends as the invalid
    // marker.
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(z.constData()),
                   uLong(z.size())) != Z_OK)
        return QByteArray("<invalid>");
    out.resize(qsizetype(size));
    return out;
}

} // namespace

TEST(CodegenUnits, HashKeyAndMurmurHash2)
{
    const THashMaterials key = TFingerPrint::HashKey(1, 2, 3);
    // The explicit length matters because the key contains zero bytes, at which a plain C string
    // would end. Each interval is stored low byte first, so 1 becomes 01 00.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(key.data()), 5), QByteArray("\x01\x00\x02\x00\x03", 5));
    // Only the low 16 bits of each interval enter the key.
    EXPECT_EQ(TFingerPrint::HashKey(0x12345, 0xABCDEF, 7), (THashMaterials{0x45, 0x23, 0xEF, 0xCD, 7}));
    // Reference values from an independent implementation of the published hash.
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(TFingerPrint::MurmurHash2(hello, 5, 0), 0xe56129cbu);
    EXPECT_EQ(codeOf(1, 2, 3), 0xc2048u);
    EXPECT_EQ(codeOf(0, 0, 3), 0xfa86fu);
    // Zero pairs of one band share one code; other bands differ.
    EXPECT_EQ(codeOf(0, 0, 3), codeOf(0, 0, 3));
    EXPECT_NE(codeOf(0, 0, 3), codeOf(0, 0, 4));
}

TEST(CodegenUnits, TimeQuantisation)
{
    // Rows of 32 samples at 11025 Hz, quantised to 256/11025 s and counted
    // in 23 ms steps.
    const struct { uint32_t frames, expected; } cases[] = {
        {0, 0}, {1, 0}, {2, 0}, {10, 1}, {100, 12}, {128, 16}, {345, 43}, {1000, 126}, {4589, 579},
    };
    // The expected values are elapsed time over 23 ms, cut to whole steps. 100 rows last 100 * 32
    // / 11025 s = 290.2 ms, or 12.6 steps, giving 12; 4589 rows last 13319.5 ms, or 579.1 steps,
    // giving 579.
    for (const auto &c : cases) {
        EXPECT_EQ(TFingerPrint::QuantizedTimeForFrameDelta(c.frames), c.expected) << c.frames;
        // With no start offset, the absolute time of a row equals the interval from row 0.
        EXPECT_EQ(TFingerPrint::QuantizedTimeForFrameAbsolute(0, c.frames), c.expected) << c.frames;
    }
    // A start offset adds whole seconds before quantising.
    EXPECT_EQ(TFingerPrint::QuantizedTimeForFrameAbsolute(10, 0), 434u);   // 10 s = 434 steps of 23 ms
}

TEST(CodegenUnits, CodeGroupsPerBand)
{
    const uint32_t band = 5;
    // The gaps between neighbours are all different, from 200 to 700 rows, so a pair built from
    // the wrong onsets gives a different key.
    const TCardinalArray onsets = {100, 300, 600, 1000, 1500, 2100, 2800};

    // Two onsets or fewer: nothing.
    TCodes codes;
    // The count is passed apart from the array, which may hold more entries than are valid; here
    // only the first two of seven count.
    TFingerPrint::AppendBandCodes(band, onsets, 2, 0, codes);
    EXPECT_TRUE(codes.empty());

    // Keys are built from quantised intervals, not from row counts: 200 rows become 25 steps.
    auto delta = [](uint32_t f) { return TFingerPrint::QuantizedTimeForFrameDelta(f); };

    // Three onsets: one group of six; pair 0 from the onsets, five zero pairs.
    TFingerPrint::AppendBandCodes(band, onsets, 3, 0, codes);
    ASSERT_EQ(codes.size(), 6u);
    // Pair 0 joins the gap from the first onset to the second, 300 - 100, with the gap from the
    // second to the third, 600 - 300.
    EXPECT_EQ(codes[0].Hash, codeOf(delta(200), delta(300), band));
    for (int k = 1; k < 6; ++k)
        EXPECT_EQ(codes[k].Hash, codeOf(0, 0, band));
    // All six codes carry the time of the onset the group starts from, the padding codes included.
    for (const TFPCode &c : codes)
        EXPECT_EQ(c.Time, TFingerPrint::QuantizedTimeForFrameAbsolute(0, 100));

    // Four onsets: the first group has pairs 0 to 2, the second pair 0 only.
    codes.clear();
    // AppendBandCodes adds to the vector, hence the clear before each new case.
    TFingerPrint::AppendBandCodes(band, onsets, 4, 0, codes);
    ASSERT_EQ(codes.size(), 12u);
    EXPECT_EQ(codes[0].Hash, codeOf(delta(200), delta(300), band));
    // Pairs 1 and 2 reach the fourth onset by different middle points: 100 to 300 to 1000 gives
    // 200 and 700, while 100 to 600 to 1000 gives 500 and 400.
    EXPECT_EQ(codes[1].Hash, codeOf(delta(200), delta(700), band));
    EXPECT_EQ(codes[2].Hash, codeOf(delta(500), delta(400), band));
    for (int k = 3; k < 6; ++k)
        EXPECT_EQ(codes[k].Hash, codeOf(0, 0, band));
    // The second group starts from onset 300, so its gaps are 600 - 300 and 1000 - 600, and its
    // time moves along with it.
    EXPECT_EQ(codes[6].Hash, codeOf(delta(300), delta(400), band));
    EXPECT_EQ(codes[6].Time, TFingerPrint::QuantizedTimeForFrameAbsolute(0, 300));
    for (int k = 7; k < 12; ++k)
        EXPECT_EQ(codes[k].Hash, codeOf(0, 0, band));

    // Seven onsets: five groups of six; a full group uses all six pairs.
    codes.clear();
    TFingerPrint::AppendBandCodes(band, onsets, 7, 0, codes);
    // A group needs two onsets after its first, so seven onsets start 7 - 2 = 5 groups, and 5 * 6
    // = 30 codes.
    ASSERT_EQ(codes.size(), 30u);
    // Pairs 3 to 5 end at the fifth onset, 1500, passing through 300, 600 and 1000 in turn.
    EXPECT_EQ(codes[3].Hash, codeOf(delta(200), delta(1200), band));
    EXPECT_EQ(codes[4].Hash, codeOf(delta(500), delta(900), band));
    EXPECT_EQ(codes[5].Hash, codeOf(delta(900), delta(500), band));
}

// Onsets closer than 128 rows replace the band's previous one.
TEST(CodegenUnits, CloseOnsetReplacesThePreviousOne)
{
    // Four energy frames make one onset row, so this is room for 1200 rows and 8 frames more.
    const int frames = 4 * 1200 + 8;
    auto onsetsFor = [&](std::initializer_list<int> burstRows) {
        // Eight bands at a low, even level; only band 2 receives bursts, each four rows long.
        TSamplesMatrix energies(8, TSamples(size_t(frames), 1e-4f));
        for (int row : burstRows)
            for (int f = row * 4; f < row * 4 + 16; ++f)
                energies[2][size_t(f)] = 50.0f;
        TCardinalMatrix onsets;
        TCardinalArray counts;
        const int total = TFingerPrint::AdaptiveOnsets(energies, frames, onsets, counts);
        // The total equals band 2's count only if the quiet bands yield no onsets at all.
        EXPECT_EQ(total, int(counts[2]));
        // Only the first counts[2] entries of the row are taken as onsets; the row itself may be
        // longer.
        return TCardinalArray(onsets[2].begin(), onsets[2].begin() + counts[2]);
    };
    const TCardinalArray apart = onsetsFor({200, 500});
    ASSERT_EQ(apart.size(), 2u);
    // The bursts lie 60 rows apart, under the limit of 128, whereas the 300 rows above keep both.
    const TCardinalArray close = onsetsFor({200, 260});
    // Had the earlier onset survived, it would sit near apart[0]; the later one lies about 60 rows
    // on, and the margin of 50 allows for a small shift in detection.
    ASSERT_EQ(close.size(), 1u);
    // The survivor is the later onset.
    EXPECT_GT(close[0], apart[0] + 50);
    EXPECT_LT(close[0], apart[1]);
}

TEST(CodegenUnits, HexTextIsUpperCaseTimesThenHashes)
{
    EXPECT_EQ(TEchoPrintCodeGenerator::HexText({{0x1A, 0xABCDE}}), QStringLiteral("0001AABCDE"));
    // All times come first and then all hashes, not pair by pair: 1, 3, 2, 4 in five digits each.
    EXPECT_EQ(TEchoPrintCodeGenerator::HexText({{1, 2}, {3, 4}}), QStringLiteral("00001000030000200004"));
    // Values beyond five digits keep all their digits.
    EXPECT_EQ(TEchoPrintCodeGenerator::HexText({{0x123456, 0xFFFFF}}), QStringLiteral("123456FFFFF"));
    EXPECT_EQ(TEchoPrintCodeGenerator::HexText({}), QString());
}

TEST(CodegenUnits, CodeStringIsZlibOfHexInUrlSafeBase64)
{
    // No codes give an empty string rather than the compressed form of empty text.
    EXPECT_EQ(TEchoPrintCodeGenerator::CodeString({}), QString());
    const TCodes codes = {{0x1A, 0xABCDE}, {0x2B, 0xFFFFF}, {0x3C, 0x00001}};
    const QString code = TEchoPrintCodeGenerator::CodeString(codes);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_FALSE(code.contains(QLatin1Char('+')));
    EXPECT_FALSE(code.contains(QLatin1Char('/')));
    QByteArray b64 = code.toLatin1();
    const QByteArray zlib = QByteArray::fromBase64(b64, QByteArray::Base64UrlEncoding);
    EXPECT_EQ(zlib.at(0), 0x78);   // zlib header
    // Three codes give 2 * 3 * 5 = 30 characters, and the small hash 1 keeps its leading zeros.
    EXPECT_EQ(inflate(zlib), QByteArray("0001A0002B0003CABCDEFFFFF00001"));
}

TEST(CodegenUnits, Base64)
{
    const struct { const char *in; const char *out; } rfc[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // The inputs leave 0, 1 and 2 bytes over after whole groups of three, so both lengths of
    // padding occur. None of them uses digit 62 or 63, which is why the two alphabets agree.
    for (const auto &c : rfc) {
        EXPECT_EQ(EncodeBase64(QByteArray(c.in), false), QLatin1String(c.out));
        EXPECT_EQ(EncodeBase64(QByteArray(c.in), true), QLatin1String(c.out));
    }
    // These 24 bits split into 62, 63, 62, 63, the only digits on which the standard and the
    // URL-safe alphabet differ.
    const QByteArray high("\xFB\xFF\xBF", 3);
    EXPECT_EQ(EncodeBase64(high, false), QStringLiteral("+/+/"));
    EXPECT_EQ(EncodeBase64(high, true), QStringLiteral("-_-_"));
}

TEST(CodegenUnits, DeflateCodecStreams)
{
    // A null pointer and an empty buffer both give no value, while the text variant returns an
    // empty string.
    EXPECT_FALSE(TCustomDecoder::ProcessStream(nullptr, &TDeflateDecoder::Create).has_value());
    const QByteArray empty;
    EXPECT_FALSE(TCustomDecoder::ProcessStream(&empty, &TDeflateDecoder::Create).has_value());
    EXPECT_EQ(TCustomDecoder::ProcessText(QString(), &TDeflateDecoder::Create), QString());

    const QByteArray text("ABCDEF0123456789ABCDEF0123456789");
    // Despite the class name, ProcessStream compresses here; Decompress is the way back. The
    // result is first checked with zlib directly, so a mistake mirrored in both directions would
    // still show.
    const auto compressed = TCustomDecoder::ProcessStream(&text, &TDeflateDecoder::Create);
    ASSERT_TRUE(compressed.has_value());
    EXPECT_EQ(inflate(*compressed), text);
    TDeflateDecoder back(&*compressed);
    EXPECT_EQ(back.Decompress(), std::optional<QByteArray>(text));
    // The first byte, 'n' or 0x6E, already breaks the zlib header, whose low four bits must be 8
    // for deflate.
    const QByteArray junk("not zlib at all");
    TDeflateDecoder bad(&junk);
    EXPECT_FALSE(bad.Decompress().has_value());
}

TEST(CodegenUnits, CodeVersionByGeneratorType)
{
    EXPECT_EQ(TEchoPrintCodeGenerator::GetCodeVersion(0), QStringLiteral("4.11"));
    EXPECT_EQ(TEchoPrintCodeGenerator::GetCodeVersion(1), QStringLiteral("3.15"));
    // Types on either side of the known 0 and 1 give an empty version.
    EXPECT_EQ(TEchoPrintCodeGenerator::GetCodeVersion(2), QString());
    EXPECT_EQ(TEchoPrintCodeGenerator::GetCodeVersion(-1), QString());
}
