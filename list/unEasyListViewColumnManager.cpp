/*
 * Holds a list of columns and moves their width, position and visibility between the registry, a
 * QHeaderView and a checkable menu. A column's index in the list ties these together: it is the
 * logical section in the header and the data of the menu action. The set must be filled by
 * AddColumn before LoadColumns runs, because loading only overlays columns that exist already.
 * Changes made in the header reach the registry only after StorePositions or StoreWidths has
 * copied them here and SaveColumns has been called.
 */
#include "list/unEasyListViewColumnManager.h"

#include "platform/unRegistry.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QRandomGenerator>

#include <algorithm>

namespace {

const QString kWidth = QStringLiteral("Width");
const QString kPosition = QStringLiteral("Position");
const QString kVisible = QStringLiteral("Visible");

// Defaults for a value missing from a column's sub-key.
constexpr int kDefaultWidth = 50;
constexpr int kDefaultPosition = -1;
constexpr bool kDefaultVisible = true;

QString randomName(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    // sizeof counts the literal's closing zero too, so 63 - 1 makes bounded() draw from 0 to 61
    // and the zero is never picked.
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return text;
}

// Registry key paths without a leading backslash are relative to the key
// that is open; the column keys are always meant from the root.
QString absoluteKey(const QString &key)
{
    // A path that already has its leading backslash comes back unchanged, so applying this twice
    // adds no second one.
    return key.startsWith(QLatin1Char('\\')) ? key : QLatin1Char('\\') + key;
}

// A stored number too large for an int is pinned to the nearest limit instead of wrapping:
// 5000000000 becomes 2147483647.
int clampToInt(int64_t value)
{
    return int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

TCustomEasyColumnManager::TCustomEasyColumnManager(const QString &registryPath)
    : registryPath_(registryPath)
{
}

// Frees the columns, so pointers from AddColumn, GetColumns and GetColumnByName are valid only
// while the manager lives.
TCustomEasyColumnManager::~TCustomEasyColumnManager() = default;

TSingleColumn *TCustomEasyColumnManager::AddColumn(const QString &name, int width, bool visible,
                                                   bool showInMenu)
{
    // The name is also the registry sub-key, so two columns of one name would overwrite each
    // other's saved values.
    if (TSingleColumn *existing = GetColumnByName(name))
        return existing;
    auto column = std::make_unique<TSingleColumn>();
    column->ColumnName = name;
    column->ColumnWidth = width;
    column->ColumnVisible = visible;
    column->ShowInMenu = showInMenu;
    // Taken before the push, so the size is the new column's own index: the third column gets 2.
    column->ColumnPosition = int(columns_.size());
    columns_.push_back(std::move(column));
    // Each column is its own heap object, so this pointer stays good when the vector grows.
    return columns_.back().get();
}

TSingleColumn *TCustomEasyColumnManager::GetColumns(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return columns_[size_t(index)].get();
}

TSingleColumn *TCustomEasyColumnManager::GetColumnByName(const QString &name) const
{
    for (const auto &column : columns_)
        if (column->ColumnName.compare(name, Qt::CaseInsensitive) == 0)
            return column.get();
    return nullptr;
}

// Compares addresses, not names; a pointer that is not in this set, null included, gives -1.
int TCustomEasyColumnManager::IndexOf(const TSingleColumn *column) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].get() == column)
            return int(i);
    return -1;
}

QString TCustomEasyColumnManager::GetColumnCaption(const TSingleColumn *column)
{
    if (!column)
        return QString();
    // The stored name is the fallback: it stays when no handler is assigned or the handler leaves
    // the text alone.
    QString caption = column->ColumnName;
    if (OnGetColumnCaption)
        OnGetColumnCaption(this, IndexOf(column), caption);
    return caption;
}

void TCustomEasyColumnManager::LoadColumns()
{
    TRegistry registry;
    TRegistryIniFile ini(registryPath_);
    for (const auto &column : columns_) {
        // A column without a sub-key keeps the values of the column set.
        if (!registry.KeyExists(absoluteKey(registryPath_ + QLatin1Char('\\') + column->ColumnName)))
            continue;
        // Once the sub-key exists, a missing value takes the fixed default and not the one given
        // to AddColumn: a column added with width 75 whose sub-key lacks "Width" becomes 50 wide.
        column->ColumnWidth = clampToInt(ini.ReadInteger(column->ColumnName, kWidth, kDefaultWidth));
        column->ColumnPosition =
            clampToInt(ini.ReadInteger(column->ColumnName, kPosition, kDefaultPosition));
        column->ColumnVisible = ini.ReadBool(column->ColumnName, kVisible, kDefaultVisible);
    }
}

bool TCustomEasyColumnManager::SaveColumns() const
{
    TRegistryIniFile ini(registryPath_);
    bool ok = true;
    for (const auto &column : columns_) {
        // The write stands to the left of &&, so it runs even after an earlier one failed; the
        // result is true only if every write succeeded.
        ok = ini.WriteInteger(column->ColumnName, kWidth, column->ColumnWidth) && ok;
        ok = ini.WriteInteger(column->ColumnName, kPosition, column->ColumnPosition) && ok;
        ok = ini.WriteBool(column->ColumnName, kVisible, column->ColumnVisible) && ok;
    }
    return ok;
}

void TCustomEasyColumnManager::StorePositions(const QHeaderView *header)
{
    if (!header)
        return;
    // The header may have more or fewer sections than there are columns; only the indexes both
    // have are touched.
    const int n = std::min(Count(), header->count());
    // If the user drags section 7 to the front, column 7 gets position 0 and the column that was
    // first gets 1.
    for (int i = 0; i < n; ++i)
        columns_[size_t(i)]->ColumnPosition = header->visualIndex(i);
}

void TCustomEasyColumnManager::StoreWidths(const QHeaderView *header)
{
    if (!header)
        return;
    const int n = std::min(Count(), header->count());
    for (int i = 0; i < n; ++i) {
        // A hidden section reports no width; the column keeps its own.
        if (header->isSectionHidden(i))
            continue;
        columns_[size_t(i)]->ColumnWidth = header->sectionSize(i);
    }
}

void TCustomEasyColumnManager::ApplyToList(QHeaderView *header) const
{
    if (!header)
        return;
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int n = std::min(Count(), header->count());
    for (int i = 0; i < n; ++i) {
        const TSingleColumn &column = *columns_[size_t(i)];
        // Size the section while it is shown, so a hidden one comes back
        // with this width.
        header->setSectionHidden(i, false);
        // A width of 0 or less means none is known, and the section keeps the size it has.
        if (column.ColumnWidth > 0)
            header->resizeSection(i, column.ColumnWidth);
        header->setSectionHidden(i, !column.ColumnVisible);
    }
    ApplyPositions(header);
}

void TCustomEasyColumnManager::ApplyPositions(QHeaderView *header) const
{
    if (!header)
        return;
    const int n = std::min(Count(), header->count());
    // Columns ordered by their stored position; an unknown position (-1)
    // counts as the column's own index, and ties keep the column order.
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    // Positions 1, -1, 0 give the keys 1, 1, 0, so the order becomes columns 2, 0, 1.
    auto key = [this](int i) {
        const int pos = columns_[size_t(i)]->ColumnPosition;
        return pos < 0 ? i : pos;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    // Places are filled from the left, so those before visual are final. The present place is read
    // anew each time because every move shifts the sections in between.
    for (int visual = 0; visual < n; ++visual) {
        const int from = header->visualIndex(order[size_t(visual)]);
        if (from != visual && from >= 0)
            header->moveSection(from, visual);
    }
}

void TCustomEasyColumnManager::FillColumnMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    for (int i = 0; i < Count(); ++i) {
        TSingleColumn *column = columns_[size_t(i)].get();
        if (!column->ShowInMenu)
            continue;
        QAction *item = menu->addAction(GetColumnCaption(column));
        item->setCheckable(true);
        item->setChecked(column->ColumnVisible);
        // The column index, not the place in the menu: columns left out of the menu make the two
        // differ.
        item->setData(i);
        item->setObjectName(QStringLiteral("mnuColumn") + randomName(8));
        // The menu is the context object, so the connection ends with it. The lambda keeps a plain
        // pointer to the manager, which must outlive the menu's actions.
        QObject::connect(item, &QAction::triggered, menu, [this, item] { ToggleColumn(item); });
    }
}

void TCustomEasyColumnManager::ToggleColumn(QAction *item)
{
    if (!item)
        return;
    bool ok = false;
    // An action without a number as data converts to 0 with ok false; without the test of ok it
    // would toggle column 0.
    TSingleColumn *column = GetColumns(item->data().toInt(&ok));
    if (!ok || !column)
        return;
    // Only the flag changes here. The header follows when the handler, or a later ApplyToList,
    // passes it on.
    column->ColumnVisible = !column->ColumnVisible;
    if (OnColumnsChanged)
        OnColumnsChanged(this, column);
}

// --- TGridEasyListViewColumns ------------------------------------------------

TGridEasyListViewColumns::TGridEasyListViewColumns(const QString &registryPath)
    : TCustomEasyColumnManager(registryPath)
{
    // The columns must exist first, since LoadColumns walks the existing ones and replaces their
    // built-in values with stored ones.
    AddColumns();
    LoadColumns();
}

// The order of the calls must match the Column enum, because it decides each index: Duration is
// added eighth and gets 7.
void TGridEasyListViewColumns::AddColumns()
{
    AddColumn(QStringLiteral("FileName"), 300, true, false);
    AddColumn(QStringLiteral("Title"), 150, true, true);
    AddColumn(QStringLiteral("Author"), 150, true, true);
    AddColumn(QStringLiteral("Album"), 150, false, true);
    AddColumn(QStringLiteral("Number"), 75, false, true);
    AddColumn(QStringLiteral("Genre"), 100, false, true);
    AddColumn(QStringLiteral("Year"), 75, false, true);
    AddColumn(QStringLiteral("Duration"), 100, true, true);
    AddColumn(QStringLiteral("FileSize"), 100, true, true);
    AddColumn(QStringLiteral("Bitrate"), 75, true, true);
    AddColumn(QStringLiteral("Frequency"), 75, true, true);
}

// Author (2) gives 56 and Album (3) gives 55; ColumnCount itself (11) is out of range and gives
// -1.
int TGridEasyListViewColumns::CaptionEntry(int columnIndex)
{
    // The string table lists Album before Author.
    static const int entries[ColumnCount] = {53, 54, 56, 55, 57, 58, 59, 60, 61, 62, 63};
    if (columnIndex < 0 || columnIndex >= ColumnCount)
        return -1;
    return entries[columnIndex];
}
