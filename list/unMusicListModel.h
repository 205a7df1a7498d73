#pragma once
// The music list's rows: the sub-folders and music files of one folder,
// each music file with its item data once its tags are read. Rows arrive
// in batches from TFolderLoader while the folder is being listed; the
// sorting and the Filter By Tags pass sit in TMusicListSortFilter on top.
#include "list/unFolderLoader.h"
#include "list/unVelmoraClasses.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <memory>
#include <vector>

// The columns of the music list, by index (the column set's order).
namespace MusicColumn {
enum : int {
    FileName = 0, Title = 1, Author = 2, Album = 3, Number = 4, Genre = 5, Year = 6,
    Duration = 7, FileSize = 8, Bitrate = 9, Frequency = 10,
    AlbumArtist = 11, Disc = 12, Composer = 13, Comment = 14, ColumnCount = 15
};
// Columns edited in a number box, as the track.
inline bool IsNumber(int column) { return column == Number || column == Disc; }
// The tag field (TagField bit) a column shows; 0 for the file's properties.
unsigned FieldOf(int column);
}

struct TMusicListRow {
    QString Name;
    QString Path;
    bool IsFolder = false;
    std::unique_ptr<TMusicTagExplorerItemData> Data;   // none until read
};

class TMusicListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TMusicListModel(QObject *parent = nullptr);
    ~TMusicListModel() override;

    // Lists the folder; rows appear as the background listing finds them.
    void SetRoot(const QString &folder);
    QString Root() const { return root_; }
    void Clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows can be dragged out as file addresses; nothing is dropped in.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    void SetColumnCaptions(const QStringList &captions);

    // Adds rows found by the listing, their data not read yet.
    void AppendEntries(std::vector<TFolderEntry> entries);

    const TMusicListRow &Row(int row) const { return rows_[size_t(row)]; }
    // The row's item data; read at once on this thread when the background
    // reader has not delivered it yet (folders get one without a parser).
    TMusicTagExplorerItemData *GetItemData(int row);
    // Marks the row's data as changed after a save (redraw, re-sort).
    void RowChanged(int row);
    int FindRowByPath(const QString &path) const;

    bool EnumerationFinished() const { return enumerationFinished_; }
    // Listing done and every music file read.
    bool Loaded() const;

    // The caption of a column for a row, as the list shows it: a comment's
    // line breaks as blanks.
    static QString ColumnText(const TMusicListRow &row, int column);
    // The value the in-place editor starts from (Qt::EditRole): the caption,
    // but a comment with its line breaks, so leaving it unchanged is no edit.
    static QString EditText(const TMusicListRow &row, int column);

signals:
    void EnumFinished();
    void ItemsLoaded();
    // Called when a row's data object is created (wire save handlers here).
    void ItemDataCreated(int row);

private:
    void Drain();
    // Empties the rows; answers whether there were many.
    bool DropRows();
    void Attach(int row, std::unique_ptr<TMusicTagExplorerItemData> data);

    QString root_;
    std::vector<TMusicListRow> rows_;
    TFolderLoader loader_;
    QTimer drainTimer_;
    bool enumerationFinished_ = true;
    bool loadedSignalled_ = true;
    QStringList captions_;
    QIcon folderIcon_;
    QIcon fileIcon_;
};

// Sorting and the Filter By Tags pass of the music list.
class TMusicListSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TMusicListSortFilter(TMusicListModel *source, QObject *parent = nullptr);

    // The filter pass: every row's visibility from its data, then the rows
    // sorted again by what is now known of them.
    void ApplyFilter() { invalidate(); }

    // The comparison of two rows for a column, ascending: <0, 0 or >0.
    // Folders and files that are not (yet) read compare by name on column
    // 0 and as equal on the others.
    int CompareRows(const TMusicListRow &a, const TMusicListRow &b, int column) const;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    TMusicListModel *source_;
    QCollator collator_;
};
