#pragma once
// The main window: the folder tree on the left, the music list of the
// chosen folder in the middle, the toolbar, the menus and the status bar.
// It owns the program's options object, restores its own state from the
// registry at start and writes it back when it goes away.
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <memory>

class QDockWidget;
class QFileSystemModel;
class QLabel;
class QMenu;
class QModelIndex;
class QTreeView;
class TMusicListModel;
class TMusicListSortFilter;
class TEasyExplorerViewInplaceEditor;
class TMusicTagExplorerItemData;
class TProgramOptionsTags;

// The folder tree shows folders only; folders named like rar or zip
// archives are left out.
class TFolderTreeFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    static bool AcceptFolderName(const QString &name);
protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

class Tfm : public QMainWindow {
    Q_OBJECT
public:
    // Creates the options, restores the window state, builds the window,
    // applies the stored language and selects the saved folder.
    explicit Tfm(QWidget *parent = nullptr);
    // Writes the window state and program facts into the registry.
    ~Tfm() override;

    // Shows the window normal or maximized, as stored.
    void ShowAtStart();

    // Browses the tree and the list to the folder; answers false when the
    // folder does not exist (the tree keeps no selection then).
    bool SelectFolder(const QString &path);
    QString CurrentFolder() const;

    // The row's item data, read now when the background reader has not
    // delivered it yet. Rows are indexes of the list view's model.
    TMusicTagExplorerItemData *GetItemData(const QModelIndex &viewIndex);
    int VisibleMusicCount() const;
    int CountSelectedMusic() const;
    TMusicTagExplorerItemData *SelectedItemData();

    void ApplyFilter();
    void SelectRememberedFolder();
    void UpdateCommands();

    // The in-place editor committed a value: the row's field is set and the
    // file saved; a failed save shows its error, the row what the file holds.
    void EditorChange(const QModelIndex &row, int column, const QString &text);
    TEasyExplorerViewInplaceEditor *InplaceEditor() const { return inplaceEditor_; }

    // Loads the language into the string table and applies its texts.
    void LoadLanguage(const QString &name);
    QString CurrentLanguage() const { return currentLanguage_; }

    // Controls, named as the rest of the program refers to them.
    QTreeView *treeFilesStructure = nullptr;
    QTreeView *elvMusicFiles = nullptr;
    QAction *btnFilterByTags = nullptr;
    QMenu *mnFile = nullptr;
    QMenu *mnView = nullptr;
    QMenu *mnHelp = nullptr;
    QMenu *mnLanguage = nullptr;
    QAction *mnRefresh = nullptr;
    QAction *mnRefreshScripts = nullptr;
    QAction *mnExit = nullptr;
    QMenu *pupColumns = nullptr;
    QLabel *sbrHintText = nullptr;   // status panel 0
    QLabel *sbrAudioInfo = nullptr;  // status panel 1
    QDockWidget *dockFolders = nullptr;

    TMusicListModel *MusicModel() const { return musicModel_; }
    TMusicListSortFilter *MusicView() const { return musicView_; }
    TProgramOptionsTags *Options() const { return options_.get(); }

signals:
    // The list finished enumerating its folder (after the filter pass).
    void FolderShown();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ReadWindowState();
    void WriteWindowState();
    void BuildWindow();
    void BuildMenus();
    void WireColumns();
    void BuildLanguageMenu();
    void ApplyTexts();
    void ApplyColumnCaptions();
    void FormClose();
    void StoreOptions();

    void SetListRoot(const QString &path);
    void MoveTreeTo(const QString &path);

    // Handlers.
    void treeFilesStructureFocusChanged(const QModelIndex &current);
    void WireListHandlers();
    void elvMusicFilesScroll(int value);
    void elvMusicFilesItemFreeing();
    void elvMusicFilesItemFocusChanged(const QModelIndex &current);
    void elvMusicFilesShellExecute(const QModelIndex &index);
    void elvMusicFilesEnumFinished();
    void elvMusicFilesColumnSizeChanged();
    void elvMusicFilesColumnContextMenu(const QPoint &pos);
    void btnFilterByTagsClick(bool checked);
    void mnRefreshClick();
    void BeforeItemSave(TMusicTagExplorerItemData *data);
    void AfterItemSave(TMusicTagExplorerItemData *data, int row);

    std::unique_ptr<TProgramOptionsTags> options_;
    QFileSystemModel *folderModel_ = nullptr;
    TFolderTreeFilter *folderTree_ = nullptr;
    TMusicListModel *musicModel_ = nullptr;
    TMusicListSortFilter *musicView_ = nullptr;

    QString programFolder_;
    QString currentLanguage_;
    QString userId_;
    int checkInterval_ = 20;
    bool startMaximized_ = true;
    QRect normalBounds_;
    bool boundsKnown_ = false;
    bool closed_ = false;

    QString rememberedFolder_;   // folder left by Backspace, to select
    bool movingTree_ = false;    // the tree follows the list; no loop back
    QString pendingTreePath_;    // folder to show in the tree once it is read
    bool applyingColumns_ = false;
    QTimer columnSaveTimer_;
    TEasyExplorerViewInplaceEditor *inplaceEditor_ = nullptr;
    int listScrollValue_ = 0;
    QAction *playCommand_ = nullptr;   // Play, once the player is wired
};
