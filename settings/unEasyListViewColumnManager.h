#pragma once
// The music list's column set as data: name, width, visibility, display
// position and whether the column menu offers it, each column kept in its
// own registry sub-key. The widget side (the header's popup menu, applying
// the values to a list view and reading them back) lives with the list and
// works through the operations below.
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TSingleColumn {
public:
    QString ColumnName;          // also the name of its registry sub-key
    int32_t ColumnWidth = 0;
    bool ColumnVisible = true;
    int32_t ColumnPosition = -1; // display position; -1 until known
    bool ShowInMenu = true;
};

class TCustomEasyColumnManager {
public:
    // Registry values of one column's sub-key and their read defaults.
    static constexpr int32_t DefaultStoredWidth = 50;
    static constexpr int32_t DefaultStoredPosition = -1;
    static constexpr bool DefaultStoredVisible = true;

    explicit TCustomEasyColumnManager(const QString &registryPath);
    virtual ~TCustomEasyColumnManager();

    TCustomEasyColumnManager(const TCustomEasyColumnManager &) = delete;
    TCustomEasyColumnManager &operator=(const TCustomEasyColumnManager &) = delete;

    // Answers the column of that name (any case) unchanged when it exists;
    // otherwise appends a new one whose position is its index.
    TSingleColumn *AddColumn(const QString &name, int32_t width, bool visible, bool showInMenu);

    int Count() const { return int(columns_.size()); }
    TSingleColumn *GetColumns(int index) const;              // none when out of range
    TSingleColumn *GetColumnByName(const QString &name) const; // any case; none when absent
    int IndexOf(const TSingleColumn *column) const;

    // The column's stored name, or what OnGetColumnCaption makes of it.
    QString GetColumnCaption(int index) const;
    // The columns the header's menu offers, in index order.
    QList<TSingleColumn *> MenuColumns() const;
    // Inverts the column's visibility and fires OnColumnsChanged.
    void ToggleColumn(int index);

    // Reads each column's sub-key when it exists; a column without one keeps
    // the values it was added with.
    void LoadColumns();
    // Writes each column's sub-key (created when missing); false when a
    // write failed.
    bool SaveColumns() const;

    // Values read back from the list: entry i belongs to column i; entries
    // beyond the columns are ignored.
    void StorePositions(const std::vector<int32_t> &positions);
    void StoreWidths(const std::vector<int32_t> &widths);

    const QString &RegistryPath() const { return registryPath_; }

    std::function<void(TCustomEasyColumnManager &sender, TSingleColumn &column)> OnColumnsChanged;
    std::function<void(const TCustomEasyColumnManager &sender, int columnIndex, QString &caption)> OnGetColumnCaption;

protected:
    // Adds the concrete set's columns; runs from Initialize.
    virtual void AddColumns() = 0;
    // AddColumns, then LoadColumns. The concrete set's constructor calls it.
    void Initialize();

private:
    QString registryPath_;
    std::vector<std::unique_ptr<TSingleColumn>> columns_;
};
