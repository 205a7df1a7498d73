#include "app/unRowSaveQueue.h"

#include "list/unVelmoraClasses.h"

#include <QThread>

TRowSaveQueue::TRowSaveQueue(TRowLookup lookup, QObject *parent)
    : QObject(parent), lookup_(std::move(lookup))
{
}

TRowSaveQueue::~TRowSaveQueue()
{
    // Nothing may run into a window that is going away: the rows are not
    // touched, but every file still gets its write.
    blockSignals(true);
    goingAway_ = true;
    FinishAll();
}

bool TRowSaveQueue::Save(TMusicTagExplorerItemData *data, TSaved done)
{
    if (!data || !data->HasPendingEdits())
        return false;
    auto job = std::make_unique<TJob>();
    job->Request = data->TakeWriteRequest();
    job->Done = std::move(done);
    waiting_.push_back(std::move(job));
    setBusy(true);
    if (!running_ && !finishing_)
        startNext();
    return true;
}

void TRowSaveQueue::run(TJob &job)
{
    job.Result = TMusicTagExplorerItemData::Write(job.Request);
    job.Parser = TMusicTagExplorerItemData::ReadFile(job.Request.FileName);
}

void TRowSaveQueue::startNext()
{
    if (waiting_.empty()) {
        setBusy(false);
        return;
    }
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    if (OnBeforeWrite)
        OnBeforeWrite(current_->Request.FileName);
    TJob *job = current_.get();
    running_ = QThread::create([job] { run(*job); });
    connect(running_, &QThread::finished, this, &TRowSaveQueue::jobFinished, Qt::QueuedConnection);
    running_->start();
}

void TRowSaveQueue::jobFinished()
{
    if (!running_ || !running_->isFinished())
        return;   // FinishAll took it already
    delete running_;
    running_ = nullptr;
    std::unique_ptr<TJob> job = std::move(current_);
    apply(*job);
    // What the row's handlers did may have started the next save already.
    if (!running_)
        startNext();
}

void TRowSaveQueue::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    emit BusyChanged(busy);
}

unsigned TRowSaveQueue::waitingFields(const QString &path) const
{
    unsigned fields = 0;
    for (const auto &job : waiting_)
        if (job->Request.FileName == path)
            fields |= job->Request.Changed;
    return fields;
}

void TRowSaveQueue::apply(TJob &job)
{
    if (goingAway_)
        return;
    TMusicTagExplorerItemData *data = lookup_ ? lookup_(job.Request.FileName) : nullptr;
    // Values of saves still waiting are newer than what this one wrote.
    if (data)
        data->FinishSave(job.Result, std::move(job.Parser), waitingFields(job.Request.FileName));
    if (OnSaved)
        OnSaved(data, job.Result);
    if (job.Done)
        job.Done(data, job.Result);
}

void TRowSaveQueue::FinishAll()
{
    // Saves asked for from here on (by the rows' handlers) join the loop.
    finishing_ = true;
    while (Busy()) {
        std::unique_ptr<TJob> job;
        if (running_) {
            running_->wait();
            delete running_;
            running_ = nullptr;
            job = std::move(current_);
        } else {
            job = std::move(waiting_.front());
            waiting_.pop_front();
            if (OnBeforeWrite && !goingAway_)
                OnBeforeWrite(job->Request.FileName);
            run(*job);
        }
        apply(*job);
    }
    finishing_ = false;
    setBusy(false);
}
