// The main window's work on many files at once, offscreen, on copies of
// real fixtures of several formats with mutagen as the reader: the tag
// panel of a selection, its saves (a failure or a Stop in the middle), the
// window's event loop while they run, Undo, and the pattern dialogs.
#include "support/Oracles.h"
#include "support/RegistryValues.h"
#include "support/TagDump.h"
#include "support/TestSupport.h"

#include "app/unBatchPreviewForm.h"
#include "app/unMainForm.h"
#include "app/unProgressForm.h"
#include "app/unTagPanel.h"
#include "batch/unBatchReport.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>

using testsupport::ScratchDir;

namespace {

// Builds the one QApplication on the first call and returns the same one afterwards. QApplication
// keeps references to argc and argv, so they are static and live as long as it does. The
// environment is set inside the initialiser, before the application and so before any window
// exists.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_batchui";
    static char *argv[] = {name, nullptr};
    static QTemporaryDir undoFolder;
    static QApplication *instance = [] {
        qputenv("VELMORA_LANGUAGE_DIR", QFile::encodeName(testsupport::dataPath(QStringLiteral("../../lang"))));
        // The process's undo journal, away from the user's.
        qputenv("VELMORA_UNDO_DIR", QFile::encodeName(undoFolder.path()));
        return new QApplication(argc, argv);
    }();
    return instance;
}

// Fixtures of four formats; each copy gets its own title and artist and
// the album given here before the window opens.
struct Fixture {
    // The pointers are not owned. Most tests give string literals; a test that builds its names
    // has to keep their bytes alive until it no longer uses the fixtures.
    const char *source;
    const char *name;
    const char *album;
};
// Three albums agree and one differs, so the album of the whole selection is a mixed value, while
// the artist that addFiles() sets is the same in all.
const Fixture kMixed[] = {
    {"mainwin/cover.mp3", "a.mp3", "Shared"},
    {"mainwin/cover.flac", "b.flac", "Shared"},
    {"mainwin/cover.ogg", "c.ogg", "Other"},
    {"mp4/tagged.m4a", "d.m4a", "Shared"},
};

// The order in a test is addFiles(), open(), selectAll(), then an edit or a menu command, then
// settle(). Files have to be in place before open(), which waits for the list to load. The
// window's hooks write into messages and listed of this object, so the window must not outlive it;
// the tests hold it in a local variable.
class BatchUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before everything else, since the widgets of the tests need the application. After
        // the skip below neither the rest of SetUp() nor the test body runs.
        app();
        if (!oracle::haveMutagen())
            GTEST_SKIP() << "python3-mutagen is missing";
        folder = scratch.path(QStringLiteral("music"));
        QDir().mkpath(folder);
        // Stored before the window is made, so that it opens on the scratch folder and in English,
        // the language most texts are compared in.
        testsupport::storeString(QStringLiteral("SavedFolderPath"), folder);
        testsupport::storeString(QStringLiteral("Language"), QStringLiteral("English"));
    }

    // Copies the fixtures and gives each its own values through the row's
    // own save, so the window opens on files whose fields partly agree.
    void addFiles(const std::vector<Fixture> &fixtures)
    {
        // A failed ASSERT in this helper leaves only the helper; the test that called it goes on,
        // with its failure recorded.
        int n = 0;
        for (const Fixture &f : fixtures) {
            const QString path = file(QString::fromLatin1(f.name));
            ASSERT_TRUE(QFile::copy(testsupport::dataPath(QString::fromLatin1(f.source)), path));
            // QFile::copy() takes the permissions along, so a copy of a read-only fixture could
            // not be saved without this.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            TMusicTagExplorerItemData row(path);
            ASSERT_TRUE(row.IsMusic()) << f.name;
            // Titles count up in the order of the given list: the first file gets "Song 1", the
            // third "Song 3". Several tests rely on these numbers.
            row.SetTitle(QStringLiteral("Song %1").arg(++n));
            row.SetArtist(QStringLiteral("Band"));
            row.SetAlbum(QString::fromLatin1(f.album));
            ASSERT_TRUE(row.Save().Ok) << f.name;
        }
    }

    std::unique_ptr<Tfm> open()
    {
        auto fm = std::make_unique<Tfm>();
        // The hooks stand in for message boxes, which would wait for a user. Both add their text
        // to messages, so an empty messages means that neither kind was shown.
        fm->ShowErrorMessage = [this](const QString &text) { messages << text; };
        // Appending a string list to listed adds its entries one by one, so listed.size() counts
        // the files named, not the messages shown.
        fm->ShowFileList = [this](const QString &text, const QStringList &files) {
            messages << text;
            listed << files;
        };
        // An EXPECT because an ASSERT cannot be used in a function that returns a value. A list
        // that does not load within 20 seconds is recorded as a failure and the window is returned
        // all the same.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
        fm->show();
        return fm;
    }

    static void selectAll(Tfm &fm)
    {
        fm.elvMusicFiles->selectAll();
        QApplication::processEvents();   // the panel follows the selection in the next turn
    }

    // Types the value into the panel's line of the field and confirms it;
    // waits until the run it starts has saved every file.
    static void editField(Tfm &fm, const QString &key, const QString &value)
    {
        // An unknown key gives a null pointer here, so the helper stops before it is used.
        QLineEdit *edit = fm.TagPanel->FieldEdit(key);
        ASSERT_NE(edit, nullptr) << key.toStdString();
        // Selecting the old text first makes the typed value replace it instead of being added to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, value);
        QTest::keyClick(edit, Qt::Key_Return);
        settle(fm);
    }

    static void settle(Tfm &fm)
    {
        // Both have to be over: the batch run and saves still waiting. qWaitFor() runs the event
        // loop meanwhile, so timers, list signals and the progress window keep working. It returns
        // at once when nothing was started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.BatchRunning() && !fm.SavesPending(); }, 60000));
    }

    QString file(const QString &name) const { return folder + QLatin1Char('/') + name; }
    QString file(const char *name) const { return file(QString::fromLatin1(name)); }

    ScratchDir scratch;
    QString folder;
    QStringList messages;
    QStringList listed;
};

std::vector<Fixture> mixed() { return {std::begin(kMixed), std::end(kMixed)}; }

} // namespace

// --- the panel -------------------------------------------------------------------

TEST_F(BatchUi, PanelShowsSharedValuesAndKeepsDifferingOnes)
{
    addFiles(mixed());
    auto fm = open();
    selectAll(*fm);
    TTagPanel &panel = *fm->TagPanel;
    EXPECT_EQ(panel.RowCount(), 4);
    EXPECT_EQ(panel.lblCount->text(), QStringLiteral("4 files selected"));
    // artist: the same in all four; title and album differ.
    EXPECT_EQ(panel.FieldEdit(QStringLiteral("artist"))->text(), QStringLiteral("Band"));
    EXPECT_FALSE(panel.IsKept(QStringLiteral("artist")));
    // A kept field has empty text and shows its mark only as placeholder, so the mark itself can
    // never be read back as a value to save.
    for (const char *key : {"title", "album"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(panel.IsKept(QString::fromLatin1(key)));
        EXPECT_EQ(panel.FieldEdit(QString::fromLatin1(key))->text(), QString());
        EXPECT_EQ(panel.FieldEdit(QString::fromLatin1(key))->placeholderText(), QStringLiteral("<keep>"));
    }

    // One row: every value as the file holds it.
    QAbstractItemModel *view = fm->elvMusicFiles->model();
    // The row is looked up by the shown name, so the test does not depend on the order of the
    // list.
    for (int row = 0; row < view->rowCount(); ++row) {
        if (view->index(row, 0).data().toString() != QStringLiteral("c.ogg"))
            continue;
        // ClearAndSelect with Rows replaces the selection of four by this single full row. If
        // c.ogg were not found, the count checked below would still be four.
        fm->elvMusicFiles->selectionModel()->setCurrentIndex(
            view->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QApplication::processEvents();
    EXPECT_EQ(panel.RowCount(), 1);
    EXPECT_EQ(panel.lblCount->text(), QStringLiteral("1 file selected"));
    EXPECT_EQ(panel.FieldEdit(QStringLiteral("album"))->text(), QStringLiteral("Other"));
    EXPECT_FALSE(panel.IsKept(QStringLiteral("album")));

    // German texts for the mark and the count.
    fm->LoadLanguage(QStringLiteral("German"));
    // Only one row is selected at this point, so all four are selected again to see the keep mark
    // and the plural in German.
    selectAll(*fm);
    EXPECT_EQ(panel.FieldEdit(QStringLiteral("album"))->placeholderText(), QStringLiteral("<beibehalten>"));
    EXPECT_EQ(panel.lblCount->text(), QStringLiteral("4 Dateien markiert"));
    // Any row will do here, since only the singular text of the count is checked.
    fm->elvMusicFiles->selectionModel()->setCurrentIndex(fm->elvMusicFiles->model()->index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    EXPECT_EQ(panel.lblCount->text(), QStringLiteral("1 Datei markiert"));
    fm->LoadLanguage(QStringLiteral("English"));
}

TEST_F(BatchUi, PanelEditChangesThatFieldInEveryFileAndNothingElse)
{
    addFiles(mixed());
    // Tags and audio hashes are taken after addFiles() but before the edit, so that only the
    // panel's own change can show up as a difference.
    std::map<QString, QJsonObject> before;
    for (const Fixture &f : kMixed)
        before[QString::fromLatin1(f.name)] = tagdump::dump(file(f.name));
    std::map<QString, QByteArray> audio;
    for (const Fixture &f : kMixed)
        audio[QString::fromLatin1(f.name)] = oracle::audioMd5(file(f.name));

    auto fm = open();
    selectAll(*fm);
    // The last letter is outside ASCII, so the value also has to survive the text encoding of each
    // of the four tag formats.
    editField(*fm, QStringLiteral("album"), QStringLiteral("Gemeinsam \u00C4"));

    EXPECT_EQ(fm->LastBatchReport().Done, 4);
    EXPECT_TRUE(fm->LastBatchReport().Failures.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    for (const Fixture &f : kMixed) {
        SCOPED_TRACE(f.name);
        const QString name = QString::fromLatin1(f.name);
        EXPECT_EQ(oracle::read(file(f.name)).value(QStringLiteral("album")).toString(), QStringLiteral("Gemeinsam \u00C4"));
        const QStringList changed = tagdump::changedKeys(before[name], tagdump::dump(file(f.name)));
        // Exactly one key may differ per file. That it is the album follows from the read above,
        // so a second changed key would be a field the edit should have left alone.
        EXPECT_EQ(changed.size(), 1) << changed.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(oracle::audioMd5(file(f.name)), audio[name]);
    }
    // The panel shows the value all four now share.
    EXPECT_EQ(fm->TagPanel->FieldEdit(QStringLiteral("album"))->text(), QStringLiteral("Gemeinsam \u00C4"));
    EXPECT_FALSE(fm->TagPanel->IsKept(QStringLiteral("album")));
}

TEST_F(BatchUi, KeepMarkLeftEmptyChangesNothing)
{
    addFiles(mixed());
    std::map<QString, QByteArray> bytes;
    for (const Fixture &f : kMixed)
        bytes[QString::fromLatin1(f.name)] = testsupport::readAll(file(f.name));
    auto fm = open();
    selectAll(*fm);
    QLineEdit *album = fm->TagPanel->FieldEdit(QStringLiteral("album"));
    // Typing and deleting one letter leaves the line touched but empty. Return must then still
    // mean keep; read as an empty value it would clear the album in all four files.
    QTest::keyClicks(album, QStringLiteral("x"));
    QTest::keyClick(album, Qt::Key_Backspace);
    QTest::keyClick(album, Qt::Key_Return);
    settle(*fm);
    EXPECT_FALSE(fm->BatchRunning());
    // Whole files are compared, not tags, so a rewrite with the same values but another layout
    // would fail as well.
    for (const Fixture &f : kMixed)
        EXPECT_EQ(testsupport::readAll(file(f.name)), bytes[QString::fromLatin1(f.name)]) << f.name;
}

// --- failures, Stop and the event loop ------------------------------------------

TEST_F(BatchUi, FailureInTheMiddleKeepsThatFileAndNamesIt)
{
    std::vector<Fixture> files;
    for (const char *name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
        files.push_back({"mainwin/cover.mp3", name, "Old"});
    addFiles(files);
    // The middle file may not be written.
    ASSERT_TRUE(QFile::setPermissions(file("3.mp3"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray third = testsupport::readAll(file("3.mp3"));

    auto fm = open();
    selectAll(*fm);
    editField(*fm, QStringLiteral("album"), QStringLiteral("New"));

    const TBatchReport &report = fm->LastBatchReport();
    // Four done and one failed add up to five: the run went on past the failure.
    EXPECT_EQ(report.Done, 4);
    ASSERT_EQ(report.Failures.size(), 1);
    EXPECT_EQ(report.Failures[0].FilePath, file("3.mp3"));
    EXPECT_FALSE(report.Failures[0].Reason.isEmpty());
    // The user is told, with the file.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].contains(QStringLiteral("3.mp3")));
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("1 of 5 files were not saved")));
    EXPECT_EQ(testsupport::readAll(file("3.mp3")), third);
    for (const char *name : {"1.mp3", "2.mp3", "4.mp3", "5.mp3"})
        EXPECT_EQ(oracle::read(file(name)).value(QStringLiteral("album")).toString(), QStringLiteral("New")) << name;
}

// Presses Stop from inside the run and then works out from the files alone which were done,
// checking that against the report.
TEST_F(BatchUi, StopLeavesFinishedFilesNewAndTheRestOld)
{
    std::vector<Fixture> files;
    QStringList names;
    for (int i = 1; i <= 12; ++i) {
        // Padded to two digits, "01.mp3" to "12.mp3", so that sorting by name gives the same order
        // as the numbers. The order check at the end needs this.
        names << QStringLiteral("%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        files.push_back({"mainwin/cover.mp3", nullptr, "Old"});
    }
    // Fixture::name only points to its text, so these arrays own the bytes and have to live at
    // least until addFiles() has run.
    std::vector<QByteArray> nameBytes;
    for (const QString &n : names)
        nameBytes.push_back(n.toLatin1());
    for (size_t i = 0; i < files.size(); ++i)
        files[i].name = nameBytes[i].constData();
    addFiles(files);
    // Read after addFiles() has given each file its tags, so these are the bytes an untouched file
    // must still have after the Stop.
    std::map<QString, QByteArray> old;
    for (const QString &n : names)
        old[n] = testsupport::readAll(file(n));

    auto fm = open();
    selectAll(*fm);
    // The window's loop runs while files are written: a timer ticks, and
    // after the second saved row the progress window's Stop is pressed.
    int ticks = 0;
    bool progressShown = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Remembers a single sighting, because the progress window is gone again by the time the
        // result is checked.
        progressShown = progressShown || ExistingProgressWindow();
    });
    int saved = 0;
    QObject::connect(fm->MusicModel(), &QAbstractItemModel::dataChanged, [&] {
        // The counter goes up on each signal and equals 2 only once, so Stop is pressed a single
        // time, from within the list's own signal while the run is active.
        if (++saved == 2 && ExistingProgressWindow())
            ExistingProgressWindow()->btnStop->click();
    });
    timer.start(1);
    // Returns only when the stopped run is over, so the counters and the report no longer change
    // after it.
    editField(*fm, QStringLiteral("album"), QStringLiteral("New"));
    timer.stop();

    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(progressShown);
    const TBatchReport &report = fm->LastBatchReport();
    EXPECT_TRUE(report.Stopped);
    EXPECT_TRUE(report.Failures.isEmpty());
    int fresh = 0;
    for (const QString &n : names) {
        const bool isNew = oracle::read(file(n)).value(QStringLiteral("album")).toString() == QStringLiteral("New");
        if (isNew)
            ++fresh;
        else
            EXPECT_EQ(testsupport::readAll(file(n)), old[n]) << n.toStdString();
        // Files are done in list order: no old file before a new one.
        if (!isNew)
            continue;
        // With the first three files new, "03.mp3" gives fresh 3 and index 2, which match. Had
        // "02.mp3" stayed old, fresh would be 2 at "03.mp3", and 1 is not 2.
        EXPECT_EQ(fresh - 1, names.indexOf(n)) << n.toStdString();
    }
    EXPECT_EQ(fresh, report.Done);
    // At least the two saves seen before the press, and fewer than all twelve. The exact number is
    // left open, as a file already being written may still be finished.
    EXPECT_GE(fresh, 2);
    EXPECT_LT(fresh, 12);
    EXPECT_FALSE(ExistingProgressWindow());
    EXPECT_TRUE(fm->isEnabled());
}

TEST_F(BatchUi, PauseHoldsTheRunUntilResumed)
{
    std::vector<Fixture> files;
    for (const char *name : {"p1.mp3", "p2.mp3", "p3.mp3", "p4.mp3", "p5.mp3", "p6.mp3"})
        files.push_back({"mainwin/cover.mp3", name, "Old"});
    addFiles(files);
    auto fm = open();
    selectAll(*fm);
    int saved = 0;
    // Pause is pressed while the first saved row is being reported, so the run has to hold before
    // it reports a second one.
    QObject::connect(fm->MusicModel(), &QAbstractItemModel::dataChanged, [&] {
        if (++saved == 1 && ExistingProgressWindow())
            ExistingProgressWindow()->btnPause->click();
    });
    // Typed here rather than through editField(), which waits for the end of the run; a paused run
    // does not end, and that wait would time out.
    QLineEdit *album = fm->TagPanel->FieldEdit(QStringLiteral("album"));
    QTest::keyClicks(album, QStringLiteral("New"));
    QTest::keyClick(album, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved >= 1; }, 30000));
    // Paused: the window's loop runs on, no further file is written.
    QTest::qWait(500);
    EXPECT_TRUE(fm->BatchRunning());
    EXPECT_EQ(saved, 1);
    ASSERT_TRUE(ExistingProgressWindow());
    // The same button pauses and resumes, so a second click lets the run finish the other five
    // files.
    ExistingProgressWindow()->btnPause->click();   // Resume
    settle(*fm);
    EXPECT_EQ(fm->LastBatchReport().Done, 6);
    EXPECT_FALSE(fm->LastBatchReport().Stopped);
}

// --- undo ------------------------------------------------------------------------

TEST_F(BatchUi, UndoAfterAPanelEditGivesBackTheOldBytes)
{
    addFiles(mixed());
    std::map<QString, QByteArray> old;
    for (const Fixture &f : kMixed)
        old[QString::fromLatin1(f.name)] = testsupport::readAll(file(f.name));
    auto fm = open();
    selectAll(*fm);
    editField(*fm, QStringLiteral("genre"), QStringLiteral("Ambient"));
    // Stops the test if the edit changed nothing, since the comparison after the undo would then
    // pass without any undo.
    for (const Fixture &f : kMixed)
        ASSERT_NE(testsupport::readAll(file(f.name)), old[QString::fromLatin1(f.name)]) << f.name;

    // Emitted by hand, as opening the menu would do, so that the Undo entry carries the label of
    // the last batch when its text is read.
    fm->mnEdit->aboutToShow();
    EXPECT_TRUE(fm->mnUndo->text().contains(QStringLiteral("Genre"))) << fm->mnUndo->text().toStdString();
    fm->mnUndo->trigger();
    settle(*fm);
    for (const Fixture &f : kMixed)
        EXPECT_EQ(testsupport::readAll(file(f.name)), old[QString::fromLatin1(f.name)]) << f.name;
    // The rows show the files' values again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
    selectAll(*fm);
    EXPECT_NE(fm->TagPanel->FieldEdit(QStringLiteral("genre"))->text(), QStringLiteral("Ambient"));
    // A complete undo is silent: neither an error nor a file list was shown.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(BatchUi, UndoOfAFileChangedSinceIsRefusedAndNamed)
{
    addFiles(mixed());
    auto fm = open();
    selectAll(*fm);
    editField(*fm, QStringLiteral("year"), QStringLiteral("2024"));
    // Another program changes one file after the save.
    const QString changed = file("b.flac");
    // Saved by a separate Python process, so neither the window nor its journal sees the change,
    // and the file no longer has the bytes the batch left in it.
    oracle::py(QStringLiteral("import mutagen,sys\nf=mutagen.File(sys.argv[1])\nf['title']='Elsewhere'\nf.save()"),
               {changed});
    const QByteArray changedBytes = testsupport::readAll(changed);
    fm->mnUndo->trigger();
    settle(*fm);
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_TRUE(listed.join(QLatin1Char('\n')).contains(QStringLiteral("b.flac"))) << listed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readAll(changed), changedBytes);
    // The other three got their old year back, and the batch is gone.
    for (const char *name : {"a.mp3", "c.ogg", "d.m4a"})
        EXPECT_NE(oracle::read(file(name)).value(QStringLiteral("year")).toString(), QStringLiteral("2024")) << name;
    // The batch is used up although one file was refused, so the Undo entry, once refreshed, must
    // not offer the year again.
    fm->mnEdit->aboutToShow();
    EXPECT_FALSE(fm->mnUndo->text().contains(QStringLiteral("Year"))) << fm->mnUndo->text().toStdString();
}

// --- pattern dialogs -------------------------------------------------------------

namespace {

// The preview's rows as text, one line each, its cells joined by " | ".
QStringList previewLines(const TfmBatchPreview &dialog)
{
    QStringList lines;
    for (int row = 0; row < dialog.grdPreview->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < dialog.grdPreview->columnCount(); ++column)
            cells << dialog.grdPreview->item(row, column)->text();
        lines << cells.join(QStringLiteral(" | "));
    }
    return lines;
}

} // namespace

TEST_F(BatchUi, RenamePreviewIsWhatIsDone)
{
    std::vector<Fixture> files = {{"mainwin/cover.mp3", "x1.mp3", "A"}, {"mainwin/cover.flac", "x2.flac", "A"},
                                  {"mainwin/cover.ogg", "x3.ogg", "A"}};
    addFiles(files);
    // A value with a slash stays one name.
    {
        // Saved before the window opens, so the list loads this artist in place of "Band".
        TMusicTagExplorerItemData row(file("x2.flac"));
        row.SetArtist(QStringLiteral("AC/DC"));
        ASSERT_TRUE(row.Save().Ok);
    }
    auto fm = open();
    selectAll(*fm);
    QStringList shown;
    QVector<TRenameStep> plan;
    // Runs in place of showing the dialog; the result says whether the plan is carried out.
    // Setting the pattern updates the preview at once, so rows and plan can be read on the next
    // lines.
    fm->RunPreview = [&](TfmBatchPreview &dialog) {
        dialog.edtPattern->setText(QStringLiteral("%artist% - %title%"));
        shown = previewLines(dialog);
        plan = dialog.RenamePlan();
        return dialog.btnApply->isEnabled();
    };
    fm->mnRenameFiles->trigger();
    settle(*fm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));

    // Old name, new name and an empty third cell. The slash in "AC/DC" becomes an underscore, as
    // it would otherwise split the name into a folder and a file; the extension is kept from the
    // old name.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("x1.mp3 | Band - Song 1.mp3 | "),
                                  QStringLiteral("x2.flac | AC_DC - Song 2.flac | "),
                                  QStringLiteral("x3.ogg | Band - Song 3.ogg | ")}));
    ASSERT_EQ(plan.size(), 3);
    QStringList expected;
    for (const TRenameStep &step : plan)
        expected << QFileInfo(step.NewPath).fileName();
    // The plan follows the list, so its names are sorted before they are compared with the files
    // in the folder.
    expected.sort();
    EXPECT_EQ(testsupport::filesIn(folder), expected);
    // The list shows the new names; Undo puts the old ones back.
    fm->mnUndo->trigger();
    settle(*fm);
    EXPECT_EQ(testsupport::filesIn(folder), (QStringList{QStringLiteral("x1.mp3"), QStringLiteral("x2.flac"),
                                                         QStringLiteral("x3.ogg")}));
}

// Both files have the artist "Band" and the same extension, so the pattern gives one name twice.
// The whole plan has to be refused, not just the second step.
TEST_F(BatchUi, RenameCollisionIsRefusedBeforeAnyRename)
{
    std::vector<Fixture> files = {{"mainwin/cover.mp3", "y1.mp3", "A"}, {"mainwin/cover.mp3", "y2.mp3", "A"}};
    addFiles(files);
    auto fm = open();
    selectAll(*fm);
    bool applyEnabled = true;
    QString summary;
    QStringList problems;
    fm->RunPreview = [&](TfmBatchPreview &dialog) {
        dialog.edtPattern->setText(QStringLiteral("%artist%"));   // both become "Band.mp3"
        applyEnabled = dialog.btnApply->isEnabled();
        summary = dialog.lblSummary->text();
        // Joined below, the texts are non-empty as soon as one step names a problem, whichever of
        // the two it is.
        for (const TRenameStep &step : dialog.RenamePlan())
            problems << step.Problem;
        return true;   // pressed anyway: nothing may happen
    };
    fm->mnRenameFiles->trigger();
    settle(*fm);
    EXPECT_FALSE(applyEnabled);
    EXPECT_EQ(summary, QStringLiteral("Nothing is done until the problems shown are solved."));
    EXPECT_FALSE(problems.join(QString()).isEmpty());
    EXPECT_EQ(testsupport::filesIn(folder), (QStringList{QStringLiteral("y1.mp3"), QStringLiteral("y2.mp3")}));
}

TEST_F(BatchUi, TagsFromFileNamesPreviewIsWhatIsSaved)
{
    std::vector<Fixture> files = {{"mainwin/cover.mp3", "Alpha - One.mp3", "A"},
                                  {"mainwin/cover.flac", "Beta - Two.flac", "A"},
                                  {"mainwin/cover.ogg", "no dash here.ogg", "A"}};
    addFiles(files);
    auto fm = open();
    selectAll(*fm);
    QVector<TFieldChange> plan;
    QStringList shown;
    fm->RunPreview = [&](TfmBatchPreview &dialog) {
        dialog.edtPattern->setText(QStringLiteral("%artist% - %title%"));
        plan = dialog.FieldPlan();
        shown = previewLines(dialog);
        return true;
    };
    fm->mnTagsFromNames->trigger();
    settle(*fm);
    // File, field label, old value, new value; the artist field is labelled "Author". Two fitting
    // names with two fields each give four lines, and "no dash here.ogg" gives none because the
    // pattern's " - " is not in it.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Alpha - One.mp3 | Author | Band | Alpha"),
                                  QStringLiteral("Alpha - One.mp3 | Title | Song 1 | One"),
                                  QStringLiteral("Beta - Two.flac | Author | Band | Beta"),
                                  QStringLiteral("Beta - Two.flac | Title | Song 2 | Two")}))
        << shown.join(QLatin1Char('\n')).toStdString();
    // The plan seen in the dialog is checked against what mutagen reads from the files, so preview
    // and save cannot differ unnoticed.
    for (const TFieldChange &change : plan) {
        const QJsonObject read = oracle::read(change.FilePath);
        EXPECT_EQ(read.value(change.Field).toString(), change.NewValue) << change.FilePath.toStdString();
    }
    // The file whose name does not fit keeps its tags.
    EXPECT_EQ(oracle::read(file("no dash here.ogg")).value(QStringLiteral("title")).toString(), QStringLiteral("Song 3"));
}

TEST_F(BatchUi, CaseFindReplaceAndNumbersSaveTheirPreview)
{
    addFiles(mixed());
    auto fm = open();
    selectAll(*fm);
    QVector<TFieldChange> plan;
    // The order matters, as each step works on what the one before saved: "Song 1" becomes "SONG
    // 1", then "Track 1". With the first two swapped, the case-sensitive search for "SONG" would
    // find nothing in the titles.
    const std::function<void(TfmBatchPreview &)> setups[] = {
        [](TfmBatchPreview &d) { d.cbxCase->setCurrentIndex(1); },   // UPPER CASE
        [](TfmBatchPreview &d) {
            d.edtFind->setText(QStringLiteral("SONG"));
            d.edtReplace->setText(QStringLiteral("Track"));
            d.chkMatchCase->setChecked(true);
        },
        [](TfmBatchPreview &d) { d.spnFirst->setValue(5); },
    };
    // Matched by index with the setups above; both lists have to keep the same order and length.
    QAction *commands[] = {fm->mnCaseConversion, fm->mnFindReplace, fm->mnNumberTracks};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        fm->RunPreview = [&](TfmBatchPreview &dialog) {
            setups[i](dialog);
            plan = dialog.FieldPlan();
            return true;
        };
        commands[i]->trigger();
        settle(*fm);
        // An empty plan would let the loop below pass without checking a single file.
        ASSERT_FALSE(plan.isEmpty());
        for (const TFieldChange &change : plan) {
            const QJsonObject read = oracle::read(change.FilePath);
            const QJsonValue value = read.value(change.Field);
            // A track can be read back with more than its number in the text, so only the leading
            // number is compared with the planned value.
            const QString text = change.Field == QLatin1String("track") ? QString::number(oracle::leadingNumber(value.toString()))
                                                                        : value.toString();
            EXPECT_EQ(text, change.NewValue) << change.FilePath.toStdString() << " " << change.Field.toStdString();
        }
    }
    // The title went through the first two steps and must come out of the track numbering
    // unchanged.
    EXPECT_EQ(oracle::read(file("a.mp3")).value(QStringLiteral("title")).toString(), QStringLiteral("Track 1"));
}

// --- export ----------------------------------------------------------------------

TEST_F(BatchUi, ExportWritesTheSelectedRowsOrAll)
{
    addFiles(mixed());
    auto fm = open();
    selectAll(*fm);
    std::map<Tfm::TFileDialogKind, QString> answers = {
        {Tfm::TFileDialogKind::ExportCsv, scratch.path(QStringLiteral("list.csv"))},
        {Tfm::TFileDialogKind::ExportM3u, folder + QStringLiteral("/list.m3u")}};
    // Answers in place of the file dialog, with one path for each kind of export. The playlist
    // goes into the music folder itself, the table outside it.
    fm->ChooseFile = [&](Tfm::TFileDialogKind kind) { return answers[kind]; };
    fm->mnExportCsv->trigger();
    fm->mnExportM3u->trigger();
    // Trimmed first, because a line end after the last row would otherwise count as a sixth, empty
    // line.
    const QList<QByteArray> csv = testsupport::readAll(answers[Tfm::TFileDialogKind::ExportCsv]).trimmed().split('\n');
    ASSERT_EQ(csv.size(), 5);   // header and four rows
    EXPECT_TRUE(csv[1].contains("Song 1"));
    const QByteArray m3u = testsupport::readAll(answers[Tfm::TFileDialogKind::ExportM3u]);
    EXPECT_TRUE(m3u.startsWith("#EXTM3U"));
    // The line break right before the name shows that the entry starts with it: files next to the
    // playlist are written without a folder.
    for (const Fixture &f : kMixed)
        EXPECT_TRUE(m3u.contains(QByteArray("\n") + f.name)) << f.name;
}

// --- menus, texts and pictures of the window ---------------------------------------

// Every command is in a menu with its shortcut, in English and German; the
// panel's labels and the dialog's options are not cut off. With
// VELMORA_SHOT_DIR set (run under xvfb-run with QT_QPA_PLATFORM=xcb) the
// window and a dialog go there as pictures.
TEST_F(BatchUi, CommandsAndPanelInBothLanguages)
{
    addFiles(mixed());
    for (const char *language : {"English", "German"}) {
        SCOPED_TRACE(language);
        // Each language gets a window of its own on the same files; nothing in the loop may change
        // them, or the second round would start differently.
        auto fm = open();
        fm->LoadLanguage(QString::fromLatin1(language));
        fm->resize(1200, 760);
        fm->dockTags->show();
        // Widths are only meaningful once the window has been shown and laid out, so the label
        // checks have to wait for this.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.get()));
        selectAll(*fm);
        QApplication::processEvents();

        const std::pair<QAction *, QKeySequence> commands[] = {
            {fm->mnUndo, QKeySequence::Undo},
            {fm->mnTagsFromNames, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
            {fm->mnRenameFiles, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
            {fm->mnCaseConversion, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
            {fm->mnFindReplace, QKeySequence(Qt::CTRL | Qt::Key_H)},
            {fm->mnNumberTracks, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
            {fm->mnExportCsv, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
            {fm->mnExportM3u, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
            {fm->mnShowTagPanel, QKeySequence(Qt::CTRL | Qt::Key_T)},
        };
        for (const auto &[action, keys] : commands) {
            EXPECT_EQ(action->shortcut(), keys) << action->objectName().toStdString();
            EXPECT_FALSE(action->text().isEmpty()) << action->objectName().toStdString();
            // An action belonging to no menu or other widget could not be reached by the user,
            // even with a text and a shortcut.
            EXPECT_FALSE(action->associatedObjects().isEmpty()) << action->objectName().toStdString();
        }
        const bool german = QLatin1String(language) == QLatin1String("German");
        EXPECT_EQ(fm->mnTools->title(), german ? QStringLiteral("E&xtras") : QStringLiteral("&Tools"));
        for (QLabel *label : fm->TagPanel->findChildren<QLabel *>()) {
            // Labels that wrap are left out, as they may be narrower than their hint and go on in
            // the next line.
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
        }

        const QString shots = qEnvironmentVariable("VELMORA_SHOT_DIR");
        const QString suffix = QString::fromLatin1(language) + QStringLiteral(".png");
        // Without the variable only the pictures are left out; the checks run all the same.
        if (!shots.isEmpty()) {
            fm->grab().save(QDir(shots).filePath(QStringLiteral("batch_window_") + suffix));
            for (QMenu *menu : {fm->mnEdit, fm->mnTools}) {
                // popup() returns at once, unlike exec(), so the menu can be painted, grabbed and
                // hidden from here.
                menu->popup(fm->mapToGlobal(QPoint(100, 20)));
                QApplication::processEvents();
                menu->grab().save(QDir(shots).filePath(QStringLiteral("batch_") + menu->objectName() + QLatin1Char('_') + suffix));
                menu->hide();
            }
        }
        fm->RunPreview = [&](TfmBatchPreview &dialog) {
            dialog.edtPattern->setText(QStringLiteral("%track% - %artist% - %title%"));
            // The hook runs instead of the dialog's own display, so the dialog is shown here to
            // get a layout before its labels are measured.
            dialog.show();
            QApplication::processEvents();
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                if (!label->wordWrap()) {
                    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                }
            }
            if (!shots.isEmpty())
                dialog.grab().save(QDir(shots).filePath(QStringLiteral("batch_rename_") + suffix));
            // Counts as cancelled: no file is renamed, and the next language finds the same names.
            return false;
        };
        fm->mnRenameFiles->trigger();
        fm->LoadLanguage(QStringLiteral("English"));
    }
}
