// The main window's work on many files at once: the tag panel of the
// selection, the batch run that saves its edits, and Undo.
#include "app/unMainForm.h"

#include "app/unBatchPreviewForm.h"
#include "app/unBatchSaveRun.h"
#include "app/unBatchTexts.h"
#include "app/unFileListForm.h"
#include "app/unLangIndexes.h"
#include "app/unProgressBarManager.h"
#include "app/unTagPanel.h"
#include "app/unTagPanelFields.h"
#include "batch/unListExport.h"
#include "batch/unUndoJournal.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <QTreeView>

// Turns the user's changes to many files into one run and puts the outcome on screen. Tag edits,
// from the panel or an accepted preview, become a list of paths with new values that RunBatch
// gives to a TBatchSaveRun; BatchFinished picks up the report. Renames and Undo go through
// RunOnWorker instead, which works on a second thread and returns to the window's thread for the
// report. Both disable the window meanwhile, keep the report in lastBatchReport_ and close the
// window afterwards if closeAfterBatch_ is set. BuildBatchCommands needs the list, dockPicture and
// mnHelp to exist already.
void Tfm::BuildBatchCommands()
{
    // The journal records every save from here on, one cell's as well, so
    // that Undo can put it back.
    TUndoJournal::Shared();
    // The name doubles as the first text of the action, so a command shows it until
    // ApplyBatchTexts finds a caption in the language.
    auto action = [this](const QString &name, const QKeySequence &keys) {
        auto *item = new QAction(name, this);
        item->setObjectName(name);
        item->setShortcut(keys);
        return item;
    };

    // The tag panel, above the picture and lyrics panels.
    TagPanel = new TTagPanel;
    dockTags = new QDockWidget(QStringLiteral("Tags"), this);
    // QMainWindow stores and restores dock positions by object name, so a new name here would lose
    // a saved place.
    dockTags->setObjectName(QStringLiteral("TBXPanelTags"));
    // Scrolled when the window is short: the panel never makes it taller.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scrTagPanel"));
    scroll->setWidget(TagPanel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(60);
    dockTags->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, dockTags);
    // Splits the place dockTags has just been given and moves dockPicture into the lower part, so
    // addDockWidget has to come first.
    splitDockWidget(dockTags, dockPicture, Qt::Vertical);
    mnShowTagPanel = dockTags->toggleViewAction();
    mnShowTagPanel->setObjectName(QStringLiteral("mnShowTagPanel"));
    mnShowTagPanel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    mnView->insertAction(mnShowPicture, mnShowTagPanel);
    connect(TagPanel, &TTagPanel::FieldChanged, this,
            [this](const QString &key, const QString &value) { TagPanelFieldChanged(key, value); });
    // Selections and saved rows change what the panel shows; many changes
    // in one turn of the event loop are shown once.
    auto refreshSoon = [this] {
        // One refresh is enough for a burst: a model reset and three selection changes in the same
        // handler queue a single call. RefreshTagPanel clears the flag again.
        if (tagPanelRefreshQueued_)
            return;
        tagPanelRefreshQueued_ = true;
        QTimer::singleShot(0, this, [this] { RefreshTagPanel(); });
    };
    // A view gets a new selection model with each setModel, so the list's model must be set before
    // this line and stay the same, or the panel stops following the selection.
    connect(elvMusicFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, refreshSoon);
    connect(musicModel_, &QAbstractItemModel::dataChanged, this, refreshSoon);
    connect(musicModel_, &QAbstractItemModel::modelReset, this, refreshSoon);

    // Edit and Tools menus, before Help.
    mnEdit = new QMenu(QStringLiteral("&Edit"), this);
    mnEdit->setObjectName(QStringLiteral("mnEdit"));
    mnTools = new QMenu(QStringLiteral("&Tools"), this);
    mnTools->setObjectName(QStringLiteral("mnTools"));
    menuBar()->insertMenu(mnHelp->menuAction(), mnEdit);
    menuBar()->insertMenu(mnHelp->menuAction(), mnTools);
    mnUndo = action(QStringLiteral("mnUndo"), QKeySequence::Undo);
    mnEdit->addAction(mnUndo);
    connect(mnUndo, &QAction::triggered, this, [this] { mnUndoClick(); });
    // The Undo caption holds the label of the last batch, which changes as files are saved, so the
    // texts are renewed just before the menu opens.
    connect(mnEdit, &QMenu::aboutToShow, this, [this] { ApplyBatchTexts(); });

    mnTagsFromNames = action(QStringLiteral("mnTagsFromNames"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    mnRenameFiles = action(QStringLiteral("mnRenameFiles"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    mnCaseConversion = action(QStringLiteral("mnCaseConversion"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    mnFindReplace = action(QStringLiteral("mnFindReplace"), QKeySequence(Qt::CTRL | Qt::Key_H));
    mnNumberTracks = action(QStringLiteral("mnNumberTracks"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    mnExportCsv = action(QStringLiteral("mnExportCsv"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    mnExportM3u = action(QStringLiteral("mnExportM3u"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    for (QAction *item : {mnTagsFromNames, mnRenameFiles, mnCaseConversion, mnFindReplace, mnNumberTracks})
        mnTools->addAction(item);
    mnTools->addSeparator();
    mnTools->addAction(mnExportCsv);
    mnTools->addAction(mnExportM3u);
    // The command travels as an int through RunBatchCommand, which casts it back to TBatchCommand.
    // A new pattern command needs an entry here and in the list that fills the Tools menu.
    const std::pair<QAction *, TBatchCommand> commands[] = {
        {mnTagsFromNames, TBatchCommand::TagsFromNames}, {mnRenameFiles, TBatchCommand::RenameFiles},
        {mnCaseConversion, TBatchCommand::CaseConversion}, {mnFindReplace, TBatchCommand::FindReplace},
        {mnNumberTracks, TBatchCommand::NumberTracks}};
    for (const auto &[item, command] : commands)
        connect(item, &QAction::triggered, this, [this, command] { RunBatchCommand(int(command)); });
    connect(mnExportCsv, &QAction::triggered, this, [this] { ExportList(true); });
    connect(mnExportM3u, &QAction::triggered, this, [this] { ExportList(false); });
    // RunBatchCommand reaches the modal dialog through this callable; true means that the user
    // accepted the plan.
    RunPreview = [](TfmBatchPreview &dialog) { return dialog.exec() == QDialog::Accepted; };

    ShowFileList = [this](const QString &text, const QStringList &files) {
        TfmFileList dialog(text, files, this);
        dialog.exec();
    };
}

// Safe to repeat: each call starts from the texts already in place. The Undo item is set twice,
// first by the loop with its marker still in it, then with the label filled in. With no label,
// "&Undo %1" becomes "&Undo " and is trimmed to "&Undo".
void Tfm::ApplyBatchTexts()
{
    using namespace LangIndex;
    mnEdit->setTitle(BatchText(EditMenuCaption, "&Edit"));
    mnTools->setTitle(BatchText(ToolsMenuCaption, "&Tools"));
    // Comes before the loop because QDockWidget copies a new title into its toggle action's text;
    // done later, it would overwrite the caption of mnShowTagPanel.
    dockTags->setWindowTitle(BatchText(TagPanelCaption, "Tags"));
    // A command whose entries the language lacks keeps the texts it has.
    const struct {
        QAction *Item;
        int Caption, Hint;
    } commands[] = {
        {mnShowTagPanel, ShowTagPanelCaption, ShowTagPanelHint}, {mnUndo, UndoCaption, UndoHint},
        {mnTagsFromNames, TagsFromNamesCaption, TagsFromNamesHint}, {mnRenameFiles, RenameFilesCaption, RenameFilesHint},
        {mnCaseConversion, CaseConversionCaption, CaseConversionHint}, {mnFindReplace, FindReplaceCaption, FindReplaceHint},
        {mnNumberTracks, NumberTracksCaption, NumberTracksHint}, {mnExportCsv, ExportCsvCaption, ExportCsvHint},
        {mnExportM3u, ExportM3uCaption, ExportM3uHint},
    };
    for (const auto &command : commands) {
        command.Item->setText(BatchText(command.Caption, qPrintable(command.Item->text())));
        command.Item->setStatusTip(BatchText(command.Hint, qPrintable(command.Item->statusTip())));
        command.Item->setToolTip(command.Item->statusTip());
    }
    // "Undo" names the batch it would undo.
    mnUndo->setText(BatchText(UndoCaption, "&Undo %1").arg(TUndoJournal::Shared().LastBatchLabel()).trimmed());
    TagPanel->ApplyTexts();
}

// --- the tag panel ---------------------------------------------------------------

void Tfm::RefreshTagPanel()
{
    // Cleared ahead of the early return below. Left set, it would make refreshSoon ignore further
    // changes until something called this method directly.
    tagPanelRefreshQueued_ = false;
    // While a batch saves, rows change one by one; the panel shows the
    // result once the run is over.
    if (batchRun_)
        return;
    std::vector<const TMusicTagExplorerItemData *> rows;
    // The selection holds rows of the sorted or filtered view, so each index goes through
    // mapToSource before it is used on musicModel_. Rows without data or without music are left
    // out, and an empty result is still passed on to the panel.
    for (const QModelIndex &index : elvMusicFiles->selectionModel()->selectedRows()) {
        const TMusicListRow &row = musicModel_->Row(musicView_->mapToSource(index).row());
        if (row.Data && row.Data->IsMusic())
            rows.push_back(row.Data.get());
    }
    TagPanel->ShowRows(rows);
}

// Collects the music rows a command works on. The pointers belong to the list's data, so they
// should not be kept beyond a reload; the batch run is given paths instead.
std::vector<TMusicTagExplorerItemData *> Tfm::SelectedMusicRows(bool allWhenOne)
{
    // In list order, as the user sees them.
    QModelIndexList indexes = elvMusicFiles->selectionModel()->selectedRows();
    // A lone selected row counts as no choice here: with 1 of 40 rows selected the caller gets the
    // 40, with 2 selected it gets those 2. ExportList asks for this.
    if (allWhenOne && indexes.size() <= 1) {
        indexes.clear();
        for (int row = 0; row < musicView_->rowCount(); ++row)
            indexes << musicView_->index(row, 0);
    }
    // selectedRows promises no order, so rows picked as 7 and then 2 are put back to 2, 7. The
    // preview and the exports receive them in this order.
    std::sort(indexes.begin(), indexes.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<TMusicTagExplorerItemData *> rows;
    for (const QModelIndex &index : indexes) {
        TMusicTagExplorerItemData *data = GetItemData(index);
        if (data && data->IsMusic())
            rows.push_back(data);
    }
    return rows;
}

// One value typed in the panel becomes one edit for each selected music row, holding just that
// key, so the other fields are not part of the run.
void Tfm::TagPanelFieldChanged(const QString &key, const QString &value)
{
    const TTagPanelField *field = FindTagPanelField(key);
    QVector<TBatchFileEdit> files;
    for (TMusicTagExplorerItemData *data : SelectedMusicRows())
        files.push_back({data->FilePath(), TTagValues{{key, value}}});
    // Nothing runs for an empty selection or a key the panel does not know. The caption becomes
    // the run's label, without the '&' that marks its shortcut letter.
    if (!files.isEmpty() && field)
        RunBatch(std::move(files), TagPanelFieldCaption(*field).remove(QLatin1Char('&')));
}

// --- the batch run ---------------------------------------------------------------

TMusicTagExplorerItemData *Tfm::BatchRowData(const QString &path)
{
    // The row found is one of musicModel_ itself, so it needs no mapping from the view. A negative
    // row means the path is not in the list, and the caller gets nullptr.
    const int row = musicModel_->FindRowByPath(path);
    return row >= 0 ? musicModel_->GetItemData(row) : nullptr;
}

// Starts a run and returns at once; true means only that it started, and the result arrives in
// BatchFinished. False means that another run or a search was going on and the user has been told.
bool Tfm::RunBatch(QVector<TBatchFileEdit> files, const QString &label)
{
    if (BatchRunning() || SearchInProgress) {
        ShowErrorMessage(BatchText(LangIndex::BatchBusyText, "Another run is still saving files; wait for it to end."));
        return false;
    }
    elvMusicFilesItemFreeing();   // an open cell edit is written first
    // The run gets a lookup by path rather than row pointers, so each row is searched for when it
    // is needed.
    batchRun_ = new TBatchSaveRun(std::move(files), *saveQueue_,
                                  [this](const QString &path) { return BatchRowData(path); }, this);
    batchRun_->Label = label;
    // One file needs no progress window.
    if (batchRun_->Total() > 1)
        batchRun_->Progress = &TProgressBarManager::Instance();
    // The event loop goes on during the run, so the disabled window is what keeps the user from
    // editing rows or starting a command. BatchFinished enables it again.
    setEnabled(false);
    // Connected before Start so that a run ending inside Start is still heard. BatchFinished
    // clears batchRun_, so nothing after Start may use it.
    connect(batchRun_, &TBatchSaveRun::Finished, this, [this] { BatchFinished(); });
    batchRun_->Start();
    return true;
}

// Before the first run there is no report, and the caller gets a shared empty one. The reference
// is good until the next run replaces lastBatchReport_.
const TBatchReport &Tfm::LastBatchReport() const
{
    static const TBatchReport none;
    return lastBatchReport_ ? *lastBatchReport_ : none;
}

void Tfm::BatchFinished()
{
    // Copied, because the run that owns the report is about to be deleted and the texts below
    // still need it.
    const TBatchReport report = batchRun_->Report();
    const int total = batchRun_->Total();
    // This method is called from the run's own signal, so the object must survive until the signal
    // has returned.
    batchRun_->deleteLater();
    // Must be null before RefreshTagPanel, which returns without showing anything while batchRun_
    // is set.
    batchRun_ = nullptr;
    lastBatchReport_ = std::make_unique<TBatchReport>(report);
    setEnabled(true);
    RefreshTagPanel();
    UpdateCommands();
    // Closing waits for the next turn of the event loop, after the signal has been handled. The
    // summary and the list of failures are skipped.
    if (closeAfterBatch_) {
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    sbrHintText->setText(report.Stopped
                             ? BatchText(LangIndex::BatchStoppedText,
                                         "Stopped: %1 of %2 files saved; the others keep their old tags.")
                                   .arg(report.Done)
                                   .arg(total)
                             : BatchCountText(report.Done, LangIndex::BatchDoneOneText, "%1 file saved",
                                              LangIndex::BatchDoneText, "%1 files saved"));
    ShowBatchFailures(BatchText(LangIndex::BatchFailuresText, "%1 of %2 files were not saved; they keep their old tags:")
                          .arg(report.Failures.size())
                          .arg(total),
                      report);
}

// Shows one line per failure, path and reason, and opens no dialog when the report has none, so
// callers need not check first.
void Tfm::ShowBatchFailures(const QString &text, const TBatchReport &report)
{
    if (report.Failures.isEmpty())
        return;
    QStringList lines;
    for (const TBatchFailure &failure : report.Failures)
        lines << QDir::toNativeSeparators(failure.FilePath) + QStringLiteral(": ") + failure.Reason;
    ShowFileList(text, lines);
}

// Runs work on a new thread and done on the window's thread. It does not check for another run, so
// callers do that first; work must not touch widgets, and whatever it captures has to outlive the
// caller.
void Tfm::RunOnWorker(std::function<TBatchReport()> work, std::function<void(const TBatchReport &)> done)
{
    elvMusicFilesItemFreeing();
    workerBatchRunning_ = true;
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Shared by both lambdas: the worker writes it, and the finished handler reads it once the
    // thread is over.
    auto report = std::make_shared<TBatchReport>();
    QThread *worker = QThread::create([work = std::move(work), report] { *report = work(); });
    batchWorker_ = worker;
    // With the window as context the handler is queued to the window's thread, where widgets may
    // be used.
    connect(worker, &QThread::finished, this, [this, worker, report, done = std::move(done)] {
        // The finished signal is sent shortly before the thread really ends, and a QThread must
        // not be deleted while it still runs.
        worker->wait();
        worker->deleteLater();
        QApplication::restoreOverrideCursor();
        workerBatchRunning_ = false;
        setEnabled(true);
        lastBatchReport_ = std::make_unique<TBatchReport>(*report);
        // The rows show what the files hold now, under their names now.
        mnRefreshClick();
        // When the window is closing, done is not called, so no message appears.
        if (closeAfterBatch_) {
            QTimer::singleShot(0, this, [this] { close(); });
            return;
        }
        done(*report);
    });
    worker->start();
}

// --- undo ------------------------------------------------------------------------

void Tfm::mnUndoClick()
{
    // Stricter than RunBatch: saves still pending refuse the command too, as they would write
    // files while the worker puts others back.
    if (BatchRunning() || SearchInProgress || SavesPending()) {
        ShowErrorMessage(BatchText(LangIndex::BatchBusyText, "Another run is still saving files; wait for it to end."));
        return;
    }
    TUndoJournal &journal = TUndoJournal::Shared();
    if (journal.LastBatchSize() == 0) {
        ShowErrorMessage(BatchText(LangIndex::UndoNothingText, "There is nothing to undo."));
        return;
    }
    // Read before the undo, since afterwards the journal's last batch may be a different one.
    const QString label = journal.LastBatchLabel();
    RunOnWorker([&journal] { return journal.UndoLastBatch(); }, [this, label](const TBatchReport &report) {
        // The count fills %1 and the label then takes the remaining %2: 3 files under the label
        // Title give "Undone (Title): 3 files restored".
        sbrHintText->setText(
            BatchCountText(report.Done, LangIndex::UndoDoneOneText, "Undone (%2): %1 file restored",
                           LangIndex::UndoDoneText, "Undone (%2): %1 files restored")
                .arg(label));
        ShowBatchFailures(BatchText(LangIndex::UndoRefusedText, "Undo could not restore every file; these keep their tags:"),
                          report);
    });
}

// --- pattern commands ------------------------------------------------------------

void Tfm::RunBatchCommand(int command)
{
    if (BatchRunning() || SearchInProgress || SavesPending()) {
        ShowErrorMessage(BatchText(LangIndex::BatchBusyText, "Another run is still saving files; wait for it to end."));
        return;
    }
    // Ends an open cell edit before the rows are read, so the preview works from the value just
    // typed.
    elvMusicFilesItemFreeing();
    TRowList rows;
    for (TMusicTagExplorerItemData *data : SelectedMusicRows())
        rows.push_back(data);
    if (rows.isEmpty()) {
        ShowErrorMessage(BatchText(LangIndex::NoRowsSelectedText, "Select the files to work on first."));
        return;
    }
    TfmBatchPreview dialog(TBatchCommand(command), rows, this);
    // A cancelled dialog or a plan that cannot be applied ends here, before any file is touched.
    if (!RunPreview(dialog) || !dialog.CanApply())
        return;
    if (dialog.Command() == TBatchCommand::RenameFiles) {
        ApplyRenamePlan(dialog);
        return;
    }
    // The plan shown is the plan saved: its values go into the rows.
    QVector<TBatchFileEdit> files;
    // Groups the planned changes by path, so a file with a new title and a new artist becomes one
    // edit with two values.
    for (const auto &[path, values] : ChangesByFile(dialog.FieldPlan()))
        files.push_back({path, values});
    RunBatch(std::move(files), dialog.Label());
}

void Tfm::ApplyRenamePlan(const TfmBatchPreview &dialog)
{
    // Plan and label are copied out because the dialog lives on the stack of RunBatchCommand and
    // is gone while the worker still runs.
    const QVector<TRenameStep> plan = dialog.RenamePlan();
    const QString label = dialog.Label();
    RunOnWorker(
        [plan, label] {
            // Stays in scope until ApplyRenames has returned, so the renames are recorded as one
            // batch that a single Undo takes back.
            TUndoBatch batch(TUndoJournal::Shared(), label);
            return ApplyRenames(plan);
        },
        [this, total = plan.size()](const TBatchReport &report) {
            sbrHintText->setText(BatchCountText(report.Done, LangIndex::RenameDoneOneText, "%1 file renamed",
                                               LangIndex::RenameDoneText, "%1 files renamed"));
            ShowBatchFailures(BatchText(LangIndex::BatchFailuresText, "%1 of %2 files were not saved; they keep their old tags:")
                                  .arg(report.Failures.size())
                                  .arg(total),
                              report);
        });
}

// --- export ----------------------------------------------------------------------

void Tfm::ExportList(bool csv)
{
    const std::vector<TMusicTagExplorerItemData *> selected = SelectedMusicRows(true);
    const QVector<const TMusicTagExplorerItemData *> rows(selected.begin(), selected.end());
    const QString path = ChooseFile(csv ? TFileDialogKind::ExportCsv : TFileDialogKind::ExportM3u);
    if (path.isEmpty())
        return;
    const QByteArray bytes = csv ? ExportCsv(rows, ExportColumnNames()) : ExportM3u(rows, path);
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed export
    // leaves an older file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // Both values go into one arg call, so a "%2" inside the path is not mistaken for a
        // marker.
        ReportFailure(BatchText(LangIndex::ExportFailedText, "%1 could not be written: %2")
                          .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    DisplayStatusHint(BatchCountText(rows.size(), LangIndex::ExportDoneOneText, "%1 row written to %2",
                                     LangIndex::ExportDoneText, "%1 rows written to %2")
                          .arg(QDir::toNativeSeparators(path)));
}
