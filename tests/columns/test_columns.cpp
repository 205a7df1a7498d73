// The music list's column set: defaults, registry round trips and the
// transfer to and from a real list header.
#include "support/TestSupport.h"

#include "list/unEasyListViewColumnManager.h"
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
    static int argc = 1;
    static char name[] = "test_columns";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

// A list view with the eleven columns, as the main window has.
struct TList {
    QApplication *application = app();
    QStandardItemModel model{0, TGridEasyListViewColumns::ColumnCount};
    QTreeView view;
    TList() { view.setModel(&model); }
    QHeaderView *header() { return view.header(); }
};

struct Expected {
    const char *name;
    int width;
    bool visible;
    bool inMenu;
};

const Expected kDefaults[] = {
    {"FileName", 300, true, false}, {"Title", 150, true, true},   {"Author", 150, true, true},
    {"Album", 150, false, true},    {"Number", 75, false, true},  {"Genre", 100, false, true},
    {"Year", 75, false, true},      {"Duration", 100, true, true}, {"FileSize", 100, true, true},
    {"Bitrate", 75, true, true},    {"Frequency", 75, true, true},
};

QStringList visibleInVisualOrder(QHeaderView *header)
{
    QStringList names;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            names << QString::fromLatin1(kDefaults[logical].name);
    }
    return names;
}

} // namespace

TEST(Columns, FirstStartHasTheElevenColumnsAndShowsSevenOfThem)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    ASSERT_EQ(columns.Count(), 11);
    for (int i = 0; i < 11; ++i) {
        const TSingleColumn *c = columns.GetColumns(i);
        EXPECT_EQ(c->ColumnName, QLatin1String(kDefaults[i].name));
        EXPECT_EQ(c->ColumnWidth, kDefaults[i].width) << kDefaults[i].name;
        EXPECT_EQ(c->ColumnVisible, kDefaults[i].visible) << kDefaults[i].name;
        EXPECT_EQ(c->ShowInMenu, kDefaults[i].inMenu) << kDefaults[i].name;
        EXPECT_EQ(c->ColumnPosition, i);
    }
    EXPECT_EQ(columns.GetColumns(11), nullptr);
    EXPECT_EQ(columns.GetColumnByName(QStringLiteral("fileSIZE")), columns.GetColumns(8));
    EXPECT_EQ(columns.GetColumnByName(QStringLiteral("Composer")), nullptr);

    TList list;
    columns.ApplyToList(list.header());
    EXPECT_EQ(visibleInVisualOrder(list.header()),
              QStringList({"FileName", "Title", "Author", "Duration", "FileSize", "Bitrate", "Frequency"}));
    EXPECT_EQ(list.header()->sectionSize(0), 300);
    EXPECT_EQ(list.header()->sectionSize(10), 75);
}

TEST(Columns, AddColumnAnswersAnExistingColumnUnchanged)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    TSingleColumn *title = columns.AddColumn(QStringLiteral("TITLE"), 999, false, false);
    EXPECT_EQ(title, columns.GetColumns(1));
    EXPECT_EQ(title->ColumnWidth, 150);
    EXPECT_TRUE(title->ColumnVisible);
    EXPECT_EQ(columns.Count(), 11);
    TSingleColumn *extra = columns.AddColumn(QStringLiteral("Composer"), 80, true, true);
    EXPECT_EQ(extra->ColumnPosition, 11);
    EXPECT_EQ(columns.Count(), 12);
}

TEST(Columns, SaveWritesDecimalTextsAndLoadReadsThemBack)
{
    testsupport::ScratchDir scratch;
    {
        TGridEasyListViewColumns columns(kKey);
        columns.GetColumns(3)->ColumnVisible = true;
        columns.GetColumns(3)->ColumnWidth = 222;
        columns.GetColumns(3)->ColumnPosition = 1;
        columns.GetColumns(1)->ColumnVisible = false;
        ASSERT_TRUE(columns.SaveColumns());
    }
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey + QStringLiteral("\\Album")));
    EXPECT_EQ(registry.GetDataType(QStringLiteral("Width")), TRegistryValueType::String);
    EXPECT_EQ(registry.ReadString(QStringLiteral("Width")).value_or(QString()), QStringLiteral("222"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Position")).value_or(QString()), QStringLiteral("1"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Visible")).value_or(QString()), QStringLiteral("1"));
    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey + QStringLiteral("\\Title")));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Visible")).value_or(QString()), QStringLiteral("0"));

    TGridEasyListViewColumns again(kKey);
    EXPECT_TRUE(again.GetColumns(3)->ColumnVisible);
    EXPECT_EQ(again.GetColumns(3)->ColumnWidth, 222);
    EXPECT_EQ(again.GetColumns(3)->ColumnPosition, 1);
    EXPECT_FALSE(again.GetColumns(1)->ColumnVisible);
}

TEST(Columns, MissingValuesGetTheReadDefaultsAndMissingKeysTheColumnSet)
{
    testsupport::ScratchDir scratch;
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kKey + QStringLiteral("\\Genre"), true));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("Visible"), QStringLiteral("1")));
        // Text that is no number reads as the default too.
        ASSERT_TRUE(registry.OpenKey(kKey + QStringLiteral("\\Year"), true));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("Width"), QStringLiteral("wide")));
    }
    TGridEasyListViewColumns columns(kKey);
    const TSingleColumn *genre = columns.GetColumnByName(QStringLiteral("Genre"));
    EXPECT_TRUE(genre->ColumnVisible);
    EXPECT_EQ(genre->ColumnWidth, 50);
    EXPECT_EQ(genre->ColumnPosition, -1);
    const TSingleColumn *year = columns.GetColumnByName(QStringLiteral("Year"));
    EXPECT_EQ(year->ColumnWidth, 50);
    EXPECT_TRUE(year->ColumnVisible);   // a sub-key without "Visible" shows the column
    const TSingleColumn *album = columns.GetColumnByName(QStringLiteral("Album"));
    EXPECT_EQ(album->ColumnWidth, 150);
    EXPECT_FALSE(album->ColumnVisible);
    EXPECT_EQ(album->ColumnPosition, 3);
}

TEST(Columns, OrderAndWidthsTravelFromTheHeaderThroughTheRegistryToANewHeader)
{
    testsupport::ScratchDir scratch;
    {
        TGridEasyListViewColumns columns(kKey);
        TList list;
        columns.ApplyToList(list.header());
        list.header()->moveSection(list.header()->visualIndex(9), 1);   // Bitrate second
        list.header()->resizeSection(2, 201);
        columns.StorePositions(list.header());
        columns.StoreWidths(list.header());
        ASSERT_TRUE(columns.SaveColumns());
    }
    TGridEasyListViewColumns columns(kKey);
    EXPECT_EQ(columns.GetColumns(9)->ColumnPosition, 1);
    EXPECT_EQ(columns.GetColumns(2)->ColumnWidth, 201);
    TList list;
    columns.ApplyToList(list.header());
    EXPECT_EQ(visibleInVisualOrder(list.header()),
              QStringList({"FileName", "Bitrate", "Title", "Author", "Duration", "FileSize", "Frequency"}));
    EXPECT_EQ(list.header()->sectionSize(2), 201);
}

TEST(Columns, UnknownAndDuplicatePositionsStillGiveEveryColumnOnePlace)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    for (int i = 0; i < columns.Count(); ++i)
        columns.GetColumns(i)->ColumnVisible = true;
    columns.GetColumns(0)->ColumnPosition = -1;
    columns.GetColumns(5)->ColumnPosition = 2;   // same as Author
    columns.GetColumns(10)->ColumnPosition = 400;
    TList list;
    columns.ApplyToList(list.header());
    QList<int> seen;
    for (int visual = 0; visual < 11; ++visual)
        seen << list.header()->logicalIndex(visual);
    EXPECT_EQ(seen, QList<int>({0, 1, 2, 5, 3, 4, 6, 7, 8, 9, 10}));
}

TEST(Columns, HiddenColumnKeepsWidthAndPositionAndReturnsWithThem)
{
    testsupport::ScratchDir scratch;
    TGridEasyListViewColumns columns(kKey);
    TList list;
    columns.ApplyToList(list.header());
    list.header()->resizeSection(1, 177);
    list.header()->moveSection(list.header()->visualIndex(1), 4);
    columns.StoreWidths(list.header());
    columns.StorePositions(list.header());

    TSingleColumn *title = columns.GetColumns(1);
    int changes = 0;
    columns.OnColumnsChanged = [&](TCustomEasyColumnManager *, TSingleColumn *column) {
        ++changes;
        EXPECT_EQ(column, title);
        columns.StorePositions(list.header());
        columns.ApplyToList(list.header());
    };
    QMenu menu;
    columns.FillColumnMenu(&menu);
    QAction *titleItem = nullptr;
    for (QAction *item : menu.actions())
        if (item->data().toInt() == 1)
            titleItem = item;
    ASSERT_NE(titleItem, nullptr);
    titleItem->trigger();   // hide
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(title->ColumnVisible);
    EXPECT_TRUE(list.header()->isSectionHidden(1));
    columns.StoreWidths(list.header());   // the list reports no width for it
    EXPECT_EQ(title->ColumnWidth, 177);

    columns.FillColumnMenu(&menu);   // the menu is rebuilt each time it opens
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
    columns.OnGetColumnCaption = [](TCustomEasyColumnManager *, int index, QString &caption) {
        caption = QStringLiteral("#%1 %2").arg(TGridEasyListViewColumns::CaptionEntry(index)).arg(caption);
    };
    app();
    QMenu menu;
    menu.addAction(QStringLiteral("stale"));
    columns.FillColumnMenu(&menu);
    const QList<QAction *> items = menu.actions();
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[0]->text(), QStringLiteral("#54 Title"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("#56 Author"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("#55 Album"));
    EXPECT_EQ(items[9]->text(), QStringLiteral("#63 Frequency"));
    for (QAction *item : items) {
        EXPECT_NE(item->data().toInt(), 0);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), columns.GetColumns(item->data().toInt())->ColumnVisible);
        EXPECT_TRUE(item->objectName().startsWith(QStringLiteral("mnuColumn")));
        EXPECT_EQ(item->objectName().size(), 17);
    }
    EXPECT_EQ(TGridEasyListViewColumns::CaptionEntry(0), 53);
    EXPECT_EQ(TGridEasyListViewColumns::CaptionEntry(11), -1);
    EXPECT_EQ(columns.GetColumnCaption(columns.GetColumns(0)), QStringLiteral("#53 FileName"));
}
