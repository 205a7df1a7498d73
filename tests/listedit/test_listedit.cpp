// The music list edited in place, offscreen: the main window on a folder of
// fixture copies, cells clicked and typed into with QtTest, the files read
// back by mutagen. Also the list's handlers around it: the tree's focus,
// the filter pass, failed saves and the column menu.
#include "support/RegistryValues.h"
#include "support/TestSupport.h"

#include "support/Oracles.h"

#include "app/unMainForm.h"
#include "list/unExplorerViewInplaceEditor.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

using testsupport::ScratchDir;

namespace {

// Drives the main window with mouse and key events and checks the outcome in the shown cells, in
// the status bar and in the files on disk. A test normally starts with open(), which copies
// fixtures, stores the folder in the registry and then builds the window, since the window takes
// its folder from there. click() opens the in-place editor on a cell, and the keys that follow
// commit, cancel or move it. Saves run on a worker, so savedField and savedBytes wait through
// settle() before they read a file. The sorting test at the end works on the model and its sort
// filter without a window.
QApplication *app()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // not be locals that end with the call.
    static int argc = 1;
    static char name[] = "test_listedit";
    static char *argv[] = {name, nullptr};
    // Built on the first call and shared by the tests that follow, because a process can hold one
    // QApplication at a time. It is not deleted.
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

using testsupport::kProgramKey;
using testsupport::storeString;
// Has no tags at all, so its tag cells start out empty and a typed text is the whole new value.
const QString kPlain = QStringLiteral("itemmodel/plain.mp3");
const QString kTagged = QStringLiteral("itemmodel/tagged.mp3");   // "Morning Song", track 7

// A field that is missing from the answer becomes an empty string, which is how the tests check
// that a tag was removed.
QString mutagenField(const QString &path, const char *field)
{
    return oracle::read(path).value(QLatin1String(field)).toString();
}

// Holds one window on one folder of copies. fm is declared after scratch and is therefore
// destroyed before it, so the window goes while its folder still exists.
class ListEdit : public ::testing::Test {
protected:
    // Widgets cannot be created before the application object exists.
    void SetUp() override { app(); }
    void TearDown() override
    {
        // The window is closed first; the event round then delivers what it left in the queue, so
        // that nothing spills into the next test.
        fm.reset();
        QApplication::processEvents();
    }

    ScratchDir scratch;
    QString folder;
    std::unique_ptr<Tfm> fm;

    // Copies the fixtures under the given names into a folder, opens the
    // window on it and waits until every row is read and filtered.
    void open(const QList<QPair<QString, QString>> &files)
    {
        folder = scratch.path(QStringLiteral("music"));
        QDir().mkpath(folder);
        for (const auto &[name, fixture] : files) {
            const QString target = folder + QLatin1Char('/') + name;
            // QFile::copy refuses to overwrite, so a test that calls open() twice has to remove
            // the folder in between.
            ASSERT_TRUE(QFile::copy(testsupport::dataPath(fixture), target)) << qPrintable(name);
            // The copy takes over the fixture's permissions. Were that file read-only, saves into
            // the copy would fail.
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        // Has to come before the window is made, which reads the stored folder as it starts.
        storeString(QStringLiteral("SavedFolderPath"), folder);
        fm = std::make_unique<Tfm>();
        fm->resize(1100, 700);
        fm->show();
        QApplication::setActiveWindow(fm.get());
        // Without an active window no widget has the keyboard focus, and the focus checks below
        // would fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(fm.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
        // The hidden tag columns are shown so their cells can be clicked.
        for (int column : {MusicColumn::Album, MusicColumn::Number, MusicColumn::Genre, MusicColumn::Year,
                           MusicColumn::AlbumArtist, MusicColumn::Disc, MusicColumn::Composer, MusicColumn::Comment})
            fm->elvMusicFiles->header()->showSection(column);
    }

    QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }

    // Saves run on a worker: the file and the row are read once it is done.
    void settle() const
    {
        // qWaitFor keeps the event loop turning, so results the worker posts to the window can
        // arrive while the test waits. It gives up after 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fm->SavesPending(); }, 20000));
    }
    // Reads the field through mutagen and not through the program's own reader, so an error shared
    // by its reader and writer cannot cancel out.
    QString savedField(const QString &name, const char *field) const
    {
        settle();
        return mutagenField(path(name), field);
    }
    // For checks that nothing was written: equal bytes rule out a rewrite that changes the file,
    // even where the fields would read the same.
    QByteArray savedBytes(const QString &name) const
    {
        settle();
        return testsupport::readAll(path(name));
    }
    QTreeView *list() const { return fm->elvMusicFiles; }
    TEasyExplorerViewInplaceEditor *editor() const { return fm->InplaceEditor(); }

    // Gives the row in the view, after sorting and filtering, or -1 when the file is hidden or
    // missing. Rows move with saves and filter passes, so ask again instead of keeping the number.
    int rowOf(const QString &name) const
    {
        QAbstractItemModel *view = list()->model();
        for (int row = 0; row < view->rowCount(); ++row)
            if (view->index(row, 0).data().toString() == name)
                return row;
        return -1;
    }
    // For a name that is not listed the row is -1 and the index is invalid; click() stops on that.
    QModelIndex cell(const QString &name, int column) const
    {
        return list()->model()->index(rowOf(name), column);
    }
    QString shown(const QString &name, int column) const { return cell(name, column).data().toString(); }

    void click(const QString &name, int column)
    {
        const QModelIndex index = cell(name, column);
        ASSERT_TRUE(index.isValid()) << qPrintable(name);
        // The click needs a point inside the viewport, and visualRect is taken after scrolling for
        // the same reason.
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
        // Lets queued events run, so that an editor opened by the click is in place when the test
        // looks for it.
        QApplication::processEvents();
    }

    // The control of the open editor, when one is shown and has the focus.
    QWidget *openControl() const
    {
        // Comparing the result with one editor checks four things at once: editing is on, the kind
        // is right, and the control is visible and has the focus.
        if (!editor()->IsEditing())
            return nullptr;
        QWidget *control = editor()->EditorControl(editor()->EditKind);
        return control->isVisible() && control->hasFocus() ? control : nullptr;
    }
};

} // namespace

TEST_F(ListEdit, ClickTypeEnterWritesTheTitleIntoTheFile)
{
    // The second file is a control: it must still have no tags at the end.
    open({{QStringLiteral("a.mp3"), kPlain}, {QStringLiteral("b.mp3"), kPlain}});
    click(QStringLiteral("a.mp3"), MusicColumn::Title);
    ASSERT_EQ(openControl(), editor()->TextEditor());
    // The editor lies exactly over the cell.
    EXPECT_EQ(editor()->TextEditor()->geometry(), list()->visualRect(cell(QStringLiteral("a.mp3"), MusicColumn::Title)));

    QTest::keyClicks(editor()->TextEditor(), QStringLiteral("Évening Song"));
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Return);
    // Return must end the edit at once and give the focus back, before the save on the worker is
    // done.
    EXPECT_FALSE(editor()->IsEditing());
    EXPECT_FALSE(editor()->TextEditor()->isVisible());
    EXPECT_TRUE(list()->hasFocus());
    EXPECT_EQ(savedField(QStringLiteral("a.mp3"), "title"), QStringLiteral("Évening Song"));
    EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Title), QStringLiteral("Évening Song"));
    EXPECT_FALSE(oracle::read(path(QStringLiteral("b.mp3"))).value(QStringLiteral("hasTags")).toBool());
}

TEST_F(ListEdit, EachTagColumnOpensItsEditorAndWritesItsField)
{
    open({{QStringLiteral("a.mp3"), kPlain}});
    // One column: what is typed, the name under which mutagen reports the field, and the text
    // expected in the cell.
    struct Case {
        int column;
        QString typed;
        const char *field;
        QString expected;
    };
    const Case cases[] = {
        {MusicColumn::Author, QStringLiteral("Nobody"), "artist", QStringLiteral("Nobody")},
        {MusicColumn::Album, QStringLiteral("Fixtures"), "album", QStringLiteral("Fixtures")},
        {MusicColumn::Genre, QStringLiteral("Jazz"), "genre", QStringLiteral("Jazz")},
        {MusicColumn::Year, QStringLiteral("1999"), "year", QStringLiteral("1999")},
        {MusicColumn::Number, QStringLiteral("12"), "track", QStringLiteral("12")},
        {MusicColumn::AlbumArtist, QStringLiteral("Various Ärtists"), "albumartist", QStringLiteral("Various Ärtists")},
        {MusicColumn::Disc, QStringLiteral("2"), "disc", QStringLiteral("2")},
        {MusicColumn::Composer, QStringLiteral("Ånon"), "composer", QStringLiteral("Ånon")},
        {MusicColumn::Comment, QStringLiteral("A few words"), "comment", QStringLiteral("A few words")},
    };
    // The edits go into the same file one after another, so later saves work on a file that
    // already has tags.
    for (const Case &c : cases) {
        click(QStringLiteral("a.mp3"), c.column);
        QWidget *control = openControl();
        ASSERT_NE(control, nullptr) << c.field;
        EXPECT_EQ(control, MusicColumn::IsNumber(c.column) ? static_cast<QWidget *>(editor()->SpinEditor())
                                                           : static_cast<QWidget *>(editor()->TextEditor()));
        QTest::keyClicks(control, c.typed);
        // This is the Enter key of the number pad. Other tests use Key_Return, and both have to
        // commit.
        QTest::keyClick(control, Qt::Key_Enter);
        const QString stored = savedField(QStringLiteral("a.mp3"), c.field);
        // A number can be stored together with a total, as in "2/2", so only the leading number is
        // compared.
        if (MusicColumn::IsNumber(c.column))
            EXPECT_EQ(oracle::leadingNumber(stored), c.expected.toInt());
        else
            EXPECT_EQ(stored, c.expected) << c.field;
        EXPECT_EQ(shown(QStringLiteral("a.mp3"), c.column), c.expected) << c.field;
    }

    // Ctrl+A leaves the editor without writing and selects every row.
    const QByteArray before = savedBytes(QStringLiteral("a.mp3"));
    click(QStringLiteral("a.mp3"), MusicColumn::Title);
    ASSERT_EQ(openControl(), editor()->TextEditor());
    QTest::keyClicks(editor()->TextEditor(), QStringLiteral("Dropped"));
    // In a line edit this key would select the text. Here the list has to get it, and the typed
    // "Dropped" must be thrown away.
    QTest::keyClick(editor()->TextEditor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(editor()->IsEditing());
    EXPECT_TRUE(list()->hasFocus());
    EXPECT_EQ(list()->selectionModel()->selectedRows().size(), list()->model()->rowCount());
    EXPECT_EQ(savedBytes(QStringLiteral("a.mp3")), before);
}

TEST_F(ListEdit, TrackOfAFileWithoutOneOpensAtMinusOneAndStoresNoTrack)
{
    open({{QStringLiteral("a.mp3"), kPlain}, {QStringLiteral("b.mp3"), kPlain}});
    const QByteArray before = savedBytes(QStringLiteral("a.mp3"));
    click(QStringLiteral("a.mp3"), MusicColumn::Number);
    ASSERT_EQ(openControl(), editor()->SpinEditor());
    // -1 stands for "no track". It lies below the minimum of 0 that the buttons step to, so it
    // cannot be mistaken for a stored 0.
    EXPECT_EQ(editor()->SpinValue, -1);
    EXPECT_EQ(editor()->EditorValue(), QStringLiteral("-1"));
    // Leaving it unchanged commits -1: no track, and so nothing to write.
    click(QStringLiteral("b.mp3"), MusicColumn::FileName);
    // A click on another row commits as Enter does, here with the value unchanged.
    EXPECT_FALSE(editor()->IsEditing());
    EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Number), QString());
    EXPECT_EQ(savedBytes(QStringLiteral("a.mp3")), before);

    // The up button steps from -1 to the minimum 0, then to 1, which is saved.
    click(QStringLiteral("a.mp3"), MusicColumn::Number);
    ASSERT_EQ(openControl(), editor()->SpinEditor());
    editor()->SpinEditor()->stepUp();
    EXPECT_EQ(editor()->SpinValue, 0);
    editor()->SpinEditor()->stepUp();
    EXPECT_EQ(editor()->SpinValue, 1);
    // SpinValue and the control's own value are two readings of the same number and must stay in
    // step.
    EXPECT_EQ(editor()->SpinEditor()->value(), 1);
    QTest::keyClick(editor()->SpinEditor(), Qt::Key_Return);
    EXPECT_EQ(oracle::leadingNumber(savedField(QStringLiteral("a.mp3"), "track")), 1);
}

TEST_F(ListEdit, AnEmptiedTrackCellRemovesTheTrack)
{
    open({{QStringLiteral("a.mp3"), kTagged}, {QStringLiteral("b.mp3"), kPlain}});
    ASSERT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Number), QStringLiteral("7"));
    // Emptied and committed by Enter, and by leaving the cell.
    for (bool byEnter : {true, false}) {
        // Names the round in failure messages, since both run through the same lines.
        SCOPED_TRACE(byEnter ? "Enter" : "another row");
        click(QStringLiteral("a.mp3"), MusicColumn::Number);
        ASSERT_EQ(openControl(), editor()->SpinEditor());
        // The number opens selected: typing replaces it.
        if (!byEnter)
            QTest::keyClicks(editor()->SpinEditor(), QStringLiteral("3"));
        // In the Enter round the selected 7 goes in one stroke. In the other round the typed 3 has
        // already replaced it, and the 3 is what gets deleted.
        QTest::keyClick(editor()->SpinEditor(), Qt::Key_Backspace);
        // Empty is not the same as "-1", the value of a cell opened without a track, yet both end
        // in a file that has none.
        EXPECT_EQ(editor()->EditorValue(), QString());
        if (byEnter)
            QTest::keyClick(editor()->SpinEditor(), Qt::Key_Return);
        else
            click(QStringLiteral("b.mp3"), MusicColumn::FileName);
        EXPECT_EQ(savedField(QStringLiteral("a.mp3"), "track"), QString());
        EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Number), QString());
        // Removing the track must leave the other tags alone.
        EXPECT_EQ(savedField(QStringLiteral("a.mp3"), "title"), QStringLiteral("Morning Song"));
        // Put back for the second round.
        TMusicTagExplorerItemData *data = fm->GetItemData(cell(QStringLiteral("a.mp3"), 0));
        // Sets the value on the row's data and saves it the way the window does. The wait that
        // follows keeps this save from mixing with the next round's edit.
        data->SetTrack(7);
        ASSERT_TRUE(fm->SaveRow(data));
        settle();
        // Moves the current cell away, so that the next round enters the track cell afresh.
        click(QStringLiteral("b.mp3"), MusicColumn::FileName);
    }
}

// The disc is edited as the track: a new number keeps the stored total. A
// comment of several lines shows on one line and is written only when
// changed. Raw AAC has no place for album artist, disc or composer: those
// cells open no editor.
TEST_F(ListEdit, DiscKeepsItsTotalAndACommentIsWrittenOnlyWhenChanged)
{
    open({{QStringLiteral("a.mp3"), kTagged}, {QStringLiteral("b.aac"), QStringLiteral("itemmodel/plain.aac")}});
    // The file is changed behind the window's back, since the cells offer no way to set a disc
    // total or a described comment. The two COMM frames differ in language and description, so
    // they stand side by side in the tag.
    oracle::py(QStringLiteral("import sys\n"
                              "from mutagen import id3\n"
                              "t = id3.ID3(sys.argv[1])\n"
                              "t.add(id3.TPOS(encoding=1, text='1/2'))\n"
                              "t.add(id3.COMM(encoding=1, lang='eng', desc='', text='line one\\nline two'))\n"
                              "t.add(id3.COMM(encoding=1, lang='deu', desc='Notiz', text='bleibt'))\n"
                              "t.save()\n"),
               {path(QStringLiteral("a.mp3"))});
    // Read again, as a refresh of the folder would.
    fm->GetItemData(cell(QStringLiteral("a.mp3"), 0))->Reload();
    // The cell shows the 1 of "1/2" and leaves out the total.
    EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Disc), QStringLiteral("1"));
    // The line break shows as a blank, because a row has room for one line.
    EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Comment), QStringLiteral("line one line two"));

    const QByteArray before = savedBytes(QStringLiteral("a.mp3"));
    click(QStringLiteral("a.mp3"), MusicColumn::Comment);
    ASSERT_EQ(openControl(), editor()->TextEditor());
    // Return without typing. If the one-line text were written back, the line break in the file
    // would be lost.
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Return);
    EXPECT_EQ(savedBytes(QStringLiteral("a.mp3")), before);

    click(QStringLiteral("a.mp3"), MusicColumn::Disc);
    ASSERT_EQ(openControl(), editor()->SpinEditor());
    EXPECT_EQ(editor()->SpinValue, 1);
    // The 1 opens selected, so the typed 2 replaces it and does not make 12.
    QTest::keyClicks(editor()->SpinEditor(), QStringLiteral("2"));
    QTest::keyClick(editor()->SpinEditor(), Qt::Key_Return);
    // The total of 2 was not typed; it comes from the "1/2" already in the file.
    EXPECT_EQ(savedField(QStringLiteral("a.mp3"), "disc"), QStringLiteral("2/2"));
    EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Disc), QStringLiteral("2"));

    click(QStringLiteral("a.mp3"), MusicColumn::Comment);
    ASSERT_EQ(openControl(), editor()->TextEditor());
    // End drops the selection and puts the cursor behind the text. Without it the typing would
    // replace the whole comment.
    QTest::keyClick(editor()->TextEditor(), Qt::Key_End);
    QTest::keyClicks(editor()->TextEditor(), QStringLiteral(", three"));
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Return);
    // The text was edited as one line, yet the stored comment gets its line break back.
    EXPECT_EQ(savedField(QStringLiteral("a.mp3"), "comment"), QStringLiteral("line one\nline two, three"));
    // The comment with a description is another one and stays.
    EXPECT_EQ(oracle::py(QStringLiteral("import sys\nfrom mutagen import id3\n"
                                        "print(id3.ID3(sys.argv[1])['COMM:Notiz:deu'].text[0])"),
                         {path(QStringLiteral("a.mp3"))}),
              QStringLiteral("bleibt"));

    for (int column : {MusicColumn::AlbumArtist, MusicColumn::Disc, MusicColumn::Composer}) {
        click(QStringLiteral("b.aac"), column);
        EXPECT_FALSE(editor()->IsEditing()) << column;
    }
    // The same row does open an editor for the comment, so the refusals above belong to the
    // columns and not to the file.
    click(QStringLiteral("b.aac"), MusicColumn::Comment);
    EXPECT_EQ(openControl(), editor()->TextEditor());
}

TEST_F(ListEdit, CtrlAndShiftClicksBuildASelection)
{
    open({{QStringLiteral("a.mp3"), kPlain}, {QStringLiteral("b.mp3"), kPlain}, {QStringLiteral("c.mp3"), kPlain}});
    // Like click(), with modifier keys and without scrolling, which three rows in a window of this
    // height do not need.
    auto clickWith = [&](const QString &name, int column, Qt::KeyboardModifiers keys) {
        const QModelIndex index = cell(name, column);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, keys, list()->visualRect(index).center());
        QApplication::processEvents();
    };
    // A plain click selects a.mp3 and opens its editor; the Ctrl+click after it has to add a row
    // to that selection.
    click(QStringLiteral("a.mp3"), MusicColumn::Title);
    clickWith(QStringLiteral("c.mp3"), MusicColumn::Title, Qt::ControlModifier);
    EXPECT_EQ(fm->CountSelectedMusic(), 2);
    EXPECT_TRUE(list()->selectionModel()->isRowSelected(rowOf(QStringLiteral("c.mp3")), QModelIndex()));
    // Ctrl+click on a selected row takes it out again.
    clickWith(QStringLiteral("a.mp3"), MusicColumn::Author, Qt::ControlModifier);
    EXPECT_EQ(fm->CountSelectedMusic(), 1);
    EXPECT_TRUE(list()->selectionModel()->isRowSelected(rowOf(QStringLiteral("c.mp3")), QModelIndex()));
    // Shift+click selects the range from the last row clicked.
    click(QStringLiteral("a.mp3"), MusicColumn::FileName);
    // The range runs from a.mp3, clicked just before, to c.mp3 and takes in b.mp3 between them:
    // three rows.
    clickWith(QStringLiteral("c.mp3"), MusicColumn::Title, Qt::ShiftModifier);
    EXPECT_EQ(fm->CountSelectedMusic(), 3);
    // The last click hit a title cell, which would open an editor without the Shift key.
    EXPECT_FALSE(editor()->IsEditing());
}

TEST_F(ListEdit, DownWritesTheTitleAndOpensTheNextRowsTitle)
{
    open({{QStringLiteral("a.mp3"), kPlain}, {QStringLiteral("b.mp3"), kPlain}, {QStringLiteral("c.mp3"), kTagged}});
    click(QStringLiteral("a.mp3"), MusicColumn::Title);
    ASSERT_EQ(openControl(), editor()->TextEditor());
    QTest::keyClicks(editor()->TextEditor(), QStringLiteral("First"));
    // Down does two things in order: it commits the text, then opens the same column one row
    // below.
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Down);
    EXPECT_EQ(savedField(QStringLiteral("a.mp3"), "title"), QStringLiteral("First"));
    ASSERT_EQ(openControl(), editor()->TextEditor());
    // savedField has waited for the worker by now, so this also shows that the finished save left
    // the new editor open.
    EXPECT_EQ(editor()->EditItem.row(), rowOf(QStringLiteral("b.mp3")));
    EXPECT_EQ(editor()->EditColumn, MusicColumn::Title);
    EXPECT_EQ(list()->currentIndex().row(), rowOf(QStringLiteral("b.mp3")));
    EXPECT_EQ(editor()->TextEditor()->geometry(), list()->visualRect(cell(QStringLiteral("b.mp3"), MusicColumn::Title)));

    // Up from the first row and Down from the last stay put, writing nothing.
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Down);
    // The Down from b.mp3 committed nothing new there and brought the editor to the last row.
    ASSERT_EQ(editor()->EditItem.row(), rowOf(QStringLiteral("c.mp3")));
    // The editor must load the new row's own text and not carry over the one before.
    EXPECT_EQ(editor()->TextEditor()->text(), QStringLiteral("Morning Song"));
    const QByteArray last = savedBytes(QStringLiteral("c.mp3"));
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Down);
    EXPECT_EQ(editor()->EditItem.row(), rowOf(QStringLiteral("c.mp3")));
    EXPECT_EQ(savedBytes(QStringLiteral("c.mp3")), last);
    // Three steps with two rows above: c to b, b to a, and the third has nowhere to go.
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Up);
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Up);
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Up);
    EXPECT_EQ(editor()->EditItem.row(), rowOf(QStringLiteral("a.mp3")));
    // Reopened after the save, the editor holds the title typed at the start.
    EXPECT_EQ(editor()->TextEditor()->text(), QStringLiteral("First"));
}

TEST_F(ListEdit, EscapeThenAClickWritesNothing)
{
    open({{QStringLiteral("a.mp3"), kTagged}, {QStringLiteral("b.mp3"), kPlain}});
    const QByteArray before = savedBytes(QStringLiteral("a.mp3"));
    click(QStringLiteral("a.mp3"), MusicColumn::Title);
    ASSERT_EQ(openControl(), editor()->TextEditor());
    QTest::keyClicks(editor()->TextEditor(), QStringLiteral("Not this"));
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Escape);
    EXPECT_FALSE(editor()->IsEditing());
    EXPECT_FALSE(editor()->TextEditor()->isVisible());
    EXPECT_TRUE(list()->hasFocus());
    // Escape puts the current column back to the file name, where no editor opens. If the title
    // stayed current, the list would still point at the cell just left.
    EXPECT_EQ(list()->currentIndex().column(), MusicColumn::FileName);
    // Leaving a row commits an open editor. This click proves that nothing of the cancelled text
    // was kept for that.
    click(QStringLiteral("b.mp3"), MusicColumn::FileName);
    EXPECT_EQ(savedBytes(QStringLiteral("a.mp3")), before);
    EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Title), QStringLiteral("Morning Song"));

    // The title cell opens again with a click after Esc cleared the column.
    click(QStringLiteral("a.mp3"), MusicColumn::Title);
    EXPECT_EQ(openControl(), editor()->TextEditor());
}

TEST_F(ListEdit, FileNameColumnAndFolderRowsOpenNoEditor)
{
    open({{QStringLiteral("a.mp3"), kPlain}});
    QDir().mkpath(path(QStringLiteral("sub")));
    fm->mnRefresh->trigger();
    // Loaded() may still be true from the first reading when the wait begins, so the new folder's
    // row is waited for as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded() && rowOf(QStringLiteral("sub")) >= 0; }, 20000));
    click(QStringLiteral("a.mp3"), MusicColumn::FileName);
    EXPECT_FALSE(editor()->IsEditing());
    // The click still selects the row; it just opens no editor.
    EXPECT_EQ(list()->currentIndex().row(), rowOf(QStringLiteral("a.mp3")));
    click(QStringLiteral("sub"), MusicColumn::Title);
    EXPECT_FALSE(editor()->IsEditing());
    // Looks at the controls themselves, since IsEditing() could be false while one is left
    // standing on the screen.
    for (auto kind : {etEdit, etTime, etCombo, etSpinEdit})
        EXPECT_FALSE(editor()->EditorControl(kind)->isVisible());
}

TEST_F(ListEdit, ScrollingCommitsAndHides)
{
    QList<QPair<QString, QString>> files;
    // Two digits keep the names in numeric order, f00 to f59, and 60 rows are more than a 700
    // pixel window can show.
    for (int i = 0; i < 60; ++i)
        files.append({QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')), kPlain});
    open(files);
    click(QStringLiteral("f02.mp3"), MusicColumn::Title);
    ASSERT_EQ(openControl(), editor()->TextEditor());
    QTest::keyClicks(editor()->TextEditor(), QStringLiteral("Scrolled"));
    QScrollBar *bar = list()->verticalScrollBar();
    // Without a range to scroll, the step below would do nothing and the test would say nothing.
    ASSERT_GT(bar->maximum(), 0);
    // The editor lies over its cell and would cover a different row after scrolling, so it has to
    // commit and hide.
    bar->setValue(bar->value() + 3);
    EXPECT_FALSE(editor()->IsEditing());
    EXPECT_FALSE(editor()->TextEditor()->isVisible());
    EXPECT_TRUE(list()->hasFocus());
    EXPECT_EQ(savedField(QStringLiteral("f02.mp3"), "title"), QStringLiteral("Scrolled"));
}

TEST_F(ListEdit, AFailedSaveShowsItsErrorAndTheRowShowsTheFile)
{
    // One way to make a save fail. breakIt runs with the editor already open, and undo must
    // restore enough access for the folder to be deleted.
    struct Case {
        const char *name;
        // Makes the save of the file fail; answers false when it cannot here.
        std::function<bool(const QString &file)> breakIt;
        std::function<void(const QString &file)> undo;
    };
    const Case cases[] = {
        {"read-only",
         [](const QString &file) {
             // The file alone is not enough: a program that writes a new file and renames it over
             // the old one needs write access to the folder, not to the file.
             QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
             QFile::setPermissions(QFileInfo(file).path(), QFile::ReadOwner | QFile::ExeOwner);
             // Permissions do not hold the superuser back; the immutable
             // flag does where the file system has it.
             if (QFileInfo(file).isWritable())
                 return testsupport::run(QStringLiteral("chattr"), {QStringLiteral("+i"), file}).exitCode == 0;
             return true;
         },
         [](const QString &file) {
             // Run whether or not the flag was set; its exit code is ignored. The flag has to be
             // off before the file can be deleted.
             testsupport::run(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
             // Without write access to the folder its files cannot be removed.
             QFile::setPermissions(QFileInfo(file).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
        {"gone", [](const QString &file) { return QFile::remove(file); }, [](const QString &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open({{QStringLiteral("a.mp3"), kTagged}});
        const QString file = path(QStringLiteral("a.mp3"));
        const QByteArray before = testsupport::readAll(file);
        // Whatever text stands here later must then come from this round's save.
        fm->sbrHintText->clear();
        click(QStringLiteral("a.mp3"), MusicColumn::Title);
        ASSERT_EQ(openControl(), editor()->TextEditor());
        if (!c.breakIt(file)) {
            // breakIt may have changed the permissions before it gave up, so its work is undone in
            // this case too.
            c.undo(file);
            std::cout << "[  SKIPPED ] " << c.name << ": cannot make the file read-only here\n";
            // The window goes before its folder, and the folder before the next open(), which
            // could not copy onto an existing file.
            fm.reset();
            QDir(folder).removeRecursively();
            continue;
        }
        QTest::keyClicks(editor()->TextEditor(), QStringLiteral("Lost"));
        QTest::keyClick(editor()->TextEditor(), Qt::Key_Return);
        settle();
        EXPECT_FALSE(fm->sbrHintText->text().isEmpty());
        // The status bar shows the row's own error, word for word.
        EXPECT_EQ(fm->sbrHintText->text(), fm->GetItemData(cell(QStringLiteral("a.mp3"), 0))->LastError());
        if (QFileInfo::exists(file)) {
            EXPECT_EQ(testsupport::readAll(file), before);
            // The typed "Lost" must not stay in the cell: after a failed save the row shows what
            // the file holds.
            EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Title), QStringLiteral("Morning Song"));
        } else {
            // With the file gone there is no title left to show.
            EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Title), QString());
        }
        c.undo(file);
        fm.reset();
        QDir(folder).removeRecursively();
    }
}

TEST_F(ListEdit, AnEditedRowStaysUntilTheNextFilterPass)
{
    {
        // Written before open(), so that the window starts with the filter on.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kProgramKey, true));
        ASSERT_TRUE(registry.WriteDWord(QStringLiteral("FilterByTags"), 1));
    }
    open({{QStringLiteral("a.mp3"), kPlain}, {QStringLiteral("b.mp3"), kPlain}, {QStringLiteral("t.mp3"), kTagged}});
    // The pass ran once every row was read: the tagged file is hidden and
    // counted out, and the selected row is a shown one.
    EXPECT_EQ(rowOf(QStringLiteral("t.mp3")), -1);
    EXPECT_EQ(fm->VisibleMusicCount(), 2);
    EXPECT_EQ(list()->currentIndex().row(), 0);

    click(QStringLiteral("a.mp3"), MusicColumn::Title);
    QTest::keyClicks(editor()->TextEditor(), QStringLiteral("Tagged now"));
    // a.mp3 has a title from here on and no longer fits the filter. Were it dropped at once, the
    // rows would shift under the editor as it moves on.
    QTest::keyClick(editor()->TextEditor(), Qt::Key_Down);
    // Still listed, and the editor went on to the next row.
    EXPECT_EQ(rowOf(QStringLiteral("a.mp3")), 0);
    EXPECT_EQ(shown(QStringLiteral("a.mp3"), MusicColumn::Title), QStringLiteral("Tagged now"));
    EXPECT_EQ(editor()->EditItem.row(), rowOf(QStringLiteral("b.mp3")));

    // The pass judges rows by their tags, so the save has to be finished first.
    settle();
    fm->ApplyFilter();
    // Now a.mp3 is hidden like t.mp3, and b.mp3 is the one file left.
    EXPECT_EQ(rowOf(QStringLiteral("a.mp3")), -1);
    EXPECT_EQ(fm->VisibleMusicCount(), 1);
    // Off again: every row shows.
    fm->btnFilterByTags->trigger();
    EXPECT_EQ(list()->model()->rowCount(), 3);
    EXPECT_EQ(fm->VisibleMusicCount(), 3);
}

TEST_F(ListEdit, AMissingFolderKeepsTheTreeUnselectedWhenItGetsTheFocus)
{
    // The path is inside the scratch folder but is not created.
    storeString(QStringLiteral("SavedFolderPath"), scratch.path(QStringLiteral("gone")));
    // A window of its own, since open() would create the folder and wait for its rows.
    Tfm window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The tree has its nodes before it gets the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.treeFilesStructure->model()->rowCount() > 0; }, 10000));
    // The list gets the focus first, so that the next line is a real change of focus into the
    // tree.
    window.elvMusicFiles->setFocus(Qt::TabFocusReason);
    window.treeFilesStructure->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.treeFilesStructure->hasFocus(); }, 5000));
    // There is no event to wait for when nothing should happen, so a selection that comes late
    // gets 100 ms to show itself.
    QTest::qWait(100);
    EXPECT_TRUE(window.treeFilesStructure->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(window.CurrentFolder(), QString());
    EXPECT_EQ(window.elvMusicFiles->model()->rowCount(), 0);
    // The stored path must survive, so that the folder can be opened again once it is back.
    EXPECT_EQ(window.Options()->SavedFolderPath, scratch.path(QStringLiteral("gone")));
    // The home folder is opened in the tree, one click away.
    const QModelIndex home = window.treeFilesStructure->model()->index(0, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.treeFilesStructure->isExpanded(home); }, 5000));
}

TEST_F(ListEdit, TheColumnMenuTogglesAndStoresColumns)
{
    open({{QStringLiteral("a.mp3"), kPlain}});
    QHeaderView *header = list()->header();
    // open() has shown this column. The header and the stored options are both changed, so that
    // they agree before the menu is built.
    header->hideSection(MusicColumn::Album);
    fm->Options()->Columns().GetColumns(MusicColumn::Album)->ColumnVisible = false;
    QMenu *menu = fm->pupColumns;
    // Stands in for a right click on the header. The handler has to return with the menu still
    // open; one that waited for a choice would block the test here.
    emit header->customContextMenuRequested(QPoint(5, 5));
    menu->hide();
    QStringList names;
    QAction *album = nullptr;
    for (QAction *item : menu->actions()) {
        names << item->objectName();
        // An action carries its column number as data, so it can be found without knowing its
        // caption.
        if (item->data().toInt() == MusicColumn::Album)
            album = item;
        // The file name column is not offered, since the list needs it.
        EXPECT_NE(item->data().toInt(), MusicColumn::FileName);
    }
    EXPECT_EQ(menu->actions().size(), 14);
    ASSERT_NE(album, nullptr);
    EXPECT_FALSE(album->isChecked());
    EXPECT_TRUE(names.first().startsWith(QStringLiteral("mnuColumn")));
    // "mnuColumn" has 9 letters, which leaves 8 for the rest of the name.
    EXPECT_EQ(names.first().size(), 17);

    album->trigger();
    // Triggering the entry has to show the column in the header and store that in the registry.
    EXPECT_FALSE(header->isSectionHidden(MusicColumn::Album));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Grid columns\\Album")));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Visible")), QStringLiteral("1"));

    // Moving a column stores the order at once.
    header->moveSection(header->visualIndex(MusicColumn::Year), 1);
    ASSERT_TRUE(registry.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Grid columns\\Year")));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Position")), QStringLiteral("1"));
}

TEST(ListSorting, ARowNotReadYetComparesAsEqualOnTheTagColumns)
{
    app();
    ScratchDir scratch;
    const QString read1 = scratch.copyFixture(kPlain, QStringLiteral("b.mp3"));
    const QString read2 = scratch.copyFixture(kTagged, QStringLiteral("c.mp3"));
    const QString unread = scratch.copyFixture(kTagged, QStringLiteral("a.mp3"));
    TMusicListModel model;
    // The view is attached while the model is empty, so it learns of the rows through the
    // insertion.
    TMusicListSortFilter view(&model);
    model.AppendEntries({{QStringLiteral("b.mp3"), read1, false},
                         {QStringLiteral("c.mp3"), read2, false},
                         {QStringLiteral("a.mp3"), unread, false}});
    // Asking for a row's data reads its file. Rows 0 and 1 are read this way and row 2 is left
    // alone on purpose.
    model.GetItemData(0);
    model.GetItemData(1);
    // If appending ever read the files at once, the test would lose its subject and stops here.
    ASSERT_FALSE(model.Row(2).Data);
    auto names = [&] {
        QStringList list;
        for (int row = 0; row < view.rowCount(); ++row)
            list << view.index(row, 0).data().toString();
        return list;
    };
    // By title: the unread row does not jump ahead of the music rows.
    view.sort(MusicColumn::Title, Qt::AscendingOrder);
    // b.mp3 has no title and comes before "Morning Song". The unread row equals both, so it stays
    // behind them as it was added.
    EXPECT_EQ(names(), QStringList({"b.mp3", "c.mp3", "a.mp3"}));
    // By name it takes its place.
    view.sort(MusicColumn::FileName, Qt::AscendingOrder);
    // The name is known from the listing, so this order needs no reading of the file.
    EXPECT_EQ(names(), QStringList({"a.mp3", "b.mp3", "c.mp3"}));
}
