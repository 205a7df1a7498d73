// The music list's column set: defaults, registry round trips and the
// transfer to and from a real list header.
#include "support/TestSupport.h"

#include "list/unColumnHeaderBinding.h"
#include "settings/unOptionsClasses.h"
#include "app/unLangIndexes.h"
#include "platform/unRegistry.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("\\Software\\Orvanta\\Velmora\\Grid columns");

QApplication *app()
{
    // QApplication keeps references to argc and argv, so both must live as long as it does; hence
    // static storage.
    static int argc = 1;
    static char name[] = "test_columns";
    static char *argv[] = {name, nullptr};
    // Built on first use and never deleted, because a process may have only one application object
    // and the tests share it.
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

// A list view with the fifteen columns, as the main window has.
struct TList {
    // Members are built in the order they are declared, so this one must stay ahead of the view: a
    // widget needs an existing QApplication.
    QApplication *application = app();
    QStandardItemModel model{0, 15};
    QTreeView view;
    // The header takes its fifteen sections from the model; before this call it has none to move
    // or resize.
    TList() { view.setModel(&model); }
    QHeaderView *header() { return view.header(); }
};

struct Expected {
    const char *name;
    int width;
    bool visible;
    bool inMenu;
};

// The index in this table is the column's logical index, which the helper below and the column set
// rely on. The file name column is the only one kept out of the menu.
const Expected kDefaults[] = {
    {"FileName", 300, true, false}, {"Title", 150, true, true},   {"Author", 150, true, true},
    {"Album", 150, false, true},    {"Number", 75, false, true},  {"Genre", 100, false, true},
    {"Year", 75, false, true},      {"Duration", 100, true, true}, {"FileSize", 100, true, true},
    {"Bitrate", 75, true, true},    {"Frequency", 75, true, true},
    // The album artist, disc, composer and comment columns came later: off until chosen.
    {"AlbumArtist", 150, false, true}, {"Disc", 75, false, true}, {"Composer", 150, false, true},
    {"Comment", 200, false, true},
};

QStringList visibleInVisualOrder(QHeaderView *header)
{
    QStringList names;
    for (int visual = 0; visual < header->count(); ++visual) {
        // Visual indexes follow the order on screen and logical ones stay with the column, so the
        // name must be looked up by the logical index.
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            names << QString::fromLatin1(kDefaults[logical].name);
    }
    return names;
}

} // namespace

TEST(Columns, FirstStartHasTheFifteenColumnsAndShowsSevenOfThem)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    // An assertion rather than an expectation, since the loop reads both the column set and the
    // table up to index 14.
    ASSERT_EQ(columns.Count(), 15);
    for (int i = 0; i < 15; ++i) {
        const TSingleColumn *c = columns.GetColumns(i);
        EXPECT_EQ(c->ColumnName, QLatin1String(kDefaults[i].name));
        EXPECT_EQ(c->ColumnWidth, kDefaults[i].width) << kDefaults[i].name;
        EXPECT_EQ(c->ColumnVisible, kDefaults[i].visible) << kDefaults[i].name;
        EXPECT_EQ(c->ShowInMenu, kDefaults[i].inMenu) << kDefaults[i].name;
        EXPECT_EQ(c->ColumnPosition, i);
    }
    EXPECT_EQ(columns.GetColumns(15), nullptr);
    // Names are matched without regard to case, and the pointer returned is the same object as
    // access by index gives.
    EXPECT_EQ(columns.GetColumnByName(QStringLiteral("fileSIZE")), columns.GetColumns(8));
    EXPECT_EQ(columns.GetColumnByName(QStringLiteral("composer")), columns.GetColumns(13));
    EXPECT_EQ(columns.GetColumnByName(QStringLiteral("Lyrics")), nullptr);

    TList list;
    TColumnHeaderBinding::ApplyToList(columns, list.header());
    EXPECT_EQ(visibleInVisualOrder(list.header()),
              QStringList({"FileName", "Title", "Author", "Duration", "FileSize", "Bitrate", "Frequency"}));
    EXPECT_EQ(list.header()->sectionSize(0), 300);
    EXPECT_EQ(list.header()->sectionSize(10), 75);
}

TEST(Columns, OrderAndWidthsTravelFromTheHeaderThroughTheRegistryToANewHeader)
{
    testsupport::ScratchDir scratch;
    {
        // The inner scope ends the first column set and list before new ones are built, so what is
        // checked afterwards can only have come through the registry.
        TGridEasyListViewColumns columns(kKey);
        TList list;
        TColumnHeaderBinding::ApplyToList(columns, list.header());
        // moveSection works with visual indexes, so the logical 9 is converted first;
        // resizeSection below takes the logical index directly.
        list.header()->moveSection(list.header()->visualIndex(9), 1);   // Bitrate second
        list.header()->resizeSection(2, 201);
        // Both Store calls copy the header's state into the column set and must come before
        // SaveColumns, which writes only what the set holds.
        TColumnHeaderBinding::StorePositions(columns, list.header());
        TColumnHeaderBinding::StoreWidths(columns, list.header());
        ASSERT_TRUE(columns.SaveColumns());
    }
    TGridEasyListViewColumns columns(kKey);
    EXPECT_EQ(columns.GetColumns(9)->ColumnPosition, 1);
    EXPECT_EQ(columns.GetColumns(2)->ColumnWidth, 201);
    TList list;
    TColumnHeaderBinding::ApplyToList(columns, list.header());
    // Bitrate takes position 1 and the others move one place right, keeping their own order;
    // hidden columns are left out of the list.
    EXPECT_EQ(visibleInVisualOrder(list.header()),
              QStringList({"FileName", "Bitrate", "Title", "Author", "Duration", "FileSize", "Frequency"}));
    EXPECT_EQ(list.header()->sectionSize(2), 201);
}

TEST(Columns, UnknownAndDuplicatePositionsStillGiveEveryColumnOnePlace)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    // With all columns shown, the order check covers hidden-by-default columns as well.
    for (int i = 0; i < columns.Count(); ++i)
        columns.GetColumns(i)->ColumnVisible = true;
    columns.GetColumns(0)->ColumnPosition = -1;
    columns.GetColumns(5)->ColumnPosition = 2;   // same as Author
    columns.GetColumns(10)->ColumnPosition = 400;
    TList list;
    TColumnHeaderBinding::ApplyToList(columns, list.header());
    QList<int> seen;
    for (int visual = 0; visual < 15; ++visual)
        seen << list.header()->logicalIndex(visual);
    // Columns are sorted by position, ties by index: -1 puts column 0 first, the shared 2 puts
    // column 2 before 5, and 400 sends column 10 to the end. Each index appears exactly once.
    EXPECT_EQ(seen, QList<int>({0, 1, 2, 5, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 10}));
}

TEST(Columns, HiddenColumnKeepsWidthAndPositionAndReturnsWithThem)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    TList list;
    TColumnHeaderBinding::ApplyToList(columns, list.header());
    list.header()->resizeSection(1, 177);
    // Title goes to visual place 4, and the three columns it passes each move one place left.
    list.header()->moveSection(list.header()->visualIndex(1), 4);
    TColumnHeaderBinding::StoreWidths(columns, list.header());
    TColumnHeaderBinding::StorePositions(columns, list.header());

    TSingleColumn *title = columns.GetColumns(1);
    int changes = 0;
    // Stands in for a list's owner. Positions are stored before the set is applied again, because
    // applying first would put the header back into the order stored earlier and lose any drag
    // since then.
    columns.OnColumnsChanged = [&](TCustomEasyColumnManager &, TSingleColumn &column) {
        ++changes;
        EXPECT_EQ(&column, title);
        TColumnHeaderBinding::StorePositions(columns, list.header());
        TColumnHeaderBinding::ApplyToList(columns, list.header());
    };
    QMenu menu;
    TColumnHeaderBinding::FillColumnMenu(columns, &menu);
    QAction *titleItem = nullptr;
    // Items are found by the logical column index in their data; their place in the menu is one
    // lower, as the file name has no item.
    for (QAction *item : menu.actions())
        if (item->data().toInt() == 1)
            titleItem = item;
    ASSERT_NE(titleItem, nullptr);
    // Triggering flips the column's visibility and runs the change handler before it returns, so
    // the results can be checked at once.
    titleItem->trigger();   // hide
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(title->ColumnVisible);
    EXPECT_TRUE(list.header()->isSectionHidden(1));
    // Qt gives a hidden section the size 0. StoreWidths must not copy that, or the column would
    // come back without a width.
    TColumnHeaderBinding::StoreWidths(columns, list.header());   // the list reports no width for it
    EXPECT_EQ(title->ColumnWidth, 177);

    TColumnHeaderBinding::FillColumnMenu(columns, &menu);   // the menu is rebuilt each time it opens
    // The refill drops the earlier items, so the item is looked up again instead of using
    // titleItem.
    for (QAction *item : menu.actions())
        if (item->data().toInt() == 1)
            item->trigger();   // show again
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(list.header()->isSectionHidden(1));
    EXPECT_EQ(list.header()->sectionSize(1), 177);
    EXPECT_EQ(list.header()->visualIndex(1), 4);
}

TEST(Columns, MenuOffersEveryColumnButTheFileNameWithCaptionsAndChecks)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    // The caption arrives holding the column's name and may be replaced. Column 1 maps to text
    // number 54, giving "#54 Title".
    columns.OnGetColumnCaption = [](const TCustomEasyColumnManager &, int index, QString &caption) {
        caption = QStringLiteral("#%1 %2").arg(LangIndex::ColumnCaptions[index]).arg(caption);
    };
    // No list is built in this test, so the application object has to be created here before the
    // QMenu.
    app();
    QMenu menu;
    // This item must be gone after the fill; if it were kept, there would be 15 items instead of
    // 14.
    menu.addAction(QStringLiteral("stale"));
    TColumnHeaderBinding::FillColumnMenu(columns, &menu);
    const QList<QAction *> items = menu.actions();
    ASSERT_EQ(items.size(), 14);
    EXPECT_EQ(items[0]->text(), QStringLiteral("#54 Title"));
    // Text numbers do not follow column order, Author having 56 and Album 55, so they must come
    // from the table and cannot be counted up from the first.
    EXPECT_EQ(items[1]->text(), QStringLiteral("#56 Author"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("#55 Album"));
    EXPECT_EQ(items[9]->text(), QStringLiteral("#63 Frequency"));
    EXPECT_EQ(items[10]->text(), QStringLiteral("#3980 AlbumArtist"));
    EXPECT_EQ(items[13]->text(), QStringLiteral("#3983 Comment"));
    for (QAction *item : items) {
        // Index 0 is the file name column, which cannot be hidden from this menu.
        EXPECT_NE(item->data().toInt(), 0);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), columns.GetColumns(item->data().toInt())->ColumnVisible);
        EXPECT_TRUE(item->objectName().startsWith(QStringLiteral("mnuColumn")));
        // The prefix "mnuColumn" has 9 characters, so 8 more must follow it in each name.
        EXPECT_EQ(item->objectName().size(), 17);
    }
}
