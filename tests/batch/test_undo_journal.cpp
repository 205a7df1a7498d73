// The undo journal: saves over files of every format recorded before each
// replacement, undone after a restart to the very bytes they had, refused
// for a file changed since, and a journal that cannot be written fails the
// save instead of losing its undo.
#include "BatchFixtures.h"

#include "batch/unFieldEdits.h"
#include "list/unVelmoraClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using batchtest::JournalScratch;
using testsupport::readAll;

namespace {

// Keyed by path, so two snapshots over the same list are equal only when each file holds the same
// bytes in both.
QMap<QString, QByteArray> contents(const QStringList &files)
{
    QMap<QString, QByteArray> bytes;
    for (const QString &f : files)
        bytes.insert(f, readAll(f));
    return bytes;
}

// Sets the album of each file through its row, as the window and the CLI
// do, in one batch.
TBatchReport setAlbumInBatch(TUndoJournal &journal, const QStringList &files, const QString &album,
                             const QString &label = QStringLiteral("Set album"))
{
    // One entry per file: path, field key, an empty third value, and last the value to write.
    QVector<TFieldChange> plan;
    for (const QString &f : files)
        plan.append({f, QStringLiteral("album"), QString(), album});
    // The label and the journal go in with the whole plan, so all its files end up in one batch
    // that a single UndoLastBatch() takes back.
    return SaveFieldChanges(plan, label, &journal);
}

} // namespace

TEST(UndoJournal, SharedEditOverEveryFormatChangesOnlyThatFieldAndUndoAfterARestartGivesTheOldBytesBack)
{
    // This fails the test where mutagen is missing, while the window tests skip: without it there
    // is no independent reader for the checks below.
    ASSERT_TRUE(oracle::haveMutagen());
    JournalScratch j;
    QStringList files = batchtest::copyEveryFormat(j.Scratch);
    files += batchtest::copyLargeFiles(j.Scratch);
    const QMap<QString, QByteArray> before = contents(files);
    // Taken before the save because the save replaces the files: the other fields and the audio
    // hash are compared afterwards, the full bytes only after the undo.
    QMap<QString, QJsonObject> otherFields;
    QMap<QString, QByteArray> audio;
    for (const QString &f : files) {
        otherFields.insert(f, batchtest::readWithout(f, QStringLiteral("album")));
        audio.insert(f, oracle::audioMd5(f));
    }

    const TBatchReport report = setAlbumInBatch(*j.Journal, files, QStringLiteral("Shared Album é"));
    // value(0) gives a default entry on an empty list, so the message can be built even if Ok() is
    // false with no failure listed.
    ASSERT_TRUE(report.Ok()) << qPrintable(report.Failures.value(0).FilePath + report.Failures.value(0).Reason);
    for (const QString &f : files) {
        SCOPED_TRACE(qPrintable(f));
        const QJsonObject read = batchtest::readTags(f);
        EXPECT_EQ(read.value(QStringLiteral("album")).toString(), QStringLiteral("Shared Album é"));
        EXPECT_EQ(batchtest::readWithout(f, QStringLiteral("album")), otherFields.value(f));
        EXPECT_EQ(oracle::audioMd5(f), audio.value(f));
        // Shows that each file really was rewritten; otherwise the byte comparison after the undo
        // would prove nothing.
        EXPECT_NE(readAll(f), before.value(f));
    }

    // The journal keeps tags, not audio: far less than the large files.
    qint64 largeBytes = 0;
    for (const QString &f : files)
        if (QFileInfo(f).fileName().startsWith(QLatin1String("large.")))
            largeBytes += QFileInfo(f).size();
    // SizeOnDisk() also counts the records of the small files, which largeBytes leaves out, so the
    // bound is a rough quarter and not an exact share.
    EXPECT_LT(j.Journal->SizeOnDisk(), largeBytes / 4);

    j.Restart();
    // Label and size are read before the undo, since a batch that has been undone is gone from the
    // journal and the label is then empty.
    EXPECT_EQ(j.Journal->LastBatchLabel(), QStringLiteral("Set album"));
    EXPECT_EQ(j.Journal->LastBatchSize(), files.size());
    const TBatchReport undone = j.Journal->UndoLastBatch();
    EXPECT_TRUE(undone.Ok()) << qPrintable(undone.Failures.value(0).FilePath + undone.Failures.value(0).Reason);
    EXPECT_EQ(undone.Done, files.size());
    // Compared inside EXPECT_TRUE so that a failure prints the path; EXPECT_EQ would print the
    // bytes of a large file.
    for (const QString &f : files)
        EXPECT_TRUE(readAll(f) == before.value(f)) << qPrintable(f);
    EXPECT_TRUE(j.Journal->LastBatchLabel().isEmpty());
}

// Uses the files at index 0 to 3, so copyLargeFiles() has to give at least four. A refused file
// must neither be altered nor keep the undo from reaching the files after it.
TEST(UndoJournal, RefusesAFileChangedSinceTheSaveAndPutsTheOthersBack)
{
    JournalScratch j;
    const QStringList files = batchtest::copyLargeFiles(j.Scratch);
    const QMap<QString, QByteArray> before = contents(files);
    ASSERT_TRUE(setAlbumInBatch(*j.Journal, files, QStringLiteral("First")).Ok());

    // One file changed behind the journal's back: a byte of its audio, and
    // another by a save the journal did not see.
    const QString flipped = files[1], resaved = files[2];
    QByteArray bytes = readAll(flipped);
    // XOR with 1 turns over the lowest bit, so the byte is sure to differ while the size stays the
    // same. Only a look at the content can tell this change.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    ASSERT_TRUE(testsupport::writeAll(flipped, bytes));
    // The witness is one static hook for all rows. With it cleared, the next save is not recorded;
    // recorded, it would be the newest batch, and the undo below would take back that save instead
    // of "First".
    TMusicTagExplorerItemData::SetSaveWitness({});
    TMusicTagExplorerItemData row(resaved);
    row.SetTitle(QStringLiteral("Changed elsewhere"));
    ASSERT_TRUE(row.Save().Ok);
    const QByteArray resavedBytes = readAll(resaved);

    j.Restart();
    const TBatchReport report = j.Journal->UndoLastBatch();
    EXPECT_EQ(report.Done, files.size() - 2);
    ASSERT_EQ(report.Failures.size(), 2);
    QStringList refused;
    for (const TBatchFailure &f : report.Failures) {
        refused.append(f.FilePath);
        EXPECT_TRUE(f.Reason.contains(QStringLiteral("changed since"))) << qPrintable(f.Reason);
    }
    // The undo reports absolute paths, so the test's own paths are made absolute before they are
    // looked up.
    EXPECT_TRUE(refused.contains(QFileInfo(flipped).absoluteFilePath()));
    EXPECT_TRUE(refused.contains(QFileInfo(resaved).absoluteFilePath()));
    EXPECT_EQ(readAll(flipped), bytes);
    EXPECT_EQ(readAll(resaved), resavedBytes);
    for (const QString &f : {files[0], files[3]})
        EXPECT_TRUE(readAll(f) == before.value(f)) << qPrintable(f);
}

TEST(UndoJournal, UndoGoesBackOneBatchAtATimeAndAFileSavedTwiceInOneBatchStepByStep)
{
    JournalScratch j;
    const QStringList files = batchtest::copyEveryFormat(j.Scratch);
    const QMap<QString, QByteArray> original = contents(files);
    ASSERT_TRUE(setAlbumInBatch(*j.Journal, files, QStringLiteral("One"), QStringLiteral("first")).Ok());
    const QMap<QString, QByteArray> afterFirst = contents(files);
    {
        // Both saves run inside this object's scope and join its batch: the label is "second", not
        // the "Set album" they pass. The scope has to close before the undo.
        TUndoBatch batch(*j.Journal, QStringLiteral("second"));
        ASSERT_TRUE(setAlbumInBatch(*j.Journal, files, QStringLiteral("Two")).Ok());
        ASSERT_TRUE(setAlbumInBatch(*j.Journal, files, QStringLiteral("Three, longer than before")).Ok());
    }
    EXPECT_EQ(j.Journal->LastBatchLabel(), QStringLiteral("second"));
    // The size counts files, not saves: with n files, 2n replacements were recorded here and the
    // size is still n.
    EXPECT_EQ(j.Journal->LastBatchSize(), files.size());
    // Each file has to go from "Three" to "Two" and then to "One". Taken the other way round, the
    // older record would meet bytes it did not save.
    EXPECT_TRUE(j.Journal->UndoLastBatch().Ok());
    EXPECT_EQ(contents(files), afterFirst);
    EXPECT_EQ(j.Journal->LastBatchLabel(), QStringLiteral("first"));
    EXPECT_TRUE(j.Journal->UndoLastBatch().Ok());
    EXPECT_EQ(contents(files), original);
    // With no batch left, undo does nothing and reports zero files done.
    EXPECT_EQ(j.Journal->UndoLastBatch().Done, 0);
}

// Nothing here hands the journal to Save(); the record gets there through the save witness. Two
// saves give two batches, so the last one holds only the second file and is labelled with its
// name.
TEST(UndoJournal, ASaveOutsideABatchIsABatchOfItsOwn)
{
    JournalScratch j;
    const QStringList files = batchtest::copyEveryFormat(j.Scratch);
    for (const QString &f : files.mid(0, 2)) {
        TMusicTagExplorerItemData row(f);
        row.SetTitle(QStringLiteral("Alone"));
        ASSERT_TRUE(row.Save().Ok);
    }
    EXPECT_EQ(j.Journal->LastBatchSize(), 1);
    EXPECT_TRUE(j.Journal->LastBatchLabel().contains(QFileInfo(files[1]).fileName()));
}

TEST(UndoJournal, AJournalThatCannotBeWrittenFailsTheSaveAndLeavesTheFile)
{
    testsupport::ScratchDir scratch;
    const QString file = scratch.copyFixture(QStringLiteral("itemmodel/plain.flac"));
    const QByteArray before = readAll(file);
    // A file where the journal's folder should be: no batch can be made.
    const QString blocked = scratch.writeFile(QStringLiteral("undo"), "not a folder");
    TUndoJournal journal(blocked);
    // The witness is called with the target and the finished copy before the replacement. An empty
    // string lets the save go on; any other text stops it and shows up in the save's message.
    TMusicTagExplorerItemData::SetSaveWitness(
        [&](const QString &target, const QString &copy) { return journal.RecordReplacement(target, copy); });
    TMusicTagExplorerItemData row(file);
    row.SetAlbum(QStringLiteral("Never written"));
    const TTagWriteResult saved = row.Save();
    // The lambda refers to the local journal. Left installed, it would be called by later saves in
    // this process after the journal is destroyed.
    TMusicTagExplorerItemData::SetSaveWitness({});
    EXPECT_FALSE(saved.Ok);
    EXPECT_TRUE(saved.Message().contains(QStringLiteral("undo journal"))) << qPrintable(saved.Message());
    EXPECT_EQ(readAll(file), before);
    // Only the two starting files may remain, so the refused save must also have removed its
    // prepared copy.
    EXPECT_EQ(testsupport::filesIn(scratch.path()), (QStringList{QStringLiteral("plain.flac"), QStringLiteral("undo")}));
}

TEST(UndoJournal, StaysWithinItsLimitByDroppingTheOldestBatches)
{
    JournalScratch j(64 * 1024);
    const QStringList files = batchtest::copyLargeFiles(j.Scratch);
    // Forty batches, "run 0" to "run 39", are far more than the 65536 bytes are expected to hold,
    // so old ones have to go while new ones are added.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(setAlbumInBatch(*j.Journal, files, QStringLiteral("Album %1").arg(i), QStringLiteral("run %1").arg(i)).Ok());
    EXPECT_LE(j.Journal->SizeOnDisk(), 64 * 1024);
    EXPECT_EQ(j.Journal->LastBatchLabel(), QStringLiteral("run 39"));
    // What is left undoes in order, newest first.
    const TBatchReport undone = j.Journal->UndoLastBatch();
    // Undoing "run 39" gives "Album 38", the state just before it, whether or not the batch "run
    // 38" is still kept.
    EXPECT_TRUE(undone.Ok());
    for (const QString &f : files)
        EXPECT_EQ(batchtest::readTags(f).value(QStringLiteral("album")).toString(), QStringLiteral("Album 38"));
}

TEST(UndoJournal, AFailureInTheMiddleOfABatchLeavesTheFinishedFilesNewTheRestOldAndSaysWhich)
{
    JournalScratch j;
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files.append(j.Scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("f%1.mp3").arg(i)));
    const QMap<QString, QByteArray> before = contents(files);
    // The read-only file is the middle one, so the third shows that the batch goes on after a
    // failure.
    QFile::setPermissions(files[1], QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    const TBatchReport report = setAlbumInBatch(*j.Journal, files, QStringLiteral("New"));
    EXPECT_EQ(report.Done, 2);
    ASSERT_EQ(report.Failures.size(), 1);
    EXPECT_EQ(report.Failures[0].FilePath, files[1]);
    EXPECT_FALSE(report.Failures[0].Reason.isEmpty());
    EXPECT_EQ(batchtest::readTags(files[0]).value(QStringLiteral("album")).toString(), QStringLiteral("New"));
    EXPECT_EQ(readAll(files[1]), before.value(files[1]));
    EXPECT_EQ(batchtest::readTags(files[2]).value(QStringLiteral("album")).toString(), QStringLiteral("New"));

    // The undo puts back what was done.
    EXPECT_EQ(j.Journal->LastBatchSize(), 2);
    EXPECT_TRUE(j.Journal->UndoLastBatch().Ok());
    EXPECT_EQ(contents(files), before);
}

// Replacements the journal sees directly, with files that share nothing:
// a small one is kept whole, a large one is recorded as not undoable and
// its save still goes on.
TEST(UndoJournal, FilesSharingNoBytesAreKeptWholeWhenSmallAndRefusedForUndoWhenLarge)
{
    testsupport::ScratchDir scratch;
    // Both sizes lie below this limit of 65536 bytes, yet only the small file is kept whole, so
    // the cut lies somewhere between 4000 and 40000 bytes.
    TUndoJournal journal(scratch.path(QStringLiteral("undo")), 64 * 1024);
    auto randomBytes = [](int size, quint32 seed) {
        QByteArray bytes(size, '\0');
        QRandomGenerator random(seed);
        for (char &c : bytes)
            c = char(random.bounded(256));
        return bytes;
    };
    struct Case { const char *name; int size; bool undoable; } cases[] = {
        {"small.bin", 4000, true},
        {"large.bin", 40000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = scratch.writeFile(QString::fromLatin1(c.name), randomBytes(c.size, 1));
        const QByteArray before = readAll(target);
        // Another seed makes the content unrelated, and ten extra bytes make the length tell old
        // from new: 40010 at the end means the large file was left as saved.
        const QString copy = scratch.writeFile(QStringLiteral("copy.bin"), randomBytes(c.size + 10, 2));
        // An empty answer means the save may go on, also for the large file that cannot be undone.
        // The call has to come while the target still holds its old bytes.
        EXPECT_TRUE(journal.RecordReplacement(target, copy).isEmpty());
        // QFile::rename() does not overwrite an existing file, so the target has to be removed
        // first.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QFile::rename(copy, target));
        const TBatchReport report = journal.UndoLastBatch();
        if (c.undoable) {
            EXPECT_TRUE(report.Ok());
            EXPECT_EQ(readAll(target), before);
        } else {
            ASSERT_EQ(report.Failures.size(), 1);
            EXPECT_TRUE(report.Failures[0].Reason.contains(QStringLiteral("cannot be undone")));
            EXPECT_EQ(readAll(target).size(), c.size + 10);
        }
    }
}
