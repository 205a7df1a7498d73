/*
 * Carries column order, widths and visibility between a column manager and a QHeaderView, and
 * offers a menu to switch columns on and off. The Store functions read the header into the
 * manager, and the Apply functions write the manager's values to the header. Both sides are
 * matched by logical index, which stays the same when the user drags a section; only the visual
 * index changes.
 */
#include "list/unColumnHeaderBinding.h"

#include "settings/unEasyListViewColumnManager.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace {

QString randomName(int length)
{
    // The array also holds the closing zero byte, so the bound is one less than its size.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return text;
}

// The manager and the header may differ in length; with 7 columns and 5 sections only the first 5
// are handled, which keeps every index valid on both sides.
int sharedCount(const TCustomEasyColumnManager &columns, const QHeaderView *header)
{
    return std::min(columns.Count(), header->count());
}

} // namespace

void TColumnHeaderBinding::StorePositions(TCustomEasyColumnManager &columns, const QHeaderView *header)
{
    if (!header)
        return;
    std::vector<int32_t> positions;
    for (int i = 0; i < sharedCount(columns, header); ++i)
        positions.push_back(header->visualIndex(i));
    columns.StorePositions(positions);
}

void TColumnHeaderBinding::StoreWidths(TCustomEasyColumnManager &columns, const QHeaderView *header)
{
    if (!header)
        return;
    std::vector<int32_t> widths;
    for (int i = 0; i < sharedCount(columns, header); ++i) {
        // A hidden section reports no width; the column keeps its own.
        widths.push_back(header->isSectionHidden(i) ? columns.GetColumns(i)->ColumnWidth
                                                    : header->sectionSize(i));
    }
    columns.StoreWidths(widths);
}

void TColumnHeaderBinding::ApplyToList(const TCustomEasyColumnManager &columns, QHeaderView *header)
{
    if (!header)
        return;
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < sharedCount(columns, header); ++i) {
        const TSingleColumn &column = *columns.GetColumns(i);
        // Size the section while it is shown, so a hidden one comes back
        // with this width.
        header->setSectionHidden(i, false);
        // A width of 0 or less leaves the section at the size it has.
        if (column.ColumnWidth > 0)
            header->resizeSection(i, column.ColumnWidth);
        header->setSectionHidden(i, !column.ColumnVisible);
    }
    ApplyPositions(columns, header);
}

// Sorts the columns by stored position, then moves the sections into place from left to right. A
// negative position falls back to the column's own index, and equal positions keep column order
// because the sort is stable. Positions 2, -1, 0 give the keys 2, 1, 0 and so the order column 2,
// column 1, column 0.
void TColumnHeaderBinding::ApplyPositions(const TCustomEasyColumnManager &columns, QHeaderView *header)
{
    if (!header)
        return;
    const int n = sharedCount(columns, header);
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        order.push_back(i);
    auto key = [&columns](int i) {
        const int position = columns.GetColumns(i)->ColumnPosition;
        return position < 0 ? i : position;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    for (int visual = 0; visual < n; ++visual) {
        // Looked up afresh each time, because every move shifts the sections between the two
        // places. Slots left of visual are already final and are not disturbed.
        const int from = header->visualIndex(order[size_t(visual)]);
        if (from >= 0 && from != visual)
            header->moveSection(from, visual);
    }
}

void TColumnHeaderBinding::FillColumnMenu(TCustomEasyColumnManager &columns, QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    for (TSingleColumn *column : columns.MenuColumns()) {
        const int index = columns.IndexOf(column);
        QAction *item = menu->addAction(columns.GetColumnCaption(index));
        item->setCheckable(true);
        item->setChecked(column->ColumnVisible);
        item->setData(index);
        item->setObjectName(QStringLiteral("mnuColumn") + randomName(8));
        // The lambda holds columns by reference, so the manager must outlive the menu's items.
        QObject::connect(item, &QAction::triggered, menu,
                         [&columns, item] { ToggleColumn(columns, item); });
    }
}

void TColumnHeaderBinding::ToggleColumn(TCustomEasyColumnManager &columns, QAction *item)
{
    if (!item)
        return;
    bool ok = false;
    // An action without a number in its data is ignored; otherwise the 0 from toInt would toggle
    // the first column.
    const int index = item->data().toInt(&ok);
    if (ok)
        columns.ToggleColumn(index);
}
