#pragma once
// The widget side of the music list's column set (settings/
// unEasyListViewColumnManager.h): moving widths, order and visibility
// between the column set and a list header, and the header's column menu.
// The header's logical index is the column index, its visual index the
// column's position.
class QAction;
class QHeaderView;
class QMenu;
class TCustomEasyColumnManager;

class TColumnHeaderBinding {
public:
    TColumnHeaderBinding() = delete;

    // Column positions from the header.
    static void StorePositions(TCustomEasyColumnManager &columns, const QHeaderView *header);
    // Column widths from the header; a hidden column keeps its own width.
    static void StoreWidths(TCustomEasyColumnManager &columns, const QHeaderView *header);
    // Visibility, width and left alignment of every column, then the order.
    static void ApplyToList(const TCustomEasyColumnManager &columns, QHeaderView *header);
    // The order: columns sorted by position, an unknown position (-1)
    // counting as the column's index, ties keeping the column order.
    static void ApplyPositions(const TCustomEasyColumnManager &columns, QHeaderView *header);

    // Rebuilds the menu: one checkable item per column the menu offers,
    // captioned through the column set, toggling the column when clicked.
    static void FillColumnMenu(TCustomEasyColumnManager &columns, QMenu *menu);
    // Inverts the visibility of the item's column (OnColumnsChanged fires).
    static void ToggleColumn(TCustomEasyColumnManager &columns, QAction *item);
};
