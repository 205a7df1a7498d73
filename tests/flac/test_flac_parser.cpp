// The FLAC file through the common parser interface and the factory.
#include "support/TestSupport.h"

#include "parsing/unFLACAudioParser.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Loads FLAC files through TAudioParserFabric::CreateAndLoad and checks the fields of the returned
// parser, first for a tagged fixture and then for files that hold no FLAC or do not exist.
TEST(FlacParser, FactoryChoosesItAndFillsTheRecord)
{
    ScratchDir dir;
    // The copy gets an upper-case extension, so the factory has to recognise the type whatever the
    // case of the name.
    const QString path = dir.copyFixture(QStringLiteral("flac/tagged.flac"), QStringLiteral("Tagged.FLAC"));
    std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(path);
    ASSERT_NE(dynamic_cast<TFLACAudioParser *>(parser.get()), nullptr);
    EXPECT_TRUE(parser->Valid);
    EXPECT_EQ(parser->BaseName, "Tagged.FLAC");
    EXPECT_EQ(parser->FileSize, 2852);
    EXPECT_EQ(parser->Title, "Old Title");
    EXPECT_EQ(parser->Artist, "A");
    EXPECT_EQ(parser->Album, "Lower Key");
    EXPECT_EQ(parser->Year, "1999");           // normalised by Load
    EXPECT_EQ(parser->Genre, "Rock");
    EXPECT_EQ(parser->URL, "http://example.org/c");
    EXPECT_EQ(parser->Track, 3);               // "3/12": the number before the total
    EXPECT_EQ(parser->Disc, 2);
    EXPECT_EQ(parser->Bitrate, 0);
    EXPECT_EQ(parser->Frequency, 8000);
    EXPECT_EQ(parser->ChannelMode, "Mono");
    // The fixture holds 4000 samples at 8000 Hz, half a second, which is cut to 0.
    EXPECT_EQ(parser->DurationInSeconds, 0);
    ASSERT_EQ(parser->ImagesCount, 1);         // the picture, shown as a BMP
    ASSERT_NE(parser->GetImages(0), nullptr);
    EXPECT_TRUE(parser->GetImages(0)->startsWith("BM"));
    // Index 1 is one past the only picture and answers null.
    EXPECT_EQ(parser->GetImages(1), nullptr);
}

TEST(FlacParser, InvalidOrMissingFileAnswersFalse)
{
    ScratchDir dir;
    ASSERT_TRUE(writeAll(dir.path("junk.flac"), QByteArray(64, 'x')));
    for (const QString &name : {dir.path("junk.flac"), dir.path("missing.flac")}) {
        // Both names still give a parser object; failure shows in Valid, not as a null pointer.
        std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(name);
        EXPECT_FALSE(parser->Valid);
        EXPECT_EQ(parser->Title, "");
        // -1 stands for no track number.
        EXPECT_EQ(parser->Track, -1);
    }
}
