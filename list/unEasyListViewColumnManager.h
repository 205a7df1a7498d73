#pragma once
// The music list's column layout: which columns exist, their widths, their
// display order and whether they are shown. The layout is kept in the
// registry (one sub-key per column) and moved to and from the list header.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QHeaderView;
class QMenu;

struct TSingleColumn {
    QString ColumnName;        // stored name; also the registry sub-key name
    int ColumnWidth = 0;       // pixels
    bool ColumnVisible = true;
    int ColumnPosition = -1;   // display position; -1 until known
    bool ShowInMenu = true;    // the user may show or hide it from the menu
};

class TCustomEasyColumnManager {
public:
    // (sender, column) after the user toggled a column from the menu.
    using TColumnsChangedEvent = std::function<void(TCustomEasyColumnManager *, TSingleColumn *)>;
    // (sender, column index, caption to replace).
    using TGetColumnCaptionEvent = std::function<void(TCustomEasyColumnManager *, int, QString &)>;

    virtual ~TCustomEasyColumnManager();

    TCustomEasyColumnManager(const TCustomEasyColumnManager &) = delete;
    TCustomEasyColumnManager &operator=(const TCustomEasyColumnManager &) = delete;

    // Answers the column of that name (case-insensitive) unchanged when it
    // exists; otherwise appends a new one whose position is its index.
    TSingleColumn *AddColumn(const QString &name, int width, bool visible, bool showInMenu);

    int Count() const { return int(columns_.size()); }
    TSingleColumn *GetColumns(int index) const;
    TSingleColumn *GetColumnByName(const QString &name) const;
    int IndexOf(const TSingleColumn *column) const;

    QString GetColumnCaption(const TSingleColumn *column);
    QString RegistryPath() const { return registryPath_; }

    // Registry: "<path>\<ColumnName>" with "Width", "Position", "Visible".
    void LoadColumns();
    bool SaveColumns() const;

    // Between the manager and a list header (logical index = column index,
    // visual index = position).
    void StorePositions(const QHeaderView *header);
    void StoreWidths(const QHeaderView *header);
    void ApplyToList(QHeaderView *header) const;
    void ApplyPositions(QHeaderView *header) const;

    // One checkable action per column the user may toggle.
    void FillColumnMenu(QMenu *menu);
    void ToggleColumn(QAction *item);

    TColumnsChangedEvent OnColumnsChanged;
    TGetColumnCaptionEvent OnGetColumnCaption;

protected:
    explicit TCustomEasyColumnManager(const QString &registryPath);
    // The concrete column set. Called by the subclass's constructor (a
    // virtual call from this constructor would not reach it), which then
    // calls LoadColumns.
    virtual void AddColumns() = 0;

private:
    QString registryPath_;
    std::vector<std::unique_ptr<TSingleColumn>> columns_;
};

// The eleven columns of the music list.
class TGridEasyListViewColumns : public TCustomEasyColumnManager {
public:
    enum Column : int {
        FileName = 0, Title = 1, Author = 2, Album = 3, Number = 4, Genre = 5, Year = 6,
        Duration = 7, FileSize = 8, Bitrate = 9, Frequency = 10, ColumnCount = 11
    };

    explicit TGridEasyListViewColumns(const QString &registryPath);

    // The interface string table entry holding a column's caption, -1 for
    // indexes that have none.
    static int CaptionEntry(int columnIndex);

protected:
    void AddColumns() override;
};
