// The text helpers every format parser uses to normalise its record.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char *input;
    const char *expected;
};

TEST(ParserHelpers, CollapseSpaces)
{
    // Control characters and white space are trimmed at both ends, but inside the text only runs
    // of spaces shrink. An inner tab stays, and "a \t b" is unchanged because the tab keeps its
    // two spaces apart.
    const TextCase cases[] = {
        {"", ""},
        {"   ", ""},
        {"  a  b   c  ", "a b c"},
        {"\t\r\nword\x01", "word"},
        {"keep\ttab  inside", "keep\ttab inside"},
        {"a \t b", "a \t b"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(CollapseSpaces(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ParserHelpers, SplitGenresAnswersFirstPieceAndCollectsUniqueCapitalisedPieces)
{
    // The first non-empty piece is the answer, so ", jazz" gives Jazz. Only the first letter is
    // raised, beyond ASCII too, and duplicates are compared after that. Input without a usable
    // piece, such as ",", comes back as it is and leaves the list empty.
    struct Case {
        const char *input;
        const char *first;
        QStringList list;
    } cases[] = {
        {"rock, pop,Rock", "Rock", {"Rock", "Pop"}},
        {", jazz", "Jazz", {"Jazz"}},
        {"dance, house", "Dance", {"Dance", "House"}},
        {"électro", "Électro", {"Électro"}},
        {"hip-hop,, trip hop ,", "Hip-hop", {"Hip-hop", "Trip hop"}},
        {"", "", {}},
        {",", ",", {}},
    };
    for (const Case &c : cases) {
        TUniqueStringList list;
        EXPECT_EQ(SplitGenres(QString::fromUtf8(c.input), &list), QString::fromUtf8(c.first)) << c.input;
        EXPECT_EQ(list.ToStringList(), c.list) << c.input;
    }
    // The list is optional; with null only the first piece is wanted.
    EXPECT_EQ(SplitGenres(QStringLiteral("a,b"), nullptr), QStringLiteral("A"));
}

TEST(ParserHelpers, IsAllDigits)
{
    EXPECT_TRUE(IsAllDigits(QStringLiteral("0")));
    EXPECT_TRUE(IsAllDigits(QStringLiteral("0123456789")));
    // Empty text has no wrong character but still counts as no number.
    EXPECT_FALSE(IsAllDigits(QString()));
    EXPECT_FALSE(IsAllDigits(QStringLiteral(" 1")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("-1")));
    EXPECT_FALSE(IsAllDigits(QString::fromUtf8("١٢")));   // Arabic-Indic digits are not 0-9
}

TEST(ParserHelpers, DecodeGenreReference)
{
    // A number, bare or in brackets, is looked up in the genre table, where 0 to 147 have names;
    // 148, 200, -1 or a number too large gives empty text. Text after the bracket wins over the
    // number, so "(17)Hard" is Hard. Brackets that don't pair up leave the input unchanged.
    const TextCase cases[] = {
        {"17", "Rock"},
        {"(17)", "Rock"},
        {"(17)Hard", "Hard"},
        {"Pop (13)", "Pop"},
        {"(200)", ""},
        {"(0)", "Blues"},
        {"(147)", "Synthpop"},
        {"(148)", ""},
        {"(-1)", ""},
        {"Rock", "Rock"},
        {")(12)", ")(12)"},
        {"(12", "(12"},
        {"", ""},
        {"99999999999999999999", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(DecodeGenreReference(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ParserHelpers, LeadingNumber)
{
    // Reading stops at the first character that is no digit, so "3/12" gives 3. Zero stands for no
    // number and for overflow alike, and a caller can't tell these apart from a real 0.
    const struct {
        const char *input;
        int expected;
    } cases[] = {
        {"3/12", 3}, {"  07 ", 7}, {"", 0}, {"/12", 0}, {"x3", 0}, {"12abc", 12},
        {"99999999999999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LeadingNumber(QString::fromUtf8(c.input)), c.expected) << c.input;
}

TEST(ParserHelpers, LeadingDigits)
{
    // Unlike LeadingNumber this keeps text: when the trimmed input does not start with a digit, as
    // in "c. 1970", all of it is returned instead of nothing.
    const TextCase cases[] = {
        {"1999-05-01", "1999"},
        {"c. 1970", "c. 1970"},
        {" 1999", "1999"},
        {"1999/2000", "1999"},
        {"  spring ", "spring"},
        {"", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(LeadingDigits(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

} // namespace
