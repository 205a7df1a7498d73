// The music list's row model: reading, edits, pictures, saving MP3 and WAV
// files (checked with mutagen and the decoded audio), and the failure path.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"
#include "settings/unOptionsClasses.h"
#include "tags/ID3v1.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

using testsupport::ScratchDir;

namespace {

// The first call creates the application object and later calls return that same one, since Qt
// allows a single application object per process. It is never deleted, so it outlives the tests
// that decode images.
QGuiApplication *app()
{
    // QGuiApplication takes argc by reference and keeps using argv, so both must live as long as
    // the application. Plain local variables would dangle once this function returned.
    static int argc = 1;
    static char name[] = "test_itemmodel";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *instance = new QGuiApplication(argc, argv);
    return instance;
}

const QString kData = QStringLiteral("itemmodel/");

// The program's options for one test, on the scratch registry.
struct ProgramOptionsScope {
    // The member is built before the constructor body runs and destroyed after the destructor
    // body, so the pointer handed to SetProgramOptions is valid for as long as it is installed.
    // Resetting it to null at the end keeps a later test from reading options that no longer
    // exist.
    TProgramOptionsTags options{ProgramRegistryKey};
    ProgramOptionsScope() { SetProgramOptions(&options); }
    ~ProgramOptionsScope() { SetProgramOptions(nullptr); }
};

// A parser whose numbers a test sets.
class FixedParser : public TCustomAudioParser {
public:
    // The size goes in through the constructor because it is read back through a virtual call.
    // Duration, bit rate and frequency are plain fields of the base class, which the test sets
    // directly.
    FixedParser(const QString &name, int64_t size) : TCustomAudioParser(name), size_(size) {}
    int64_t GetAudioSize() override { return size_; }
private:
    int64_t size_;
};

class ItemModel : public ::testing::Test {
protected:
    // The application must exist before a test body runs, so every test of this fixture asks for
    // it here instead of on its own.
    void SetUp() override { app(); }
    // GoogleTest builds a new fixture object for each test, so each test starts with a scratch
    // folder of its own and may change or delete files in it freely.
    ScratchDir scratch;
};

} // namespace

TEST_F(ItemModel, RowsThatAreNoMusicFilesHaveNoParserAndNeverSave)
{
    ProgramOptionsScope program;
    // With the filter on, rows that carry tags are hidden. Turning it on here makes the visibility
    // check below meaningful: rows that are no music stay visible even then.
    program.options.FilterByTags = true;
    QDir(scratch.path()).mkpath(QStringLiteral("folder"));
    QDir(scratch.path()).mkpath(QStringLiteral("looks.mp3"));   // a folder named like music
    testsupport::writeAll(scratch.path(QStringLiteral("notes.txt")), "text");
    for (const QString name : {QStringLiteral("folder"), QStringLiteral("looks.mp3"), QStringLiteral("notes.txt")}) {
        // The same checks run for a real folder, a folder whose name ends in .mp3, and a text
        // file. The second shows that the extension alone does not make a row music.
        TMusicTagExplorerItemData item(scratch.path(name));
        EXPECT_FALSE(item.IsMusic()) << qPrintable(name);
        EXPECT_EQ(item.DurationText(), QString());
        EXPECT_EQ(item.SizeText(), QString());
        EXPECT_EQ(item.BitrateText(), QString());
        EXPECT_EQ(item.FrequencyText(), QString());
        EXPECT_EQ(item.AudioInfoText(), QString());
        EXPECT_EQ(item.PicturesCount(), 0);
        // Index 0 is already out of range when there are no pictures, and the row answers with a
        // null pointer.
        EXPECT_EQ(item.GetImage(0), nullptr);
        EXPECT_FALSE(item.CanEditPictures());
        EXPECT_TRUE(item.IsVisibleInFilter());
        item.SetLyrics(QStringLiteral("words"));
        EXPECT_EQ(item.GetLyrics(), QString());
        // The title is edited on purpose, so that Save has something it could write. It still
        // reports success, but must return before OnBeforeSave fires and leave the file alone.
        item.SetTitle(QStringLiteral("x"));
        bool fired = false;
        item.OnBeforeSave = [&](TMusicTagExplorerItemData *) { fired = true; };
        EXPECT_TRUE(item.Save().Ok);
        EXPECT_FALSE(fired);
    }
    // The lyrics and title set above must not have reached the disk: the text file still holds its
    // four bytes.
    EXPECT_EQ(testsupport::readAll(scratch.path(QStringLiteral("notes.txt"))), QByteArray("text"));
}

TEST_F(ItemModel, ReadsTagsAndPicturesOfATaggedMp3)
{
    const QString path = scratch.copyFixture(kData + QStringLiteral("tagged.mp3"));
    // The constructor reads the file, so the fields can be checked right away and Modified is
    // still false.
    TMusicTagExplorerItemData item(path);
    ASSERT_TRUE(item.IsMusic());
    EXPECT_EQ(item.Title, QStringLiteral("Morning Song"));
    EXPECT_EQ(item.Artist, QStringLiteral("The Testers"));
    EXPECT_EQ(item.Album, QStringLiteral("Fixtures"));
    EXPECT_EQ(item.GetTrackText(), QStringLiteral("7"));
    EXPECT_EQ(item.Genre, QStringLiteral("Jazz"));
    EXPECT_EQ(item.Year, QStringLiteral("2001"));
    EXPECT_FALSE(item.Modified);
    EXPECT_TRUE(item.HasTags());
    EXPECT_TRUE(item.CanEditPictures());
    EXPECT_TRUE(item.AudioInfoText().startsWith(QStringLiteral("MP3, 32 kbps, 22050 Hz")))
        << qPrintable(item.AudioInfoText());

    ASSERT_EQ(item.PicturesCount(), 2);
    // With two pictures the valid indexes are 0 and 1, so -1 and 2 test the first index outside
    // each end.
    EXPECT_EQ(item.GetImage(-1), nullptr);
    EXPECT_EQ(item.GetImage(2), nullptr);
    // GetImage hands out a pointer to the encoded picture bytes, not a decoded image, which is why
    // the size is checked by decoding them with QImage.
    const QByteArray *first = item.GetImage(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QImage::fromData(*first).size(), QSize(8, 6));

    // A pending picture comes first; the embedded ones follow.
    const QByteArray jpeg = testsupport::readAll(testsupport::dataPath(kData + QStringLiteral("cover2.jpg")));
    // Adding a picture changes the row in memory and marks it modified; nothing is saved here. The
    // count goes from 2 to 3, and the embedded pictures move up by one: the 8x6 cover that was at
    // index 0 is now at index 1.
    item.AddPictureStream(jpeg);
    EXPECT_TRUE(item.Modified);
    ASSERT_EQ(item.PicturesCount(), 3);
    EXPECT_EQ(*item.GetImage(0), jpeg);   // kept as it came, by default
    EXPECT_EQ(QImage::fromData(*item.GetImage(0)).size(), QSize(6, 4));
    EXPECT_EQ(QImage::fromData(*item.GetImage(1)).size(), QSize(8, 6));
    // A second pending picture does not replace the first.
    item.AddPictureStream(testsupport::readAll(testsupport::dataPath(kData + QStringLiteral("cover.png"))));
    // The 6x4 picture added first must still be at index 0 after the second call.
    EXPECT_EQ(QImage::fromData(*item.GetImage(0)).size(), QSize(6, 4));
}

TEST_F(ItemModel, SettersMarkOnlyRealChanges)
{
    const QString path = scratch.copyFixture(kData + QStringLiteral("tagged.mp3"));
    TMusicTagExplorerItemData item(path);
    // These calls repeat what the fixture already holds, track 7 once as text and once as a
    // number, so none of them may mark the row. Otherwise a save without a real edit would rewrite
    // the file.
    item.SetTitle(QStringLiteral("Morning Song"));
    item.SetTrackText(QStringLiteral("7"));
    item.SetTrack(7);
    item.SetLyrics(QStringLiteral("   "));   // trimmed: equal to none
    EXPECT_FALSE(item.Modified);

    // Text without a number turns track 7 into 0, which is a real change. Track 0 stands for no
    // track and is shown as empty text, not as "0".
    item.SetTrackText(QStringLiteral("seven"));
    EXPECT_TRUE(item.Modified);
    EXPECT_EQ(item.Track, 0);
    EXPECT_EQ(item.GetTrackText(), QString());
    // A negative track number is shown like a missing one.
    item.SetTrack(-1);
    EXPECT_EQ(item.GetTrackText(), QString());
    // Spaces and line breaks are cut at both ends, while the space between the words stays.
    item.SetLyrics(QStringLiteral("  la la \n"));
    EXPECT_EQ(item.GetLyrics(), QStringLiteral("la la"));
}

TEST_F(ItemModel, ReadOutsFormatTheParsersNumbers)
{
    // A real MP3 makes the row a music row. Its parser is then replaced, so the texts depend on
    // the numbers in the table and not on the fixture's audio.
    const QString path = scratch.copyFixture(kData + QStringLiteral("plain.mp3"));
    struct Case {
        // Sizes are in bytes. Exactly 1024 still prints as a plain number, 1536 / 1024 gives "1.50
        // Kb", and 3 * 1024^3 gives "3.00 Gb".
        int64_t size;
        // Hours appear when there are some: 125 s is 2 * 60 + 5, "2:05", while 3725 s is 3600 + 2
        // * 60 + 5, "1:02:05". Seconds, and minutes after an hour, are padded to two digits.
        int seconds;
        const char *sizeText;
        const char *durationText;
    } cases[] = {
        {1024, 125, "1024", "2:05"},
        {1536, 3725, "1.50 Kb", "1:02:05"},
        {int64_t(3) * 1024 * 1024 * 1024, 59, "3.00 Gb", "0:59"},
    };
    for (const Case &c : cases) {
        TMusicTagExplorerItemData item(path);
        // The fields are set before the move below, because the row takes ownership of the parser
        // and this pointer is null afterwards.
        auto parser = std::make_unique<FixedParser>(path, c.size);
        parser->DurationInSeconds = c.seconds;
        // A bit rate of 0 means the parser knows none, which sends BitrateText to the average
        // computed from size and duration.
        parser->Bitrate = 0;
        parser->Frequency = 0;
        item.Parser = std::move(parser);
        EXPECT_EQ(item.SizeText(), QLatin1String(c.sizeText));
        EXPECT_EQ(item.DurationText(), QLatin1String(c.durationText));
        // Without a bit rate of its own the file shows its average, when
        // that comes to a whole kbit/s.
        const int64_t average = c.size * 8 / 1000 / c.seconds;
        // The integer divisions round down. 1024 bytes in 125 s give 8192 / 1000 = 8, then 8 / 125
        // = 0, so the text is empty; 1536 bytes in 3725 s also give 0. 3 Gb in 59 s give 25769803
        // / 59 = 436776.
        EXPECT_EQ(item.BitrateText(), average > 0 ? QString::number(average) : QString());
        // Unlike the bit rate, a frequency of 0 is not hidden; it prints as "0" here and as "0 Hz"
        // in the summary below.
        EXPECT_EQ(item.FrequencyText(), QStringLiteral("0"));
        // An average of 0 drops the whole kbps part along with its comma, instead of leaving a gap
        // in the list.
        EXPECT_EQ(item.AudioInfoText(), average > 0 ? QStringLiteral("MP3, %1 kbps, 0 Hz").arg(average)
                                                    : QStringLiteral("MP3, 0 Hz"));
        EXPECT_EQ(item.AudioSize(), c.size);
    }
}

TEST_F(ItemModel, FilterAndColoursFollowTheOptions)
{
    // The scope must come before the rows so that it is destroyed after them and the options stay
    // installed during their whole life.
    ProgramOptionsScope program;
    TMusicTagExplorerItemData tagged(scratch.copyFixture(kData + QStringLiteral("tagged.mp3")));
    TMusicTagExplorerItemData artistOnly(scratch.copyFixture(kData + QStringLiteral("artist_only.mp3")));
    TMusicTagExplorerItemData plain(scratch.copyFixture(kData + QStringLiteral("plain.mp3")));
    EXPECT_TRUE(tagged.IsVisibleInFilter());
    EXPECT_TRUE(artistOnly.IsVisibleInFilter());
    // The option changes after the rows were built, so IsVisibleInFilter has to look it up on each
    // call. With the filter on, only rows without tags remain.
    program.options.FilterByTags = true;
    EXPECT_FALSE(tagged.IsVisibleInFilter());
    EXPECT_FALSE(artistOnly.IsVisibleInFilter());   // an artist counts as a tag
    EXPECT_TRUE(plain.IsVisibleInFilter());

    // Red sits in the low byte and blue in the high one, the reverse of the usual RGB notation, so
    // RowColor must swap them: 0x0000FF becomes QColor(255, 0, 0).
    program.options.WithTagsColor = 0x0000FF;      // red, as the platform stores it
    program.options.WithoutTagsColor = 0xFF0000;   // blue
    EXPECT_EQ(artistOnly.RowColor(), QColor(255, 0, 0));
    EXPECT_EQ(plain.RowColor(), QColor(0, 0, 255));
}

TEST_F(ItemModel, GenreToId3v1TakesTheGenreOfThatName)
{
    // A name must match a whole genre name, in any letter case. An empty name gives 255, the ID3v1
    // value for no genre, while a name that is not in the list gives 12.
    struct Case {
        const char *genre;
        int id;
    } cases[] = {
        {"Rock", 17},   // not "Classic Rock", which only contains it
        {"", 255},
        {"no such genre", 12},
        {"Roc", 12},    // part of a name is no name
        {"JAZZ", 8},
        {"blues", 0},
        {"Synthpop", 147},
        {"classic rock", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMusicTagExplorerItemData::GenreToId3v1(QString::fromLatin1(c.genre)), c.id) << c.genre;
}

namespace {
// Appends an empty ID3v1 tag (genre none) to a file: an MP3 whose tags an
// older tool wrote with one.
void appendEmptyId3v1(const QString &path)
{
    // An ID3v1 tag is 128 bytes: the 3 of "TAG" and 125 zeros. The genre is the last byte, at
    // offset 127, and must be set to 255 because 0 would mean Blues.
    QByteArray tag("TAG");
    tag.append(125, '\0');
    tag[127] = char(255);
    // The block must be the last 128 bytes of the file, hence Append. The file is flushed and
    // closed when this object goes out of scope. A failed assertion leaves only this helper, so
    // the calling test would go on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(tag), 128);
}
} // namespace

TEST_F(ItemModel, SaveWritesMp3TagsKeepsTheAudioAndReadsTheFileAgain)
{
    ProgramOptionsScope program;
    const QString path = scratch.copyFixture(kData + QStringLiteral("plain.mp3"));
    // Saving updates an ID3v1 block that is already there but does not add one, so the ID3v1
    // checks below need this block in place before the row is read.
    appendEmptyId3v1(path);
    const QByteArray audio = oracle::audioMd5(path);
    // An empty checksum would mean the decoding failed, and two failed runs would then compare
    // equal.
    ASSERT_FALSE(audio.isEmpty());

    TMusicTagExplorerItemData item(path);
    int before = 0, after = 0;
    item.OnBeforeSave = [&](TMusicTagExplorerItemData *) { ++before; };
    item.OnAfterSave = [&](TMusicTagExplorerItemData *) {
        ++after;
        // The callback runs inside Save, after the row was read again, so a listener sees the
        // saved state.
        EXPECT_FALSE(item.Modified);   // re-read before the notification
    };
    item.SetTitle(QStringLiteral("Über Title"));
    item.SetArtist(QStringLiteral("Artist"));
    item.SetAlbum(QStringLiteral("Album"));
    item.SetGenre(QStringLiteral("Rock"));
    item.SetYear(QStringLiteral("1999"));
    item.SetTrackText(QStringLiteral("3"));
    item.SetLyrics(QStringLiteral("first line\nsecond line"));
    item.SetURL(QStringLiteral("http://example.org/"));
    const TTagWriteResult result = item.Save();
    ASSERT_TRUE(result.Ok) << qPrintable(result.Error);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(item.LastError(), QString());

    // Save has reloaded the row by now, so these values come from the file and not from the
    // setters above.
    EXPECT_EQ(item.Title, QStringLiteral("Über Title"));
    EXPECT_EQ(item.GetTrackText(), QStringLiteral("3"));
    EXPECT_EQ(item.GetLyrics(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(item.URL, QStringLiteral("http://example.org/"));

    const QJsonObject seen = oracle::read(path);
    EXPECT_EQ(seen[QStringLiteral("title")].toString(), QStringLiteral("Über Title"));
    EXPECT_EQ(seen[QStringLiteral("artist")].toString(), QStringLiteral("Artist"));
    EXPECT_EQ(seen[QStringLiteral("album")].toString(), QStringLiteral("Album"));
    EXPECT_EQ(seen[QStringLiteral("genre")].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(seen[QStringLiteral("track")].toString(), QStringLiteral("3"));
    EXPECT_EQ(seen[QStringLiteral("year")].toString(), QStringLiteral("1999"));

    // The file's ID3v1 block follows the edits: ANSI title, genre 17
    // ("Rock"), the year, and no empty Lyrics3 block in front of it.
    TId3v1TagFile v1;
    v1.SetFilename(path);
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the "be" of "ber" would become part of the number. 0xDC is Ü in the ANSI code page.
    EXPECT_EQ(v1.Title(), QByteArray("\xDC" "ber Title"));
    EXPECT_EQ(v1.GenreID(), 17);
    EXPECT_EQ(v1.Year(), QByteArray("1999"));
    EXPECT_FALSE(testsupport::readAll(path).contains("LYRICSBEGIN"));
    EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);

    // Nothing changed: nothing is written.
    const QByteArray written = testsupport::readAll(path);
    // Setting the value the row already has leaves it unmodified, so Save returns Ok before
    // OnBeforeSave: the counter stays at 1 and the bytes stay identical.
    item.SetTitle(QStringLiteral("Über Title"));
    EXPECT_TRUE(item.Save().Ok);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(testsupport::readAll(path), written);
}

TEST_F(ItemModel, EmptyGenreIsWrittenToId3v1AsNone)
{
    const QString path = scratch.copyFixture(kData + QStringLiteral("tagged.mp3"));
    appendEmptyId3v1(path);
    TMusicTagExplorerItemData item(path);
    item.SetGenre(QStringLiteral("Jazz"));
    ASSERT_TRUE(item.Save().Ok);
    // Clearing a genre is an edit as well. It must end up as 255 in the ID3v1 block, since 0 would
    // turn "no genre" into Blues.
    item.SetGenre(QString());
    ASSERT_TRUE(item.Save().Ok);
    TId3v1TagFile v1;
    v1.SetFilename(path);
    EXPECT_EQ(v1.GenreID(), 255);
    // The ID3v2 tag does hold a title, but saving copies just the edited fields into the ID3v1
    // block, so its title remains empty.
    EXPECT_EQ(v1.Title(), QByteArray());   // the title was not edited
}

TEST_F(ItemModel, PicturesAreAddedFromFilesAndDeletedByIndex)
{
    const QString path = scratch.copyFixture(kData + QStringLiteral("tagged.mp3"));
    TMusicTagExplorerItemData item(path);

    // A picture file that does not exist changes nothing.
    const QByteArray before = testsupport::readAll(path);
    // The failure is reported through the result, and neither the file nor the picture count of
    // the row may change.
    EXPECT_FALSE(item.SetPictureFromFile(scratch.path(QStringLiteral("missing.png"))).Ok);
    EXPECT_EQ(testsupport::readAll(path), before);
    EXPECT_EQ(item.PicturesCount(), 2);

    // SetPictureFromFile saves at once. NewPicture is null again afterwards, because the picture
    // is now an embedded one and no longer pending.
    ASSERT_TRUE(item.SetPictureFromFile(testsupport::dataPath(kData + QStringLiteral("cover2.jpg"))).Ok);
    EXPECT_EQ(item.NewPicture, nullptr);
    ASSERT_EQ(item.PicturesCount(), 3);
    EXPECT_EQ(QImage::fromData(*item.GetImage(0)).size(), QSize(6, 4));   // the new one first
    // Counting with mutagen shows that the third picture is in the file and not just in the row.
    EXPECT_EQ(oracle::read(path)[QStringLiteral("pictures")].toInt(), 3);

    // Before this call the order is new 6x4, red 8x6, old 6x4. Removing index 1 moves the last
    // picture down to index 1, so both that remain measure 6x4.
    ASSERT_TRUE(item.DeletePicture(1).Ok);   // the red 8x6 cover
    // -1 means no deletion is pending, so a later save does not remove another picture.
    EXPECT_EQ(item.DeletePictureIndex, -1);
    ASSERT_EQ(item.PicturesCount(), 2);
    EXPECT_EQ(QImage::fromData(*item.GetImage(0)).size(), QSize(6, 4));
    EXPECT_EQ(QImage::fromData(*item.GetImage(1)).size(), QSize(6, 4));
    EXPECT_EQ(item.Title, QStringLiteral("Morning Song"));
}

TEST_F(ItemModel, WavTagsGoIntoTheId3ChunkWithoutAnId3v1Block)
{
    const QString path = scratch.copyFixture(kData + QStringLiteral("plain.wav"));
    const QByteArray audio = oracle::audioMd5(path);
    TMusicTagExplorerItemData item(path);
    ASSERT_TRUE(item.IsMusic());
    EXPECT_TRUE(item.CanEditPictures());
    item.SetTitle(QStringLiteral("Wave"));
    item.SetArtist(QStringLiteral("Sine"));
    ASSERT_TRUE(item.Save().Ok) << qPrintable(item.LastError());
    EXPECT_EQ(item.Title, QStringLiteral("Wave"));
    const QJsonObject seen = oracle::read(path);
    EXPECT_EQ(seen[QStringLiteral("title")].toString(), QStringLiteral("Wave"));
    EXPECT_EQ(seen[QStringLiteral("artist")].toString(), QStringLiteral("Sine"));
    // An ID3v1 block would sit in the last 128 bytes and start with "TAG". In a WAV file the tag
    // belongs in a RIFF chunk instead.
    EXPECT_FALSE(testsupport::readAll(path).right(128).startsWith("TAG"));
    EXPECT_EQ(oracle::audioMd5(path), audio);
}

TEST_F(ItemModel, AFailedWriteIsReportedAndTheRowStillReloads)
{
    const QString path = scratch.copyFixture(kData + QStringLiteral("tagged.mp3"));
    TMusicTagExplorerItemData item(path);
    // The row has to be built first, because its constructor reads the tags. Removing the file
    // afterwards makes the later write fail.
    ASSERT_TRUE(QFile::remove(path));
    int after = 0;
    item.OnAfterSave = [&](TMusicTagExplorerItemData *) { ++after; };
    item.SetTitle(QStringLiteral("Lost"));
    const TTagWriteResult result = item.Save();
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_EQ(item.LastError(), result.Error);
    // OnAfterSave fires after a failed save too, so a listener must check the outcome and not take
    // the call as success.
    EXPECT_EQ(after, 1);
    // The reload after the failure drops the edit: the row is unmodified and no longer shows
    // "Lost", and the error survives in LastError.
    EXPECT_FALSE(item.Modified);
    EXPECT_NE(item.Title, QStringLiteral("Lost"));
    // A failed save must not leave a new file where the song used to be.
    EXPECT_FALSE(QFile::exists(path));
}
