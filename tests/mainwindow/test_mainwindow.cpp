// The main window offscreen: the state it keeps in the registry across
// runs, and the music list of a folder of fixtures (entries, sorting,
// colours, Filter By Tags, Backspace).
#include "support/RegistryValues.h"
#include "support/TestSupport.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unMainForm.h"
#include "list/unMusicListModel.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QWidgetAction>

#include <gtest/gtest.h>

using testsupport::ScratchDir;

namespace {

// The static pointer creates the application on the first call and hands out the same one later,
// because Qt allows one QApplication per process. It is never deleted, so it outlives every test.
// argc and argv are static as well, since QApplication keeps a reference to them for its whole
// life.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_mainwindow";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

using testsupport::kProgramKey;
using testsupport::storedString;
using testsupport::storeString;

// Runs the event loop while polling, so loading that depends on events can go on. The result is
// false after 20 seconds without a loaded list, which is why the callers wrap it in ASSERT_TRUE.
bool waitLoaded(Tfm &fm)
{
    return QTest::qWaitFor([&] { return fm.MusicModel()->Loaded(); }, 20000);
}

// Names of the list's rows in view order.
QStringList rowNames(Tfm &fm)
{
    // Reads through the view's own model, so the names come out sorted and filtered as the user
    // sees them.
    QStringList names;
    QAbstractItemModel *view = fm.elvMusicFiles->model();
    for (int row = 0; row < view->rowCount(); ++row)
        names << view->index(row, 0).data().toString();
    return names;
}

class MainWindow : public ::testing::Test {
protected:
    // Widgets need an existing QApplication, so it is created before a test body can construct its
    // window.
    void SetUp() override { app(); }
    ScratchDir scratch;

    // A folder of fixtures: three music files, a text file, an archive, a
    // sub-folder and a folder named like an archive.
    QString makeMusicFolder()
    {
        const QString folder = scratch.path(QStringLiteral("music"));
        // Creating "sub" also creates the music folder above it. This has to come before the
        // copies, because QFile::copy makes no missing folders.
        QDir().mkpath(folder + QStringLiteral("/sub"));
        QDir().mkpath(folder + QStringLiteral("/packed.zip"));
        QFile::copy(testsupport::dataPath(QStringLiteral("itemmodel/plain.mp3")), folder + QStringLiteral("/a.mp3"));
        QFile::copy(testsupport::dataPath(QStringLiteral("itemmodel/tagged.mp3")), folder + QStringLiteral("/tagged.mp3"));
        // The upper-case extension shows that files are recognised whatever the case. The capital
        // A matters for sorting too: a case-sensitive order would put Artist.MP3 before a.mp3.
        QFile::copy(testsupport::dataPath(QStringLiteral("itemmodel/artist_only.mp3")),
                    folder + QStringLiteral("/Artist.MP3"));
        testsupport::writeAll(folder + QStringLiteral("/b.txt"), "text");
        testsupport::writeAll(folder + QStringLiteral("/c.zip"), "PK");
        return folder;
    }
};

} // namespace

TEST_F(MainWindow, FirstStartOpensMaximizedAndWritesItsFacts)
{
    {
        // The window lives in a block of its own, so it is closed and destroyed before the
        // registry is read below.
        Tfm fm;
        fm.ShowAtStart();
        EXPECT_TRUE(fm.isMaximized());
        // isMaximized holds at this point, so size() would give the screen's size; normalGeometry
        // gives the bounds the window would return to.
        EXPECT_EQ(fm.normalGeometry().size(), QSize(1024, 735));
        EXPECT_EQ(fm.CurrentLanguage(), QStringLiteral("English"));
        EXPECT_EQ(fm.windowTitle(), QStringLiteral("Velmora 1.1"));
        fm.close();
    }
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kProgramKey));
    EXPECT_EQ(registry.GetDataType(QStringLiteral("DateFirstStart")), TRegistryValueType::Binary);
    // A missing value becomes an empty array, which fails the size check below before memcpy could
    // read eight bytes that are not there.
    const QByteArray date = registry.ReadBinary(QStringLiteral("DateFirstStart")).value_or(QByteArray());
    ASSERT_EQ(date.size(), 8);
    double days = 0;
    // The eight bytes are a double that counts days from 30 December 1899; 1 January 1970, for
    // example, is day 25569.
    std::memcpy(&days, date.constData(), 8);
    const double today = double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
    EXPECT_GE(days, today);
    // The bounds leave room for a fraction that holds the time of day. The extra 0.0001 of a day
    // is about 8.6 seconds of slack.
    EXPECT_LT(days, today + 1.0001);

    // A missing id turns into an empty string, which the pattern rejects, so absence and a wrong
    // format fail in the same check.
    const QString userId = storedString(QStringLiteral("UserID")).value_or(QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(userId).hasMatch()) << qPrintable(userId);
    // storedString gives an optional. An empty one equals no string, so these comparisons fail for
    // a missing value as well as for a wrong one.
    EXPECT_EQ(storedString(QStringLiteral("Maximized")), QStringLiteral("1"));
    // A maximized window has no normal bounds to store.
    EXPECT_FALSE(storedString(QStringLiteral("Width")).has_value());
    EXPECT_EQ(storedString(QStringLiteral("Language")), QStringLiteral("English"));
    EXPECT_EQ(storedString(QStringLiteral("ExecPath")), QCoreApplication::applicationFilePath());
    EXPECT_EQ(storedString(QStringLiteral("ProgramVersion")), QStringLiteral("1.1"));
    EXPECT_EQ(storedString(QStringLiteral("Build")), QStringLiteral("1100"));
    EXPECT_EQ(storedString(QStringLiteral("flFirst")), QStringLiteral("1"));
    EXPECT_FALSE(storedString(QStringLiteral("Clear")).has_value());
    // Each column has a subkey of its own below "Grid columns"; the Title one stands for them
    // here.
    EXPECT_TRUE(registry.KeyExists(kProgramKey + QStringLiteral("\\Grid columns\\Title")));
}

TEST_F(MainWindow, StoredStateIsRestoredAndKeptAcrossRuns)
{
    // The state has to be in the registry before the window exists. It differs from the
    // first-start values, so a window that ignored it would come up maximized at 1024 by 735.
    storeString(QStringLiteral("Left"), QStringLiteral("10"));
    storeString(QStringLiteral("Top"), QStringLiteral("20"));
    storeString(QStringLiteral("Width"), QStringLiteral("800"));
    storeString(QStringLiteral("Height"), QStringLiteral("600"));
    storeString(QStringLiteral("Maximized"), QStringLiteral("0"));
    storeString(QStringLiteral("UserID"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    storeString(QStringLiteral("Clear"), QStringLiteral("1"));
    // The length is given because the literal starts with zero bytes; without it QByteArray would
    // stop at the first one and be empty.
    const QByteArray firstStart("\x00\x00\x00\x00\x00\x40\xE1\x40", 8);
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kProgramKey, true));
        ASSERT_TRUE(registry.WriteBinary(QStringLiteral("DateFirstStart"), firstStart));
    }
    {
        Tfm fm;
        fm.ShowAtStart();
        EXPECT_FALSE(fm.isMaximized());
        EXPECT_EQ(fm.size(), QSize(800, 600));
        // The new size differs from the stored 800 by 600, so the checks below can tell a size
        // saved on closing from one left over from the setup.
        fm.resize(700, 500);
        fm.close();
    }
    EXPECT_EQ(storedString(QStringLiteral("Width")), QStringLiteral("700"));
    EXPECT_EQ(storedString(QStringLiteral("Height")), QStringLiteral("500"));
    EXPECT_EQ(storedString(QStringLiteral("Maximized")), QStringLiteral("0"));
    // "Clear" went in as 1 and is 0 after the run, while a first start does not write it at all.
    EXPECT_EQ(storedString(QStringLiteral("Clear")), QStringLiteral("0"));
    EXPECT_EQ(storedString(QStringLiteral("UserID")), QStringLiteral("0123456789abcdef0123456789abcdef"));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kProgramKey));
    // The date is compared byte for byte: a later run must not replace the date of the first
    // start.
    EXPECT_EQ(registry.ReadBinary(QStringLiteral("DateFirstStart")).value_or(QByteArray()), firstStart);

    // A run that ends maximized keeps the normal bounds of the earlier one.
    {
        Tfm fm;
        fm.ShowAtStart();
        // The window starts from the saved 700 by 500 and is maximized afterwards. Closing may
        // then update "Maximized" but must leave the width and height alone, or the normal size
        // would be lost.
        fm.showMaximized();
        fm.close();
    }
    EXPECT_EQ(storedString(QStringLiteral("Maximized")), QStringLiteral("1"));
    EXPECT_EQ(storedString(QStringLiteral("Width")), QStringLiteral("700"));
    EXPECT_EQ(storedString(QStringLiteral("Height")), QStringLiteral("500"));
}

TEST_F(MainWindow, AMissingSavedFolderLeavesTheListEmpty)
{
    // The folder is named but never created. The window has to drop the path instead of keeping it
    // as its current folder, so the list stays empty and the tree has no current node.
    storeString(QStringLiteral("SavedFolderPath"), scratch.path(QStringLiteral("gone")));
    Tfm fm;
    EXPECT_EQ(fm.CurrentFolder(), QString());
    EXPECT_EQ(fm.elvMusicFiles->model()->rowCount(), 0);
    EXPECT_FALSE(fm.treeFilesStructure->currentIndex().isValid());
}

TEST_F(MainWindow, ListsFoldersAndMusicFilesSortsColoursAndFilters)
{
    const QString folder = makeMusicFolder();
    storeString(QStringLiteral("SavedFolderPath"), folder);
    Tfm fm;
    // The constructor already takes up the stored folder, so its path can be checked at once. The
    // rows come later, hence the wait.
    ASSERT_EQ(fm.CurrentFolder(), folder);
    ASSERT_TRUE(waitLoaded(fm));

    // Folders first, then files, by name.
    EXPECT_EQ(rowNames(fm), QStringList({"sub", "a.mp3", "Artist.MP3", "tagged.mp3"}));
    // Captions come from the language table where it has them.
    QAbstractItemModel *view = fm.elvMusicFiles->model();
    const QString titleCaption = LangString(LangIndex::ColumnTitle);
    // An empty text means the table has no entry for this caption, so there is nothing to compare
    // with.
    if (!titleCaption.isEmpty()) {
        EXPECT_EQ(view->headerData(1, Qt::Horizontal).toString(), titleCaption);
    }
    // The first row is selected once the folder is listed.
    EXPECT_EQ(fm.elvMusicFiles->currentIndex().row(), 0);
    // First start: seven of the fifteen columns show.
    int shown = 0;
    // The loop runs over logical column numbers, which isSectionHidden expects, so the count does
    // not depend on the order of the columns on screen.
    for (int i = 0; i < MusicColumn::ColumnCount; ++i)
        shown += fm.elvMusicFiles->header()->isSectionHidden(i) ? 0 : 1;
    EXPECT_EQ(shown, 7);

    // Track: rows without one before track 7; the folder first both ways.
    fm.elvMusicFiles->sortByColumn(MusicColumn::Number, Qt::AscendingOrder);
    // The first and last rows are enough here. The two files between them have no track, and their
    // order among themselves is left open.
    EXPECT_EQ(rowNames(fm).first(), QStringLiteral("sub"));
    EXPECT_EQ(rowNames(fm).last(), QStringLiteral("tagged.mp3"));
    // A plain reversal of the ascending order would put "sub" last, so this shows that folders
    // stay on top whatever the direction.
    fm.elvMusicFiles->sortByColumn(MusicColumn::Number, Qt::DescendingOrder);
    EXPECT_EQ(rowNames(fm).mid(0, 2), QStringList({"sub", "tagged.mp3"}));
    // Artist: "Nobody" < "The Testers" < the empty one descending.
    fm.elvMusicFiles->sortByColumn(MusicColumn::Author, Qt::DescendingOrder);
    // Traced: tagged.mp3 has "The Testers", Artist.MP3 has "Nobody" and a.mp3 has no artist, so
    // descending gives them in that order below the folder.
    EXPECT_EQ(rowNames(fm), QStringList({"sub", "tagged.mp3", "Artist.MP3", "a.mp3"}));
    fm.elvMusicFiles->sortByColumn(MusicColumn::Author, Qt::AscendingOrder);
    EXPECT_EQ(rowNames(fm), QStringList({"sub", "a.mp3", "Artist.MP3", "tagged.mp3"}));

    // Row colours by tag state; folders keep the list's own background.
    const QColor withTags(TProgramOptions::ColorToRgb(fm.Options()->WithTagsColor));
    // The expected colours come from the window's own options, not from constants, so the check
    // still holds when the defaults change.
    const QColor withoutTags(TProgramOptions::ColorToRgb(fm.Options()->WithoutTagsColor));
    // Looks the row up by name on each call, since its number depends on the current sorting. A
    // name that is not listed gives row -1 and with it an invalid value.
    auto background = [&](const QString &name) {
        const int row = int(rowNames(fm).indexOf(name));
        return view->index(row, 1).data(Qt::BackgroundRole);
    };
    EXPECT_EQ(background(QStringLiteral("tagged.mp3")).value<QColor>(), withTags);
    EXPECT_EQ(background(QStringLiteral("a.mp3")).value<QColor>(), withoutTags);
    EXPECT_FALSE(background(QStringLiteral("sub")).isValid());
    EXPECT_EQ(view->index(int(rowNames(fm).indexOf(QStringLiteral("tagged.mp3"))), MusicColumn::Title).data().toString(),
              QStringLiteral("Morning Song"));

    // Filter By Tags hides the tagged files, is stored, and comes back off.
    fm.btnFilterByTags->trigger();
    EXPECT_TRUE(fm.Options()->FilterByTags);
    // Artist.MP3 goes as well: a single filled field counts as tagged. The folder stays, because
    // the filter concerns files.
    EXPECT_EQ(rowNames(fm), QStringList({"sub", "a.mp3"}));
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKeyReadOnly(kProgramKey));
        // The default is false, so a missing value fails here; the option has to be stored at the
        // moment of the click, with the window still open.
        EXPECT_TRUE(registry.ReadBoolDef(QStringLiteral("FilterByTags"), false));
    }
    fm.btnFilterByTags->trigger();
    EXPECT_FALSE(fm.Options()->FilterByTags);
    EXPECT_EQ(rowNames(fm).size(), 4);
}

TEST_F(MainWindow, BackspaceGoesUpAndSelectsTheFolderThatWasLeft)
{
    const QString folder = makeMusicFolder();
    QDir().mkpath(folder + QStringLiteral("/zz"));
    // The window starts in an empty subfolder, one level below the folder that Backspace should
    // reach.
    storeString(QStringLiteral("SavedFolderPath"), folder + QStringLiteral("/zz"));
    Tfm fm;
    // The wait comes first because a list that is still loading could also have no rows.
    ASSERT_TRUE(waitLoaded(fm));
    EXPECT_EQ(fm.elvMusicFiles->model()->rowCount(), 0);

    // The spy has to be connected before the key is sent. Its wait counts signals that arrive
    // after it begins, so FolderShown must come from the event loop, not from within keyClick.
    QSignalSpy shown(&fm, &Tfm::FolderShown);
    QTest::keyClick(fm.elvMusicFiles, Qt::Key_Backspace);
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(fm.CurrentFolder(), folder);
    // "zz" sorts behind "sub" and is row 1, so the usual selection of the first row would fail
    // this check.
    EXPECT_EQ(fm.elvMusicFiles->currentIndex().data().toString(), QStringLiteral("zz"));
    // Qt keeps the current index and the selection apart, so the selection is checked separately.
    EXPECT_TRUE(fm.elvMusicFiles->selectionModel()->isRowSelected(fm.elvMusicFiles->currentIndex().row(), {}));
    // The option may hold the platform's own separators, while folder uses slashes.
    EXPECT_EQ(QDir::fromNativeSeparators(fm.Options()->SavedFolderPath), folder);

    // Entering a folder row browses there.
    ASSERT_TRUE(waitLoaded(fm));
    QSignalSpy entered(&fm, &Tfm::FolderShown);
    // The signal is emitted directly because whether one click or two activate a row depends on
    // the platform's style.
    emit fm.elvMusicFiles->activated(fm.elvMusicFiles->currentIndex());
    ASSERT_TRUE(entered.wait(20000));
    EXPECT_EQ(fm.CurrentFolder(), folder + QStringLiteral("/zz"));
}

TEST_F(MainWindow, AFileGivenAtStartShowsItsFolderAndSelectsIt)
{
    const QString folder = makeMusicFolder();
    Tfm fm;
    QSignalSpy shown(&fm, &Tfm::FolderShown);
    // The call reports at once that the path can be opened; the listing follows later, so the
    // selection is checked after the signal.
    ASSERT_TRUE(fm.OpenStartPath(folder + QStringLiteral("/tagged.mp3")));
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(fm.CurrentFolder(), folder);
    EXPECT_EQ(fm.elvMusicFiles->currentIndex().data().toString(), QStringLiteral("tagged.mp3"));

    // A path that does not exist is refused and leaves the current folder as it was.
    EXPECT_FALSE(fm.OpenStartPath(folder + QStringLiteral("/missing.mp3")));
    EXPECT_EQ(fm.CurrentFolder(), folder);
}

TEST_F(MainWindow, ADeepStartFolderIsShownInTheTreeWithItsName)
{
    QString folder = scratch.path(QStringLiteral("music"));
    // Nests level0 to level11, so the last name is the one the tree must end on.
    for (int level = 0; level < 12; ++level)
        folder += QStringLiteral("/level%1").arg(level);
    ASSERT_TRUE(QDir().mkpath(folder));
    Tfm fm;
    fm.resize(800, 600);
    // The window must be shown, since the position of the node is measured in the viewport below
    // and needs a real layout.
    fm.show();
    ASSERT_TRUE(fm.OpenStartPath(folder));
    QTreeView *tree = fm.treeFilesStructure;
    // The tree reads its folders in the background and moves on as they come.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return tree->currentIndex().data().toString() == QStringLiteral("level11");
    }, 20000));
    // Lets layout and scrolling that are still queued finish before the node is measured.
    QCoreApplication::processEvents();
    const QRect node = tree->visualRect(tree->currentIndex());
    const QRect view = tree->viewport()->rect();
    // The top left corner is enough: a deep node is indented far to the right and may run past the
    // edge.
    EXPECT_TRUE(view.contains(node.topLeft())) << "node at " << node.x() << "," << node.y();
}

TEST_F(MainWindow, ColumnLayoutIsSavedWhenTheWindowCloses)
{
    {
        Tfm fm;
        QHeaderView *header = fm.elvMusicFiles->header();
        // moveSection takes positions on screen, not column numbers, so the present position of
        // Bitrate is looked up first.
        header->moveSection(header->visualIndex(MusicColumn::Bitrate), 1);
        fm.close();
    }
    EXPECT_EQ(storedString(QStringLiteral("Position"), kProgramKey + QStringLiteral("\\Grid columns\\Bitrate")),
              QStringLiteral("1"));
    Tfm again;
    // A second window reads the layout back, which covers loading as well as saving.
    EXPECT_EQ(again.elvMusicFiles->header()->visualIndex(MusicColumn::Bitrate), 1);
}

TEST_F(MainWindow, MenusAndToolbarCarryTheirCommandsAndKeys)
{
    Tfm fm;
    struct Case {
        QAction *item;
        QMenu *menu;
        const char *caption;
        QKeySequence keys;
    };
    // An empty key sequence means that the command must have no shortcut. Language is a submenu,
    // so the action that stands for it in the File menu is compared.
    const Case cases[] = {
        {fm.mnSearchTags, fm.mnFile, "SearchTags", QKeySequence(Qt::Key_F2)},
        {fm.mnAudioPlay, fm.mnFile, "Play", QKeySequence(Qt::Key_F9)},
        {fm.mnAudioStop, fm.mnFile, "Stop", QKeySequence(Qt::Key_F10)},
        {fm.mnRefresh, fm.mnFile, "Refresh", QKeySequence(Qt::Key_F5)},
        {fm.mnRefreshScripts, fm.mnFile, "RefreshScripts", {}},
        {fm.mnOptions, fm.mnFile, "&Options...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {fm.mnLanguage->menuAction(), fm.mnFile, "&Language", {}},
        {fm.mnExit, fm.mnFile, "E&xit", {}},
        {fm.mnShowPicture, fm.mnView, "Show Picture", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {fm.mnShowLyrics, fm.mnView, "Show lyrics", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {fm.mnProgramHelp, fm.mnHelp, "Help", QKeySequence(Qt::Key_F1)},
        {fm.mnAbout, fm.mnHelp, "&About...", {}},
        {fm.mnCheckNewVersion, fm.mnHelp, "Check new version...", {}},
    };
    for (const Case &c : cases) {
        // A fatal check, because the lines below use the pointer.
        ASSERT_NE(c.item, nullptr) << c.caption;
        EXPECT_TRUE(c.menu->actions().contains(c.item)) << c.caption;
        EXPECT_EQ(c.item->shortcut(), c.keys) << c.caption;
        // Texts from the language table may differ; the English file keeps these.
        if (fm.CurrentLanguage() == QStringLiteral("English") && LangString(LangIndex::FileMenuCaption).isEmpty()) {
            EXPECT_EQ(c.item->text(), QString::fromLatin1(c.caption));
        }
    }
    EXPECT_FALSE(fm.mnRefreshScripts->isVisible());
    EXPECT_FALSE(fm.mnProgramNews->isVisible());

    // Main toolbar, left to right, after the promotional buttons.
    // The track bar sits in a slot of its own, which keeps its place.
    QList<QObject *> order;
    // For a widget action the slider inside its slot is collected, so that it can be compared with
    // tbrSongPlay. Promotional buttons are skipped by name prefix and btnAdvancedTagEditor by
    // pointer; neither is part of the expected order.
    for (QAction *item : fm.tbrMain->actions()) {
        if (auto *widgetItem = qobject_cast<QWidgetAction *>(item))
            order << fm.tbrMain->widgetForAction(widgetItem)->findChild<QSlider *>();
        else if (!item->objectName().startsWith(QStringLiteral("btnPromo")) && item != fm.btnAdvancedTagEditor)
            order << item;
    }
    // Actions and the slider share QObject as their base, so one list can hold the whole order.
    const QList<QObject *> expected = {fm.btnAudioPlay, fm.btnAudioStop, fm.tbrSongPlay,
                                       fm.btnVolume,    fm.btnFilterByTags, fm.btnSearchTags};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(fm.btnFilterByTags->isCheckable());
}

// These checks call static functions on plain names, so they need neither the fixture nor a
// window.
TEST(FolderTree, ArchivesAreNoFolders)
{
    EXPECT_TRUE(TFolderTreeFilter::AcceptFolderName(QStringLiteral("Music")));
    // The ending is compared without regard to case.
    EXPECT_FALSE(TFolderTreeFilter::AcceptFolderName(QStringLiteral("backup.ZIP")));
    EXPECT_FALSE(TFolderTreeFilter::AcceptFolderName(QStringLiteral("old.rar")));
    // The second argument tells folders from files: a folder passes unless it is named like an
    // archive, a file passes by its music extension.
    EXPECT_TRUE(TFolderLoader::AcceptEntry(QStringLiteral("sub"), true));
    EXPECT_FALSE(TFolderLoader::AcceptEntry(QStringLiteral("packed.zip"), true));
    EXPECT_TRUE(TFolderLoader::AcceptEntry(QStringLiteral("x.FLAC"), false));
    EXPECT_FALSE(TFolderLoader::AcceptEntry(QStringLiteral("b.txt"), false));
}
