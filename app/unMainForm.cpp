#include "app/unMainForm.h"

#include "app/unApplication.h"
#include "app/unLangIndexes.h"
#include "app/unAboutForm.h"
#include "app/unBatchSaveRun.h"
#include "app/unLanguage.h"
#include "app/unLyricsPanel.h"
#include "app/unPasteGuard.h"
#include "app/unPicturePanel.h"
#include "app/unPictureView.h"
#include "app/unRowSaveQueue.h"
#include "app/unTagSearchRun.h"
#include "app/unMakerLinks.h"
#include "app/unWindowState.h"
#include "audio/unSoundPlayer.h"
#include "batch/unUndoJournal.h"
#include "list/unColumnHeaderBinding.h"
#include "list/unExplorerViewInplaceEditor.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"
#include "platform/unPlatform.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"
#include "util/unFilesUtils.h"
#include "update/unUpdateVersion.h"
#include "util/unStringUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMessageBox>
#include <QThread>
#include <QUrl>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QSysInfo>
#include <QToolBar>
#include <QTreeView>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstring>

namespace {

const QString kWindowCaption = ProgramCaption();
// Sets a caption from the string table unless its entry is empty.
void applyText(QAction *action, int captionEntry, int hintEntry = -1)
{
    ApplyLanguageText(action, captionEntry, hintEntry);
}

void applyText(QMenu *menu, int captionEntry)
{
    if (menu)
        applyText(menu->menuAction(), captionEntry);
}

} // namespace

// --- TFolderTreeFilter ------------------------------------------------------------

bool TFolderTreeFilter::AcceptFolderName(const QString &name)
{
    const int type = TFilesUtils::GetFileType(name);
    return type != FileType::Rar && type != FileType::Zip;
}

bool TFolderTreeFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *model = static_cast<const QFileSystemModel *>(sourceModel());
    const QModelIndex index = model->index(sourceRow, 0, sourceParent);
    return model->isDir(index) && AcceptFolderName(model->fileName(index));
}

// --- TFolderIconProvider ---------------------------------------------------------

QIcon TFolderIconProvider::icon(const QFileInfo &info) const
{
    return info.isDir() ? QFileIconProvider::icon(info) : QFileIconProvider::icon(QAbstractFileIconProvider::File);
}

QString TFolderIconProvider::type(const QFileInfo &info) const
{
    return info.isDir() ? QFileIconProvider::type(info) : QStringLiteral("File");
}

// --- construction (FormCreate) ----------------------------------------------------

Tfm::Tfm(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fm"));
    setWindowTitle(kWindowCaption);
    // Everything the start writes reaches the registry file in one write.
    TRegistryBatch registryBatch;
    ChooseFile = [this](TFileDialogKind kind) { return DefaultChooseFile(kind); };
    ShowErrorMessage = [this](const QString &text) { QMessageBox::warning(this, kWindowCaption, text); };
    OpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    // 1. The options, read by every part of the program.
    options_ = std::make_unique<TProgramOptionsTags>(ProgramRegistryKey);
    SetProgramOptions(options_.get());

    // 2. The window's controls; "RefreshScripts" stays hidden.
    BuildWindow();
    // 3. One promotional button, where targets are set.
    ShowPromotions();
    // 4. The lyrics panel as stored, then the toolbar and panel layout.
    dockLyrics->setVisible(TWindowState::ReadLyricsVisible(ProgramRegistryKey));
    restoreState(TWindowState::ReadLayout(ProgramRegistryKey));
    // 5. The program folder; hints follow the options.
    programFolder_ = options_->ProgramFolder();
    InstallHintFilter();
    TPasteGuard::Install(qApp);
    // 6. The window's own values.
    ReadWindowState();
    // 7. The version check, with the user id and the check interval.
    CreateUpdateVersion();
    // 8. The working objects: list columns and handlers, the tray icon,
    //    then the player and web-client options applied.
    WireColumns();
    WireListHandlers();
    CreateTrayIcon();
    ApplyOptions();
    // 9. The Language menu and the stored language.
    BuildLanguageMenu();
    LoadLanguage(currentLanguage_);

    // 10. The saved folder; one that no longer exists leaves the tree
    // without a selection and the list empty.
    if (!SelectFolder(options_->SavedFolderPath))
        RevealTreeFolder(QDir::homePath());
    UpdateCommands();
}

Tfm::~Tfm()
{
    TRegistryBatch registryBatch;
    if (!closed_)
        FormClose();
    WriteWindowState();
    // The version check stores its values as it goes: in the same write.
    delete UpdateVersion;
    UpdateVersion = nullptr;
    musicModel_->Clear();
    // Picture decodes and an undo or rename run finish before the window goes away.
    if (batchWorker_)
        batchWorker_->wait();
    picturePanel_->WaitForDecodes();
    // The controls may still signal while they are taken down; no handler
    // of this window may run then.
    elvMusicFiles->verticalScrollBar()->disconnect(this);
    elvMusicFiles->header()->disconnect(this);
    elvMusicFiles->selectionModel()->disconnect(this);
    treeFilesStructure->selectionModel()->disconnect(this);
    musicView_->disconnect(this);
    musicModel_->disconnect(this);
    for (QDockWidget *dock : findChildren<QDockWidget *>())
        dock->disconnect(this);
    // Focus moves while the child widgets go away; the window is no Tfm then.
    qApp->disconnect(this);
    QApplication::clipboard()->disconnect(this);
    lyricsPanel_->Detach();
    SetProgramOptions(nullptr);
}

void Tfm::ShowAtStart()
{
    if (startMaximized_)
        showMaximized();
    else
        show();
    // FormShow: the commands' state as the shown window has it.
    UpdateCommands();
}

void Tfm::BuildWindow()
{
    // Folder tree.
    folderModel_ = new QFileSystemModel(this);
    // The model's gatherer thread asks the provider until the model is gone,
    // which is after this window's members: one provider for the program.
    static TFolderIconProvider folderIcons;
    folderModel_->setIconProvider(&folderIcons);
    folderModel_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
    folderModel_->setReadOnly(true);
    folderModel_->setRootPath(QString());
    folderTree_ = new TFolderTreeFilter(this);
    folderTree_->setSourceModel(folderModel_);

    treeFilesStructure = new QTreeView;
    treeFilesStructure->setObjectName(QStringLiteral("treeFilesStructure"));
    treeFilesStructure->setModel(folderTree_);
    treeFilesStructure->setHeaderHidden(true);
    for (int column = 1; column < folderModel_->columnCount(); ++column)
        treeFilesStructure->hideColumn(column);
    // Deep folders get a horizontal scroll bar instead of names cut off.
    treeFilesStructure->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    treeFilesStructure->header()->setStretchLastSection(false);
    treeFilesStructure->setDragEnabled(true);
    treeFilesStructure->setAcceptDrops(false);
    treeFilesStructure->installEventFilter(this);
    treeFilesStructure->viewport()->installEventFilter(this);
    connect(folderModel_, &QFileSystemModel::directoryLoaded, this, [this](const QString &loaded) {
        if (!pendingTreePath_.isEmpty() && pendingTreePath_.startsWith(loaded))
            MoveTreeTo(pendingTreePath_);
        else if (!revealTreePath_.isEmpty() && revealTreePath_.startsWith(loaded))
            RevealTreeFolder(revealTreePath_);
    });
    // The model sorts a folder's rows some time after they arrive, which
    // moves the node away from where it was scrolled to: it is shown again.
    connect(folderTree_, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!pendingTreePath_.isEmpty())
            MoveTreeTo(pendingTreePath_);
        else if (!revealTreePath_.isEmpty())
            RevealTreeFolder(revealTreePath_);
    });
    connect(treeFilesStructure->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { treeFilesStructureFocusChanged(current); });

    dockFolders = new QDockWidget(QStringLiteral("Folders"), this);
    dockFolders->setObjectName(QStringLiteral("dockFolders"));
    dockFolders->setWidget(treeFilesStructure);
    dockFolders->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, dockFolders);

    // Music list.
    musicModel_ = new TMusicListModel(this);
    musicView_ = new TMusicListSortFilter(musicModel_, this);
    elvMusicFiles = new QTreeView;
    elvMusicFiles->setObjectName(QStringLiteral("elvMusicFiles"));
    elvMusicFiles->setModel(musicView_);
    elvMusicFiles->setRootIsDecorated(false);
    elvMusicFiles->setItemsExpandable(false);
    elvMusicFiles->setUniformRowHeights(true);
    elvMusicFiles->setAllColumnsShowFocus(true);
    elvMusicFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    elvMusicFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    elvMusicFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    elvMusicFiles->setSortingEnabled(true);
    elvMusicFiles->sortByColumn(0, Qt::AscendingOrder);
    elvMusicFiles->header()->setSectionsMovable(true);
    elvMusicFiles->header()->setStretchLastSection(false);
    elvMusicFiles->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    elvMusicFiles->installEventFilter(this);
    setCentralWidget(elvMusicFiles);

    connect(elvMusicFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { elvMusicFilesItemFocusChanged(current); });
    connect(elvMusicFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateCommands(); });
    connect(elvMusicFiles, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { elvMusicFilesShellExecute(index); });
    // The filter pass waits until every row is read.
    connect(musicModel_, &TMusicListModel::ItemsLoaded, this, [this] { elvMusicFilesEnumFinished(); });
    // Every save of a row goes through the queue; the row is looked up by
    // its file again when the save is done, as the list may have moved on.
    saveQueue_ = new TRowSaveQueue([this](const QString &path) { return ShownRowData(path); }, this);
    saveQueue_->OnBeforeWrite = [this](const QString &path) { BeforeItemSave(path); };
    saveQueue_->OnSaved = [this](TMusicTagExplorerItemData *data, const TTagWriteResult &result) {
        AfterItemSave(data, result);
    };
    // The window goes on while a file is written; the pointer tells that
    // work is under way.
    connect(saveQueue_, &TRowSaveQueue::BusyChanged, this, [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    BuildMenus();
    BuildPanels();
    BuildBatchCommands();

    // Two web clients: the tag search's and the version check's.
    wwwScript = new QNetworkAccessManager(this);
    wwwScript->setObjectName(QStringLiteral("wwwScript"));
    wwwUpdate = new QNetworkAccessManager(this);
    wwwUpdate->setObjectName(QStringLiteral("wwwUpdate"));

    // Status bar: the hint, then the focused file's audio properties.
    sbrHintText = new QLabel;
    sbrHintText->setMinimumWidth(700);
    sbrAudioInfo = new QLabel;
    statusBar()->setObjectName(QStringLiteral("sbrHint"));
    sbrHintText->setObjectName(QStringLiteral("sbrHintText"));
    sbrAudioInfo->setObjectName(QStringLiteral("sbrAudioInfo"));
    statusBar()->addWidget(sbrHintText);
    statusBar()->addWidget(sbrAudioInfo, 1);
}

void Tfm::BuildMenus()
{
    auto action = [this](const QString &name, const QString &text, const QKeySequence &keys = {}) {
        auto *item = new QAction(text, this);
        item->setObjectName(name);
        if (!keys.isEmpty())
            item->setShortcut(keys);
        return item;
    };

    // File menu.
    mnFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnFile->setObjectName(QStringLiteral("mnFile"));
    mnSearchTags = action(QStringLiteral("mnSearchTags"), QStringLiteral("SearchTags"), QKeySequence(Qt::Key_F2));
    mnAudioPlay = action(QStringLiteral("mnAudioPlay"), QStringLiteral("Play"), QKeySequence(Qt::Key_F9));
    mnAudioStop = action(QStringLiteral("mnAudioStop"), QStringLiteral("Stop"), QKeySequence(Qt::Key_F10));
    mnRefresh = action(QStringLiteral("mnRefresh"), QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5));
    mnRefreshScripts = action(QStringLiteral("mnRefreshScripts"), QStringLiteral("RefreshScripts"));
    mnOptions = action(QStringLiteral("mnOptions"), QStringLiteral("&Options..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    mnExit = action(QStringLiteral("mnExit"), QStringLiteral("E&xit"));
    mnEditCell = action(QStringLiteral("mnEditCell"), QStringLiteral("&Edit Tag"), QKeySequence(Qt::CTRL | Qt::Key_E));
    mnFile->addAction(mnSearchTags);
    mnFile->addAction(mnEditCell);
    mnFile->addAction(mnAudioPlay);
    mnFile->addAction(mnAudioStop);
    mnFile->addAction(mnRefresh);
    mnFile->addAction(mnRefreshScripts);
    mnRefreshScripts->setVisible(false);
    mnFile->addSeparator();
    mnFile->addAction(mnOptions);
    mnLanguage = mnFile->addMenu(QStringLiteral("&Language"));
    mnLanguage->setObjectName(QStringLiteral("mnLanguage"));
    mnFile->addSeparator();
    mnFile->addAction(mnExit);
    connect(mnSearchTags, &QAction::triggered, this, &Tfm::btnSearchTagsClick);
    connect(mnAudioPlay, &QAction::triggered, this, &Tfm::btnAudioPlayClick);
    connect(mnAudioStop, &QAction::triggered, this, &Tfm::btnAudioStopClick);
    connect(mnRefresh, &QAction::triggered, this, [this] { mnRefreshClick(); });
    connect(mnOptions, &QAction::triggered, this, &Tfm::mnOptionsClick);
    connect(mnEditCell, &QAction::triggered, this, [this] { mnEditCellClick(); });
    connect(mnExit, &QAction::triggered, this, &QWidget::close);

    // View menu.
    mnView = menuBar()->addMenu(QStringLiteral("&View"));
    mnView->setObjectName(QStringLiteral("mnView"));
    mnShowPicture = action(QStringLiteral("mnShowPicture"), QStringLiteral("Show Picture"), QKeySequence(Qt::CTRL | Qt::Key_P));
    mnShowLyrics = action(QStringLiteral("mnShowLyrics"), QStringLiteral("Show lyrics"), QKeySequence(Qt::CTRL | Qt::Key_L));
    mnShowPicture->setCheckable(true);
    mnShowLyrics->setCheckable(true);
    mnView->addAction(mnShowPicture);
    mnView->addAction(mnShowLyrics);
    mnView->addAction(dockFolders->toggleViewAction());
    connect(mnShowPicture, &QAction::triggered, this, [this](bool on) {
        dockPicture->setVisible(on);
        UpdateCommands();
    });
    connect(mnShowLyrics, &QAction::triggered, this, [this](bool on) {
        dockLyrics->setVisible(on);
        UpdateCommands();
    });

    // Help menu.
    mnHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnHelp->setObjectName(QStringLiteral("mnHelp"));
    mnProgramHelp = action(QStringLiteral("mnProgramHelp"), QStringLiteral("Help"), QKeySequence(Qt::Key_F1));
    mnAbout = action(QStringLiteral("mnAbout"), QStringLiteral("&About..."));
    mnCheckNewVersion = action(QStringLiteral("mnCheckNewVersion"), QStringLiteral("Check new version..."));
    mnHelp->addAction(mnProgramHelp);
    mnHelp->addAction(mnCheckNewVersion);
    mnHelp->addSeparator();
    mnHelp->addAction(mnAbout);
    connect(mnProgramHelp, &QAction::triggered, this, [this] { actHelpExecute(); });
    connect(mnAbout, &QAction::triggered, this, [this] { mnAboutClick(); });
    connect(mnCheckNewVersion, &QAction::triggered, this, &Tfm::mnCheckNewVersionClick);

    // Messages, on the bar itself.
    mnProgramNews = action(QStringLiteral("mnProgramNews"), QStringLiteral("Messages"));
    menuBar()->addAction(mnProgramNews);
    mnProgramNews->setVisible(false);
    connect(mnProgramNews, &QAction::triggered, this, &Tfm::mnProgramNewsClick);

    // Main toolbar.
    tbrMain = addToolBar(QStringLiteral("Main"));
    tbrMain->setObjectName(QStringLiteral("tbMain"));
    tbrMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnAdvancedTagEditor = action(QStringLiteral("btnAdvancedTagEditor"), QStringLiteral("Tag Editor"));
    btnAdvancedTagEditor->setVisible(false);
    tbrMain->addAction(btnAdvancedTagEditor);
    for (int i = 0; i < 5; ++i) {
        btnPromo[i] = action(QStringLiteral("btnPromo%1").arg(i + 1), QString());
        btnPromo[i]->setVisible(false);
        tbrMain->addAction(btnPromo[i]);
    }
    btnAudioPlay = action(QStringLiteral("btnAudioPlay"), QStringLiteral("&Play"));
    btnAudioStop = action(QStringLiteral("btnAudioStop"), QStringLiteral("&Stop"));
    tbrMain->addAction(btnAudioPlay);
    tbrMain->addAction(btnAudioStop);
    // The track bar keeps its place while hidden, so the buttons after it
    // stay where they are when playback starts or ends.
    auto *songPlaySlot = new QWidget;
    songPlaySlot->setObjectName(QStringLiteral("tbrSongPlaySlot"));
    songPlaySlot->setFixedWidth(150);
    auto *songPlayLayout = new QHBoxLayout(songPlaySlot);
    songPlayLayout->setContentsMargins(0, 0, 0, 0);
    tbrSongPlay = new QSlider(Qt::Horizontal);
    tbrSongPlay->setObjectName(QStringLiteral("tbrSongPlay"));
    tbrSongPlay->setRange(0, 0);
    QSizePolicy keepPlace = tbrSongPlay->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    tbrSongPlay->setSizePolicy(keepPlace);
    songPlayLayout->addWidget(tbrSongPlay);
    tbrSongPlayAction_ = tbrMain->addWidget(songPlaySlot);
    btnVolume = action(QStringLiteral("btnVolume"), QStringLiteral("Volume"));
    tbrMain->addAction(btnVolume);
    btnFilterByTags = action(QStringLiteral("btnFilterByTags"), QStringLiteral("Filter By Tags"));
    btnFilterByTags->setCheckable(true);
    tbrMain->addAction(btnFilterByTags);
    btnSearchTags = action(QStringLiteral("btnSearchTags"), QStringLiteral("Search Tags"));
    tbrMain->addAction(btnSearchTags);
    connect(btnAudioPlay, &QAction::triggered, this, &Tfm::btnAudioPlayClick);
    connect(btnAudioStop, &QAction::triggered, this, &Tfm::btnAudioStopClick);
    connect(btnVolume, &QAction::triggered, this, &Tfm::btnVolumeClick);
    connect(btnFilterByTags, &QAction::triggered, this, [this](bool checked) { btnFilterByTagsClick(checked); });
    connect(btnSearchTags, &QAction::triggered, this, &Tfm::btnSearchTagsClick);

    pupColumns = new QMenu(this);
    pupColumns->setObjectName(QStringLiteral("pupColumns"));
}

// A panel docked on the right: its toolbar above its content.
QDockWidget *Tfm::AddSidePanel(const QString &title, const QString &name, QToolBar *toolBar, QWidget *content)
{
    auto *dock = new QDockWidget(title, this);
    dock->setObjectName(name);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(toolBar);
    layout->addWidget(content, 1);
    dock->setWidget(box);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    return dock;
}

void Tfm::BuildPanels()
{
    // Picture panel.
    picturePanel_ = new TPicturePanel(*this, this);
    tbrPicture = picturePanel_->ToolBar;
    btnNewPicture = picturePanel_->NewButton;
    btnDeletePicture = picturePanel_->DeleteButton;
    btnSavePicture = picturePanel_->SaveButton;
    btnPrevPicture = picturePanel_->PrevButton;
    btnNextPicture = picturePanel_->NextButton;
    Image = picturePanel_->View;
    lblPictureInfo = picturePanel_->Info;
    dockPicture = AddSidePanel(QStringLiteral("Picture"), QStringLiteral("TBXPanelPicture"), tbrPicture,
                               picturePanel_->Content);

    // Lyrics panel.
    lyricsPanel_ = new TLyricsPanel(*this, this);
    tbrLyrics = lyricsPanel_->ToolBar;
    btnOpenLyrics = lyricsPanel_->OpenButton;
    btnSaveLyrics = lyricsPanel_->SaveButton;
    actCutText = lyricsPanel_->CutAction;
    actCopyText = lyricsPanel_->CopyAction;
    actPasteText = lyricsPanel_->PasteAction;
    Memo = lyricsPanel_->Memo;
    dockLyrics = AddSidePanel(QStringLiteral("Lyrics"), QStringLiteral("TBXPanelLyrics"), tbrLyrics, Memo);
    splitDockWidget(dockPicture, dockLyrics, Qt::Vertical);

    for (QDockWidget *dock : {dockPicture, dockLyrics})
        connect(dock, &QDockWidget::visibilityChanged, this, [this] { UpdateViewChecks(); });

}

void Tfm::WireColumns()
{
    TGridEasyListViewColumns &columns = options_->Columns();
    columns.OnGetColumnCaption = [](const TCustomEasyColumnManager &, int index, QString &caption) {
        if (index < 0 || index >= int(std::size(LangIndex::ColumnCaptions)))
            return;
        const QString text = LangString(LangIndex::ColumnCaptions[index]);
        if (!text.isEmpty())
            caption = text;
    };
    columns.OnColumnsChanged = [this](TCustomEasyColumnManager &manager, TSingleColumn &) {
        applyingColumns_ = true;
        TColumnHeaderBinding::StorePositions(manager, elvMusicFiles->header());
        TColumnHeaderBinding::ApplyToList(manager, elvMusicFiles->header());
        applyingColumns_ = false;
        manager.SaveColumns();
    };
    applyingColumns_ = true;
    TColumnHeaderBinding::ApplyToList(columns, elvMusicFiles->header());
    applyingColumns_ = false;
    ApplyColumnCaptions();

    // A resize is saved once the user lets go of the header edge.
    columnSaveTimer_.setSingleShot(true);
    columnSaveTimer_.setInterval(300);
    connect(&columnSaveTimer_, &QTimer::timeout, this, [this] { elvMusicFilesColumnSizeChanged(); });
    connect(elvMusicFiles->header(), &QHeaderView::sectionResized, this, [this] {
        if (!applyingColumns_)
            columnSaveTimer_.start();
    });
    connect(elvMusicFiles->header(), &QHeaderView::sectionMoved, this, [this] {
        if (applyingColumns_)
            return;
        TGridEasyListViewColumns &columns = options_->Columns();
        TColumnHeaderBinding::StorePositions(columns, elvMusicFiles->header());
        columns.SaveColumns();
    });
    connect(elvMusicFiles->header(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &pos) { elvMusicFilesColumnContextMenu(pos); });
}

// --- registry state -----------------------------------------------------------------

void Tfm::ReadWindowState()
{
    const TWindowStartState state = TWindowState::Start(ProgramRegistryKey, QCoreApplication::applicationFilePath());
    // Position and size first, the maximized state afterwards, so a window
    // restored from maximized returns to the last normal bounds.
    move(state.Bounds.topLeft());
    resize(qMax(state.Bounds.width(), 100), qMax(state.Bounds.height(), 100));
    startMaximized_ = state.Maximized;
    currentLanguage_ = state.Language;
    userId_ = state.UserID;
    checkInterval_ = state.CheckInterval;
}

void Tfm::WriteWindowState()
{
    TWindowFinishState state;
    state.Maximized = boundsKnown_ ? startMaximized_ : isMaximized();
    state.Bounds = boundsKnown_ ? normalBounds_ : QRect(pos(), size());
    state.Language = currentLanguage_;
    TWindowState::Finish(ProgramRegistryKey, QCoreApplication::applicationFilePath(), state);
    TWindowState::WriteLayout(ProgramRegistryKey, saveState(), lyricsVisibleAtClose_);
}

// --- closing (FormClose) -----------------------------------------------------------

void Tfm::closeEvent(QCloseEvent *event)
{
    // Search Tags holds rows of the list: it stops first (after the file
    // it works on), and the window closes once it has.
    if (tagSearchRun_ && tagSearchRun_->Running()) {
        closeAfterSearch_ = true;
        tagSearchRun_->Stop();
        event->ignore();
        return;
    }
    // So does a batch of saves, after the file being written.
    if (BatchRunning()) {
        closeAfterBatch_ = true;
        if (batchRun_)
            batchRun_->Stop();
        event->ignore();
        return;
    }
    if (!closed_) {
        ShowPromotionAtClose();
        FormClose();
    }
    QMainWindow::closeEvent(event);
}

void Tfm::FormClose()
{
    TRegistryBatch registryBatch;
    closed_ = true;
    // The window state as it was while open (hidden windows lose it).
    startMaximized_ = isMaximized();
    normalBounds_ = QRect(pos(), size());
    boundsKnown_ = true;
    lyricsVisibleAtClose_ = !dockLyrics->isHidden();

    // The lyrics as they stand in the panel go into the file.
    CommitLyrics();
    elvMusicFilesItemFreeing();   // an open edit is written before closing
    // A batch still running (the window goes away without a close) ends
    // here: the file being written is finished by the queue, the rest stay.
    delete batchRun_;
    batchRun_ = nullptr;
    saveQueue_->FinishAll();

    TGridEasyListViewColumns &columns = options_->Columns();
    TColumnHeaderBinding::StorePositions(columns, elvMusicFiles->header());
    TColumnHeaderBinding::StoreWidths(columns, elvMusicFiles->header());
    StoreOptions();
    musicModel_->Clear();
}

void Tfm::StoreOptions()
{
    // Store flushes the registry writes itself.
    options_->Store();
}

// --- language ----------------------------------------------------------------------

void Tfm::BuildLanguageMenu()
{
    mnLanguage->clear();
    auto *group = new QActionGroup(mnLanguage);
    for (const QString &name : LanguageNames(LanguageFolder())) {
        QAction *item = mnLanguage->addAction(name);
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] {
            // The caption without its first accelerator mark is the name.
            QString name = item->text();
            const qsizetype mark = name.indexOf(QLatin1Char('&'));
            if (mark >= 0)
                name.remove(mark, 1);
            LoadLanguage(name);
        });
    }
}

void Tfm::LoadLanguage(const QString &name)
{
    const TLoadLanguageResult result =
        ::LoadLanguage(name, LanguageFolder(), options_.get(), [this](const QString &) { ApplyTexts(); });
    currentLanguage_ = result.Name;
    if (UpdateVersion)
        UpdateVersion->Language = result.Name;
    for (QAction *item : mnLanguage->actions())
        item->setChecked(item->text().compare(result.Name, Qt::CaseInsensitive) == 0);
}

void Tfm::ApplyTexts()
{
    using namespace LangIndex;
    applyText(mnFile, FileMenuCaption);
    applyText(mnView, ViewMenuCaption);
    applyText(mnHelp, HelpMenuCaption);
    applyText(mnExit, ExitCaption, ExitHint);
    applyText(mnOptions, OptionsCaption, OptionsHint);
    applyText(mnAbout, AboutCaption, AboutHint);
    applyText(mnLanguage->menuAction(), LanguageMenuCaption, LanguageMenuHint);
    applyText(mnCheckNewVersion, CheckNewVersionCaption, CheckNewVersionHint);
    applyText(mnShowPicture, ShowPictureCaption, ShowPictureHint);
    applyText(mnShowLyrics, ShowLyricsCaption, ShowLyricsHint);
    applyText(mnProgramHelp, HelpCaption, HelpHint);
    applyText(mnRefresh, RefreshCaption, RefreshCaption);
    applyText(mnProgramNews, MessagesMenuCaption);
    applyText(mnEditCell, EditCellCaption, EditCellHint);
    // The hidden "RefreshScripts" keeps its design texts.
    for (QAction *play : {btnAudioPlay, mnAudioPlay})
        applyText(play, PlayCaption, PlayHint);
    for (QAction *stop : {btnAudioStop, mnAudioStop})
        applyText(stop, StopCaption, StopHint);
    for (QAction *search : {btnSearchTags, mnSearchTags})
        applyText(search, SearchTagsCaption, SearchTagsHint);
    applyText(btnFilterByTags, FilterByTagsCaption, FilterByTagsHint);
    applyText(btnVolume, VolumeCaption, VolumeHint);
    applyText(btnAdvancedTagEditor, TagEditorCaption, TagEditorHint);
    for (int i = 0; i < 5; ++i)
        applyText(btnPromo[i], PromoButton1Caption + i);

    picturePanel_->ApplyTexts();
    lyricsPanel_->ApplyTexts();

    auto applyTitle = [](QWidget *widget, int entry) {
        const QString text = LangString(entry);
        if (!text.isEmpty())
            widget->setWindowTitle(text);
    };
    applyTitle(dockFolders, FoldersPanelCaption);
    applyTitle(dockPicture, PicturePanelCaption);
    applyTitle(dockLyrics, LyricsPanelCaption);
    applyTitle(tbrMain, MainToolbarName);
    ApplyBatchTexts();
    KeepPanelButtonsInSight();
    // The panels' entries in the View menu are the two "Show" items.
    if (about_)
        about_->ApplyTexts();
    ApplyColumnCaptions();
    ApplyUpdateTexts();
    setWindowTitle(kWindowCaption);
    emit TextsApplied(currentLanguage_);
}

void Tfm::ApplyColumnCaptions()
{
    // A column whose entry is empty keeps the caption it has; one that has
    // none yet gets the column's name.
    TGridEasyListViewColumns &columns = options_->Columns();
    QStringList captions;
    for (int i = 0; i < columns.Count(); ++i) {
        const QString current = columnCaptionsApplied_
                                    ? musicModel_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString()
                                    : QString();
        const bool hasEntry = i < int(std::size(LangIndex::ColumnCaptions))
                              && !LangString(LangIndex::ColumnCaptions[i]).isEmpty();
        captions << (hasEntry || current.isEmpty() ? columns.GetColumnCaption(i) : current);
    }
    musicModel_->SetColumnCaptions(captions);
    columnCaptionsApplied_ = true;
}

// --- folders -------------------------------------------------------------------------

bool Tfm::SelectFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    const QString folder = QDir::cleanPath(info.absoluteFilePath());
    MoveTreeTo(folder);
    SetListRoot(folder);
    options_->SavedFolderPath = QDir::toNativeSeparators(folder);
    return true;
}

bool Tfm::OpenStartPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return SelectFolder(path);
    if (!info.isFile() || !SelectFolder(info.absolutePath()))
        return false;
    // Selected by the same pass that selects the folder left by Backspace.
    rememberedFolder_ = QDir::cleanPath(info.absoluteFilePath());
    return true;
}

QString Tfm::CurrentFolder() const
{
    return musicModel_->Root();
}

void Tfm::MoveTreeTo(const QString &path)
{
    // The tree reads folders in the background; the node is selected again
    // as the folders on its way arrive, so it ends up shown. A chosen folder
    // replaces the home folder the tree was opening.
    pendingTreePath_ = path;
    revealTreePath_.clear();
    const QModelIndex source = folderModel_->index(path);
    const QModelIndex index = folderTree_->mapFromSource(source);
    movingTree_ = true;
    if (index.isValid()) {
        treeFilesStructure->setCurrentIndex(index);
        treeFilesStructure->scrollTo(index, QAbstractItemView::PositionAtCenter);
        ShowTreeNodeName(index);
    } else {
        treeFilesStructure->selectionModel()->clearCurrentIndex();
    }
    movingTree_ = false;
}

void Tfm::ShowTreeNodeName(const QModelIndex &index)
{
    // scrollTo only scrolls up and down; a deep node's name may still lie
    // right of the view. Keep its parent's branch line in sight too.
    const QRect rect = treeFilesStructure->visualRect(index);
    const int width = treeFilesStructure->viewport()->width();
    const int nameWidth = treeFilesStructure->fontMetrics().horizontalAdvance(index.data().toString()) + 24;
    if (rect.left() >= 0 && rect.left() + nameWidth <= width)
        return;
    QScrollBar *bar = treeFilesStructure->horizontalScrollBar();
    bar->setValue(bar->value() + rect.left() - treeFilesStructure->indentation());
}

void Tfm::RevealTreeFolder(const QString &path)
{
    // The tree starts at the file system's root; the home folder (with the
    // music folder in it) is opened and scrolled to, but not chosen.
    revealTreePath_ = path;
    const QModelIndex index = folderTree_->mapFromSource(folderModel_->index(path));
    if (index.isValid())
        treeFilesStructure->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void Tfm::SetListRoot(const QString &path)
{
    if (path == musicModel_->Root())
        return;
    elvMusicFilesItemFreeing();   // the edit of the old folder is committed first
    musicModel_->SetRoot(path);
    ShowFocusedItem(QModelIndex());
    UpdateCommands();
}

void Tfm::treeFilesStructureFocusChanged(const QModelIndex &current)
{
    if (movingTree_ || !current.isValid())
        return;
    // The view makes its first node current, unselected, when it gets the
    // keyboard focus without one; only a node the user chose counts.
    if (!treeFilesStructure->selectionModel()->isSelected(current))
        return;
    pendingTreePath_.clear();
    revealTreePath_.clear();
    const QString path = folderModel_->filePath(folderTree_->mapToSource(current));
    if (path.isEmpty() || path == musicModel_->Root())
        return;
    rememberedFolder_.clear();
    SetListRoot(path);
    if (QDir::isAbsolutePath(path))
        options_->SavedFolderPath = QDir::toNativeSeparators(path);
}

// --- the list's handlers -----------------------------------------------------------

TMusicTagExplorerItemData *Tfm::GetItemData(const QModelIndex &viewIndex)
{
    if (!viewIndex.isValid())
        return nullptr;
    const QModelIndex source = musicView_->mapToSource(viewIndex);
    if (!source.isValid())
        return nullptr;
    return musicModel_->GetItemData(source.row());
}

int Tfm::VisibleMusicCount() const
{
    int count = 0;
    for (int row = 0; row < musicView_->rowCount(); ++row) {
        const TMusicListRow &r = musicModel_->Row(musicView_->mapToSource(musicView_->index(row, 0)).row());
        if (r.Data && r.Data->IsMusic())
            ++count;
    }
    return count;
}

int Tfm::CountSelectedMusic() const
{
    int count = 0;
    for (const QModelIndex &index : elvMusicFiles->selectionModel()->selectedRows()) {
        const TMusicListRow &r = musicModel_->Row(musicView_->mapToSource(index).row());
        if (r.Data && r.Data->IsMusic())
            ++count;
    }
    return count;
}

TMusicTagExplorerItemData *Tfm::SelectedItemData()
{
    const QModelIndex current = elvMusicFiles->currentIndex();
    if (!current.isValid() || !elvMusicFiles->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return nullptr;
    TMusicTagExplorerItemData *data = GetItemData(current);
    return data && data->IsMusic() ? data : nullptr;
}

void Tfm::ApplyFilter()
{
    // Until the background readers are done the pass would have to read
    // the rest of the folder here; it runs by itself once they are.
    if (!musicModel_->Loaded()) {
        UpdateCommands();
        return;
    }
    // An open edit whose row the pass hides is written first; the view
    // would drop it with the row.
    if (inplaceEditor_->IsEditing()) {
        TMusicTagExplorerItemData *edited = GetItemData(inplaceEditor_->EditItem);
        if (edited && !edited->IsVisibleInFilter())
            elvMusicFilesItemFreeing();
    }
    const QString focusedBefore = FocusedRowPath();
    for (int row = 0; row < musicModel_->rowCount(); ++row)
        musicModel_->GetItemData(row);
    musicView_->ApplyFilter();
    SelectRememberedFolder();
    // A focused row the pass hid takes its cover, lyrics and play target
    // along; the view tells nobody when its current row goes that way.
    if (FocusedRowPath() != focusedBefore)
        ShowFocusedItem(elvMusicFiles->currentIndex());
    UpdateCommands();
}

QString Tfm::FocusedRowPath() const
{
    const QModelIndex current = elvMusicFiles->currentIndex();
    if (!current.isValid())
        return QString();
    const QModelIndex source = musicView_->mapToSource(current);
    return source.isValid() ? musicModel_->Row(source.row()).Path : QString();
}

void Tfm::SelectRememberedFolder()
{
    auto select = [this](const QModelIndex &index) {
        elvMusicFiles->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        elvMusicFiles->scrollTo(index);
    };
    if (!rememberedFolder_.isEmpty()) {
        const int row = musicModel_->FindRowByPath(rememberedFolder_);
        rememberedFolder_.clear();
        const QModelIndex index = musicView_->mapFromSource(musicModel_->index(row, 0));
        if (row >= 0 && index.isValid())
            select(index);
    }
    if (!elvMusicFiles->selectionModel()->hasSelection() && musicView_->rowCount() > 0)
        select(musicView_->index(0, 0));
}

void Tfm::UpdateCommands()
{
    UpdatePlayButtons();
    const QModelIndex current = elvMusicFiles->currentIndex();
    TMusicTagExplorerItemData *focused = nullptr;
    if (current.isValid())
        focused = musicModel_->Row(musicView_->mapToSource(current).row()).Data.get();
    picturePanel_->UpdateButtons(focused);
    lyricsPanel_->UpdateButtons(SelectedItemData());
    sbrAudioInfo->setText(focused ? focused->AudioInfoText() : QString());
    btnFilterByTags->setChecked(options_->FilterByTags);
    UpdateViewChecks();
}

void Tfm::UpdateViewChecks()
{
    // Hidden rather than visible: the window itself may not be shown yet.
    mnShowPicture->setChecked(!dockPicture->isHidden());
    mnShowLyrics->setChecked(!dockLyrics->isHidden());
}



void Tfm::elvMusicFilesItemFocusChanged(const QModelIndex &current)
{
    if (current.isValid()) {
        // Read now when the background readers have not come to it yet.
        TMusicTagExplorerItemData *data = GetItemData(current);
        // The current cell's column is the list's focused column: a click on
        // another cell of the row lands here too and moves the editor.
        const int column = current.column();
        const bool music = data && data->IsMusic();
        // With Ctrl or Shift held the user builds a selection: an editor
        // would select the row alone, and the click's toggle undo that.
        const bool extending = QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        if (music && !extending)
            inplaceEditor_->BeginEdit(current, column, MusicColumn::IsNumber(column) ? etSpinEdit : etEdit);
    }
    // The play path, the picture and the lyrics of the new row.
    ShowFocusedItem(current);
    UpdateCommands();
}

void Tfm::EditorChange(const QModelIndex &row, int column, const QString &text)
{
    const QModelIndex source = musicView_->mapToSource(row);
    if (!source.isValid() || !musicModel_->Row(source.row()).Data)
        return;
    TMusicTagExplorerItemData *data = musicModel_->Row(source.row()).Data.get();
    switch (column) {
    case MusicColumn::Title: data->SetTitle(text); break;
    case MusicColumn::Author: data->SetArtist(text); break;
    case MusicColumn::Album: data->SetAlbum(text); break;
    case MusicColumn::Number: data->SetTrackText(text); break;
    case MusicColumn::Genre: data->SetGenre(text); break;
    case MusicColumn::Year: data->SetYear(text); break;
    case MusicColumn::AlbumArtist: data->SetAlbumArtist(text); break;
    case MusicColumn::Disc: data->SetDiscText(text); break;
    case MusicColumn::Composer: data->SetComposer(text); break;
    case MusicColumn::Comment: data->SetComment(text); break;
    default: return;
    }
    // The file is read again after a failed write as well, so the row shows
    // what the file holds, not the value that was not written.
    SaveRow(data, [this](TMusicTagExplorerItemData *saved, const TTagWriteResult &result) {
        // The item's error adds the system's reason to the tag class's text.
        ShowSaveResult(result.Ok ? QString()
                                 : (saved && !saved->LastError().isEmpty() ? saved->LastError() : result.Message()));
    });
    musicModel_->RowChanged(source.row());
}

void Tfm::WireListHandlers()
{
    inplaceEditor_ = new TEasyExplorerViewInplaceEditor(elvMusicFiles);
    inplaceEditor_->EditColumns = {MusicColumn::Title,       MusicColumn::Album, MusicColumn::Author,
                                   MusicColumn::Number,      MusicColumn::Genre, MusicColumn::Year,
                                   MusicColumn::AlbumArtist, MusicColumn::Disc,  MusicColumn::Composer,
                                   MusicColumn::Comment};
    inplaceEditor_->SpinEditor()->setMinimum(0);
    inplaceEditor_->OnCanEdit = [this](const QModelIndex &row, int column, bool &allowed) {
        TMusicTagExplorerItemData *data = GetItemData(row);
        // A field the format has no place for (the disc of a raw AAC file)
        // is shown empty and not edited.
        allowed = data && data->IsMusic() && data->HoldsFields(MusicColumn::FieldOf(column));
    };
    inplaceEditor_->OnEditChange = [this](const QModelIndex &row, int column, const QString &text) {
        EditorChange(row, column, text);
    };

    // Scrolling ends the edit; the editor keeps to its cell when rows move.
    connect(elvMusicFiles->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { elvMusicFilesScroll(value); });
    connect(musicModel_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { elvMusicFilesItemFreeing(); });
    connect(musicView_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                const int edited = inplaceEditor_->EditItem.row();
                if (inplaceEditor_->IsEditing() && edited >= first && edited <= last)
                    inplaceEditor_->EndEdit();
            });
    auto place = [this] { inplaceEditor_->PlaceEditor(); };
    connect(musicView_, &QAbstractItemModel::layoutChanged, this, place);
    connect(musicView_, &QAbstractItemModel::rowsInserted, this, place);
    connect(musicView_, &QAbstractItemModel::rowsRemoved, this, place);
    connect(elvMusicFiles->header(), &QHeaderView::sectionResized, this, place);
    connect(elvMusicFiles->header(), &QHeaderView::sectionMoved, this, place);

    // A node the user picks with the mouse is selected after it became
    // current: the tree's focus handler runs on either signal.
    connect(treeFilesStructure->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { treeFilesStructureFocusChanged(treeFilesStructure->currentIndex()); });

    // Files can be dragged out of the list (to a file manager, a player);
    // the tree lets folders be dragged out and takes no drops.
    elvMusicFiles->setDragEnabled(true);
    elvMusicFiles->setDragDropMode(QAbstractItemView::DragOnly);
    treeFilesStructure->setDragDropMode(QAbstractItemView::DragOnly);
}

void Tfm::elvMusicFilesScroll(int value)
{
    const int delta = std::abs(value - listScrollValue_);
    listScrollValue_ = value;
    if (delta >= 1 && inplaceEditor_->IsEditing()) {
        inplaceEditor_->EndEdit();
        elvMusicFiles->setFocus();
    }
}

void Tfm::elvMusicFilesItemFreeing()
{
    if (inplaceEditor_ && inplaceEditor_->IsEditing())
        inplaceEditor_->EndEdit();
}

void Tfm::elvMusicFilesShellExecute(const QModelIndex &index)
{
    const QModelIndex source = musicView_->mapToSource(index);
    if (!source.isValid())
        return;
    const TMusicListRow &row = musicModel_->Row(source.row());
    if (!row.IsFolder) {
        // Music files are played, never opened by the desktop.
        if (TProgramOptions::IsSupportedMusicFile(row.Path) && mnAudioPlay->isEnabled())
            mnAudioPlay->trigger();
        elvMusicFiles->setFocus();
        return;
    }
    const QString path = row.Path;
    rememberedFolder_.clear();
    SelectFolder(path);   // moves the tree without running its focus handler
    elvMusicFiles->setFocus();
}

void Tfm::elvMusicFilesEnumFinished()
{
    ApplyFilter();
    emit FolderShown();
}

void Tfm::elvMusicFilesColumnSizeChanged()
{
    TGridEasyListViewColumns &columns = options_->Columns();
    TColumnHeaderBinding::StoreWidths(columns, elvMusicFiles->header());
    TRegistryBatch registryBatch;   // all columns in one write
    columns.SaveColumns();
}

void Tfm::elvMusicFilesColumnContextMenu(const QPoint &pos)
{
    TColumnHeaderBinding::FillColumnMenu(options_->Columns(), pupColumns);
    pupColumns->popup(elvMusicFiles->header()->mapToGlobal(pos));
}

void Tfm::btnFilterByTagsClick(bool checked)
{
    options_->FilterByTags = checked;
    StoreOptions();
    ApplyFilter();
}

void Tfm::mnRefreshClick()
{
    const QString root = musicModel_->Root();
    if (root.isEmpty())
        return;
    musicModel_->SetRoot(root);
}

void Tfm::BeforeItemSave(const QString &path)
{
    // The player remembers where it was and releases the file for the write.
    if (Player()->IsPlaying() && Player()->CurrentFile() == path) {
        Player()->SetBookmark();
        Player()->Stop();
    }
}

void Tfm::AfterItemSave(TMusicTagExplorerItemData *data, const TTagWriteResult &result)
{
    Player()->ResumeBookmark();
    if (data)
        musicModel_->RowChanged(musicModel_->FindRowByPath(data->FilePath()));
    UpdateCommands();
    // A failed save says why, with the system's reason, in the status bar.
    // A success clears the status bar of an earlier failure's message.
    ShowSaveResult(result.Ok ? QString() : (data && !data->LastError().isEmpty() ? data->LastError() : result.Message()));
}

bool Tfm::eventFilter(QObject *watched, QEvent *event)
{
    // Once the user works in the tree, it no longer follows a pending path.
    if ((watched == treeFilesStructure || watched == treeFilesStructure->viewport())
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress
            || event->type() == QEvent::Wheel)) {
        pendingTreePath_.clear();
        revealTreePath_.clear();
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == elvMusicFiles) {
            if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
                // Up one level; the folder that was left gets selected there.
                const QString root = musicModel_->Root();
                QDir parent(root);
                if (!root.isEmpty() && parent.cdUp()) {
                    const QString target = parent.absolutePath();
                    SelectFolder(target);
                    rememberedFolder_ = root;
                }
                return true;
            }
            rememberedFolder_.clear();
        } else if (watched == treeFilesStructure && key->matches(QKeySequence::SelectAll)) {
            elvMusicFiles->selectAll();
            elvMusicFiles->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
