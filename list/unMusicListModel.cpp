#include "list/unMusicListModel.h"

#include <QFileIconProvider>
#include <QMimeData>
#include <QSet>
#include <QUrl>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

namespace Col = MusicColumn;

// Interval at which rows and tags found by the background threads are
// moved into the list: short enough to look live, long enough to batch.
constexpr int kDrainIntervalMs = 80;

// Texts compare by character code, the letters a to z counting as their
// upper-case forms.
int compareTagText(const QString &a, const QString &b)
{
    const int n = int(std::min(a.size(), b.size()));
    for (int i = 0; i < n; ++i) {
        ushort ca = a.at(i).unicode();
        ushort cb = b.at(i).unicode();
        if (ca >= 'a' && ca <= 'z')
            ca -= 'a' - 'A';
        if (cb >= 'a' && cb <= 'z')
            cb -= 'a' - 'A';
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int compareNumbers(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A folder of this many rows counts as big when its rows are dropped.
constexpr size_t kManyRows = 2000;

// Memory freed by the program goes back to the system. glibc keeps freed
// blocks in its arenas (one per reading thread) until asked to trim.
void ReleaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool isMusicRow(const TMusicListRow &row)
{
    return !row.IsFolder && row.Data && row.Data->IsMusic();
}

// A text of several lines in one row of the list.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

unsigned MusicColumn::FieldOf(int column)
{
    switch (column) {
    case Col::Title: return TagField::Title;
    case Col::Author: return TagField::Artist;
    case Col::Album: return TagField::Album;
    case Col::Number: return TagField::Track;
    case Col::Genre: return TagField::Genre;
    case Col::Year: return TagField::Year;
    case Col::AlbumArtist: return TagField::AlbumArtist;
    case Col::Disc: return TagField::Disc;
    case Col::Composer: return TagField::Composer;
    case Col::Comment: return TagField::Comment;
    default: return 0;
    }
}

// --- TMusicListModel ------------------------------------------------------------

TMusicListModel::TMusicListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    QFileIconProvider icons;
    folderIcon_ = icons.icon(QAbstractFileIconProvider::Folder);
    fileIcon_ = icons.icon(QAbstractFileIconProvider::File);
    drainTimer_.setInterval(kDrainIntervalMs);
    connect(&drainTimer_, &QTimer::timeout, this, &TMusicListModel::Drain);
}

TMusicListModel::~TMusicListModel() = default;

bool TMusicListModel::DropRows()
{
    const bool many = rows_.size() >= kManyRows;
    std::vector<TMusicListRow>().swap(rows_);
    return many;
}

void TMusicListModel::SetRoot(const QString &folder)
{
    beginResetModel();
    const bool many = DropRows();
    root_ = folder;
    enumerationFinished_ = false;
    loadedSignalled_ = false;
    loader_.Start(folder);
    endResetModel();
    // A big folder's rows (a few kB each with their tags and parser) go
    // back to the system once the loader has dropped its work as well.
    if (many)
        ReleaseFreedMemory();
    drainTimer_.start();
}

void TMusicListModel::Clear()
{
    beginResetModel();
    loader_.Stop();
    const bool many = DropRows();
    root_.clear();
    enumerationFinished_ = true;
    loadedSignalled_ = true;
    drainTimer_.stop();
    endResetModel();
    if (many)
        ReleaseFreedMemory();
}

bool TMusicListModel::Loaded() const
{
    return enumerationFinished_ && loadedSignalled_;
}

void TMusicListModel::Drain()
{
    AppendEntries(loader_.TakeEntries());

    std::vector<TReadResult> results = loader_.TakeReadResults();
    int lo = INT32_MAX, hi = -1;
    for (auto &result : results) {
        if (result.Row < 0 || result.Row >= int(rows_.size()) || rows_[size_t(result.Row)].Data)
            continue;   // read on demand meanwhile
        rows_[size_t(result.Row)].Data = std::move(result.Data);
        lo = std::min(lo, result.Row);
        hi = std::max(hi, result.Row);
        emit ItemDataCreated(result.Row);
    }
    if (hi >= 0)
        emit dataChanged(index(lo, 0), index(hi, Col::ColumnCount - 1));

    // The loader answers "finished" only after its last batch was taken
    // above or is waiting for the next pass.
    if (!enumerationFinished_ && loader_.EnumerationFinished()) {
        std::vector<TFolderEntry> late = loader_.TakeEntries();
        if (late.empty()) {
            enumerationFinished_ = true;
            emit EnumFinished();
        } else {
            AppendEntries(std::move(late));
        }
    }
    if (enumerationFinished_ && !loadedSignalled_ && loader_.Idle()) {
        loadedSignalled_ = true;
        drainTimer_.stop();
        emit ItemsLoaded();
    }
}

void TMusicListModel::AppendEntries(std::vector<TFolderEntry> entries)
{
    if (entries.empty())
        return;
    const int first = int(rows_.size());
    beginInsertRows(QModelIndex(), first, first + int(entries.size()) - 1);
    for (auto &entry : entries)
        rows_.push_back({std::move(entry.Name), std::move(entry.Path), entry.IsFolder, nullptr});
    endInsertRows();
}

void TMusicListModel::Attach(int row, std::unique_ptr<TMusicTagExplorerItemData> data)
{
    rows_[size_t(row)].Data = std::move(data);
    emit ItemDataCreated(row);
}

TMusicTagExplorerItemData *TMusicListModel::GetItemData(int row)
{
    if (row < 0 || row >= int(rows_.size()))
        return nullptr;
    TMusicListRow &r = rows_[size_t(row)];
    if (!r.Data)
        Attach(row, std::make_unique<TMusicTagExplorerItemData>(r.Path));
    return r.Data.get();
}

void TMusicListModel::RowChanged(int row)
{
    if (row >= 0 && row < int(rows_.size()))
        emit dataChanged(index(row, 0), index(row, Col::ColumnCount - 1));
}

int TMusicListModel::FindRowByPath(const QString &path) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Path == path)
            return int(i);
    return -1;
}

int TMusicListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TMusicListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Col::ColumnCount;
}

QString TMusicListModel::ColumnText(const TMusicListRow &row, int column)
{
    if (column == Col::FileName)
        return row.Name;
    if (!isMusicRow(row))
        return QString();
    const TMusicTagExplorerItemData &d = *row.Data;
    switch (column) {
    case Col::Title: return d.Title;
    case Col::Author: return d.Artist;
    case Col::Album: return d.Album;
    case Col::Number: return d.GetTrackText();
    case Col::Genre: return d.Genre;
    case Col::Year: return d.Year;
    case Col::Duration: return d.DurationText();
    case Col::FileSize: return d.SizeText();
    case Col::Bitrate: return d.BitrateText();
    case Col::Frequency: return d.FrequencyText();
    case Col::AlbumArtist: return d.AlbumArtist;
    case Col::Disc: return d.GetDiscText();
    case Col::Composer: return d.Composer;
    case Col::Comment: return oneLine(d.Comment);
    default: return QString();
    }
}

QString TMusicListModel::EditText(const TMusicListRow &row, int column)
{
    if (column == Col::Comment && isMusicRow(row))
        return row.Data->Comment;
    return ColumnText(row, column);
}

QVariant TMusicListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const TMusicListRow &row = rows_[size_t(index.row())];
    if (!row.IsFolder && !row.Data && role == Qt::DisplayRole) {
        // The row is on screen: read it before the rest of the folder.
        const_cast<TFolderLoader &>(loader_).Prioritize(index.row());
    }
    switch (role) {
    case Qt::DisplayRole:
        return ColumnText(row, index.column());
    case Qt::EditRole:
        return EditText(row, index.column());
    case Qt::DecorationRole:
        if (index.column() == Col::FileName)
            return row.IsFolder ? folderIcon_ : fileIcon_;
        return {};
    case Qt::BackgroundRole:
        if (isMusicRow(row))
            return row.Data->RowColor();
        return {};
    case Qt::ToolTipRole:
        return index.column() == Col::FileName ? row.Path : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TMusicListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags base = QAbstractTableModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList TMusicListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *TMusicListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    QSet<int> seen;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || index.row() >= int(rows_.size()) || seen.contains(index.row()))
            continue;
        seen.insert(index.row());
        urls << QUrl::fromLocalFile(rows_[size_t(index.row())].Path);
    }
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

void TMusicListModel::SetColumnCaptions(const QStringList &captions)
{
    captions_ = captions;
    emit headerDataChanged(Qt::Horizontal, 0, Col::ColumnCount - 1);
}

QVariant TMusicListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- TMusicListSortFilter -------------------------------------------------------

TMusicListSortFilter::TMusicListSortFilter(TMusicListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), source_(source)
{
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    setSourceModel(source);
    // Rows are sorted and filtered when they arrive and by the filter pass,
    // not again on every change of their data: a row being edited keeps
    // its place until the next pass.
    setDynamicSortFilter(false);
}

int TMusicListSortFilter::CompareRows(const TMusicListRow &a, const TMusicListRow &b, int column) const
{
    if (column == Col::FileName)
        return collator_.compare(a.Name, b.Name);
    const bool musicA = isMusicRow(a);
    const bool musicB = isMusicRow(b);
    if (!musicA || !musicB)
        return 0;
    const TMusicTagExplorerItemData &x = *a.Data;
    const TMusicTagExplorerItemData &y = *b.Data;
    switch (column) {
    case Col::Title: return compareTagText(x.Title, y.Title);
    case Col::Author: return compareTagText(x.Artist, y.Artist);
    case Col::Album: return compareTagText(x.Album, y.Album);
    case Col::Genre: return compareTagText(x.Genre, y.Genre);
    case Col::Year: return compareTagText(x.Year, y.Year);
    case Col::Number: return compareNumbers(x.Track, y.Track);
    case Col::Duration: return compareNumbers(x.Duration(), y.Duration());
    case Col::FileSize: return compareNumbers(x.AudioSize(), y.AudioSize());
    case Col::Bitrate: return compareNumbers(x.Bitrate(), y.Bitrate());
    case Col::Frequency: return compareNumbers(x.Frequency(), y.Frequency());
    case Col::AlbumArtist: return compareTagText(x.AlbumArtist, y.AlbumArtist);
    case Col::Disc: return compareNumbers(x.Disc, y.Disc);
    case Col::Composer: return compareTagText(x.Composer, y.Composer);
    case Col::Comment: return compareTagText(x.Comment, y.Comment);
    default: return 0;
    }
}

bool TMusicListSortFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const TMusicListRow &a = source_->Row(left.row());
    const TMusicListRow &b = source_->Row(right.row());
    // The view sorts descending by asking lessThan(b, a); answers that must
    // not turn with the direction are flipped back here.
    const bool descending = sortOrder() == Qt::DescendingOrder;
    if (a.IsFolder != b.IsFolder)
        return a.IsFolder != descending;          // folders first, both ways
    const int column = left.column();
    // A row not read yet compares as the list compares rows without tags:
    // by name on column 0, as equal on the others.
    if (column != Col::FileName && a.Data && b.Data) {
        const bool musicA = isMusicRow(a);
        const bool musicB = isMusicRow(b);
        if (musicA != musicB)
            return musicB != descending;          // the other row first, both ways
    }
    const int order = CompareRows(a, b, column);
    const bool unread = (!a.IsFolder && !a.Data) || (!b.IsFolder && !b.Data);
    if (order != 0 || column == Col::FileName || unread)
        return order < 0;
    // Equal keys: by name, ascending in both directions, so the order does
    // not depend on the order the folder was listed in. A file not read yet
    // has no keys to be equal in; it waits for the filter pass's sort.
    const int byName = collator_.compare(a.Name, b.Name);
    return descending ? byName > 0 : byName < 0;
}

bool TMusicListSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const TMusicListRow &row = source_->Row(sourceRow);
    // A file not read yet stays visible until the filter pass, which runs
    // once every row is read.
    if (row.IsFolder || !row.Data)
        return true;
    return row.Data->IsVisibleInFilter();
}
