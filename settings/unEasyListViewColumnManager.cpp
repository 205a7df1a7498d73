/*
 * Holds an ordered list of columns and moves their width, position and visibility between memory
 * and one registry sub-key per column. A concrete set fills the list through AddColumns, and
 * Initialize then lays the stored values over it. A column's index is its place in the list and
 * stays fixed, while ColumnPosition is plain data that may differ from it. Nothing is saved on a
 * change: ToggleColumn and the Store methods alter memory until SaveColumns runs.
 */
#include "settings/unEasyListViewColumnManager.h"

#include "platform/unRegistry.h"

namespace {
const QString kWidth = QStringLiteral("Width");
const QString kPosition = QStringLiteral("Position");
const QString kVisible = QStringLiteral("Visible");
}

TCustomEasyColumnManager::TCustomEasyColumnManager(const QString &registryPath)
    : registryPath_(registryPath)
{
}

TCustomEasyColumnManager::~TCustomEasyColumnManager() = default;

void TCustomEasyColumnManager::Initialize()
{
    // The columns must exist before loading, because LoadColumns walks only the list and never
    // adds to it.
    AddColumns();
    LoadColumns();
}

TSingleColumn *TCustomEasyColumnManager::AddColumn(const QString &name, int32_t width, bool visible,
                                                   bool showInMenu)
{
    // A repeated name, even in another case, ignores the new width and flags, so two columns
    // cannot share a sub-key.
    if (TSingleColumn *existing = GetColumnByName(name))
        return existing;
    auto column = std::make_unique<TSingleColumn>();
    column->ColumnName = name;
    column->ColumnWidth = width;
    column->ColumnVisible = visible;
    column->ShowInMenu = showInMenu;
    column->ColumnPosition = int32_t(columns_.size());
    columns_.push_back(std::move(column));
    // The pointer stays valid as the list grows, because the vector moves only the owning
    // pointers; the manager keeps ownership.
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

int TCustomEasyColumnManager::IndexOf(const TSingleColumn *column) const
{
    for (int i = 0; i < Count(); ++i)
        if (columns_[size_t(i)].get() == column)
            return i;
    return -1;
}

QString TCustomEasyColumnManager::GetColumnCaption(int index) const
{
    const TSingleColumn *column = GetColumns(index);
    if (!column)
        return QString();
    QString caption = column->ColumnName;
    // The handler receives the column name already filled in, so one that does nothing leaves it
    // as the caption.
    if (OnGetColumnCaption)
        OnGetColumnCaption(*this, index, caption);
    return caption;
}

QList<TSingleColumn *> TCustomEasyColumnManager::MenuColumns() const
{
    // Places in this result are not column indexes: with a hidden-from-menu column at index 0,
    // entry 0 is column 1. IndexOf gives the index ToggleColumn needs.
    QList<TSingleColumn *> result;
    for (const auto &column : columns_)
        if (column->ShowInMenu)
            result.append(column.get());
    return result;
}

void TCustomEasyColumnManager::ToggleColumn(int index)
{
    TSingleColumn *column = GetColumns(index);
    if (!column)
        return;
    // Flipped before the handler runs, so the handler sees the new state.
    column->ColumnVisible = !column->ColumnVisible;
    if (OnColumnsChanged)
        OnColumnsChanged(*this, *column);
}

void TCustomEasyColumnManager::LoadColumns()
{
    TRegistry probe;
    TRegistryIniFile ini(registryPath_);
    for (const auto &column : columns_) {
        // Without this test a column never saved would take the read defaults, for example width
        // 50 instead of the 300 it was added with. Those defaults serve only sub-keys that lack a
        // single value.
        if (!probe.KeyExists(registryPath_ + QLatin1Char('\\') + column->ColumnName))
            continue;
        column->ColumnWidth = int32_t(ini.ReadInteger(column->ColumnName, kWidth, DefaultStoredWidth));
        column->ColumnPosition = int32_t(ini.ReadInteger(column->ColumnName, kPosition, DefaultStoredPosition));
        column->ColumnVisible = ini.ReadBool(column->ColumnName, kVisible, DefaultStoredVisible);
    }
}

bool TCustomEasyColumnManager::SaveColumns() const
{
    TRegistryIniFile ini(registryPath_);
    for (const auto &column : columns_) {
        if (!ini.WriteInteger(column->ColumnName, kWidth, column->ColumnWidth)
            || !ini.WriteInteger(column->ColumnName, kPosition, column->ColumnPosition)
            || !ini.WriteBool(column->ColumnName, kVisible, column->ColumnVisible))
            return false;
    }
    return true;
}

void TCustomEasyColumnManager::StorePositions(const std::vector<int32_t> &positions)
{
    // The shorter of the two lists sets the limit, so columns without an entry keep their
    // position.
    for (size_t i = 0; i < positions.size() && i < columns_.size(); ++i)
        columns_[i]->ColumnPosition = positions[i];
}

void TCustomEasyColumnManager::StoreWidths(const std::vector<int32_t> &widths)
{
    for (size_t i = 0; i < widths.size() && i < columns_.size(); ++i)
        columns_[i]->ColumnWidth = widths[i];
}
