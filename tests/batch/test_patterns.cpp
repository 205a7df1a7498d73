// Patterns, renames and field edits: the preview (the plan) is what then
// happens, names are safe for the file system they go to, and a plan with
// a collision or an overlong name renames nothing.
#include "BatchFixtures.h"

#include "batch/unFieldEdits.h"
#include "batch/unListExport.h"
#include "batch/unNamePattern.h"
#include "batch/unRenamePlan.h"
#include "list/unVelmoraClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using batchtest::JournalScratch;
using testsupport::readAll;

namespace {

// Track and album are present as empty values when not given, so the patterns under test see a
// known but empty field, not a missing one.
TTagValues values(const QString &artist, const QString &title, const QString &track = QString(),
                  const QString &album = QString())
{
    return {{QStringLiteral("artist"), artist}, {QStringLiteral("title"), title},
            {QStringLiteral("track"), track}, {QStringLiteral("album"), album}};
}

// Files of the folder and below, relative, sorted.
QStringList tree(const QString &folder)
{
    // The files of a folder come before those of its subfolders, each group sorted by name. Empty
    // folders leave no trace in the result, so a comparison says nothing about folders left behind
    // after an undo.
    QStringList found;
    QDir dir(folder);
    for (const QString &f : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (f != QLatin1String("registry.reg") && f != QLatin1String("secret.key"))
            found.append(f);
    for (const QString &d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // The journal of JournalScratch lives in this folder, and its own files would otherwise
        // show up among the music files.
        if (d == QLatin1String("undo"))
            continue;
        for (const QString &f : tree(dir.filePath(d)))
            found.append(d + QLatin1Char('/') + f);
    }
    return found;
}

// Owns the rows and offers them as the plain pointers the planning functions take. The pointers in
// list stay good while owned grows, because the vector moves only the unique_ptrs, but they end
// with this object.
struct Rows {
    std::vector<std::unique_ptr<TMusicTagExplorerItemData>> owned;
    TRowList list;
    explicit Rows(const QStringList &files)
    {
        for (const QString &f : files) {
            owned.push_back(std::make_unique<TMusicTagExplorerItemData>(f));
            list.append(owned.back().get());
        }
    }
};

} // namespace

TEST(NamePattern, ExpandsPlaceholdersAndNeverMakesAFolderOfAValue)
{
    // A slash inside a value becomes an underscore while the slashes of the pattern stay, which is
    // why AC/DC gives AC_DC but the fourth case gives three levels. Tracks are padded to two
    // digits and lose their total: 3 gives 03, 12/14 gives 12. An unknown placeholder stays in the
    // text as written.
    struct Case { const char *pattern; TTagValues values; const char *expected; } cases[] = {
        {"%artist% - %title%", values("AC/DC", "Back in Black"), "AC_DC - Back in Black"},
        {"%track% %title%", values("", "One", "3"), "03 One"},
        {"%track%", values("", "", "12/14"), "12"},
        {"%artist%/%album%/%track%", values("A", "", "7", "B"), "A/B/07"},
        {"%unknown% %title%", values("", "T"), "%unknown% T"},
        {"%title%", values("", "  padded  "), "padded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ExpandPattern(QString::fromUtf8(c.pattern), c.values), QString::fromUtf8(c.expected));
    }
    // The split follows the slashes of the pattern alone, so the slash in AC/DC does not add a
    // third part.
    EXPECT_EQ(ExpandPatternParts(QStringLiteral("%artist%/%title%"), values("AC/DC", "T")),
              (QStringList{QStringLiteral("AC_DC"), QStringLiteral("T")}));
}

TEST(NamePattern, ParsesFileNamesAndRefusesNamesThatDoNotFit)
{
    // The first separator that fits ends a field, so A - B - C gives artist A and title B - C. A
    // track loses its leading zero, 07 becoming 7, and a name without a number there is refused.
    // Slashes in the pattern reach up into the folders of the path. The last case asks for the
    // title twice and finds a and b, which gives no result.
    struct Case { const char *pattern; const char *path; std::optional<TTagValues> expected; } cases[] = {
        {"%artist% - %title%", "/m/Queen - Bohemian Rhapsody.mp3", TTagValues{{"artist", "Queen"}, {"title", "Bohemian Rhapsody"}}},
        {"%artist% - %title%", "/m/A - B - C.flac", TTagValues{{"artist", "A"}, {"title", "B - C"}}},
        {"%track% %title%", "/m/07 Song.ogg", TTagValues{{"track", "7"}, {"title", "Song"}}},
        {"%track% %title%", "/m/Song.ogg", std::nullopt},
        {"%artist%/%album%/%track% - %title%", "/m/Art/Alb/01 - T.mp3",
         TTagValues{{"artist", "Art"}, {"album", "Alb"}, {"track", "1"}, {"title", "T"}}},
        {"%artist% (%year%)", "/m/X (1999).mp3", TTagValues{{"artist", "X"}, {"year", "1999"}}},
        {"%title% [%title%]", "/m/a [b].mp3", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ParseFileName(QString::fromUtf8(c.pattern), QString::fromUtf8(c.path)), c.expected);
    }
}

TEST(RenamePlan, NamesAreMadeSafeForTheRulesOfTheTargetFileSystem)
{
    // Each forbidden character is replaced by one underscore, so <a|b>* becomes _a_b__ under the
    // Windows rules. Those rules also drop dots and spaces at the end and alter the device name
    // CON even when an extension follows. Under the Posix rules only the slash is replaced, and
    // the name .. must change because it means the parent folder.
    struct Case { const char *name; TNameRules rules; const char *expected; } cases[] = {
        {"What? Yes: \"no\" <a|b>*.mp3", TNameRules::Windows, "What_ Yes_ _no_ _a_b__.mp3"},
        {"What? Yes: <a|b>*.mp3", TNameRules::Posix, "What? Yes: <a|b>*.mp3"},
        {"a/b\\c.mp3", TNameRules::Posix, "a_b\\c.mp3"},
        {"a/b\\c.mp3", TNameRules::Windows, "a_b_c.mp3"},
        {"trailing. . ", TNameRules::Windows, "trailing"},
        {"CON.mp3", TNameRules::Windows, "CON_.mp3"},
        {"tab\there", TNameRules::Windows, "tab_here"},
        {"..", TNameRules::Posix, "_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeFileName(QString::fromUtf8(c.name), c.rules), QString::fromUtf8(c.expected));
    }
    // This depends on the machine: it holds only where the temporary folder is on a file system
    // that the function counts as Posix.
    EXPECT_EQ(NameRulesForFolder(QDir::tempPath()), TNameRules::Posix);
}

TEST(RenamePlan, ThePreviewIsWhatTheRenamesDoAndUndoPutsTheNamesBack)
{
    JournalScratch j;
    QStringList files;
    QVector<QPair<QString, TTagValues>> input;
    // The first two share artist and album, so the second rename has to cope with a folder that
    // the first one already needed.
    const QList<TTagValues> tags = {values("AC/DC", "Hells Bells", "1", "Back in Black"),
                                    values("AC/DC", "Shoot to Thrill", "2", "Back in Black"),
                                    values("Abba", "SOS", "10", "Abba")};
    for (int i = 0; i < tags.size(); ++i) {
        files.append(j.Scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("in%1.mp3").arg(i)));
        input.append({files.last(), tags[i]});
    }
    // The contents are taken before any rename and keyed by the old path, which is how the loop
    // below finds them once the files have moved.
    const QMap<QString, QByteArray> bytes = [&] {
        QMap<QString, QByteArray> b;
        for (const QString &f : files)
            b.insert(f, readAll(f));
        return b;
    }();
    const QVector<TRenameStep> plan = PlanRenames(input, QStringLiteral("%artist%/%album%/%track% %title%"));
    ASSERT_TRUE(PlanIsClean(plan));
    EXPECT_EQ(plan[0].NewPath, j.Scratch.path(QStringLiteral("AC_DC/Back in Black/01 Hells Bells.mp3")));

    const TBatchReport report = ApplyRenames(plan, j.Journal.get());
    EXPECT_TRUE(report.Ok());
    EXPECT_EQ(report.Done, 3);
    for (const TRenameStep &step : plan) {
        EXPECT_FALSE(QFileInfo::exists(step.OldPath));
        EXPECT_EQ(readAll(step.NewPath), bytes.value(step.OldPath)) << qPrintable(step.NewPath);
    }
    EXPECT_EQ(tree(j.Scratch.path()),
              (QStringList{QStringLiteral("AC_DC/Back in Black/01 Hells Bells.mp3"),
                           QStringLiteral("AC_DC/Back in Black/02 Shoot to Thrill.mp3"),
                           QStringLiteral("Abba/Abba/10 SOS.mp3")}));

    // A fresh journal object knows nothing from memory, so the undo below has to work from what
    // was written to the folder.
    j.Restart();
    EXPECT_EQ(j.Journal->LastBatchSize(), 3);
    EXPECT_TRUE(j.Journal->UndoLastBatch().Ok());
    EXPECT_EQ(tree(j.Scratch.path()),
              (QStringList{QStringLiteral("in0.mp3"), QStringLiteral("in1.mp3"), QStringLiteral("in2.mp3")}));
}

TEST(RenamePlan, CollisionsAndOverlongNamesAreRefusedBeforeAnyRename)
{
    JournalScratch j;
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files.append(j.Scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("in%1.mp3").arg(i)));
    // This file is not among the inputs, so the clash with it can only be found by looking at the
    // disk.
    j.Scratch.writeFile(QStringLiteral("Taken - Name.mp3"), "someone else's file");
    // The limit has to be counted in bytes: the whole name is 211 characters, which would fit the
    // usual 255, but takes 411 bytes in UTF-8.
    const QString overlong = QString(200, QChar(0x00E9));   // 400 bytes in UTF-8
    const QVector<QPair<QString, TTagValues>> input = {
        {files[0], values("Same", "Song")},
        {files[1], values("Same", "Song")},
        {files[2], values("Taken", "Name")},
        {files[3], values("Fine", overlong)},
    };
    const QVector<TRenameStep> plan = PlanRenames(input, QStringLiteral("%artist% - %title%"));
    EXPECT_FALSE(PlanIsClean(plan));
    // Both files heading for Same - Song.mp3 must carry a problem, not just the second one, so
    // that the preview marks the pair.
    for (const TRenameStep &step : plan)
        EXPECT_FALSE(step.Problem.isEmpty()) << qPrintable(step.OldPath);
    EXPECT_TRUE(plan[3].Problem.contains(QStringLiteral("longer"))) << qPrintable(plan[3].Problem);

    const QStringList before = tree(j.Scratch.path());
    // The unclean plan is handed over on purpose: ApplyRenames itself has to refuse it, reporting
    // each of the four steps, and must not leave a batch in the journal.
    const TBatchReport report = ApplyRenames(plan, j.Journal.get());
    EXPECT_EQ(report.Done, 0);
    EXPECT_EQ(report.Failures.size(), 4);
    EXPECT_EQ(tree(j.Scratch.path()), before);
    EXPECT_EQ(j.Journal->LastBatchSize(), 0);
}

TEST(RenamePlan, AFileKeepingItsNameIsNoCollision)
{
    testsupport::ScratchDir scratch;
    const QString file = scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("A - B.mp3"));
    // The target already exists on disk, but it is the very file being renamed, so the existence
    // check must not count it as taken.
    const QVector<TRenameStep> plan = PlanRenames({{file, values("A", "B")}}, QStringLiteral("%artist% - %title%"));
    ASSERT_TRUE(PlanIsClean(plan));
    EXPECT_EQ(plan[0].NewPath, plan[0].OldPath);
}

TEST(FieldEdits, PlansChangeOnlyWhatDiffers)
{
    // Title case lowers the rest of a word, wORLD becoming World, and starts a new word after a
    // space or a bracket but not after an apostrophe, so the n and the r in rock'n'roll stay
    // small.
    EXPECT_EQ(ConvertCase(QStringLiteral("hello wORLD (live) rock'n'roll"), TCaseMode::Title),
              QStringLiteral("Hello World (Live) Rock'n'roll"));
    EXPECT_EQ(ConvertCase(QStringLiteral("ÉTÉ indien"), TCaseMode::Lower), QStringLiteral("été indien"));
    EXPECT_EQ(ConvertCase(QStringLiteral("été INDIEN"), TCaseMode::Sentence), QStringLiteral("Été indien"));

    JournalScratch j;
    const QStringList files = batchtest::copyEveryFormat(j.Scratch);
    Rows rows(files);
    // The titles are set on the rows in memory and never saved, so the plans below must take their
    // old values from the rows and not from the files.
    rows.owned[0]->Title = QStringLiteral("already Title");
    rows.owned[1]->Title = QStringLiteral("lower title");
    const QVector<TFieldChange> upper = PlanCaseConversion(rows.list, {QStringLiteral("title")}, TCaseMode::Upper);
    // The other rows keep whatever title their fixture has, so only a lower bound is certain here.
    // The first two entries follow the order of the rows.
    ASSERT_GE(upper.size(), 2);
    EXPECT_EQ(upper[0].NewValue, QStringLiteral("ALREADY TITLE"));
    EXPECT_EQ(upper[1].OldValue, QStringLiteral("lower title"));

    rows.owned[0]->Artist = QStringLiteral("The Band");
    rows.owned[1]->Artist = QStringLiteral("the band");
    // The last argument turns case matching on. Without it "the " is found in both The Band and
    // the band, and with it only in the second, hence two changes here and one below.
    const QVector<TFieldChange> replaced =
        PlanFindReplace(rows.list, {QStringLiteral("artist")}, QStringLiteral("the "), QString(), false);
    ASSERT_EQ(replaced.size(), 2);
    EXPECT_EQ(replaced[0].NewValue, QStringLiteral("Band"));
    EXPECT_EQ(replaced[1].NewValue, QStringLiteral("band"));
    EXPECT_EQ(PlanFindReplace(rows.list, {QStringLiteral("artist")}, QStringLiteral("the "), QString(), true).size(), 1);

    // Numbering follows the order of the list from the given start, so row 0 gets 1 and row 1 gets
    // 2.
    const QVector<TFieldChange> numbers = PlanTrackNumbers(rows.list, 1);
    ASSERT_EQ(numbers.size(), files.size());
    for (int i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i].NewValue, QString::number(i + 1));
}

TEST(FieldEdits, TagsFromFileNamesPreviewEqualsWhatTheSaveWrites)
{
    // Apart from raw AAC, readTags relies on mutagen, so the comparisons below would mean nothing
    // without it.
    ASSERT_TRUE(oracle::haveMutagen());
    JournalScratch j;
    QStringList files;
    for (const QString &f : batchtest::copyEveryFormat(j.Scratch)) {
        // The length of the extension serves as the track number, so the names run like 3 - Song
        // in MP3.mp3 and 4 - Song in FLAC.flac, and the title differs from format to format.
        const QString named = j.Scratch.path(QStringLiteral("%1 - Song in %2.%3")
                                                 .arg(QFileInfo(f).suffix().size())
                                                 .arg(QFileInfo(f).suffix().toUpper(), QFileInfo(f).suffix()));
        ASSERT_TRUE(QFile::rename(f, named));
        files.append(named);
    }
    // This name has no separator to match, so it must add nothing to the plan. It stays last in
    // the list because the checks below find it there.
    files.append(j.Scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("no pattern here.mp3")));
    const QMap<QString, QByteArray> before = [&] {
        QMap<QString, QByteArray> b;
        for (const QString &f : files)
            b.insert(f, readAll(f));
        return b;
    }();

    QVector<TFieldChange> plan;
    {
        // The rows are gone before anything is saved, so the save has only the paths, fields and
        // values of the plan to work from.
        Rows rows(files);
        plan = PlanTagsFromFileNames(rows.list, QStringLiteral("%track% - %title%"));
    }
    // Track and title for each file but the last: with all eight formats there are nine files and
    // sixteen changes.
    ASSERT_EQ(plan.size(), 2 * (files.size() - 1));
    const TBatchReport report = SaveFieldChanges(plan, QStringLiteral("from names"), j.Journal.get());
    EXPECT_TRUE(report.Ok());
    for (const TFieldChange &c : plan) {
        const QJsonObject read = batchtest::readTags(c.FilePath);
        // The track is compared as a number, since the text around it may differ between tag
        // formats.
        if (c.Field == QLatin1String("track"))
            EXPECT_EQ(oracle::leadingNumber(read.value(QStringLiteral("track")).toString()), c.NewValue.toInt());
        else
            EXPECT_EQ(read.value(c.Field).toString(), c.NewValue) << qPrintable(c.FilePath);
    }
    // A file outside the plan must keep every byte, not merely its tags.
    EXPECT_EQ(readAll(files.last()), before.value(files.last()));
    EXPECT_EQ(j.Journal->LastBatchLabel(), QStringLiteral("from names"));
    EXPECT_TRUE(j.Journal->UndoLastBatch().Ok());
    // The undo is checked on whole files, so a tag that reads the same but is laid out differently
    // would still fail.
    for (const QString &f : files)
        EXPECT_TRUE(readAll(f) == before.value(f)) << qPrintable(f);
}

TEST(ListExport, CsvQuotesAsRfc4180AndM3uGivesPathsBelowThePlaylistRelative)
{
    testsupport::ScratchDir scratch;
    QDir().mkpath(scratch.path(QStringLiteral("sub")));
    const QString inside = scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("sub/a.mp3"));
    // A second scratch folder puts this file outside the folder of the playlist, which calls for
    // an absolute path in the M3U.
    testsupport::ScratchDir elsewhere;
    const QString outside = elsewhere.copyFixture(QStringLiteral("itemmodel/plain.flac"));
    Rows rows({inside, outside});
    rows.owned[0]->Title = QStringLiteral("Say \"hi\", twice");
    rows.owned[0]->Artist = QStringLiteral("Ünïcode");
    rows.owned[1]->Title = QStringLiteral("Two\nlines");

    const QByteArray csv = ExportCsv(rows.list, {QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("filename")});
    // Only values holding a quote, a comma or a line break are quoted, and quotes inside them are
    // doubled. Records end in CR LF, while the line break inside the second title stays a bare LF.
    EXPECT_EQ(csv, QStringLiteral("title,artist,filename\r\n"
                                  "\"Say \"\"hi\"\", twice\",Ünïcode,a.mp3\r\n"
                                  "\"Two\nlines\",,plain.flac\r\n").toUtf8());

    const QByteArray m3u = ExportM3u(rows.list, scratch.path(QStringLiteral("list.m3u")));
    // After the header each file takes two lines, its information and then its path, so the first
    // row is at 1 and 2 and the second at 3 and 4. More than five pieces are allowed, as a final
    // line break adds an empty one.
    const QList<QByteArray> lines = m3u.split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "#EXTM3U");
    EXPECT_TRUE(lines[1].startsWith("#EXTINF:")) << lines[1].constData();
    // The literal is split before code because a hex escape runs on over every hex digit, and the
    // c would be read as part of it.
    EXPECT_TRUE(lines[1].endsWith(",\xC3\x9Cn\xC3\xAF" "code - Say \"hi\", twice")) << lines[1].constData();
    EXPECT_EQ(lines[2], "sub/a.mp3");
    // The format goes by lines, so the line break in the title has to become a space. With no
    // artist the title follows the comma directly, without a dash.
    EXPECT_TRUE(lines[3].endsWith(",Two lines")) << lines[3].constData();
    EXPECT_EQ(lines[4], QFile::encodeName(QFileInfo(outside).absoluteFilePath()));
}

// The fields beside the list's first columns go through patterns and saves
// like the others; what the writers make of them is checked against mutagen
// in tests/preserve, so the row's own reading stands in here.
TEST(FieldEdits, AlbumArtistDiscComposerAndCommentFromFileNames)
{
    JournalScratch j;
    QStringList files;
    for (const char *fixture : {"itemmodel/plain.mp3", "itemmodel/plain.flac", "itemmodel/plain.m4a"}) {
        const QString ext = QFileInfo(QString::fromLatin1(fixture)).suffix();
        // Both %1 markers are filled by the one argument, so the MP3 copy ends in take mp3.mp3 and
        // its comment should read take mp3.
        files.append(j.Scratch.copyFixture(QString::fromLatin1(fixture),
                                           QStringLiteral("Various - 2 - Bach - take %1.%1").arg(ext)));
    }
    QVector<TFieldChange> plan;
    {
        Rows rows(files);
        plan = PlanTagsFromFileNames(rows.list, QStringLiteral("%albumartist% - %disc% - %composer% - %comment%"));
    }
    // Four placeholders for three files make twelve changes.
    ASSERT_EQ(plan.size(), 4 * files.size());
    const TBatchReport report = SaveFieldChanges(plan, QStringLiteral("from names"), j.Journal.get());
    EXPECT_TRUE(report.Ok());
    for (const QString &f : files) {
        // The row is built anew from the path, so these values come from the saved file and not
        // from the rows that made the plan.
        const TTagValues read = TagValuesOfRow(TMusicTagExplorerItemData(f));
        EXPECT_EQ(read.value(QStringLiteral("albumartist")), QStringLiteral("Various")) << qPrintable(f);
        EXPECT_EQ(read.value(QStringLiteral("disc")), QStringLiteral("2")) << qPrintable(f);
        EXPECT_EQ(read.value(QStringLiteral("composer")), QStringLiteral("Bach")) << qPrintable(f);
        EXPECT_EQ(read.value(QStringLiteral("comment")), QStringLiteral("take ") + QFileInfo(f).suffix());
    }
}
