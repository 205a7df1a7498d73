// The Ogg Vorbis file through the common parser interface and the factory.
#include "support/TestSupport.h"

#include "parsing/unOGGAudioParser.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(OggParser, FactoryChoosesItAndFillsTheRecord)
{
    const QString path = dataPath(QStringLiteral("ogg/tagged.ogg"));
    std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(path);
    // The pointer has the base type, so the cast proves which parser the factory picked; a null
    // result stops the test before the fields are read.
    ASSERT_NE(dynamic_cast<TOGGAudioParser *>(parser.get()), nullptr);
    EXPECT_TRUE(parser->Valid);
    EXPECT_EQ(parser->Title, "Old Title");
    EXPECT_EQ(parser->Artist, "Old Artist");
    EXPECT_EQ(parser->Genre, "Rock");          // capitalised by Load
    EXPECT_EQ(parser->Comment, "");            // DESCRIPTION is not the comment
    EXPECT_EQ(parser->URL, "http://example.org");
    EXPECT_EQ(parser->Track, 7);
    EXPECT_EQ(parser->Disc, 0);
    EXPECT_EQ(parser->Frequency, 8000);
    EXPECT_EQ(parser->ChannelMode, "Mono");

    std::unique_ptr<TCustomAudioParser> stereo =
        TAudioParserFabric::CreateAndLoad(dataPath(QStringLiteral("ogg/stereo44.ogg")));
    EXPECT_EQ(stereo->Frequency, 44100);
    EXPECT_EQ(stereo->Bitrate, 96);
    EXPECT_EQ(stereo->ChannelMode, "Stereo");
    EXPECT_EQ(stereo->DurationInSeconds, 0);   // 0.4 s, whole seconds cut off
}

TEST(OggParser, InvalidFileAnswersFalse)
{
    ScratchDir dir;
    // The name says Ogg but the content has no page mark. The factory still has to return an
    // object, since the result is read without a null check.
    ASSERT_TRUE(writeAll(dir.path("junk.ogg"), QByteArray(64, 'x')));
    std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(dir.path("junk.ogg"));
    EXPECT_FALSE(parser->Valid);
    // A failed load leaves -1 here, which differs from the 0 that Disc has above for a valid file
    // without a disc entry.
    EXPECT_EQ(parser->Track, -1);
}
