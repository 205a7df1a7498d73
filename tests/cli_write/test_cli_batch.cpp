// The commands over many files, driven as a script drives them: one run is
// one undo batch that a later process undoes to the old bytes; renames,
// tags from names and the field edits print the plan they then carry out;
// a failure in the middle says which file and leaves the others done.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testsupport::ScratchDir;
using testsupport::readAll;

namespace {

// Runs each velmora-cli command as a process of its own and checks both the printed JSON and what
// is left on disk. cli starts the program, array and object parse its output, and contents takes a
// snapshot of the files that is compared again after an undo. oracle::read serves as a second
// reader for the tags. The processes share an undo history that outlives each run, and undo takes
// back the latest batch, so the order of the calls matters: a write slipped in before an undo
// changes what that undo restores.
testsupport::ProcessResult cli(const QStringList &args)
{
    return testsupport::run(testsupport::binPath(QStringLiteral("velmora-cli")), args);
}

// Output that is no array fails the test with both output streams in the message, but the test
// goes on with an empty array. Code that indexes the result should assert its size first.
QJsonArray array(const testsupport::ProcessResult &r)
{
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    EXPECT_TRUE(doc.isArray()) << r.out.constData() << r.err.constData();
    return doc.array();
}

QJsonObject object(const testsupport::ProcessResult &r)
{
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    EXPECT_TRUE(doc.isObject()) << r.out.constData() << r.err.constData();
    return doc.object();
}

// Keyed by path, so that comparing two snapshots compares the bytes file by file. A path listed
// twice takes one entry.
QMap<QString, QByteArray> contents(const QStringList &files)
{
    QMap<QString, QByteArray> bytes;
    for (const QString &f : files)
        bytes.insert(f, readAll(f));
    return bytes;
}

// The order is fixed and the tests rely on it: 0 is the MP3, 1 FLAC, 2 Ogg, 3 M4A, 4 WAV, and 5 a
// second MP3 that already has tags. With the default stem the names run from f.mp3 to
// f-tagged.mp3.
QStringList mixedFiles(const ScratchDir &scratch, const QString &stem = QStringLiteral("f"))
{
    QStringList files;
    for (const char *ext : {"mp3", "flac", "ogg", "m4a", "wav"})
        files.append(scratch.copyFixture(QStringLiteral("itemmodel/plain.") + QLatin1String(ext),
                                         stem + QLatin1Char('.') + QLatin1String(ext)));
    files.append(scratch.copyFixture(QStringLiteral("itemmodel/tagged.mp3"), stem + QStringLiteral("-tagged.mp3")));
    return files;
}

} // namespace

TEST(CliBatch, OneWriteRunIsUndoneByAnotherProcessToTheOldBytes)
{
    ScratchDir scratch;
    const QStringList files = mixedFiles(scratch);
    const QMap<QString, QByteArray> before = contents(files);

    const auto written = cli(QStringList{QStringLiteral("write"), QStringLiteral("--album"), QStringLiteral("Batch")} + files);
    ASSERT_EQ(written.exitCode, 0) << written.err.constData();
    const QJsonArray records = array(written);
    ASSERT_EQ(records.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        // The records come in the order of the command line, with each path spelled as it was
        // given.
        EXPECT_EQ(records[i].toObject().value(QStringLiteral("FileName")).toString(), files[i]);
        EXPECT_EQ(oracle::read(files[i]).value(QStringLiteral("album")).toString(), QStringLiteral("Batch"));
    }

    // --show only reports: the batch has to stay in the history, because the plain undo right
    // after it still expects all the files.
    const auto shown = cli({QStringLiteral("undo"), QStringLiteral("--show")});
    EXPECT_EQ(object(shown).value(QStringLiteral("Files")).toInt(), files.size());
    const auto undone = cli({QStringLiteral("undo")});
    EXPECT_EQ(undone.exitCode, 0) << undone.err.constData();
    EXPECT_EQ(object(undone).value(QStringLiteral("Undone")).toInt(), files.size());
    // The whole files are compared, not just their tags, so a changed layout or padding left over
    // from the write would show here.
    EXPECT_EQ(contents(files), before);

    // The one batch is used up, so a second undo fails with 1. This needs a history that was empty
    // when the test began; an older batch would be undone here instead.
    const auto nothing = cli({QStringLiteral("undo")});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_TRUE(nothing.err.contains("nothing to undo")) << nothing.err.constData();
}

TEST(CliBatch, UndoRefusesAFileChangedSinceAndNamesIt)
{
    ScratchDir scratch;
    const QStringList files = mixedFiles(scratch);
    const QMap<QString, QByteArray> before = contents(files);
    ASSERT_EQ(cli(QStringList{QStringLiteral("write"), QStringLiteral("--title"), QStringLiteral("New")} + files).exitCode, 0);
    // Another program changes one file afterwards.
    QByteArray changed = readAll(files[1]);
    // One more byte is enough to make the file differ from what the run left behind. Putting the
    // old bytes back now would throw away the other program's change.
    changed.append("x");
    ASSERT_TRUE(testsupport::writeAll(files[1], changed));

    const auto undone = cli({QStringLiteral("undo")});
    EXPECT_EQ(undone.exitCode, 1);
    const QJsonArray refused = object(undone).value(QStringLiteral("Refused")).toArray();
    ASSERT_EQ(refused.size(), 1);
    // Undo names files by their absolute path, so the given path is made absolute before the two
    // are compared.
    EXPECT_EQ(refused[0].toObject().value(QStringLiteral("FileName")).toString(), QFileInfo(files[1]).absoluteFilePath());
    EXPECT_TRUE(refused[0].toObject().value(QStringLiteral("Error")).toString().contains(QStringLiteral("changed since")));
    EXPECT_EQ(readAll(files[1]), changed);
    // The refusal holds for one file and not for the batch: the others get their old bytes back
    // although the exit code is 1.
    for (const QString &f : files) {
        if (f != files[1]) {
            EXPECT_EQ(readAll(f), before.value(f)) << qPrintable(f);
        }
    }
}

TEST(CliBatch, AFailureInTheMiddleSaysWhichAndTheOthersAreSaved)
{
    ScratchDir scratch;
    QStringList files;
    // The number is padded to two digits, so the names run from t00.mp3 to t39.mp3.
    for (int i = 0; i < 40; ++i)
        files.append(scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("t%1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
    // Index 17 has files before and after it. The repeated file is inserted further down at 25, so
    // it doesn't shift this position.
    const QString readOnly = files[17];
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray readOnlyBytes = readAll(readOnly);
    files.insert(25, files[3]);   // a file named twice is saved twice, in turn

    const auto written = cli(QStringList{QStringLiteral("write"), QStringLiteral("--album"), QStringLiteral("Half")} + files);
    EXPECT_EQ(written.exitCode, 1);
    EXPECT_TRUE(written.err.contains(QFile::encodeName(readOnly))) << written.err.constData();
    const QJsonArray records = array(written);
    // 41 records for 40 files: the one named twice has a record for each mention.
    ASSERT_EQ(records.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject r = records[i].toObject();
        EXPECT_EQ(r.value(QStringLiteral("FileName")).toString(), files[i]);
        // Comparing the two booleans catches both directions: an error missing from the read-only
        // file and an error on a file that was saved.
        EXPECT_EQ(r.contains(QStringLiteral("Error")), files[i] == readOnly) << qPrintable(files[i]);
    }
    EXPECT_EQ(readAll(readOnly), readOnlyBytes);
    // The first file lies before the failure and the last one after it, so the run neither took
    // back the earlier saves nor stopped at the error.
    EXPECT_EQ(oracle::read(files[0]).value(QStringLiteral("album")).toString(), QStringLiteral("Half"));
    EXPECT_EQ(oracle::read(files.last()).value(QStringLiteral("album")).toString(), QStringLiteral("Half"));
}

TEST(CliBatch, RenamePrintsThePlanItCarriesOutAndRefusesCollisionsBeforeAnyRename)
{
    ScratchDir scratch;
    const QStringList files = mixedFiles(scratch);
    // The first three files get the same artist and title. Their new names then differ in the
    // extension alone, which is enough to keep them from colliding.
    ASSERT_EQ(cli({QStringLiteral("write"), files[0], files[1], QStringLiteral("--artist"), QStringLiteral("AC/DC"),
                   QStringLiteral("--title"), QStringLiteral("Thunder?")}).exitCode, 0);
    ASSERT_EQ(cli({QStringLiteral("write"), files[2], QStringLiteral("--artist"), QStringLiteral("AC/DC"),
                   QStringLiteral("--title"), QStringLiteral("Thunder?")}).exitCode, 0);
    const QStringList three = files.mid(0, 3);
    const QString pattern = QStringLiteral("%artist%/%title%");

    const auto preview = cli(QStringList{QStringLiteral("rename"), QStringLiteral("--pattern"), pattern, QStringLiteral("--dry-run")} + three);
    EXPECT_EQ(preview.exitCode, 0) << preview.err.constData();
    const QJsonArray plan = array(preview);
    ASSERT_EQ(plan.size(), 3);
    // The slash of the pattern makes a folder, while the slash inside the artist becomes an
    // underscore, so a tag value can't add a folder level. The question mark and the old extension
    // stay: f.mp3 becomes AC_DC/Thunder?.mp3.
    EXPECT_EQ(plan[0].toObject().value(QStringLiteral("NewName")).toString(), scratch.path(QStringLiteral("AC_DC/Thunder?.mp3")));
    for (const QString &f : three)
        EXPECT_TRUE(QFileInfo::exists(f));

    const auto renamed = cli(QStringList{QStringLiteral("rename"), QStringLiteral("--pattern"), pattern} + three);
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err.constData();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(QFileInfo::exists(three[i]));
        // The target is taken from the plan of the dry run and not worked out again here, so the
        // two runs have to agree on it.
        EXPECT_TRUE(QFileInfo::exists(plan[i].toObject().value(QStringLiteral("NewName")).toString()));
        EXPECT_TRUE(array(renamed)[i].toObject().value(QStringLiteral("Renamed")).toBool());
    }
    EXPECT_EQ(cli({QStringLiteral("undo")}).exitCode, 0);
    for (const QString &f : three)
        EXPECT_TRUE(QFileInfo::exists(f)) << qPrintable(f);
    // Undo also removes the folder that the rename had created, not just the files' new names.
    EXPECT_FALSE(QFileInfo::exists(scratch.path(QStringLiteral("AC_DC"))));

    // Two files to one name: nothing moves.
    const auto collide = cli({QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("%artist%"), files[0], files[3]});
    EXPECT_EQ(collide.exitCode, 1);
    // files[5] is the second MP3. With the same artist as files[0], both map to AC_DC.mp3.
    // files[1] would go to AC_DC.flac without a conflict, yet it must stay too, because one
    // collision stops the whole run before its first rename.
    ASSERT_EQ(cli({QStringLiteral("write"), files[5], QStringLiteral("--artist"), QStringLiteral("AC/DC")}).exitCode, 0);
    const auto collide2 = cli({QStringLiteral("rename"), QStringLiteral("--pattern"), QStringLiteral("%artist%"), files[0], files[1], files[5]});
    EXPECT_EQ(collide2.exitCode, 1);
    EXPECT_TRUE(collide2.err.contains("nothing was renamed")) << collide2.err.constData();
    for (const QString &f : files)
        EXPECT_TRUE(QFileInfo::exists(f)) << qPrintable(f);
}

TEST(CliBatch, FieldEditsPrintTheirPlanAndSaveIt)
{
    ScratchDir scratch;
    QStringList files;
    // The first two names split at " - " into track and title; the third has no such part. The
    // suffix of each name also picks the fixture to copy.
    for (const char *name : {"01 - first song.mp3", "02 - SECOND song.flac", "no number.ogg"}) {
        const QString ext = QFileInfo(QString::fromUtf8(name)).suffix();
        files.append(scratch.copyFixture(QStringLiteral("itemmodel/plain.") + ext, QString::fromUtf8(name)));
    }
    const QByteArray untouched = readAll(files[2]);
    const auto dry = cli(QStringList{QStringLiteral("tags-from-names"), QStringLiteral("--pattern"),
                                     QStringLiteral("%track% - %title%"), QStringLiteral("--dry-run")} + files);
    EXPECT_EQ(dry.exitCode, 1);   // the third name does not fit
    const QJsonArray plan = array(dry);
    ASSERT_EQ(plan.size(), 3);
    // A plan entry nests its values as Changes, field name, New. "02 - SECOND song.flac" gives the
    // title with its case unchanged.
    EXPECT_EQ(plan[1].toObject()[QStringLiteral("Changes")].toObject()[QStringLiteral("title")].toObject()[QStringLiteral("New")].toString(),
              QStringLiteral("SECOND song"));
    EXPECT_TRUE(plan[2].toObject().contains(QStringLiteral("Error")));
    // The title is still empty after the dry run, so nothing was written.
    EXPECT_EQ(oracle::read(files[0]).value(QStringLiteral("title")).toString(), QString());

    const auto done = cli(QStringList{QStringLiteral("tags-from-names"), QStringLiteral("--pattern"),
                                      QStringLiteral("%track% - %title%")} + files);
    // The real run prints exactly the plan of the dry run, including the error entry for the third
    // file.
    EXPECT_EQ(array(done), plan);
    EXPECT_EQ(oracle::read(files[1]).value(QStringLiteral("title")).toString(), QStringLiteral("SECOND song"));
    EXPECT_EQ(oracle::leadingNumber(oracle::read(files[1]).value(QStringLiteral("track")).toString()), 2);
    EXPECT_EQ(readAll(files[2]), untouched);

    const QStringList two = files.mid(0, 2);
    EXPECT_EQ(cli(QStringList{QStringLiteral("case"), QStringLiteral("--field"), QStringLiteral("title"),
                              QStringLiteral("--mode"), QStringLiteral("title")} + two).exitCode, 0);
    // Title case also lowers the rest of each word: "SECOND song" becomes "Second Song".
    EXPECT_EQ(oracle::read(files[1]).value(QStringLiteral("title")).toString(), QStringLiteral("Second Song"));
    EXPECT_EQ(cli(QStringList{QStringLiteral("replace"), QStringLiteral("--field"), QStringLiteral("title"),
                              QStringLiteral("--find"), QStringLiteral("song"), QStringLiteral("--replace"),
                              QStringLiteral("Tune")} + two).exitCode, 0);
    // The search for "song" finds "Song", so it ignores case, and the replacement goes in as
    // typed: "First Song" becomes "First Tune".
    EXPECT_EQ(oracle::read(files[0]).value(QStringLiteral("title")).toString(), QStringLiteral("First Tune"));
    // Numbers follow the order of the arguments, not the names: files[1] comes first and gets 7,
    // files[0] gets 8.
    EXPECT_EQ(cli(QStringList{QStringLiteral("number-tracks"), QStringLiteral("--first"), QStringLiteral("7"),
                              files[1], files[0]}).exitCode, 0);
    EXPECT_EQ(oracle::leadingNumber(oracle::read(files[1]).value(QStringLiteral("track")).toString()), 7);
    EXPECT_EQ(oracle::leadingNumber(oracle::read(files[0]).value(QStringLiteral("track")).toString()), 8);
    // Each run is its own batch: the last undo takes back the numbering only.
    EXPECT_EQ(cli({QStringLiteral("undo")}).exitCode, 0);
    // 2 is the track taken from the file name earlier. The title edit below belongs to an older
    // batch and stays.
    EXPECT_EQ(oracle::leadingNumber(oracle::read(files[1]).value(QStringLiteral("track")).toString()), 2);
    EXPECT_EQ(oracle::read(files[0]).value(QStringLiteral("title")).toString(), QStringLiteral("First Tune"));

    // A field name that doesn't exist counts as bad usage and gives 2, not the 1 of a file that
    // failed.
    EXPECT_EQ(cli({QStringLiteral("case"), QStringLiteral("--field"), QStringLiteral("nonsense"),
                   QStringLiteral("--mode"), QStringLiteral("upper"), files[0]}).exitCode, 2);
}

TEST(CliBatch, ExportWritesCsvAndM3u)
{
    ScratchDir scratch;
    const QStringList files = mixedFiles(scratch).mid(0, 2);
    // The title holds a comma and quotes, the characters that force a CSV value into quotes.
    ASSERT_EQ(cli({QStringLiteral("write"), files[0], QStringLiteral("--title"), QStringLiteral("A, \"quoted\""),
                   QStringLiteral("--artist"), QStringLiteral("Me")}).exitCode, 0);
    const QString csv = scratch.path(QStringLiteral("list.csv"));
    const auto exported = cli(QStringList{QStringLiteral("export"), QStringLiteral("--csv"), csv, QStringLiteral("--columns"),
                                          QStringLiteral("title,artist,filename")} + files);
    EXPECT_EQ(exported.exitCode, 0) << exported.err.constData();
    // A value with a comma or quote is wrapped in quotes and its own quotes are doubled: A,
    // "quoted" becomes "A, ""quoted""", while Me stays bare. f.flac has neither title nor artist,
    // which leaves two empty columns. Rows end in CR LF, and filename is the name without its
    // folder.
    EXPECT_EQ(readAll(csv), QByteArray("title,artist,filename\r\n\"A, \"\"quoted\"\"\",Me,f.mp3\r\n,,f.flac\r\n"));

    const QString m3u = scratch.path(QStringLiteral("list.m3u"));
    EXPECT_EQ(cli(QStringList{QStringLiteral("export"), QStringLiteral("--m3u"), m3u} + files).exitCode, 0);
    const QList<QByteArray> lines = readAll(m3u).split('\n');
    // One header line, then an info line and a path line for each of the two files. A newline at
    // the end adds an empty sixth part, hence "at least".
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "#EXTM3U");
    // Unlike in the CSV, the quotes of the title stay as they are. Only the end of the line is
    // compared, so the test doesn't fix what stands before the comma.
    EXPECT_TRUE(lines[1].endsWith(",Me - A, \"quoted\"")) << lines[1].constData();
    // The playlist lies in the folder of the music files, and its entries are bare names.
    EXPECT_EQ(lines[2], "f.mp3");
    EXPECT_EQ(lines[4], "f.flac");
}
