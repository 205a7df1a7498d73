// The text markers of the tag parser, and the identification answer read as JSON.
#include "identify/unEchoNestTags.h"
#include "util/unTagParser.h"

#include <gtest/gtest.h>

// The checks build on each other. Copying must leave the source as it was, so the same string can
// then be handed to the call that cuts text out of it.
TEST(TagParser, MarkersAreFoundWithoutRegardToCase)
{
    QString source = QStringLiteral("head [TRACKS: a, b] tail");
    EXPECT_EQ(TTagParser::CopyBetween(source, QStringLiteral("[tracks: "), QStringLiteral("]")), QStringLiteral("a, b"));
    EXPECT_EQ(source, QStringLiteral("head [TRACKS: a, b] tail"));
    // Extracting removes the value together with both markers. The space before the bracket and
    // the one after it remain, which is why two spaces stand between the words.
    EXPECT_EQ(TTagParser::ExtractBetween(source, QStringLiteral("[tracks: "), QStringLiteral("]")), QStringLiteral("a, b"));
    EXPECT_EQ(source, QStringLiteral("head  tail"));

    // Missing start: empty value, source unchanged. Missing or empty end: to the end.
    QString s2 = QStringLiteral("abc");
    EXPECT_EQ(TTagParser::ExtractBetween(s2, QStringLiteral("x"), QStringLiteral("c")), QString());
    EXPECT_EQ(s2, QStringLiteral("abc"));
    // The start matches in spite of its case and the end marker is absent, so the value runs to
    // the end of the text. The start marker is cut out as well, which leaves nothing in s2.
    EXPECT_EQ(TTagParser::ExtractBetween(s2, QStringLiteral("A"), QStringLiteral("z")), QStringLiteral("bc"));
    EXPECT_EQ(s2, QString());
    // With the same marker on both sides, the search for the end has to begin after the start
    // marker. Otherwise it would find the opening quote again and return an empty value.
    EXPECT_EQ(TTagParser::CopyBetween(QStringLiteral("a\"xyz"), QStringLiteral("\""), QStringLiteral("\"")),
              QStringLiteral("xyz"));
    EXPECT_EQ(TTagParser::CopyBetween(QStringLiteral("aXb"), QStringLiteral("x"), QString()), QStringLiteral("b"));

    EXPECT_EQ(TTagParser::CopyBefore(QStringLiteral("245.37, \"x\""), QStringLiteral(",")), QStringLiteral("245.37"));
    // A missing marker returns the whole text here, whereas a missing start marker in CopyBetween
    // or ExtractBetween gives an empty value.
    EXPECT_EQ(TTagParser::CopyBefore(QStringLiteral("no marker"), QStringLiteral(",")), QStringLiteral("no marker"));
    // The first match counts, whatever its case: "Bc" matches at index 1, which leaves "a". A
    // case-sensitive search would find nothing and return all six characters.
    EXPECT_EQ(TTagParser::CopyBefore(QStringLiteral("abcABC"), QStringLiteral("Bc")), QStringLiteral("a"));
}

// Values are JSON values: escapes are undone, a key is never found inside
// another key or another value, and characters outside the BMP come whole.
TEST(TagEchoNest, ValuesAreReadAsJson)
{
    struct Case {
        const char *name;
        // Includes its own surrounding quotes, because it is spliced into the body unchanged.
        QByteArray titleJson;   // the title as it stands in the answer
        QString title;          // what the client must read
    } const cases[] = {
        {"escaped quotes", R"("Say \"Hi\"")", QStringLiteral("Say \"Hi\"")},
        {"brackets", R"("[Live] ]{")", QStringLiteral("[Live] ]{")},
        {"backslashes", R"("AC\\DC \\")", QStringLiteral("AC\\DC \\")},
        {"key-like text", R"("x\", \"id\": \"evil")", QStringLiteral("x\", \"id\": \"evil")},
        {"non-BMP, escaped and raw", "\"\\ud83c\\udfb5 \xF0\x9D\x84\x9E\"", QString::fromUtf8("\xF0\x9F\x8E\xB5 \xF0\x9D\x84\x9E")},
        {"control characters", R"("a\tb\nc\u0001")", QStringLiteral("a\tb\nc\u0001")},
        {"no space after the colon", R"("tight")", QStringLiteral("tight")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The title stands between artist_id and id, so a plain text search for the id could stop
        // in the wrong key or inside the key-like title. No space follows the colons, which is
        // what the last case relies on.
        const QByteArray body = "{\"response\":{\"status\":{\"code\":0,\"message\":\"Success\"},\"songs\":[{\"artist_id\":\"AR1\","
                                "\"title\":" + c.titleJson + ",\"artist_name\":\"A\",\"id\":\"SO1\",\"duration\":1}]}}";
        const auto tag = TTagEchoNest::FromBody(body);
        EXPECT_TRUE(tag->Parsed);
        // A failed ASSERT leaves the whole test, not just this round of the loop, so later cases
        // are not run.
        ASSERT_TRUE(tag->HasSongs);
        EXPECT_EQ(tag->Title, c.title);
        EXPECT_EQ(tag->Id, QStringLiteral("SO1"));
        EXPECT_EQ(tag->ArtistId, QStringLiteral("AR1"));
    }
}

namespace {

// The second track has an id and an image of its own, so reading the last track instead of the
// first would show up in the checks.
const char *SongWithTracksAfter =
    "{\"response\": {\"status\": {\"version\": \"4.2\", \"code\": 0, \"message\": \"Success\"}, "
    "\"songs\": [{\"title\": \"Night Drive\", \"artist_name\": \"The Waves\", \"id\": \"SOSONG1\", "
    "\"artist_id\": \"ARTIST1\", \"duration\": 245.37, \"score\": 56, "
    "\"tracks\": [{\"catalog\": \"7digital-US\", \"foreign_id\": \"7digital-US:track:1\", "
    "\"release_image\": \"http://img.example/1.jpg\", \"preview_url\": \"http://pre.example/1.mp3\", "
    "\"id\": \"TRTRACK1\"}, {\"catalog\": \"7digital-US\", \"id\": \"TRTRACK2\", \"release_image\": \"x\"}]}]}}";

// Here the first "id" in the text belongs to the track, not to the song. The status has no code
// and a lower-case message, and must still count as success.
const char *TracksBeforeSong =
    "{\"response\": {\"status\": {\"message\": \"success\"}, "
    "\"songs\": [{\"tracks\": [{\"id\": \"TRTRACK1\", \"catalog\": \"7digital-US\", "
    "\"foreign_id\": \"7digital-US:track:1\", \"release_image\": \"http://img.example/1.jpg\", "
    "\"preview_url\": \"http://pre.example/1.mp3\"}], \"id\": \"SOSONG1\", \"title\": \"Night Drive\", "
    "\"artist_id\": \"ARTIST1\", \"artist_name\": \"The Waves\", \"duration\": 245.37, \"score\": 56}]}}";

} // namespace

TEST(TagEchoNest, SongAndFirstTrackInEitherOrder)
{
    for (const char *answer : {SongWithTracksAfter, TracksBeforeSong}) {
        SCOPED_TRACE(answer);
        // The braces matter: with parentheses this line would declare a function taking a
        // parameter named answer.
        TTagEchoNest tag{QByteArray(answer)};
        EXPECT_TRUE(tag.Success);
        EXPECT_TRUE(tag.HasSongs);
        EXPECT_EQ(tag.Title, QStringLiteral("Night Drive"));
        EXPECT_EQ(tag.ArtistName, QStringLiteral("The Waves"));
        EXPECT_EQ(tag.ArtistId, QStringLiteral("ARTIST1"));
        EXPECT_EQ(tag.Id, QStringLiteral("SOSONG1"));
        // Duration is a whole number of seconds, so the 245.37 of the answer becomes 245.
        EXPECT_EQ(tag.Duration, 245);
        ASSERT_TRUE(tag.TrackCatalog);
        EXPECT_TRUE(tag.TrackCatalog->Valid);
        EXPECT_EQ(tag.TrackCatalog->Id, QStringLiteral("TRTRACK1"));
        EXPECT_EQ(tag.TrackCatalog->Catalog, QStringLiteral("7digital-US"));
        EXPECT_EQ(tag.TrackCatalog->ForeignId, QStringLiteral("7digital-US:track:1"));
        EXPECT_EQ(tag.TrackCatalog->ReleaseImage, QStringLiteral("http://img.example/1.jpg"));
        EXPECT_EQ(tag.TrackCatalog->PreviewUrl, QStringLiteral("http://pre.example/1.mp3"));
    }
}

TEST(TagEchoNest, SuccessWithoutSongsNullsAndFailures)
{
    TTagEchoNest none(QByteArray("{\"response\": {\"status\": {\"message\": \"Success\"}, \"songs\": []}}"));
    EXPECT_TRUE(none.Success);
    EXPECT_FALSE(none.HasSongs);
    // The track object exists even when there is no song, so callers test Valid and not the
    // pointer.
    EXPECT_FALSE(none.TrackCatalog->Valid);
    EXPECT_EQ(none.Title, QString());

    TTagEchoNest nulls(QByteArray("{\"response\": {\"status\": {\"message\": \"Success\"}, \"songs\": [{\"title\": null, "
                                  "\"duration\": null, \"id\": \"SO9\", \"artist_name\": \"A\"}]}}"));
    EXPECT_TRUE(nulls.HasSongs);
    // Qt compares a null string and an empty one as equal, so this accepts either.
    EXPECT_EQ(nulls.Title, QString());
    EXPECT_EQ(nulls.Duration, 0);
    EXPECT_EQ(nulls.Id, QStringLiteral("SO9"));

    // An empty body, a refusal, a page that is not JSON and JSON that breaks off. The second and
    // the last contain a title, which must not come through when the answer as a whole has failed.
    for (const QByteArray &answer : {QByteArray(), QByteArray("{\"response\": {\"status\": {\"code\": 1, \"message\": \"Invalid key\"}, "
                                                              "\"songs\": [{\"title\": \"X\"}]}}"),
                                     QByteArray("<html>Bad gateway</html>"), QByteArray("{\"response\": {\"songs\": [{\"title\": \"X\"")}) {
        TTagEchoNest failed(answer);
        EXPECT_FALSE(failed.Success);
        EXPECT_FALSE(failed.HasSongs);
        EXPECT_EQ(failed.Title, QString());
        EXPECT_FALSE(failed.TrackCatalog->Valid);
    }
}

TEST(TagEchoNest, BodyBytesDecodeAsUtf8)
{
    // Status and songs stand at the top level here, without the enclosing "response" object, and
    // are read all the same.
    const QByteArray body = "{\"status\": {\"message\": \"success\"}, \"songs\": [{\"title\": \"\xC3\x81rv\xC3\xADz \xE2\x80\x94 \xF0\x9F\x8E\xB5\", "
                            "\"artist_name\": \"\xC5\x81\xC3\xB3" "d\xC5\xBA\"}]}";
    const auto tag = TTagEchoNest::FromBody(body);
    EXPECT_EQ(tag->Title, QString::fromUtf8("\xC3\x81rv\xC3\xADz \xE2\x80\x94 \xF0\x9F\x8E\xB5"));
    // The literal is split before the d because a hex escape takes in every hex digit that
    // follows, so "\xB3d" would be read as one oversized value.
    EXPECT_EQ(tag->ArtistName, QString::fromUtf8("\xC5\x81\xC3\xB3" "d\xC5\xBA"));
}
