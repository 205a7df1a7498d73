// velmora-cli write: for every format with a writer, write then read back
// with velmora-cli and with mutagen, and the decoded audio stays the same;
// pictures, lyrics, and the failures a script must be able to see.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "parsing/unTagWriters.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testsupport::ScratchDir;

namespace {

// Saves tags into copies of small fixtures with velmora-cli and checks the printed record, what
// oracle::read finds in the file, and a checksum of the audio taken before and after. cli runs one
// process per call; parse takes the single record out of its output, and field and text look up
// values in it. hasWriter asks the program's own code which formats can be saved, and so divides
// kFormats between the test of successful writes and the test of refusals. The test that feeds
// file names through standard input drives QProcess itself, because cli passes arguments only.
testsupport::ProcessResult cli(const QStringList &args)
{
    return testsupport::run(testsupport::binPath(QStringLiteral("velmora-cli")), args);
}

// A field of the printed record, whatever the case of its key.
QJsonValue field(const QJsonObject &record, const QString &name)
{
    // QJsonObject::value tells upper from lower case, so the keys are walked one by one: "title"
    // finds the record's "Title". The first match wins.
    for (auto it = record.begin(); it != record.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    // Without a match the result is a null value, which text turns into an empty string.
    return QJsonValue();
}

// Numbers are turned into digits so that numeric and text fields compare alike: a Disc of 2 gives
// "2". This is meant for whole numbers, as toInteger falls back to 0 for a fraction. A value that
// is neither number nor string gives an empty string.
QString text(const QJsonObject &record, const QString &name)
{
    const QJsonValue v = field(record, name);
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

// The one record of a file, as "read FILE" and "write FILE" print it.
QJsonObject parse(const QByteArray &out)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.constData();
    // A wrong count is reported but doesn't stop the test. With no record at all, first() yields
    // an undefined value and the caller gets an empty object, so the checks on its fields fail
    // too.
    EXPECT_EQ(doc.array().size(), 1) << out.constData();
    return doc.array().first().toObject();
}

// The fixtures without tags, one per format.
const char *const kFormats[] = {"mp3", "wav", "flac", "ogg", "m4a", "wma", "mpc", "aac"};

bool hasWriter(const QString &ext)
{
    // MP3 and WAV count as writable by themselves; HasTagWriter is asked only about the other
    // types. As the answer comes from the program, a format that gains a writer moves from the
    // refusal test to the write test without a change here.
    const int type = TFilesUtils::FileTypeOfExtension(ext);
    return type == FileType::Mp3 || type == FileType::Wav || HasTagWriter(type);
}

} // namespace

TEST(CliWrite, WriteThenReadAgreeWithMutagenForEveryFormatWithAWriter)
{
    // Counts the formats that went through all the steps. Without it, the test would pass even if
    // every format were skipped.
    int tested = 0;
    for (const char *format : kFormats) {
        const QString ext = QString::fromLatin1(format);
        if (!hasWriter(ext))
            continue;
        SCOPED_TRACE(format);
        ScratchDir scratch;
        const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.") + ext);
        // Taken before the write, so that the comparison at the end shows whether saving the tags
        // touched the audio.
        const QByteArray audio = oracle::audioMd5(path);

        // Raw AAC carries its tag as ID3v1: ANSI text only, read by no outside
        // reader of .aac files, so its bytes are checked directly. It has a
        // comment but no album artist, disc or composer.
        const bool id3v1Only = ext == QLatin1String("aac");
        QStringList args = {QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("Títle ✓"),
                            QStringLiteral("--artist"), QStringLiteral("Some Artist"), QStringLiteral("--album"),
                            QStringLiteral("An Album"), QStringLiteral("--track"), QStringLiteral("5"),
                            QStringLiteral("--genre"), QStringLiteral("Blues"), QStringLiteral("--year"),
                            QStringLiteral("2010"), QStringLiteral("--comment"), QStringLiteral("Some comment")};
        // For AAC these options would make the whole run fail with "no place", as
        // FailuresExitWithOneAndSayWhy checks, so only the other formats get them.
        if (!id3v1Only)
            args << QStringLiteral("--album-artist") << QStringLiteral("Various Ärtists") << QStringLiteral("--disc")
                 << QStringLiteral("2") << QStringLiteral("--composer") << QStringLiteral("Some Composer");
        const auto written = cli(args);
        ASSERT_EQ(written.exitCode, 0) << written.err.constData();
        const QJsonObject record = parse(written.out);
        // The í has a place in the ANSI code page, the check mark has none and is stored as a
        // question mark.
        const QString expectedTitle = id3v1Only ? QStringLiteral("Títle ?") : QStringLiteral("Títle ✓");
        EXPECT_EQ(text(record, QStringLiteral("title")), expectedTitle);
        EXPECT_EQ(text(record, QStringLiteral("artist")), QStringLiteral("Some Artist"));
        EXPECT_EQ(text(record, QStringLiteral("album")), QStringLiteral("An Album"));
        EXPECT_EQ(oracle::leadingNumber(text(record, QStringLiteral("track"))), 5);
        EXPECT_EQ(text(record, QStringLiteral("genre")), QStringLiteral("Blues"));
        EXPECT_EQ(text(record, QStringLiteral("year")), QStringLiteral("2010"));
        EXPECT_EQ(text(record, QStringLiteral("comment")), QStringLiteral("Some comment"));
        if (!id3v1Only) {
            EXPECT_EQ(text(record, QStringLiteral("AlbumArtist")), QStringLiteral("Various Ärtists"));
            EXPECT_EQ(text(record, QStringLiteral("disc")), QStringLiteral("2"));
            EXPECT_EQ(text(record, QStringLiteral("composer")), QStringLiteral("Some Composer"));
        }

        // "read" prints the same record.
        const auto read = cli({QStringLiteral("read"), path});
        ASSERT_EQ(read.exitCode, 0) << read.err.constData();
        // The comparison covers the whole record and not just the edited fields, so write has to
        // print the file as it stands after the save.
        EXPECT_EQ(parse(read.out), record);

        if (id3v1Only) {
            // An ID3v1 tag is the last 128 bytes of a file and has fixed places: "TAG" at 0, the
            // title at 3, the artist at 33 and the comment at 97.
            const QByteArray tail = testsupport::readAll(path).right(128);
            EXPECT_TRUE(tail.startsWith("TAG"));
            // The í takes one byte here, ED, so "Títle ?" is 7 bytes long. In UTF-8 it would take
            // two.
            EXPECT_EQ(tail.mid(3, 7), QByteArray("T\xEDtle ?"));
            EXPECT_EQ(tail.mid(33, 11), QByteArray("Some Artist"));
            EXPECT_EQ(tail.mid(97, 12), QByteArray("Some comment"));
            EXPECT_EQ(oracle::audioMd5(path), audio);
            // AAC is counted here because it leaves the loop before the checks with mutagen.
            ++tested;
            continue;
        }
        const QJsonObject seen = oracle::read(path);
        // A file without any tag is reported once instead of failing every field below.
        // ADD_FAILURE doesn't stop the test, so the audio check and the remaining formats still
        // run.
        if (!seen[QStringLiteral("hasTags")].toBool()) {
            ADD_FAILURE() << "mutagen finds no tag in the written " << format << " file";
        } else {
            EXPECT_EQ(seen[QStringLiteral("title")].toString(), QStringLiteral("Títle ✓"));
            EXPECT_EQ(seen[QStringLiteral("artist")].toString(), QStringLiteral("Some Artist"));
            EXPECT_EQ(seen[QStringLiteral("album")].toString(), QStringLiteral("An Album"));
            EXPECT_EQ(oracle::leadingNumber(seen[QStringLiteral("track")].toString()), 5);
            EXPECT_EQ(seen[QStringLiteral("genre")].toString(), QStringLiteral("Blues"));
            // Only the start is compared, because the tag may hold a full date in this place.
            EXPECT_TRUE(seen[QStringLiteral("year")].toString().startsWith(QStringLiteral("2010")));
            EXPECT_EQ(seen[QStringLiteral("albumartist")].toString(), QStringLiteral("Various Ärtists"));
            EXPECT_EQ(oracle::leadingNumber(seen[QStringLiteral("disc")].toString()), 2);
            EXPECT_EQ(seen[QStringLiteral("composer")].toString(), QStringLiteral("Some Composer"));
            EXPECT_EQ(seen[QStringLiteral("comment")].toString(), QStringLiteral("Some comment"));
        }
        EXPECT_EQ(oracle::audioMd5(path), audio);
        ++tested;
    }
    EXPECT_GE(tested, 2);   // MP3 and WAV always have one
}

TEST(CliWrite, PicturesAndLyricsFromFiles)
{
    ScratchDir scratch;
    const QString path = scratch.copyFixture(QStringLiteral("itemmodel/tagged.mp3"));
    const QString lyrics = scratch.path(QStringLiteral("lyrics.txt"));
    // UTF-8 with its mark, as editors save it.
    testsupport::writeAll(lyrics, QByteArray("\xEF\xBB\xBF") + QStringLiteral("Zeile eins\nZweite Zeile – Ende\n").toUtf8());

    auto r = cli({QStringLiteral("write"), path, QStringLiteral("--add-picture"),
                  testsupport::dataPath(QStringLiteral("itemmodel/cover2.jpg")), QStringLiteral("--lyrics-file"), lyrics,
                  QStringLiteral("--url"), QStringLiteral("https://example.org/song")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QJsonObject record = parse(r.out);
    // The byte-order mark and the newline at the end are gone, while the line break between the
    // two lines stays.
    EXPECT_EQ(text(record, QStringLiteral("lyrics")), QStringLiteral("Zeile eins\nZweite Zeile – Ende"));
    EXPECT_EQ(text(record, QStringLiteral("url")), QStringLiteral("https://example.org/song"));
    EXPECT_EQ(text(record, QStringLiteral("title")), QStringLiteral("Morning Song"));   // untouched
    // The fixture brings two pictures, and --add-picture adds a third without replacing them. The
    // same count is then expected from the program's own record.
    EXPECT_EQ(oracle::read(path)[QStringLiteral("pictures")].toInt(), 3);
    EXPECT_EQ(text(record, QStringLiteral("ImagesCount")), QStringLiteral("3"));

    // Pictures are numbered from 0, so this removes the first of the three.
    r = cli({QStringLiteral("write"), path, QStringLiteral("--delete-picture"), QStringLiteral("0")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(text(parse(r.out), QStringLiteral("ImagesCount")), QStringLiteral("2"));
    EXPECT_EQ(oracle::read(path)[QStringLiteral("pictures")].toInt(), 2);
}

TEST(CliWrite, FailuresExitWithOneAndSayWhy)
{
    ScratchDir scratch;
    const QString mp3 = scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"));
    const QString notes = scratch.path(QStringLiteral("notes.txt"));
    testsupport::writeAll(notes, "text");
    const QByteArray before = testsupport::readAll(mp3);

    // In a case with exit code 1, args[1] has to be the file to write, because the loop expects it
    // as the FileName of the result. Cases with code 2 leave the loop before that, so "write" on
    // its own is allowed. The text in says is looked for in the error output and, for code 1, also
    // in the Error field.
    struct Case {
        QStringList args;
        int exit;
        const char *says;
    } cases[] = {
        {{QStringLiteral("write"), scratch.path(QStringLiteral("missing.mp3")), QStringLiteral("--title"), QStringLiteral("x")}, 1, "not found"},
        {{QStringLiteral("write"), notes, QStringLiteral("--title"), QStringLiteral("x")}, 1, "not a supported music file"},
        {{QStringLiteral("write"), mp3, QStringLiteral("--delete-picture"), QStringLiteral("0")}, 1, "no picture 0"},
        {{QStringLiteral("write"), mp3, QStringLiteral("--add-picture"), notes}, 1, "not a picture"},
        {{QStringLiteral("write"), mp3, QStringLiteral("--lyrics-file"), scratch.path(QStringLiteral("none.txt"))}, 1, "lyrics file not found"},
        {{QStringLiteral("write")}, 2, "no file given"},
        {{QStringLiteral("write"), mp3, QStringLiteral("--colour"), QStringLiteral("red")}, 2, "unknown option"},
        {{QStringLiteral("write"), mp3, QStringLiteral("--title")}, 2, "needs a value"},
        {{QStringLiteral("write"), mp3, QStringLiteral("--delete-picture"), QStringLiteral("first")}, 2, "picture number"},
        // A track or disc that is no number would clear the field: refused.
        {{QStringLiteral("write"), mp3, QStringLiteral("--disc"), QStringLiteral("two")}, 2, "--disc needs a number"},
        {{QStringLiteral("write"), mp3, QStringLiteral("--track"), QStringLiteral("3/12")}, 2, "--track needs a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        const auto r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exit);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
        if (c.exit == 2) {
            EXPECT_TRUE(r.out.isEmpty());   // bad usage: nothing was tried
            continue;
        }
        // A file that was tried and not written has an error object naming it.
        const QJsonObject result = parse(r.out);
        EXPECT_EQ(result.value(QStringLiteral("FileName")).toString(), c.args[1]);
        EXPECT_TRUE(result.value(QStringLiteral("Error")).toString().contains(QString::fromLatin1(c.says)));
    }
    // One comparison after the loop is enough for every case that names this file: a change made
    // by any of them would still be there.
    EXPECT_EQ(testsupport::readAll(mp3), before);

    // A field the format has no place for (raw AAC keeps ID3v1 only, without
    // a Lyrics3 block for a link or lyrics) is refused with the rest of the
    // save, not dropped.
    const QString aac = scratch.copyFixture(QStringLiteral("itemmodel/plain.aac"));
    const QByteArray aacBefore = testsupport::readAll(aac);
    // The value "2" passes the number check of --disc, so the 1 expected here comes from the
    // format and not from bad usage, which gives 2. The title alone could be stored; unchanged
    // bytes show that it wasn't saved without the other field.
    for (const char *option : {"--album-artist", "--disc", "--composer", "--url"}) {
        SCOPED_TRACE(option);
        const auto r = cli({QStringLiteral("write"), aac, QStringLiteral("--title"), QStringLiteral("x"),
                            QString::fromLatin1(option), QStringLiteral("2")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("no place")) << r.err.constData();
        EXPECT_EQ(testsupport::readAll(aac), aacBefore);
    }

    // A format whose writer has not landed says so and keeps the file.
    for (const char *format : kFormats) {
        const QString ext = QString::fromLatin1(format);
        // The counterpart of the first test: only formats without a writer go on from here. Once
        // each format has one, the loop has nothing left to check.
        if (hasWriter(ext))
            continue;
        const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.") + ext);
        const QByteArray original = testsupport::readAll(path);
        const auto r = cli({QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("x")});
        EXPECT_EQ(r.exitCode, 1) << format;
        // Any message will do here; the text isn't fixed as it is in the cases above.
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_EQ(testsupport::readAll(path), original) << format;
    }
}

// Many files in one run: the same edits applied to each, one save per file,
// one result per file in the order given (from the command line, then from
// standard input); a failed file is named and leaves the others saved.
TEST(CliWrite, ManyFilesInOneRunEachSavedOnItsOwn)
{
    ScratchDir scratch;
    const QString mp3 = scratch.copyFixture(QStringLiteral("itemmodel/tagged.mp3"));
    const QString flac = scratch.copyFixture(QStringLiteral("itemmodel/plain.flac"));
    const QString m4a = scratch.copyFixture(QStringLiteral("itemmodel/plain.m4a"), QStringLiteral("spaced name.m4a"));
    const QString readOnly = scratch.copyFixture(QStringLiteral("itemmodel/plain.ogg"));
    // No write permission is left for anyone, so this file is the one that exists but can't be
    // saved.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    const QByteArray readOnlyBefore = testsupport::readAll(readOnly);
    const QString missing = scratch.path(QStringLiteral("missing.mp3"));

    QProcess p;
    p.start(testsupport::binPath(QStringLiteral("velmora-cli")),
            {QStringLiteral("write"), mp3, readOnly, QStringLiteral("--album"), QStringLiteral("Shared Album"),
             QStringLiteral("--files-from"), QStringLiteral("-"), QStringLiteral("--year"), QStringLiteral("2001")});
    ASSERT_TRUE(p.waitForStarted());
    // The list has an empty line, a name with a space and no newline at the end. The empty line
    // must not count as a file, the space must not split the name, and the last name must still be
    // read.
    p.write((missing + QLatin1Char('\n') + QLatin1Char('\n') + flac + QLatin1Char('\n') + m4a).toUtf8());
    // Closing the channel marks the end of the list. Without it, a command that reads its input to
    // the end would go on waiting until the time limit below.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1) << err.constData();

    QJsonParseError error{};
    const QJsonArray results = QJsonDocument::fromJson(out, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.constData();
    // Two files from the command line and three from standard input; the empty line has no result.
    ASSERT_EQ(results.size(), 5) << out.constData();
    const QStringList order = {mp3, readOnly, missing, flac, m4a};
    for (int i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(order[i].toStdString());
        const QJsonObject r = results[i].toObject();
        EXPECT_EQ(r.value(QStringLiteral("FileName")).toString(), order[i]);
        const bool failed = order[i] == readOnly || order[i] == missing;
        EXPECT_EQ(r.contains(QStringLiteral("Error")), failed);
        // The error output must name the two failed files and none of the saved ones, hence the
        // comparison with failed instead of a plain check that the name is there.
        EXPECT_EQ(err.contains(QFileInfo(order[i]).fileName().toUtf8()), failed);
        if (failed)
            continue;
        EXPECT_EQ(text(r, QStringLiteral("album")), QStringLiteral("Shared Album"));
        const QJsonObject seen = oracle::read(order[i]);
        EXPECT_EQ(seen[QStringLiteral("album")].toString(), QStringLiteral("Shared Album"));
        // The first four characters are the year, even where the tag holds a longer date.
        EXPECT_EQ(seen[QStringLiteral("year")].toString().left(4), QStringLiteral("2001"));
    }
    EXPECT_EQ(oracle::read(mp3)[QStringLiteral("title")].toString(), QStringLiteral("Morning Song"));   // untouched
    EXPECT_EQ(testsupport::readAll(readOnly), readOnlyBefore);

    // Only standard input, and nothing on it: an empty result, no failure.
    QProcess none;
    none.start(testsupport::binPath(QStringLiteral("velmora-cli")),
               {QStringLiteral("write"), QStringLiteral("--files-from"), QStringLiteral("-"), QStringLiteral("--title"),
                QStringLiteral("x")});
    ASSERT_TRUE(none.waitForStarted());
    // Nothing was written before the close, so the command meets the end of its input at once.
    none.closeWriteChannel();
    ASSERT_TRUE(none.waitForFinished(60000));
    EXPECT_EQ(none.exitCode(), 0) << none.readAllStandardError().constData();
    const QByteArray noneOut = none.readAllStandardOutput();
    // Both checks are needed: array() is also empty for a document that is no array or failed to
    // parse, so isEmpty alone would accept output that isn't JSON.
    EXPECT_TRUE(QJsonDocument::fromJson(noneOut).isArray()) << noneOut.constData();
    EXPECT_TRUE(QJsonDocument::fromJson(noneOut).array().isEmpty()) << noneOut.constData();
    EXPECT_EQ(cli({QStringLiteral("write"), mp3, QStringLiteral("--files-from"), QStringLiteral("list.txt")}).exitCode, 2);
}
