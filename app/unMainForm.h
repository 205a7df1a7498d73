#pragma once
// The main window: the folder tree on the left, the music list of the
// chosen folder in the middle, the toolbar, the menus and the status bar.
// It owns the program's options object, restores its own state from the
// registry at start and writes it back when it goes away.
#include "app/unMakerLinks.h"
#include "app/unPanelHost.h"

#include <QFileIconProvider>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVector>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QDockWidget;
class QFileSystemModel;
class QLabel;
class QMenu;
class QModelIndex;
class QNetworkAccessManager;
class QPlainTextEdit;
class QThread;
class QUrl;
class QSlider;
class QToolBar;
class QTreeView;
class TMusicListModel;
class TMusicListSortFilter;
class TEasyExplorerViewInplaceEditor;
class TMusicTagExplorerItemData;
class TPictureView;
class TProgramOptionsTags;
class TRowSaveQueue;
class TBatchSaveRun;
struct TBatchFileEdit;
struct TBatchReport;
class TTagPanel;
class TfmBatchPreview;
class TfmAbout;
class TfmHelp;
class TfmFullImagePreview;
struct TTagWriteResult;
class TSoundPlayer;
class TfmVolumeChange;
class TTagSearchRun;
class TTrayIcon;
struct TIdentifySettings;
class TUpdateVersion;
class TfmProgramNews;
class TLyricsPanel;
class TUndoBatch;
class TPicturePanel;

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

// The folder tree's icons and type names. The tree's model asks for the type
// of every entry of a folder it lists, files too, although the tree shows only
// folders; Qt's own answer for a file comes from the MIME database, which may
// open the file to look at its content. Files get a plain answer here;
// folders and drives keep the desktop's icons.
class TFolderIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;
};

class Tfm : public QMainWindow, private TPanelHost {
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
    // The path given on the command line: a folder is shown; a file's
    // folder is shown and the file selected once the list holds it.
    bool OpenStartPath(const QString &path);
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
    QMenu *pupColumns = nullptr;
    QDockWidget *dockFolders = nullptr;

    // Menu bar.
    QMenu *mnFile = nullptr;
    QMenu *mnView = nullptr;
    QMenu *mnHelp = nullptr;
    QMenu *mnLanguage = nullptr;
    QAction *mnSearchTags = nullptr;       // F2
    QAction *mnAudioPlay = nullptr;        // F9
    QAction *mnAudioStop = nullptr;        // F10
    QAction *mnRefresh = nullptr;          // F5
    QAction *mnRefreshScripts = nullptr;   // hidden, does nothing
    QAction *mnOptions = nullptr;          // Ctrl+O
    QAction *mnExit = nullptr;
    QAction *mnEditCell = nullptr;         // Ctrl+E: the in-place editor on the focused cell
    QAction *mnShowPicture = nullptr;      // Ctrl+P
    QAction *mnShowLyrics = nullptr;       // Ctrl+L
    QAction *mnProgramHelp = nullptr;      // F1
    QAction *mnAbout = nullptr;
    QAction *mnCheckNewVersion = nullptr;
    QAction *mnProgramNews = nullptr;      // on the bar; hidden until there are messages

    // Main toolbar. The buttons carry no shortcuts: the menu items that do
    // the same hold them, so a key never means two actions.
    QToolBar *tbrMain = nullptr;
    QAction *btnAdvancedTagEditor = nullptr;
    QAction *btnPromo[5] = {};
    QAction *btnAudioPlay = nullptr;
    QAction *btnAudioStop = nullptr;
    QSlider *tbrSongPlay = nullptr;
    QAction *btnVolume = nullptr;
    QAction *btnFilterByTags = nullptr;
    QAction *btnSearchTags = nullptr;

    // Picture panel.
    QDockWidget *dockPicture = nullptr;
    QToolBar *tbrPicture = nullptr;
    QAction *btnNewPicture = nullptr;
    QAction *btnDeletePicture = nullptr;
    QAction *btnSavePicture = nullptr;
    QAction *btnPrevPicture = nullptr;
    QAction *btnNextPicture = nullptr;
    QLabel *Image = nullptr;
    QLabel *lblPictureInfo = nullptr;   // "2 of 3", the picture's type and pixel size

    // Lyrics panel.
    QDockWidget *dockLyrics = nullptr;
    QToolBar *tbrLyrics = nullptr;
    QAction *btnOpenLyrics = nullptr;
    QAction *btnSaveLyrics = nullptr;
    QAction *actCutText = nullptr;
    QAction *actCopyText = nullptr;
    QAction *actPasteText = nullptr;
    QPlainTextEdit *Memo = nullptr;

    // Tag panel: the fields of the selected rows (unMainFormBatch.cpp).
    QDockWidget *dockTags = nullptr;
    TTagPanel *TagPanel = nullptr;
    QAction *mnShowTagPanel = nullptr;     // Ctrl+T

    // Batch commands over the selected rows (unMainFormBatch.cpp).
    QMenu *mnEdit = nullptr;
    QMenu *mnTools = nullptr;
    QAction *mnUndo = nullptr;             // Ctrl+Z
    QAction *mnTagsFromNames = nullptr;    // Ctrl+Shift+T
    QAction *mnRenameFiles = nullptr;      // Ctrl+Shift+R
    QAction *mnCaseConversion = nullptr;   // Ctrl+Shift+C
    QAction *mnFindReplace = nullptr;      // Ctrl+H
    QAction *mnNumberTracks = nullptr;     // Ctrl+Shift+N
    QAction *mnExportCsv = nullptr;        // Ctrl+Shift+E
    QAction *mnExportM3u = nullptr;        // Ctrl+Shift+M

    // Status bar.
    QLabel *sbrHintText = nullptr;   // panel 0
    QLabel *sbrAudioInfo = nullptr;  // panel 1

    // The two web clients: scripts (tag search) and the version check.
    QNetworkAccessManager *wwwScript = nullptr;
    QNetworkAccessManager *wwwUpdate = nullptr;
    // The version check and the maker's news (unMainFormOptions.cpp).
    TUpdateVersion *UpdateVersion = nullptr;

    // The file a music row's focus chose for playing.
    QString PlayFilePath() const { return playFilePath_; }
    // Set while a tag search runs.
    bool SearchInProgress = false;
    // The sound player, bound to the track bar; made on first use.
    TSoundPlayer *Player();
    // The notification-area icon and its menu (one item, "Activate").
    TTrayIcon *TrayIcon = nullptr;
    QMenu *PopupMenuShellIcon = nullptr;
    // Brings the program back from the tray or a minimise.
    void TrayActivate();

public slots:
    // Handlers that other parts of the program fill in. Each group lives in
    // its own source file so the owners work without touching this one:
    //   unMainFormPlayer.cpp  - play controls and player options
    //   unMainFormSearch.cpp  - Search Tags
    //   unMainFormOptions.cpp - options dialog, version check, news, proxy
    void btnAudioPlayClick();
    void btnAudioStopClick();
    void btnVolumeClick();
    void UpdatePlayButtons();
    void PlayerStopped();
    void ApplyPlayerOptions();
    void btnSearchTagsClick();
    void mnOptionsClick();
    void mnCheckNewVersionClick();
    void mnProgramNewsClick();
    void ApplyOptions();
    void ApplyProxy(QNetworkAccessManager *client);

public:
    // --- batch work (unMainFormBatch.cpp) ---
    // Saves the files' new values one after the other on the save queue's
    // worker, with the progress window; the window takes no input until the
    // run ends. One undo batch. False when another run is under way.
    bool RunBatch(QVector<TBatchFileEdit> files, const QString &label);
    bool BatchRunning() const { return batchRun_ != nullptr || workerBatchRunning_; }
    // What the last run did (files saved, failures, stopped).
    const TBatchReport &LastBatchReport() const;
    // The tag panel shows the selected rows again.
    void RefreshTagPanel();
    // Shows a message with a list of files (failures, refusals); replaceable
    // so that tests can read it.
    std::function<void(const QString &text, const QStringList &files)> ShowFileList;
    // Shows a pattern command's dialog; true when the user applies its plan.
    // Replaceable so that tests can set the options and read the preview.
    std::function<bool(TfmBatchPreview &dialog)> RunPreview;
    // The selected music rows in list order (all music rows when `allWhenOne`
    // and at most one is selected).
    std::vector<TMusicTagExplorerItemData *> SelectedMusicRows(bool allWhenOne = false);

private:
    void BuildBatchCommands();
    void ApplyBatchTexts();
    void TagPanelFieldChanged(const QString &key, const QString &value);
    void BatchFinished();
    TMusicTagExplorerItemData *BatchRowData(const QString &path);
    void mnUndoClick();
    void RunBatchCommand(int command);
    // Runs work over many files (undo, renames) on a worker while the window
    // takes no input; `done` gets its report on this thread.
    void RunOnWorker(std::function<TBatchReport()> work, std::function<void(const TBatchReport &)> done);
    void ShowBatchFailures(const QString &text, const TBatchReport &report);
    bool workerBatchRunning_ = false;
    QPointer<QThread> batchWorker_;   // waited for when the window goes away
    void ApplyRenamePlan(const TfmBatchPreview &dialog);
    void ExportList(bool csv);
    TBatchSaveRun *batchRun_ = nullptr;
    std::unique_ptr<TBatchReport> lastBatchReport_;
    bool closeAfterBatch_ = false;   // the window closes once the batch stopped
    bool tagPanelRefreshQueued_ = false;

    // unMainFormSearch.cpp
    void CreateTrayIcon();
    void RunTagSearch(const TIdentifySettings &settings);
    TTagSearchRun *tagSearchRun_ = nullptr;
    // A Search Tags run's saves are one batch of the undo journal; it ends
    // once the run has finished and its last save is written.
    std::unique_ptr<TUndoBatch> searchUndoBatch_;
    int searchSavesPending_ = 0;
    void EndSearchUndoBatchWhenDone();

public:
    // --- picture and lyrics panels ---
    TPicturePanel *PicturePanel() const { return picturePanel_; }
    int ShownPictureIndex() const;
    bool PictureShown() const;
    QByteArray ShownPicture() const;
    // True while the shown picture is still being decoded.
    bool PictureDecoding() const;
    // The focused row's lyrics, from the panel's text, saved into the file.
    void CommitLyrics();
    TLyricsPanel *LyricsPanel() const { return lyricsPanel_; }
    // The focused row's data object (created when missing); none for no row.
    TMusicTagExplorerItemData *FocusedItemData();
    // Saves the row's pending edits: the file is written and read again on
    // a worker while the window goes on, then the row shows what the file
    // holds and `done` runs. Saves wait for the one before them. False when
    // the row had nothing to save.
    bool SaveRow(TMusicTagExplorerItemData *data,
                 std::function<void(TMusicTagExplorerItemData *data, const TTagWriteResult &result)> done = {});
    bool SavesPending() const override;

    // Dialogs, replaceable so that tests can answer them. ChooseFile answers
    // the chosen path, empty when cancelled.
    using TFileDialogKind = ::TFileDialogKind;
    std::function<QString(TFileDialogKind kind)> ChooseFile;
    std::function<void(const QString &text)> ShowErrorMessage;
    // Opens an address or a local file in the default program; answers
    // false when the desktop has nothing that opens it.
    std::function<bool(const QUrl &url)> OpenUrl;

    TfmFullImagePreview *FullImagePreview();
    TfmAbout *AboutWindow();
    // The local help manual (index.html beside the program); empty when missing.
    QString HelpFilePath() const;
    // The window that shows the manual when the desktop cannot; none until used.
    TfmHelp *HelpWindow() const { return help_; }

    QString UserID() const { return userId_; }
    int CheckInterval() const { return checkInterval_; }
    QString ProgramFolder() const { return programFolder_; }

    TMusicListModel *MusicModel() const { return musicModel_; }
    TMusicListSortFilter *MusicView() const { return musicView_; }
    TProgramOptionsTags *Options() const { return options_.get(); }

signals:
    // The list finished enumerating its folder (after the filter pass).
    void FolderShown();
    // The texts of a language were applied to the window; windows of other
    // parts re-read theirs from the table.
    void TextsApplied(const QString &language);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void ReadWindowState();
    void WriteWindowState();
    void BuildWindow();
    void BuildMenus();
    void BuildPanels();
    QDockWidget *AddSidePanel(const QString &title, const QString &name, QToolBar *toolBar, QWidget *content);
    void UpdateViewChecks();
    void actHelpExecute();
    void mnAboutClick();
    void ShowPromotions();
    void ShowPromotionAtClose();
    void ShowFocusedItem(const QModelIndex &current);
    QString FocusedRowPath() const;
    void DisplayStatusHint(const QString &hint);
    void InstallHintFilter();
    void ReportFailure(const QString &text);
    // A failed save's reason in the status bar; an empty one (a save that
    // worked) takes the message of an earlier failure away.
    void ShowSaveResult(const QString &failure);
    // Opens the in-place editor on the focused row's current column, or
    // its title when that column holds no tag.
    void mnEditCellClick();
    QString shownSaveFailure_;

    // What the side panels see of the window.
    TMusicTagExplorerItemData *FocusedRow() override { return FocusedItemData(); }
    TMusicTagExplorerItemData *SelectedRow() override { return SelectedItemData(); }
    void SaveRowEdits(TMusicTagExplorerItemData *row, TAfterSave afterSave) override;
    QWidget *PanelWindow() override { return this; }
    QString AskFileName(TFileDialogKind kind) override { return ChooseFile(kind); }
    void ShowError(const QString &text) override { ShowErrorMessage(text); }
    void ShowStatusHint(const QString &text) override { DisplayStatusHint(text); }
    void ShowFailure(const QString &text) override { ReportFailure(text); }
    void PanelChanged() override { UpdateCommands(); }
    void ReportSaveFailure(TMusicTagExplorerItemData *saved, const TTagWriteResult &result);
    QString DefaultChooseFile(TFileDialogKind kind);
    void WireColumns();
    void BuildLanguageMenu();
    void ApplyTexts();
    void ApplyColumnCaptions();
    void CreateUpdateVersion();
    void ApplyUpdateTexts();
    void UpdateProgramNewsItem();
    void FormClose();
    void StoreOptions();

    void SetListRoot(const QString &path);
    void MoveTreeTo(const QString &path);
    void ShowTreeNodeName(const QModelIndex &index);
    void RevealTreeFolder(const QString &path);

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
    void BeforeItemSave(const QString &path);
    void AfterItemSave(TMusicTagExplorerItemData *data, const TTagWriteResult &result);
    TMusicTagExplorerItemData *ShownRowData(const QString &path) const;

    std::unique_ptr<TProgramOptionsTags> options_;
    QFileSystemModel *folderModel_ = nullptr;
    TFolderTreeFilter *folderTree_ = nullptr;
    TMusicListModel *musicModel_ = nullptr;
    TMusicListSortFilter *musicView_ = nullptr;

    QString programFolder_;
    QString currentLanguage_;
    QString userId_;
    int checkInterval_ = 20;
    QPointer<TfmProgramNews> newsWindow_;
    bool startMaximized_ = true;
    QRect normalBounds_;
    bool boundsKnown_ = false;
    bool closed_ = false;

    QString playFilePath_;
    bool lyricsVisibleAtClose_ = false;
    TLyricsPanel *lyricsPanel_ = nullptr;
    TMakerLinks links_;
    TPicturePanel *picturePanel_ = nullptr;
    TRowSaveQueue *saveQueue_ = nullptr;
    bool closeAfterSearch_ = false;  // the window closes once Search Tags stopped
    TfmAbout *about_ = nullptr;
    TfmHelp *help_ = nullptr;
    void ShowManualInWindow(const QString &path);
    // The side panels are as wide as their toolbars' buttons in the shown
    // language, so none falls behind the toolbar's extension arrow.
    void KeepPanelButtonsInSight();
    QAction *tbrSongPlayAction_ = nullptr;   // the track bar's place on the toolbar
    TSoundPlayer *player_ = nullptr;             // child object
    TfmVolumeChange *fmVolumeChange_ = nullptr;  // made on first use, kept
    void VolumeChanged(int volume);

    QString rememberedFolder_;   // folder left by Backspace, to select
    bool movingTree_ = false;    // the tree follows the list; no loop back
    QString pendingTreePath_;    // folder to show in the tree once it is read
    QString revealTreePath_;     // folder to open in the tree, unselected
    bool applyingColumns_ = false;
    bool columnCaptionsApplied_ = false;
    QTimer columnSaveTimer_;
    TEasyExplorerViewInplaceEditor *inplaceEditor_ = nullptr;
    int listScrollValue_ = 0;
};
