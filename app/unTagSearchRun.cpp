/*
 * Steps through the rows in a cycle: nextRow looks for a music file, startRow queues its path to
 * the worker thread, and the queued Identified signal brings the answer to rowIdentified, which
 * stores it and calls nextRow again. The worker gets and returns plain values and does not touch
 * the rows; those are read and changed on the run's own thread. busy_ is set while a row is with
 * the worker, which keeps it to one row at a time. Pause and Stop travel through TRunFlags, which
 * nextRow reads between rows. A run ends through finish, or in the destructor when the object goes
 * first.
 */
#include "app/unTagSearchRun.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unProgressBarManager.h"
#include "app/unProgressForm.h"
#include "app/unTrayIcon.h"
#include "identify/unIdentifyClient.h"
#include "list/unVelmoraClasses.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

QString langText(int entry, const char *fallback)
{
    const QString text = LangString(entry);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

QString fileText(const QString &path)
{
    return langText(LangIndex::SearchFileText, "%1").arg(path);
}

// The timer starts at the first call, so a single value means little; the run uses only the
// differences between two calls.
int64_t steadyMilliseconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

// 3725000 ms give 1 hour and 125 remaining seconds, shown as 01:02:05. Part seconds are cut off:
// 59999 ms give 00:59.
QString FormatElapsed(int64_t milliseconds)
{
    const int64_t hours = milliseconds / 3600000;
    const int64_t seconds = milliseconds / 1000 - hours * 3600;
    const auto two = [](int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (hours <= 0)
        return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
    return two(hours) + QLatin1Char(':') + two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

// --- worker ----------------------------------------------------------------------------

struct TTagSearchWorker::Clients {
    std::unique_ptr<TIdentifyClient> identify;
    std::unique_ptr<QNetworkAccessManager> network;
};

TTagSearchWorker::TTagSearchWorker(const TIdentifySettings &settings, const QString &codegenProgram)
    : settings_(settings), codegenProgram_(codegenProgram)
{
}

TTagSearchWorker::~TTagSearchWorker() = default;

// Runs on the worker thread through the call queued in startRow, and sends Identified at its end
// whether or not there was an answer, since the run waits for that signal to go on.
void TTagSearchWorker::Identify(int row, const QString &filePath, bool wantCover)
{
    // Made on the worker thread, where their network objects must live.
    if (!clients_) {
        clients_ = std::make_unique<Clients>();
        clients_->identify = std::make_unique<TIdentifyClient>(settings_);
        if (!codegenProgram_.isEmpty())
            clients_->identify->CodegenProgram = codegenProgram_;
    }
    TTagSearchAnswer result;
    const std::unique_ptr<TTagEchoNest> answer = clients_->identify->IdentifyFile(filePath);
    result.Outcome = clients_->identify->LastOutcome;
    // Found and NotFound are both proper results of a search; any other outcome carries the
    // client's error text for the notice.
    if (result.Outcome != TIdentifyOutcome::Found && result.Outcome != TIdentifyOutcome::NotFound)
        result.Error = clients_->identify->LastError;
    if (answer) {
        result.Answered = true;
        result.HasSongs = answer->HasSongs;
        result.Title = answer->Title;
        result.ArtistName = answer->ArtistName;
        if (answer->TrackCatalog)
            result.ReleaseImage = answer->TrackCatalog->ReleaseImage;
        if (result.HasSongs && wantCover && !result.ReleaseImage.isEmpty())
            result.Cover = DownloadCover(result.ReleaseImage, result.CoverError);
    }
    emit Identified(row, result);
}

QByteArray TTagSearchWorker::DownloadCover(const QString &address, QString &error)
{
    // The address comes from the service's answer: only web addresses are
    // fetched, never local files or other schemes.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        error = QStringLiteral("the picture address is not a web address");
        return QByteArray();
    }
    // The manager is made for the first cover and kept for later ones. Without a proxy in the
    // settings NoProxy is set outright, so that a proxy set for the whole application does not
    // apply.
    if (!clients_->network) {
        clients_->network = std::make_unique<QNetworkAccessManager>();
        if (settings_.UseProxy && !settings_.ProxyServer.isEmpty())
            clients_->network->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, settings_.ProxyServer,
                                                      quint16(settings_.ProxyPort), settings_.ProxyLogin,
                                                      settings_.ProxyPassword));
        else
            clients_->network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", TIdentifyClient::UserAgent);
    request.setRawHeader("Accept", "text/html, */*");
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (settings_.Timeout > 0)
        request.setTransferTimeout(settings_.Timeout);

    QNetworkReply *reply = clients_->network->get(request);
    bool tooLarge = false;
    // The nested loop turns the asynchronous request into a plain call. It holds up only the
    // worker thread, and as the run hands out one row at a time, no second Identify can start
    // inside it.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // The total is the size the server announces and is -1 when unknown, so the received bytes
        // are checked as well. The abort makes the reply finish, which ends the loop.
        if (received > MaxCoverSize || total > MaxCoverSize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // For a reply that has already finished the signal would not come again, and the loop would
    // not end.
    if (!reply->isFinished())
        loop.exec();

    QByteArray picture;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the reply's error, because the abort sets an error too and would hide the real
    // reason.
    if (tooLarge) {
        error = langText(LangIndex::CoverTooLarge, "the picture is larger than 20 MB");
    } else if (reply->error() != QNetworkReply::NoError) {
        error = status != 0 ? langText(LangIndex::CoverServerStatus, "the picture server answered HTTP %1").arg(status)
                            : langText(LangIndex::CoverNotFetched, "the picture could not be fetched (%1)").arg(reply->errorString());
    } else {
        picture = reply->readAll();
        QBuffer buffer(&picture);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Decoding is only a test: the bytes are returned as they were downloaded, not as a
        // converted image.
        if (picture.isEmpty() || reader.read().isNull()) {
            error = langText(LangIndex::CoverNotAPicture, "the download is not a picture");
            picture.clear();
        }
    }
    reply->deleteLater();
    return picture;
}

// --- run -------------------------------------------------------------------------------

TTagSearchRun::TTagSearchRun(std::vector<TMusicTagExplorerItemData *> rows, bool downloadImages,
                             const TIdentifySettings &settings, TProgressBarManager &progress, TTrayIcon *tray,
                             QObject *parent)
    : QObject(parent), rows_(std::move(rows)), downloadImages_(downloadImages), settings_(settings),
      progress_(progress), tray_(tray)
{
    Clock = steadyMilliseconds;
    // Identified crosses threads in a queued connection, for which Qt must know how to copy the
    // answer type.
    qRegisterMetaType<TTagSearchAnswer>("TTagSearchAnswer");
}

TTagSearchRun::~TTagSearchRun()
{
    // Waiting lets a file that the worker is busy with come to its end; the worker must not
    // outlive its thread object.
    if (thread_) {
        thread_->quit();
        thread_->wait();
    }
    // Gone in the middle of a run (the program closes): the progress
    // window goes too, without telling an owner that is going away.
    if (running_) {
        running_ = false;
        FreeProgressWindow();
        if (tray_)
            tray_->RemoveTrayIcon();
        TRunFlags::Clear();
    }
}

int TTagSearchRun::CountMusic(const std::vector<TMusicTagExplorerItemData *> &rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](TMusicTagExplorerItemData *d) { return d && d->IsMusic(); }));
}

// 1 of 8 is 12.5 and shows 12%, 3 of 8 is 37.5 and shows 38%. The remaining time takes the average
// so far for each open file: 1 of 8 done after 10000 ms gives 10000 * 7 / 1 = 70000 ms, shown as
// 01:10. Before the first file is done there is no average, so the time lines are left out.
QString TTagSearchRun::StatusText(int done, int selected, int64_t elapsed)
{
    // Halves round to the even neighbour.
    const double percent = selected > 0 ? std::nearbyint(double(done) / double(selected) * 100.0) : 0.0;
    QString text = langText(LangIndex::SearchStatusText, "%1 of %2 files done (%3%)")
                       .arg(done)
                       .arg(selected)
                       .arg(QString::number(qint64(percent)));
    if (elapsed > 0 && done > 0) {
        const int64_t remaining = elapsed * int64_t(selected - done) / done;
        text += QStringLiteral("\r\n") + langText(LangIndex::SearchElapsedText, "Elapsed time: %1").arg(FormatElapsed(elapsed));
        text += QStringLiteral("\r\n") + langText(LangIndex::SearchRemainingText, "Remaining time: %1").arg(FormatElapsed(remaining));
    }
    return text;
}

void TTagSearchRun::Start()
{
    if (running_)
        return;
    running_ = true;
    TfmProgressForm *form = ProgressWindow();
    connect(form, &TfmProgressForm::PauseChanged, this, &TTagSearchRun::controlChanged);
    connect(form, &TfmProgressForm::StopRequested, this, &TTagSearchRun::controlChanged);
    TRunFlags::Clear();

    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("Tag search"));
    worker_ = new TTagSearchWorker(settings_, CodegenProgram);
    worker_->moveToThread(thread_);
    // The worker has no parent, as moveToThread demands, so the end of the thread is what deletes
    // it.
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &TTagSearchWorker::Identified, this, &TTagSearchRun::rowIdentified, Qt::QueuedConnection);
    thread_->start();

    total_ = CountMusic(rows_);
    progress_.StartProgress(langText(LangIndex::SearchProgressCaption, "Search Tags"),
                            langText(LangIndex::SearchStartText, "Searching") + QStringLiteral("..."), true, total_);
    lastTick_ = Clock();
    elapsed_ = 0;
    done_ = 0;
    next_ = 0;
    nextRow();
}

// Between rows: Stop ends the run, Pause holds it until the window's
// buttons say otherwise; rows that are no music files are passed over.
void TTagSearchRun::nextRow()
{
    // The loop passes over rows that are not music and ends as soon as startRow sets busy_;
    // rowIdentified calls in again after the answer. Stop is tested before Pause, so a paused run
    // can still be stopped.
    while (running_ && !busy_) {
        if (TRunFlags::StopRequested) {
            TRunFlags::Clear();
            finish();
            return;
        }
        if (TRunFlags::Paused) {
            // Tells controlChanged that the run is standing still and that a button press has to
            // start it moving again.
            waitingForResume_ = true;
            return;
        }
        waitingForResume_ = false;
        TRunFlags::Clear();
        if (next_ >= rows_.size()) {
            finish();
            return;
        }
        const size_t row = next_++;
        TMusicTagExplorerItemData *data = rows_[row];
        if (data && data->IsMusic())
            startRow(int(row));
    }
}

void TTagSearchRun::startRow(int row)
{
    TMusicTagExplorerItemData *data = rows_[size_t(row)];
    const QString status = StatusText(done_, int(rows_.size()), elapsed_);
    if (tray_)
        tray_->SetTip(status);
    progress_.SetStatus(windowStatus(data->FilePath()));
    // A notice about the file before is shown once under the new file's name, then dropped so that
    // the count can take its place.
    noticeLine_.clear();

    // A cover is fetched only for a file that has no picture yet and can take one. The choice is
    // kept in wantCover_, because rowIdentified needs the same one when the answer comes.
    wantCover_ = downloadImages_ && data->PicturesCount() == 0 && data->CanEditPictures();
    busy_ = true;
    // The path is copied into the queued call, so the worker has no need of the row itself.
    const QString path = data->FilePath();
    const bool wantCover = wantCover_;
    QMetaObject::invokeMethod(worker_, [worker = worker_, row, path, wantCover] { worker->Identify(row, path, wantCover); },
                              Qt::QueuedConnection);
}

void TTagSearchRun::rowIdentified(int row, const TTagSearchAnswer &answer)
{
    busy_ = false;
    TMusicTagExplorerItemData *data = rows_[size_t(row)];
    reportOutcome(data, answer);
    // The failed file still counts as done, and SummaryText counts it as failed. The reason is
    // kept for finish, which passes it on after the Finished signal.
    if (IsServiceFailure(answer.Outcome)) {
        // Every further file would fail the same way.
        serviceFailure_ = answer.Error;
        ++done_;
        finish();
        return;
    }
    try {
        if (answer.Answered && answer.HasSongs) {
            applyAnswer(data, answer, wantCover_);
            if (OnRowSaved)
                OnRowSaved(row, data);
        }
    } catch (...) {
        // Whatever went wrong with this file, the windows come back.
        finish();
        return;
    }
    const int64_t now = Clock();
    elapsed_ += now - lastTick_;
    lastTick_ = now;
    // Counted before the status text is built, so that the text already includes this file.
    ++done_;
    // The count under the file stays up to date while a pause holds the run.
    progress_.StepBy(windowStatus(data->FilePath()), 1);
    nextRow();
}

void TTagSearchRun::applyAnswer(TMusicTagExplorerItemData *data, const TTagSearchAnswer &answer, bool wantCover)
{
    // A blank answer keeps what the row holds.
    data->SetTitle(answer.Title.trimmed().isEmpty() ? data->Title : answer.Title);
    data->SetArtist(answer.ArtistName.trimmed().isEmpty() ? data->Artist : answer.ArtistName);
    if (wantCover && !answer.ReleaseImage.isEmpty()) {
        // A download problem is only noted: title and artist are still saved below without the
        // cover.
        QString problem = answer.CoverError;
        if (problem.isEmpty()) {
            data->AddPictureStream(answer.Cover);
            // NewPicture still unset after the call means that the row did not take the bytes as a
            // picture.
            if (!data->NewPicture)
                problem = langText(LangIndex::CoverNotAPicture, "the download is not a picture");
        }
        if (!problem.isEmpty())
            notice(langText(LangIndex::CoverNotStoredText, "The cover of %1 was not stored: %2").arg(data->FilePath(), problem));
    }
    const QString path = data->FilePath();
    if (SaveRow) {
        // The save may report its failure later, when this run is already gone. The guarded
        // pointer then drops the notice, and the path is a copy for the same reason.
        QPointer<TTagSearchRun> run(this);
        SaveRow(data, [run, path](const QString &reason) {
            if (run)
                run->notice(path + QStringLiteral(": ") + reason);
        });
        return;
    }
    // Without a SaveRow handler the file is written here, and this thread waits for it.
    const TTagWriteResult saved = data->Save();
    if (!saved.Ok)
        notice(path + QStringLiteral(": ") + data->LastError());
}

void TTagSearchRun::reportOutcome(TMusicTagExplorerItemData *data, const TTagSearchAnswer &answer)
{
    const QString path = data->FilePath();
    switch (answer.Outcome) {
    case TIdentifyOutcome::Found:
        ++found_;
        notice(langText(LangIndex::SearchFoundText, "%1: found \"%2\" by %3").arg(path, answer.Title, answer.ArtistName));
        break;
    case TIdentifyOutcome::NotFound:
        ++notFound_;
        notice(langText(LangIndex::SearchNotFoundText, "%1: not in the catalogue").arg(path));
        break;
    // Service failures land here too, so each answer raises exactly one of the three counters.
    default:
        ++failed_;
        notice(langText(LangIndex::SearchFailedText, "%1: not identified: %2").arg(path, answer.Error));
    }
}

QString TTagSearchRun::SummaryText() const
{
    return langText(LangIndex::SearchSummaryText, "Search Tags: %1 found, %2 not in the catalogue, %3 failed")
        .arg(found_)
        .arg(notFound_)
        .arg(failed_);
}

// The window shows the file and, under it, the count and times, or a
// problem with the file before (also in the status bar).
QString TTagSearchRun::windowStatus(const QString &filePath) const
{
    // A pending notice replaces the count and times. Otherwise the line breaks of StatusText
    // become spaces, so that the summary stays on one line under the file.
    QString summary = noticeLine_;
    if (summary.isEmpty()) {
        summary = StatusText(done_, int(rows_.size()), elapsed_);
        summary.replace(QStringLiteral("\r\n"), QStringLiteral("    "));
    }
    return fileText(filePath) + QLatin1Char('\n') + summary;
}

void TTagSearchRun::notice(const QString &text)
{
    noticeLine_ = text;
    progress_.SetStatus(text);
    if (OnNotice)
        OnNotice(text);
}

void TTagSearchRun::Stop()
{
    if (!running_)
        return;
    // While a row is with the worker the flag is enough: nextRow reads it after that row's answer
    // has been stored.
    TRunFlags::SetStopRequested(true);
    // Between rows (paused) nothing else would look at the flag.
    if (!busy_)
        nextRow();
}

void TTagSearchRun::controlChanged()
{
    // During a file nothing needs doing, because nextRow reads the flags itself when the file is
    // done. Only a run held by Pause has to be woken, and it goes back to waiting if Pause is
    // still set.
    if (running_ && waitingForResume_ && !busy_)
        nextRow();
}

void TTagSearchRun::finish()
{
    if (!running_)
        return;
    // Cleared first, so that a call coming in again from one of the steps below returns at once.
    running_ = false;
    // Only asks the thread to end; the destructor is what waits for it.
    if (thread_)
        thread_->quit();
    progress_.FinishProgress(true);
    progress_.RestoreProgressWindow();
    FreeProgressWindow();
    if (tray_) {
        tray_->RestoreFromTray();
        tray_->RemoveTrayIcon();
    }
    if (OnNotice)
        OnNotice(SummaryText());
    // The owner may let go of this object on Finished: what follows uses copies.
    const QString failure = serviceFailure_;
    const auto onFailure = OnServiceFailure;
    emit Finished();
    if (!failure.isEmpty() && onFailure)
        onFailure(langText(LangIndex::SearchStoppedText, "Search Tags stopped: %1").arg(failure));
}
