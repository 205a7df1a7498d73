#include "app/unBatchSaveRun.h"

#include "app/unBatchTexts.h"
#include "app/unLangIndexes.h"
#include "app/unProgressBarManager.h"
#include "app/unProgressForm.h"
#include "app/unRowSaveQueue.h"
#include "batch/unUndoJournal.h"
#include "list/unVelmoraClasses.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

namespace {

// Rows with nothing to write are passed over without a save; a run of them
// gives the event loop a turn after this long.
constexpr qint64 kSliceMs = 20;
// The progress window is drawn at most this often.
constexpr qint64 kShowEveryMs = 100;

} // namespace

TBatchSaveRun::TBatchSaveRun(QVector<TBatchFileEdit> files, TRowSaveQueue &queue, TRowLookup lookup, QObject *parent)
    : QObject(parent), files_(std::move(files)), queue_(queue), lookup_(std::move(lookup))
{
}

TBatchSaveRun::~TBatchSaveRun()
{
    if (running_) {
        // Going away in the middle (the program closes): the queue still
        // writes what it holds; the window goes without a report.
        running_ = false;
        if (Progress)
            FreeProgressWindow();
        TRunFlags::Clear();
    }
}

void TBatchSaveRun::Start()
{
    if (running_)
        return;
    running_ = true;
    TRunFlags::Clear();
    // Every save of the run is one batch of the undo journal, however many
    // turns of the event loop it takes.
    undoBatch_ = std::make_unique<TUndoBatch>(TUndoJournal::Shared(), Label);
    if (Progress) {
        TfmProgressForm *form = ProgressWindow();
        connect(form, &TfmProgressForm::PauseChanged, this, [this] { next(); });
        connect(form, &TfmProgressForm::StopRequested, this, [this] { next(); });
        Progress->StartProgress(BatchText(LangIndex::BatchProgressCaption, "Saving tags") + QStringLiteral(": ") + Label,
                                QString(), true, files_.size());
        sinceShown_.start();
    }
    next();
}

void TBatchSaveRun::Stop()
{
    if (!running_)
        return;
    TRunFlags::SetStopRequested(true);
    next();
}

// Between files: Stop ends the run, Pause holds it until the progress
// window's buttons say otherwise.
void TBatchSaveRun::next()
{
    stepQueued_ = false;
    QElapsedTimer slice;
    slice.start();
    while (running_ && !saving_) {
        if (TRunFlags::StopRequested) {
            report_.Stopped = next_ < files_.size();
            finish();
            return;
        }
        if (TRunFlags::Paused)
            return;
        if (next_ >= files_.size()) {
            finish();
            return;
        }
        if (saveFile(files_[next_++]))
            return;
        if (slice.elapsed() > kSliceMs && !stepQueued_) {
            stepQueued_ = true;
            QTimer::singleShot(0, this, [this] { next(); });
            return;
        }
    }
}

// Puts the file's values into its row and hands the row to the queue;
// false when there was nothing to write (the file is done or failed then).
bool TBatchSaveRun::saveFile(const TBatchFileEdit &file)
{
    TMusicTagExplorerItemData *row = lookup_ ? lookup_(file.FilePath) : nullptr;
    if (!row || !row->IsMusic()) {
        fileSaved(file.FilePath, BatchText(LangIndex::BatchRowGoneText, "the file is no longer in the list"));
        return false;
    }
    ApplyTagValues(*row, file.Values);
    showProgress(file.FilePath);
    const QString path = file.FilePath;
    QPointer<TBatchSaveRun> run(this);
    saving_ = queue_.Save(row, [run, path](TMusicTagExplorerItemData *saved, const TTagWriteResult &result) {
        if (!run)
            return;
        run->saving_ = false;
        QString failure;
        if (!result.Ok)
            failure = saved && !saved->LastError().isEmpty() ? saved->LastError() : result.Message();
        run->fileSaved(path, failure);
        run->next();
    });
    if (!saving_)
        fileSaved(file.FilePath, QString());   // the file holds these values already
    return saving_;
}

void TBatchSaveRun::fileSaved(const QString &path, const QString &failure)
{
    if (failure.isEmpty())
        ++report_.Done;
    else
        report_.Failures.push_back({path, failure});
}

void TBatchSaveRun::showProgress(const QString &path)
{
    if (!Progress || sinceShown_.elapsed() < kShowEveryMs)
        return;
    sinceShown_.restart();
    const int done = report_.Done + int(report_.Failures.size());
    Progress->SetPosition(done);
    Progress->SetStatus(BatchText(LangIndex::BatchFileText, "%1 of %2 files: %3")
                            .arg(done)
                            .arg(files_.size())
                            .arg(QDir::toNativeSeparators(path)));
}

void TBatchSaveRun::finish()
{
    if (!running_)
        return;
    running_ = false;
    undoBatch_.reset();
    if (Progress) {
        Progress->FinishProgress(true);
        FreeProgressWindow();
    }
    TRunFlags::Clear();
    emit Finished();
}
