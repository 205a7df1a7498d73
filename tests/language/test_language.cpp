// The interface string table and the language files: both encodings, the
// line rules, LoadLanguage, the language names, and the shipped files.
#include "support/TestSupport.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <set>
#include <stdexcept>

using testsupport::ScratchDir;

namespace {

// Feeds hand-built byte strings, scratch folders and the shipped files through the parser, the
// string table and LoadLanguage. The line-rule tests go through RunCases, whose Load reads the
// same bytes twice, once with TLanguageTable::Parse and once with LoadBytes, so that both routes
// have to agree. The LoadLanguage tests work on the table behind Instance(), which outlives a
// test, so their fixture clears it first. The remaining tests use local tables or plain folder
// lookups and need no such reset.
QByteArray Utf16LE(const QString &text)
{
    // FF FE is the byte order mark for little-endian, and the low byte of each unit follows first:
    // U+00DC becomes DC 00.
    QByteArray bytes("\xFF\xFE", 2);
    // A QChar is one UTF-16 unit, not a whole character. U+1F3B5 therefore passes through here as
    // the pair D83C DFB5 and gives four bytes.
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// The same with the mark FE FF and the high byte first: U+00C4 becomes 00 C4.
QByteArray Utf16BE(const QString &text)
{
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar c : text)
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return bytes;
}

using Entries = std::map<int, QString>;

// What the table holds after loading the bytes, restricted to the indexes
// that were set (so "absent" means never set).
Entries Load(const QByteArray &bytes)
{
    // The map is what tells "set to nothing" from "absent": for "8=" it holds the key 8 with an
    // empty text, whereas Get returns an empty string in both cases.
    Entries result;
    for (const TLanguageEntry &e : TLanguageTable::Parse(bytes))
        result[e.Index] = e.Text;   // later lines win, as in the table
    TLanguageTable table;
    table.LoadBytes(bytes);
    // The table has to give back what the parser reported. For "5=one", "6=x", "5=two" that is
    // "two" at 5, because the later line overwrote the earlier one in both places.
    for (const auto &[index, text] : result)
        EXPECT_EQ(table.Get(index), text) << index;
    return result;
}

// One input with the complete set of entries it must give. The maps are compared as a whole, so an
// entry too many fails just as a missing one does.
struct LineCase {
    const char *what;
    QByteArray bytes;
    Entries want;
};

// Uses EXPECT, not ASSERT, so one failing case does not hide those after it; the case's text names
// it in the output.
void RunCases(const std::vector<LineCase> &cases)
{
    for (const LineCase &c : cases)
        EXPECT_EQ(Load(c.bytes), c.want) << c.what;
}

QString ShippedFile(const QString &name)
{
    return testsupport::binPath(name);
}

} // namespace

// Without a byte order mark the bytes are read as code page 1252 and the text after the equals
// sign is kept as it stands, trailing blanks and backslashes included. Leading blanks before the
// index are accepted, but a tab there or a blank behind the digits loses the line. A double slash
// drops the whole line, not just its tail.
TEST(LanguageFile, AnsiLinesAreUsedAsRead)
{
    // The literal is split after \xDC because a hex escape takes in the hex digits that follow it,
    // and the b and e of "ber" are hex digits.
    RunCases({
        {"CR LF lines, last without", QByteArray("4=&File\r\n6=E&xit"), {{4, "&File"}, {6, "E&xit"}}},
        {"code page 1252", QByteArray("12=\xDC" "ber\r\n13=5 \x80\r\n"),
         {{12, QStringLiteral("\u00DCber")}, {13, QStringLiteral("5 \u20AC")}}},
        {"trailing blanks kept", QByteArray("92=Latest version: \r\n"), {{92, "Latest version: "}}},
        {"leading blanks before digits", QByteArray("  27=Picture"), {{27, "Picture"}}},
        {"blank after the index", QByteArray("27 =Picture"), {}},
        {"no \\/ replacement", QByteArray("5=a\\/\\/b"), {{5, "a\\/\\/b"}}},
        {"comment anywhere", QByteArray("12=About//Info\r\n// 13=x\r\n14=ok"), {{14, "ok"}}},
        {"tab before the index", QByteArray("\t27=x"), {}},
    });
}

// With a byte order mark the line is trimmed first, so a leading tab that loses an ANSI line does
// no harm here. The comment test has to come before the unescaping: "a\/\/b" is to become "a//b",
// and in the other order that text would be dropped as a comment.
TEST(LanguageFile, Utf16LinesAreTrimmedAndUnescaped)
{
    RunCases({
        {"last line without CR LF loads completely",
         Utf16LE(QStringLiteral("27=Bild\r\n28=Ein neues Bild")), {{27, "Bild"}, {28, "Ein neues Bild"}}},
        {"blank inside the index", Utf16LE(QStringLiteral("  27 = Bild")), {}},
        {"blanks and control characters around the line",
         Utf16LE(QStringLiteral("  27=Bild  \r\n\t28=x\t\r\n")), {{27, "Bild"}, {28, "x"}}},
        {"\\/ stands for a slash", Utf16LE(QStringLiteral("5=a\\/\\/b\r\n6=c\\/d")), {{5, "a//b"}, {6, "c/d"}}},
        {"comment anywhere", Utf16LE(QStringLiteral("12=About//Info\r\n14=\u00DCber")),
         {{14, QStringLiteral("\u00DCber")}}},
        {"big-endian mark", Utf16BE(QStringLiteral("4=&Datei\r\n5=\u00C4")), {{4, "&Datei"}, {5, QStringLiteral("\u00C4")}}},
        {"dangling odd byte", Utf16LE(QStringLiteral("4=ab")) + QByteArray(1, 'x'), {{4, "ab"}}},
        {"only the mark", QByteArray("\xFF\xFE", 2), {}},
        {"characters beyond Latin-1", Utf16LE(QStringLiteral("7=\u65E5\u672C \U0001F3B5")),
         {{7, QStringLiteral("\u65E5\u672C \U0001F3B5")}}},
    });
}

// The index may be decimal or, after a dollar sign, hexadecimal, with an optional sign on decimal
// numbers: $1F is 31 and $FA0 is 4000, the highest index, while $FA1 is 4001 and falls out.
// Numbers too large for an int are dropped instead of wrapping into the range. The first equals
// sign ends the index; later ones belong to the text.
TEST(LanguageFile, IndexConversionAndRange)
{
    RunCases({
        {"hexadecimal", QByteArray("$1F=a\r\n$1f=b\r\n$FA0=c"), {{31, "b"}, {4000, "c"}}},
        {"sign", QByteArray("+7=plus\r\n-0=zero"), {{7, "plus"}, {0, "zero"}}},
        {"bounds", QByteArray("0=first\r\n4000=last\r\n4001=out\r\n-1=out\r\n$FA1=out"),
         {{0, "first"}, {4000, "last"}}},
        {"not integers",
         QByteArray("0x10=a\r\n12a=b\r\n=c\r\n$=d\r\n-=e\r\n1 2=f\r\n99999999999=g\r\n$FFFFFFFFF=h\r\n\xB9=i"), {}},
        {"text holds further =", QByteArray("7=a=b=\r\n8="), {{7, "a=b="}, {8, ""}}},
        {"lines without =", QByteArray("hello\r\n\r\n42"), {}},
        {"later line wins", QByteArray("5=one\r\n6=x\r\n5=two"), {{5, "two"}, {6, "x"}}},
        {"bare LF and CR end lines too", QByteArray("1=a\n2=b\r3=c"), {{1, "a"}, {2, "b"}, {3, "c"}}},
        {"empty file", QByteArray(), {}},
    });
}

TEST(LanguageTable, EntriesKeepTheirTextAcrossLanguages)
{
    TLanguageTable table;
    // An index that was not set reads as an empty string, not as an error.
    EXPECT_EQ(table.Get(160), QString());
    table.LoadBytes(Utf16LE(QStringLiteral("27=Bild\r\n160=Lautst\u00E4rke \u00E4ndern")));
    // Loading merges into the table. This second load holds index 27 alone, so 160 must still have
    // its text from the first.
    table.LoadBytes(QByteArray("27=Picture\r\n"));
    EXPECT_EQ(table.Get(27), QStringLiteral("Picture"));
    EXPECT_EQ(table.Get(160), QStringLiteral("Lautst\u00E4rke \u00E4ndern"));
    EXPECT_EQ(table.Get(-1), QString());
    EXPECT_EQ(table.Get(4001), QString());
    // 4001 is one past the end, so the call must leave the table usable; 4000 is the last index
    // and takes its text.
    table.Set(4001, QStringLiteral("ignored"));
    table.Set(4000, QStringLiteral("kept"));
    EXPECT_EQ(table.Get(4000), QStringLiteral("kept"));
}

TEST(LanguageFolder, NamesOfTheLanguageFiles)
{
    ScratchDir scratch;
    // german.lng and German.lng are two files, which needs a file system that tells case apart.
    for (const char *name : {"german.lng", "German.lng", "English.lng", "french.LNG", "ab.c.lng", "notes.txt",
                             "lng", "x.lngx"})
        ASSERT_TRUE(testsupport::writeAll(scratch.path(QString::fromLatin1(name)), "4=x"));
    // A folder with the right ending must not be offered as a language.
    ASSERT_TRUE(QDir(scratch.path()).mkdir(QStringLiteral("Spanish.lng")));

    // The names are sorted, start with a capital and lose just the last ending, so ab.c.lng gives
    // "Ab.c". The two German files fold into one name.
    EXPECT_EQ(LanguageNames(scratch.path()),
              (QStringList{QStringLiteral("Ab.c"), QStringLiteral("English"), QStringLiteral("French"),
                           QStringLiteral("German")}));
    EXPECT_EQ(LanguageNames(scratch.path(QStringLiteral("missing"))), QStringList());

    EXPECT_EQ(LanguageFilePath(scratch.path(), QStringLiteral("English")), scratch.path(QStringLiteral("English.lng")));
    // The lookup falls back to ignoring case, in the name and in the ending.
    EXPECT_EQ(LanguageFilePath(scratch.path(), QStringLiteral("french")), scratch.path(QStringLiteral("french.LNG")));
    // An exact match wins over the fallback, so each spelling gets its own file here.
    EXPECT_EQ(LanguageFilePath(scratch.path(), QStringLiteral("german")), scratch.path(QStringLiteral("german.lng")));
    EXPECT_EQ(LanguageFilePath(scratch.path(), QStringLiteral("German")), scratch.path(QStringLiteral("German.lng")));
    // Neither file matches exactly. Which one is taken is left open, so the test asks just for a
    // hit.
    EXPECT_FALSE(LanguageFilePath(scratch.path(), QStringLiteral("GERMAN")).isEmpty());
    EXPECT_EQ(LanguageFilePath(scratch.path(), QStringLiteral("Spanish")), QString());
    EXPECT_EQ(LanguageFilePath(scratch.path(), QStringLiteral("notes")), QString());
    EXPECT_EQ(LanguageFilePath(scratch.path(), QString()), QString());
    // The name must belong to a file in the given folder. English.lng does exist one level up, yet
    // a name with a path in it finds nothing.
    EXPECT_EQ(LanguageFilePath(scratch.path(QStringLiteral("sub")), QStringLiteral("../English")), QString());
}

// Two language files that share index 27 alone: 160 is German only and 23 is English only. That
// lets a test tell an overwritten entry from one left over.
class LoadLanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLanguageTable::Instance().Clear();
        ASSERT_TRUE(testsupport::writeAll(scratch.path(QStringLiteral("German.lng")),
                                          Utf16LE(QStringLiteral("27=Bild\r\n160=Lautst\u00E4rke"))));
        ASSERT_TRUE(testsupport::writeAll(scratch.path(QStringLiteral("English.lng")), "27=Picture\r\n23=&Play"));
    }
    // Reads the registry directly, past the options object, and tells a missing key from a missing
    // value.
    QString StoredLanguageValue() const
    {
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(ProgramRegistryKey))
            return QStringLiteral("<no key>");
        return reg.ReadString(QStringLiteral("Language")).value_or(QStringLiteral("<no value>"));
    }
    ScratchDir scratch;
};

TEST_F(LoadLanguageTest, SwitchingKeepsEntriesTheNewFileLacks)
{
    TProgramOptionsTags options;
    QStringList applied;
    // Notes the text of 27 at the moment of the call. "German:Bild" thus shows that the table was
    // filled before apply ran.
    auto apply = [&](const QString &name) { applied << name + QLatin1Char(':') + LangString(27); };

    TLoadLanguageResult r = LoadLanguage(QStringLiteral("German"), scratch.path(), &options, apply);
    EXPECT_TRUE(r.FileLoaded);
    r = LoadLanguage(QStringLiteral("English"), scratch.path(), &options, apply);
    EXPECT_TRUE(r.FileLoaded);

    EXPECT_EQ(applied, (QStringList{QStringLiteral("German:Bild"), QStringLiteral("English:Picture")}));
    EXPECT_EQ(LangString(27), QStringLiteral("Picture"));
    EXPECT_EQ(LangString(160), QStringLiteral("Lautst\u00E4rke"));
    EXPECT_EQ(LangString(23), QStringLiteral("&Play"));
    EXPECT_EQ(StoredLanguageValue(), QStringLiteral("English"));
    EXPECT_EQ(options.CurrentLanguage, QStringLiteral("English"));
    TProgramOptionsTags reloaded;   // stored, not only set in memory
    EXPECT_EQ(reloaded.CurrentLanguage, QStringLiteral("English"));
}

TEST_F(LoadLanguageTest, EmptyNameMeansEnglish)
{
    // Null options and an empty callback are both accepted; the name is stored all the same.
    const TLoadLanguageResult r = LoadLanguage(QString(), scratch.path(), nullptr, {});
    EXPECT_EQ(r.Name, QStringLiteral("English"));
    EXPECT_TRUE(r.FileLoaded);
    EXPECT_EQ(LangString(27), QStringLiteral("Picture"));
    EXPECT_EQ(StoredLanguageValue(), QStringLiteral("English"));
}

TEST_F(LoadLanguageTest, MissingFileOnlyStoresTheName)
{
    TProgramOptionsTags options;
    // Gives the table and the options a state that the failed load has to leave alone.
    LoadLanguage(QStringLiteral("German"), scratch.path(), &options, {});
    bool applied = false;
    const TLoadLanguageResult r =
        LoadLanguage(QStringLiteral("Klingon"), scratch.path(), &options, [&](const QString &) { applied = true; });
    EXPECT_FALSE(r.FileLoaded);
    EXPECT_FALSE(applied);
    EXPECT_EQ(LangString(27), QStringLiteral("Bild"));
    // The stored name and the one in memory part here: the registry takes the requested name,
    // while the options keep the language whose texts are in the table.
    EXPECT_EQ(StoredLanguageValue(), QStringLiteral("Klingon"));
    EXPECT_EQ(options.CurrentLanguage, QStringLiteral("German"));
}

TEST_F(LoadLanguageTest, FailingApplyStillMakesTheLanguageCurrent)
{
    TProgramOptionsTags options;
    // The exception must not leave LoadLanguage, or the checks below would not run. The name is
    // stored as it was asked for, "german", although the file is German.lng.
    const TLoadLanguageResult r = LoadLanguage(QStringLiteral("german"), scratch.path(), &options,
                                               [](const QString &) { throw std::runtime_error("window gone"); });
    EXPECT_TRUE(r.FileLoaded);
    EXPECT_EQ(LangString(27), QStringLiteral("Bild"));
    TProgramOptionsTags reloaded;
    EXPECT_EQ(reloaded.CurrentLanguage, QStringLiteral("german"));
}

TEST(LanguageIndexes, NamedEntriesAreDistinctAndInRange)
{
    std::set<int> seen;
    for (const TLangIndexName &entry : LangIndexList) {
        EXPECT_TRUE(entry.Index >= 0 && entry.Index < LanguageTableSize) << entry.Name;
        // insert() answers false in second when the number is already in the set.
        EXPECT_TRUE(seen.insert(entry.Index).second) << "twice: " << entry.Index;
    }
    // These two captions do not follow the column order, so the table must not be replaced by a
    // running count.
    EXPECT_EQ(LangIndex::ColumnCaptions[2], 56);
    EXPECT_EQ(LangIndex::ColumnCaptions[3], 55);
}

class ShippedLanguage : public ::testing::TestWithParam<const char *> {};

TEST_P(ShippedLanguage, CoversEveryNamedEntry)
{
    const QString path = ShippedFile(QString::fromLatin1(GetParam()) + QStringLiteral(".lng"));
    TLanguageTable table;
    ASSERT_TRUE(table.LoadFile(path)) << path.toStdString();
    for (const TLangIndexName &entry : LangIndexList)
        EXPECT_FALSE(table.Get(entry.Index).isEmpty()) << GetParam() << " lacks " << entry.Name;

    // Formats carry the arguments the program fills in.
    for (int index : {int(LangIndex::SearchFileText), int(LangIndex::SearchElapsedText),
                      int(LangIndex::SearchRemainingText), int(LangIndex::SearchStatusText)})
        EXPECT_TRUE(table.Get(index).contains(QStringLiteral("%1"))) << GetParam() << " " << index;
    // The status text takes three arguments. QString::arg has nowhere to put a value whose marker
    // is missing, so a translation without %3 would lose it.
    EXPECT_TRUE(table.Get(LangIndex::SearchStatusText).contains(QStringLiteral("%2")));
    EXPECT_TRUE(table.Get(LangIndex::SearchStatusText).contains(QStringLiteral("%3")));

    // The copy next to the programs is the file in the source tree.
    const QString source =
        QDir::cleanPath(testsupport::dataPath(QStringLiteral("../../lang/")) + QFileInfo(path).fileName());
    // Compares bytes, so an outdated copy fails even when it still covers the named entries.
    EXPECT_EQ(testsupport::readAll(path), testsupport::readAll(source));
}

// The values are file names without their ending; each makes one run of the test above.
INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguage, ::testing::Values("English", "German"));

TEST(ShippedLanguages, BothEncodingsAndRealSwitching)
{
    EXPECT_TRUE(LanguageNames(testsupport::binPath()).contains(QStringLiteral("English")));
    EXPECT_TRUE(LanguageNames(testsupport::binPath()).contains(QStringLiteral("German")));
    // One shipped file has the mark and the other has none, so both decoders run on real files.
    EXPECT_TRUE(testsupport::readAll(ShippedFile(QStringLiteral("German.lng"))).startsWith("\xFF\xFE"));
    EXPECT_FALSE(testsupport::readAll(ShippedFile(QStringLiteral("English.lng"))).startsWith("\xFF\xFE"));

    TLanguageTable english;
    TLanguageTable german;
    ASSERT_TRUE(english.LoadFile(ShippedFile(QStringLiteral("English.lng"))));
    ASSERT_TRUE(german.LoadFile(ShippedFile(QStringLiteral("German.lng"))));
    EXPECT_EQ(english.Get(LangIndex::FileMenuCaption), QStringLiteral("&File"));
    EXPECT_EQ(english.Get(LangIndex::ColumnAuthor), QStringLiteral("Author"));
    EXPECT_EQ(english.Get(LangIndex::UpdPeriodEvery2Weeks), QStringLiteral("Every 2 weeks"));
    EXPECT_EQ(german.Get(LangIndex::FileMenuCaption), QStringLiteral("&Datei"));
    EXPECT_EQ(german.Get(LangIndex::ColumnFileSize), QStringLiteral("Dateigr\u00F6\u00DFe"));
    int differing = 0;
    for (const TLangIndexName &entry : LangIndexList)
        differing += english.Get(entry.Index) != german.Get(entry.Index);
    // Words that are equal in both languages are tolerated up to a point: with 100 entries the
    // bound would be 75, and at least 76 would have to differ.
    EXPECT_GT(differing, int(std::size(LangIndexList)) * 3 / 4);
}
