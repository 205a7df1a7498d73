// The parser base: the load sequence, normalisation, the picture cache and
// the factory's fallback for types without a parser of their own.
#include "parsing/unMusicFilesTagParserClasses.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// A format parser whose readers are replaced by fixed values, so the base's
// own steps can be watched.
class FixedValuesParser : public TCustomAudioParser {
public:
    explicit FixedValuesParser(const QString &fileName) : TCustomAudioParser(fileName) {}

    // The lower-case fields are set by a test before Load; ReadTags copies them into the record's
    // own capitalised fields, which Load then normalises.
    QString genre;
    QString year;
    QString title;
    QString album;
    int pictures = 0;
    QByteArray pictureBytes;
    // Counts the requests that get past the base's range check and cache, which is how the tests
    // tell a cached answer from a new extraction.
    int extractCalls = 0;
    bool pictureFails = false;

    using TCustomAudioParser::PictureToBitmap;

protected:
    // Always reports success, so a false answer from Load on an existing file comes from the
    // base's own check of the record.
    bool ReadTags() override
    {
        TCustomAudioParser::ReadTags();
        Genre = genre;
        Year = year;
        Title = title;
        Album = album;
        ImagesCount = pictures;
        return true;
    }
    // Answers null both when a test asks for failure and when the bytes can't be decoded. The
    // count goes up first, so failed attempts are counted too.
    std::unique_ptr<QByteArray> ExtractImage(int index) override
    {
        ++extractCalls;
        if (pictureFails)
            return nullptr;
        auto bmp = PictureToBitmap(pictureBytes);
        if (bmp)
            bmp->append(char('0' + index));   // tells the slots apart
        return bmp;
    }
};

// Encodes a plain green picture in memory. The buffer writes straight into bytes and must be open
// before save; a format Qt can't write would leave the array without a usable picture.
QByteArray encodedImage(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The names come close to known extensions or have none, so a factory that matched loosely would
// pick a format parser here.
TEST(ParserBase, UnknownExtensionGetsTheBaseClassWithSizeAndNameOnly)
{
    ScratchDir dir;
    for (const char *name : {"song.mp+", "song.mpp", "song.fla", "noextension", "song.wvc"}) {
        const QString path = dir.path(QString::fromLatin1(name));
        ASSERT_TRUE(writeAll(path, QByteArray(1234, 'x')));
        auto parser = TAudioParserFabric::CreateAndLoad(path);
        ASSERT_TRUE(parser);
        // typeid on the dereferenced pointer compares the exact dynamic type; a derived parser
        // would not pass.
        EXPECT_EQ(typeid(*parser), typeid(TCustomAudioParser)) << name;
        EXPECT_FALSE(parser->Valid) << name;
        EXPECT_EQ(parser->FileSize, 1234) << name;
        // With no tags recognised, the whole file counts as audio.
        EXPECT_EQ(parser->GetAudioSize(), 1234) << name;
        EXPECT_EQ(parser->BaseName, QString::fromLatin1(name));
        EXPECT_EQ(parser->Track, -1);
        EXPECT_EQ(parser->GetImages(0), nullptr);
    }
}

TEST(ParserBase, MissingFileLeavesTheInitialRecord)
{
    ScratchDir dir;
    FixedValuesParser parser(dir.path("missing.mp3"));
    // A title that ReadTags would copy; the empty Title below shows that Load gave up before
    // reading tags.
    parser.title = QStringLiteral("never read");
    EXPECT_FALSE(parser.Load());
    EXPECT_FALSE(parser.Valid);
    EXPECT_EQ(parser.Track, -1);
    EXPECT_EQ(parser.FileSize, 0);
    EXPECT_TRUE(parser.Title.isEmpty());
    EXPECT_TRUE(parser.BaseName.isEmpty());
    // FileName is set without a successful load, while BaseName stays empty.
    EXPECT_EQ(parser.FileName, dir.path("missing.mp3"));
}

TEST(ParserBase, LoadNormalisesGenreAndYearAndIsValidWithATitle)
{
    ScratchDir dir;
    const QString path = dir.path("a.bin");
    ASSERT_TRUE(writeAll(path, "data"));

    FixedValuesParser parser(path);
    // The pieces are trimmed and capitalised to Dance, House and Dance; the repeated one is
    // dropped from Genres, and Genre keeps the first.
    parser.genre = QStringLiteral("  dance,  house ,Dance");
    parser.year = QStringLiteral(" 1999");
    parser.title = QStringLiteral("  Some   title ");
    parser.album = QStringLiteral("\"Quoted  Album\"");
    EXPECT_TRUE(parser.Load());
    EXPECT_TRUE(parser.Valid);
    EXPECT_EQ(parser.Genre, QStringLiteral("Dance"));
    EXPECT_EQ(parser.Genres.ToStringList(), (QStringList{"Dance", "House"}));
    EXPECT_EQ(parser.Year, QStringLiteral("1999"));
    EXPECT_EQ(parser.CleanTitle(), QStringLiteral("Some title"));
    EXPECT_EQ(parser.CleanAlbum(), QStringLiteral("Quoted Album"));

    // Without a title, album or genre Load answers false, yet the year is still cut to its leading
    // digits and the size, 4 bytes of "data", is filled in.
    FixedValuesParser untitled(path);
    untitled.year = QStringLiteral("1999/2000");
    EXPECT_FALSE(untitled.Load());
    EXPECT_EQ(untitled.Year, QStringLiteral("1999"));
    EXPECT_EQ(untitled.FileSize, 4);
}

TEST(ParserBase, CleanAlbumRemovesOnlyOneEnclosingPairOfQuotes)
{
    // The path is never loaded; the cases set Album directly.
    FixedValuesParser parser(QStringLiteral("/nonexistent"));
    // A pair goes only when both ends have a quote: a lone quote stays, two quotes alone become
    // empty, and a doubled pair keeps its inner one. Outer spaces are trimmed before the quotes
    // are looked at, as the last case shows.
    const struct {
        const char *album;
        const char *clean;
    } cases[] = {
        {"\"Album\"", "Album"}, {"\"Album", "\"Album"}, {"Album\"", "Album\""},
        {"\"\"x\"\"", "\"x\""}, {"\"", "\""}, {"\"\"", ""}, {" \"A\" ", "A"},
    };
    for (const auto &c : cases) {
        parser.Album = QString::fromLatin1(c.album);
        EXPECT_EQ(parser.CleanAlbum(), QString::fromLatin1(c.clean)) << c.album;
    }
}

TEST(ParserBase, CleanGenresCollapsesEveryEntryInPlace)
{
    FixedValuesParser parser(QStringLiteral("/nonexistent"));
    parser.Genres.Add(QStringLiteral(" Hard   Rock "));
    parser.Genres.Add(QStringLiteral("Pop"));
    TUniqueStringList &genres = parser.CleanGenres();
    // The answer is the parser's own list and not a copy, so a caller that changes it changes the
    // record.
    EXPECT_EQ(&genres, &parser.Genres);
    EXPECT_EQ(genres.ToStringList(), (QStringList{"Hard Rock", "Pop"}));
}

TEST(ParserBase, PicturesAreExtractedOnceAndOutOfRangeIndexesNeverReachTheFormat)
{
    ScratchDir dir;
    const QString path = dir.path("p.bin");
    ASSERT_TRUE(writeAll(path, "data"));
    FixedValuesParser parser(path);
    parser.pictures = 2;
    parser.pictureBytes = encodedImage(7, 3, "PNG");
    // The result is not checked: there is no title, so Load answers false, but ImagesCount is set
    // all the same.
    parser.Load();

    // With two pictures the valid indexes are 0 and 1, so -1 and 2 lie just outside.
    EXPECT_EQ(parser.GetImages(-1), nullptr);
    EXPECT_EQ(parser.GetImages(2), nullptr);
    EXPECT_EQ(parser.extractCalls, 0);

    const QByteArray *first = parser.GetImages(0);
    ASSERT_NE(first, nullptr);
    // The same pointer comes back because the parser keeps the extracted bytes; the caller must
    // not free them.
    EXPECT_EQ(parser.GetImages(0), first);
    EXPECT_EQ(parser.extractCalls, 1);
    const QByteArray *second = parser.GetImages(1);
    ASSERT_NE(second, nullptr);
    // Both slots are made from the same picture and differ only in the appended digit, so equal
    // bytes would mean a mixed-up index.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(parser.extractCalls, 2);

    // Fewer pictures drop the slots beyond the count.
    parser.ImagesCount = 1;
    // Slot 1 was filled above, so null here shows that the lower count wins over the cached
    // picture, and no new extraction is tried.
    EXPECT_EQ(parser.GetImages(1), nullptr);
    EXPECT_EQ(parser.extractCalls, 2);
}

// Null is not remembered as a result: two failing calls extract twice, and once the cause is gone
// the next call succeeds. ImagesCount is set by hand because nothing is loaded.
TEST(ParserBase, AFailedExtractionIsTriedAgainOnTheNextCall)
{
    FixedValuesParser parser(QStringLiteral("/nonexistent"));
    parser.ImagesCount = 1;
    parser.pictureFails = true;
    EXPECT_EQ(parser.GetImages(0), nullptr);
    EXPECT_EQ(parser.GetImages(0), nullptr);
    EXPECT_EQ(parser.extractCalls, 2);
    parser.pictureFails = false;
    parser.pictureBytes = encodedImage(2, 2, "JPEG");
    EXPECT_NE(parser.GetImages(0), nullptr);
}

TEST(ParserBase, PictureToBitmapGivesABmpOfTheSameSizeAndColours)
{
    for (const char *format : {"JPEG", "PNG", "BMP"}) {
        const auto bmp = FixedValuesParser::PictureToBitmap(encodedImage(13, 5, format));
        ASSERT_TRUE(bmp) << format;
        // A BMP starts with "BM", a 14-byte file header and a 40-byte info header, so anything
        // above 54 bytes has pixel data too.
        ASSERT_GT(bmp->size(), 54);
        EXPECT_EQ(bmp->left(2), QByteArray("BM"));
        const QImage back = QImage::fromData(*bmp, "BMP");
        EXPECT_EQ(back.size(), QSize(13, 5)) << format;
        // Pixel (6, 2) is the middle of the 13 by 5 picture.
        EXPECT_EQ(QColor(back.pixel(6, 2)).green(), 255) << format;
    }
    // Empty input and bytes that merely begin like a JPEG both give null instead of an empty
    // bitmap.
    EXPECT_FALSE(FixedValuesParser::PictureToBitmap(QByteArray()));
    EXPECT_FALSE(FixedValuesParser::PictureToBitmap(QByteArray("\xFF\xD8\xFF\xE0 not a jpeg", 16)));
}

} // namespace
