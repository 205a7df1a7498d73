/*
 * Runs the version check and keeps what it found. TUpdateVersion lives on the window thread:
 * StartCheck reads the registry state, copies it with the settings into a job and starts a
 * TUpdaterThread, which works on that copy alone. The worker takes the process-wide lock, decides
 * whether a check is due, downloads and parses the version file, then the news and update texts,
 * and writes the outcome to the registry. Its result comes back through the finished signal or
 * WaitForCheck, and applyResult then updates the state, emits the signals, merges the news and may
 * open the dialog. Registry access is skipped here while RegPath is empty.
 */
#include "update/unUpdateVersion.h"

#include "platform/unRegistry.h"
#include "update/unDayCount.h"
#include "update/unUpdateVersionForm.h"
#include "update/unUpdateVersionNews.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

namespace {

// One check at a time in the whole process.
QMutex g_checkLock;

// Step for lock attempts, delay sleeps and the download poll, so it bounds how long a request to
// end goes unnoticed in each of them.
constexpr int kPollMs = 100;
constexpr int kDefaultTimeoutMs = 10000;

const QString kDateCheck = QStringLiteral("DateCheck");
const QString kDateNextCheck = QStringLiteral("DateNextCheck");
const QString kCheckPeriod = QStringLiteral("CheckPeriod");
const QString kLatestCheckVersion = QStringLiteral("LatestCheckVersion");
const QString kLatestInternalVersion = QStringLiteral("LatestInternalVersion");
const QString kLatestCriticalVersion = QStringLiteral("LatestCriticalVersion");
const QString kDateFirstStart = QStringLiteral("DateFirstStart");

// Each %name% is replaced in VersionRequestUrl; the placeholder table there must list the same
// names, as one left out would be sent literally.
const QString kRequestQuery = QStringLiteral(
    "prog=%programid%&version=%currentversion%&build=%currentbuild%&internal=%currentInternalversion%"
    "&hash=%UserHash%&username=%UserName%");

// An empty key would become a lone backslash, so callers test the registry path for emptiness
// first.
QString absoluteKey(const QString &key)
{
    return key.startsWith(QLatin1Char('\\')) ? key : QLatin1Char('\\') + key;
}

// The writers cast int to uint32_t and this casts back, so a negative number survives the round
// trip.
std::optional<int> readInteger(const TRegistry &reg, const QString &name)
{
    if (const auto value = reg.ReadDWord(name))
        return int(*value);
    return std::nullopt;
}

std::optional<QDateTime> readDate(const TRegistry &reg, const QString &name)
{
    if (const auto bytes = reg.ReadBinary(name))
        return DayCountToDateTime(*bytes);
    return std::nullopt;
}

// A query value: blanks as "%20", and the characters that would end the
// value or the query escaped as well.
QString queryValue(const QString &value)
{
    // A percent sign in a value becomes "%25". A user name such as "%UserHash%" therefore turns
    // into "%25UserHash%25" and cannot match a placeholder that is replaced later.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "/:"));
}

// Holds the process-wide check lock; gives up when the thread is told to end.
class TCheckLockHolder {
public:
    explicit TCheckLockHolder(const QThread &thread)
    {
        // Trying with a short time-out instead of blocking lets a waiting thread notice an
        // interruption. The loop may thus end without the lock, so the caller must ask Locked()
        // before it goes on.
        while (!thread.isInterruptionRequested()) {
            if (g_checkLock.tryLock(kPollMs)) {
                locked_ = true;
                return;
            }
        }
    }
    ~TCheckLockHolder()
    {
        if (locked_)
            g_checkLock.unlock();
    }
    bool Locked() const { return locked_; }

private:
    bool locked_ = false;
};

} // namespace

// --- free rules --------------------------------------------------------------------

int TCheckPeriodShow::IndexOfDays(int days) const
{
    for (int i = 0; i < Items.size(); ++i)
        if (Items[i].DaysCount == days)
            return i;
    return -1;
}

// An empty path or a key that cannot be opened gives a state with nothing set, which counts as a
// check being due and as no newer version known.
TStoredCheckState TStoredCheckState::Load(const QString &regPath)
{
    TStoredCheckState state;
    TRegistry reg;
    if (regPath.isEmpty() || !reg.OpenKeyReadOnly(absoluteKey(regPath)))
        return state;
    state.DateNextCheck = readDate(reg, kDateNextCheck);
    state.CheckPeriod = readInteger(reg, kCheckPeriod);
    state.DateCheck = readDate(reg, kDateCheck);
    state.LatestCheckVersion = reg.ReadStringDef(kLatestCheckVersion, QString());
    state.LatestInternalVersion = readInteger(reg, kLatestInternalVersion);
    state.LatestCriticalVersion = readInteger(reg, kLatestCriticalVersion);
    return state;
}

// The first line with the program id decides. If it is malformed the result is nullopt, and later
// lines with the same id are not tried.
std::optional<TVersionFileEntry> ParseVersionFile(const QByteArray &body, const QString &programId)
{
    const QString text = QString::fromLatin1(body);
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    // A CR LF pair splits into an extra empty part, which SkipEmptyParts drops along with blank
    // lines.
    for (const QString &line : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.first().trimmed().compare(programId, Qt::CaseInsensitive) != 0)
            continue;
        // id, unused, version, build, internal, critical, news address; a
        // line without the last tab ends in its last field.
        if (fields.size() < 7)
            return std::nullopt;
        TVersionFileEntry entry;
        entry.ProgramId = fields[0].trimmed();
        entry.Version = fields[2].trimmed();
        entry.Build = fields[3].trimmed();
        bool internalOk = false, criticalOk = false;
        entry.InternalVersion = fields[4].trimmed().toInt(&internalOk);
        entry.CriticalVersion = fields[5].trimmed().toInt(&criticalOk);
        if (!internalOk || !criticalOk)
            return std::nullopt;
        // The address is the seventh field and whatever follows it, with the tabs put back. A line
        // that ends in the tab after the critical version still has seven fields and yields an
        // empty address, for which check() uses the job's NewsPath.
        entry.NewsUrl = fields.mid(6).join(QLatin1Char('\t')).trimmed();
        return entry;
    }
    return std::nullopt;
}

bool IsFetchableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QUrl VersionRequestUrl(const QString &versionPath, const TUpdateRequestValues &values)
{
    const QString path = versionPath.trimmed();
    if (path.isEmpty() || !IsFetchableUrl(QUrl(path)))
        return QUrl();
    // A copy is filled in, so the shared template keeps its placeholders for the next request.
    QString query = kRequestQuery;
    const std::pair<const char *, QString> placeholders[] = {
        {"%programid%", values.ProgramID},
        {"%currentversion%", values.CurrentVersion},
        {"%currentbuild%", values.CurrentBuild},
        {"%currentInternalversion%", QString::number(values.CurrentInternalVersion)},
        {"%UserHash%", values.UserHash},
        {"%UserName%", values.UserName},
    };
    for (const auto &[name, value] : placeholders)
        query.replace(QLatin1String(name), queryValue(value), Qt::CaseInsensitive);
    // A configured address that already has a query is extended with "&" instead of getting a
    // second "?".
    const QChar joiner = path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return QUrl(path + joiner + query, QUrl::StrictMode);
}

bool IsCheckDue(const std::optional<QDateTime> &dateNextCheck, const QDateTime &now)
{
    return !dateNextCheck || now >= *dateNextCheck;
}

// The critical test comes first, so it wins over an optional update. With latest 1000 and critical
// 950, an installed 900 gives 4, 960 gives 3, and 1000 or more gives 5.
int StateForVersions(int installed, int latest, int critical)
{
    if (installed < critical)
        return CheckState::CriticalUpdate;
    if (installed < latest)
        return CheckState::OptionalUpdate;
    return CheckState::Latest;
}

// --- TUpdaterThread ----------------------------------------------------------------

TUpdaterThread::TUpdaterThread(TUpdateCheckJob job, QObject *parent)
    : QThread(parent), job_(std::move(job))
{
}

// Destroying a QThread that is still running aborts the program, so the destructor asks it to end
// and blocks until it has.
TUpdaterThread::~TUpdaterThread()
{
    requestInterruption();
    wait();
}

TUpdateCheckResult TUpdaterThread::Result() const
{
    QMutexLocker locker(&resultLock_);
    return result_;
}

void TUpdaterThread::run()
{
    TUpdateCheckResult result;
    const TStoredCheckState &stored = job_.Stored;
    // Starts from the stored values, so a run that finds no check due still hands back the last
    // known versions and dates.
    result.LatestVersionText = stored.LatestCheckVersion;
    result.LatestInternalVersion = stored.LatestInternalVersion;
    result.LatestCriticalVersion = stored.LatestCriticalVersion;
    result.DateCheck = stored.DateCheck;
    result.DateNextCheck = stored.DateNextCheck;
    {
        // Held for the whole check including its initial delay, so a check of another
        // TUpdateVersion in the process waits that long too.
        TCheckLockHolder lock(*this);
        if (lock.Locked()) {
            // An exception must not leave run(), as that would end the whole program; it is turned
            // into an error state instead.
            try {
                check(result);
            } catch (...) {
                result.State = CheckState::Error;
                result.Error = &TLanguageStrings::UnknownError;
            }
        }
    }
    // Comes after the check so that an interruption overrides any state it reached; applyResult
    // then ignores the other values.
    if (isInterruptionRequested())
        result.State = CheckState::Cancelled;
    QMutexLocker locker(&resultLock_);
    result_ = std::move(result);
}

void TUpdaterThread::check(TUpdateCheckResult &result)
{
    const int installed = job_.Request.CurrentInternalVersion;
    // Sets a usable state before the early returns below. A version that was never stored counts
    // as the installed one, so a first run without any stored value reports Latest.
    result.State = StateForVersions(installed, result.LatestInternalVersion.value_or(installed),
                                    result.LatestCriticalVersion.value_or(installed));

    if (!job_.Forced && !IsCheckDue(job_.Stored.DateNextCheck, QDateTime::currentDateTime()))
        return;
    // Without an address nothing is sent anywhere.
    const QUrl versionUrl = VersionRequestUrl(job_.VersionPath, job_.Request);
    if (versionUrl.isEmpty())
        return;
    if (!job_.Forced && !waitFor(qMax(0, job_.DelaySeconds) * 1000))
        return;

    // Set before the first request, so a failed attempt counts as a check as well: the receiver
    // replaces its texts and emits CheckFinished.
    result.CheckTookPlace = true;
    // Stores even a failed check, which moves the next one a day ahead. storeResult may replace
    // the error given here by its own when the registry cannot be written.
    auto fail = [&](QString TLanguageStrings::*text) {
        result.State = CheckState::Error;
        result.Error = text;
        storeResult(result);
    };

    // After each download that decides the outcome, the interruption is tested before the error:
    // an aborted request also has Ok false and would otherwise be stored as a failed connection.
    const Fetched version = fetch(versionUrl);
    if (isInterruptionRequested())
        return;
    if (!version.Ok)
        return fail(&TLanguageStrings::InternetFailed);
    if (version.Body.isEmpty())
        return fail(&TLanguageStrings::VersionFileIncorrect);
    const std::optional<TVersionFileEntry> entry = ParseVersionFile(version.Body, job_.Request.ProgramID);
    if (!entry)
        return fail(&TLanguageStrings::VersionFileParsingError);
    result.LatestVersionText = entry->LatestVersionText();
    result.LatestInternalVersion = entry->InternalVersion;
    result.LatestCriticalVersion = entry->CriticalVersion;

    const QString newsAddress = entry->NewsUrl.isEmpty() ? job_.NewsPath.trimmed() : entry->NewsUrl;
    const QUrl newsUrl(newsAddress);
    // News is optional: a failed download only leaves NewsFetched false, and updateNews then keeps
    // the stored messages. The texts further down do fail the check.
    if (IsFetchableUrl(newsUrl)) {
        const Fetched news = fetch(newsUrl);
        result.NewsFetched = news.Ok;
        result.NewsXml = news.Body;
    }

    result.State = StateForVersions(installed, entry->InternalVersion, entry->CriticalVersion);
    // The reasons and the history are downloaded just for an available update. With the latest
    // version installed both stay empty.
    if (result.State == CheckState::OptionalUpdate || result.State == CheckState::CriticalUpdate) {
        const std::pair<const QString *, QString *> texts[] = {
            {&job_.ReasonsPath, &result.ReasonsText},
            {&job_.WhatsNewPath, &result.WhatsNewText},
        };
        for (const auto &[address, target] : texts) {
            const QUrl url(address->trimmed());
            if (!IsFetchableUrl(url))
                continue;
            const Fetched text = fetch(url);
            if (isInterruptionRequested())
                return;
            if (!text.Ok)
                return fail(&TLanguageStrings::InternetFailed);
            *target = QString::fromUtf8(text.Body);
        }
    }
    // Last chance to leave without writing. An interrupted check keeps the old dates in the
    // registry, so the next start tests them afresh.
    if (isInterruptionRequested())
        return;
    storeResult(result);
}

bool TUpdaterThread::waitFor(int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += kPollMs) {
        if (isInterruptionRequested())
            return false;
        // The last step is cut to the remainder: 250 ms sleeps 100, 100 and 50.
        msleep(qMin(kPollMs, milliseconds - waited));
    }
    return !isInterruptionRequested();
}

TUpdaterThread::Fetched TUpdaterThread::fetch(const QUrl &url)
{
    Fetched fetched;
    if (!IsFetchableUrl(url))
        return fetched;

    // Created here and not as a member, because a network manager must be used in the thread it
    // belongs to, while the TUpdaterThread object itself belongs to the thread that created it.
    QNetworkAccessManager manager;
    const TProxyOptions &proxy = job_.Network.Proxy;
    if (proxy.UseProxy && !proxy.Server.isEmpty())
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.Server, quint16(proxy.Port), proxy.Login,
                                       proxy.Password));
    else
        manager.setProxy(QNetworkProxy::NoProxy);

    QNetworkRequest request(url);
    request.setTransferTimeout(job_.Network.Timeout > 0 ? job_.Network.Timeout : kDefaultTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Velmora/" VELMORA_VERSION));

    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer poll;
    // Nothing else wakes the event loop when an interruption is requested, so the timer looks for
    // it. abort() makes the reply emit finished, which quits the loop.
    QObject::connect(&poll, &QTimer::timeout, reply, [this, reply] {
        if (isInterruptionRequested())
            reply->abort();
    });
    // Stops an oversized answer while it is still arriving, without relying on a length announced
    // by the server.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerSize)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    poll.start(kPollMs);
    loop.exec();

    // Without an HTTP answer the attribute is unset and reads as 0, which falls outside the 2xx
    // range.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        fetched.Body = reply->readAll();
        fetched.Ok = fetched.Body.size() <= MaxAnswerSize;
    }
    delete reply;
    return fetched;
}

void TUpdaterThread::storeResult(TUpdateCheckResult &result)
{
    const QDateTime now = QDateTime::currentDateTime();
    result.DateCheck = now;
    // With a period of 7 a check on 1 April sets 8 April. After an error, or with a period of 0 or
    // less that would leave the check due at once, it is 2 April.
    QDateTime next = now.addDays(job_.CheckPeriod);
    if (result.State == CheckState::Error || next <= now)
        next = now.addDays(1);
    result.DateNextCheck = next;
    if (job_.RegPath.isEmpty())
        return;

    TRegistry reg;
    bool ok = reg.OpenKey(absoluteKey(job_.RegPath), true) && reg.WriteBinary(kDateCheck, DateTimeToDayCount(now));
    // After an error the stored versions stay as they were, so the last good answer is still there
    // at the next start.
    if (ok && result.State != CheckState::Error) {
        ok = reg.WriteString(kLatestCheckVersion, result.LatestVersionText)
            && reg.WriteDWord(kLatestInternalVersion, uint32_t(result.LatestInternalVersion.value_or(0)))
            && reg.WriteDWord(kLatestCriticalVersion, uint32_t(result.LatestCriticalVersion.value_or(0)));
    }
    // The next date is written last and only if all writes before it succeeded. A partial failure
    // therefore keeps the old date, and the check does not count as done.
    ok = ok && reg.WriteBinary(kDateNextCheck, DateTimeToDayCount(next)) && reg.Flush();
    if (!ok) {
        result.State = CheckState::Error;
        result.Error = &TLanguageStrings::CantWriteToRegistry;
    }
}

// --- TUpdateVersion ----------------------------------------------------------------

TUpdateVersion::TUpdateVersion(QObject *parent)
    : QObject(parent)
{
}

// Ends the worker directly instead of through threadFinished, so no signal is emitted and its
// result is dropped. The dialog holds a reference to this object and must go with it; the guarded
// pointer is null if something else already deleted it.
TUpdateVersion::~TUpdateVersion()
{
    if (thread_) {
        thread_->requestInterruption();
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    storeCheckPeriod();
    if (dialog_)
        delete dialog_.data();
}

// Only the change from off to on starts a check; setting true again does nothing, and turning it
// off lets a running check finish. With an interval of 0 or less the check starts without a delay
// but is still subject to the due date.
void TUpdateVersion::SetActive(bool active)
{
    const bool turnedOn = active && !active_;
    active_ = active;
    if (turnedOn && CheckInterval > 0)
        StartCheck(CheckInterval, false);
    else if (turnedOn)
        StartCheck(0, false);
}

void TUpdateVersion::StartCheck(int delaySeconds, bool forced)
{
    if (thread_) {
        // The new check replaces a running one (which may be sleeping
        // through its delay); its results are dropped.
        TUpdaterThread *old = thread_;
        // Cleared before the wait so that a finished signal already queued by the old thread no
        // longer matches and is ignored.
        thread_ = nullptr;
        old->requestInterruption();
        old->wait();
        delete old;
    }
    stored_ = TStoredCheckState::Load(RegPath);
    // A stored period is taken over only if the list offers it. With the default list 14 is
    // accepted, while 10 leaves CheckPeriod as it is.
    if (stored_.CheckPeriod && CheckPeriodList.IndexOfDays(*stored_.CheckPeriod) >= 0)
        CheckPeriod = *stored_.CheckPeriod;

    TUpdateCheckJob job;
    job.Request = {ProgramID, CurrentVersion, CurrentBuild, CurrentInternalVersion, UserHash, UserName};
    job.VersionPath = VersionPath;
    job.WhatsNewPath = WhatsNewPath;
    job.ReasonsPath = ReasonsPath;
    job.NewsPath = NewsPath;
    job.RegPath = RegPath;
    job.CheckPeriod = CheckPeriod;
    job.Stored = stored_;
    job.Network = HttpSettings;
    job.DelaySeconds = delaySeconds;
    job.Forced = forced;

    checkState_ = CheckState::Running;
    errorText_.clear();
    auto *thread = new TUpdaterThread(std::move(job));
    thread_ = thread;
    // The signal comes from the worker, but with this object as context the handler runs in this
    // object's thread, which needs its event loop for that. The comparison skips a thread that was
    // replaced or already handled by WaitForCheck.
    connect(thread, &QThread::finished, this, [this, thread] {
        if (thread_ == thread)
            threadFinished();
    });
    thread->start();
    emit StateChanged(checkState_);
    if (dialog_ && dialog_->isVisible())
        dialog_->UpdateCheckDialog();
}

void TUpdateVersion::CheckNow()
{
    StartCheck(0, true);
}

void TUpdateVersion::WaitForCheck()
{
    if (!thread_)
        return;
    thread_->wait();
    threadFinished();
}

// Shared end of the signal and of WaitForCheck. The member is cleared before the results are
// applied, so a slot reached from applyResult sees no running check and may start a new one. The
// finished signal is sent slightly before the thread has really ended, hence the wait.
void TUpdateVersion::threadFinished()
{
    TUpdaterThread *thread = thread_;
    thread_ = nullptr;
    thread->wait();
    const TUpdateCheckResult result = thread->Result();
    thread->deleteLater();
    applyResult(result);
}

// A cancelled check reports its state and changes nothing else. The order matters to listeners:
// stored values, error and texts are in place before Error, NewVersionExist and CheckFinished are
// emitted.
void TUpdateVersion::applyResult(const TUpdateCheckResult &result)
{
    checkState_ = result.State;
    emit StateChanged(checkState_);
    if (result.State == CheckState::Cancelled)
        return;

    errorText_ = result.Error ? LanguageStrings.*result.Error : QString();
    stored_.LatestCheckVersion = result.LatestVersionText;
    stored_.LatestInternalVersion = result.LatestInternalVersion;
    stored_.LatestCriticalVersion = result.LatestCriticalVersion;
    stored_.DateCheck = result.DateCheck;
    stored_.DateNextCheck = result.DateNextCheck;
    // When no check took place the texts are empty, so the ones from an earlier check in this run
    // are kept.
    if (result.CheckTookPlace) {
        reasonsText_ = result.ReasonsText;
        whatsNewText_ = result.WhatsNewText;
    }

    if (!errorText_.isEmpty())
        emit Error(errorText_);
    if (checkState_ == CheckState::OptionalUpdate || checkState_ == CheckState::CriticalUpdate)
        emit NewVersionExist();
    if (result.CheckTookPlace)
        emit CheckFinished();
    updateNews(result);

    // A critical update opens the dialog only after a real check. The same state derived from
    // stored values leaves a closed dialog closed.
    const bool critical = checkState_ == CheckState::CriticalUpdate && result.CheckTookPlace;
    if (critical || (dialog_ && dialog_->isVisible()))
        ShowDialog(dialogParent_);
}

void TUpdateVersion::updateNews(const TUpdateCheckResult &result)
{
    const TProgramNewsList stored = LoadStoredNews(RegPath);
    std::optional<TProgramNewsList> fresh;
    if (result.NewsFetched)
        fresh = ParseNewsList(result.NewsXml);
    // A well-formed list replaces the stored one even when it is empty, which drops messages the
    // maker withdrew. An unreadable or missing one leaves the registry untouched. Both signals
    // follow in either case.
    if (fresh) {
        news_ = KeepNewsMarks(*fresh, stored);
        StoreNews(RegPath, news_);
    } else {
        news_ = stored;
    }
    emit RecieveProgramNews(news_);
    emit UpdateProgramNewsInterface(news_);
}

void TUpdateVersion::LoadNews()
{
    news_ = LoadStoredNews(RegPath);
}

TNewsVisibility TUpdateVersion::VisibilityContext() const
{
    TNewsVisibility context;
    context.Now = QDateTime::currentDateTime();
    context.Language = Language.isEmpty() ? QStringLiteral("English") : Language;
    context.InternalVersion = CurrentInternalVersion;
    context.ComponentVersion = ComponentVersion;
    TRegistry reg;
    // Without a stored first start the date stays invalid, which the visibility rule takes as now.
    if (!RegPath.isEmpty() && reg.OpenKeyReadOnly(absoluteKey(RegPath)))
        context.FirstStart = readDate(reg, kDateFirstStart).value_or(QDateTime());
    return context;
}

TProgramNewsList TUpdateVersion::VisibleNews() const
{
    const TNewsVisibility context = VisibilityContext();
    TProgramNewsList visible;
    for (const TProgramNewsMessage &message : news_)
        if (IsVisible(message, context))
            visible.append(message);
    return visible;
}

void TUpdateVersion::MarkNewsRead(int id)
{
    for (TProgramNewsMessage &message : news_)
        if (message.ID == id)
            message.WasReaded = true;
    StoreNews(RegPath, news_);
}

// The message is only marked and stays in the list. Deleting it would lose the mark, and the next
// news list with the same ID would bring it back.
void TUpdateVersion::RemoveNews(int id)
{
    for (TProgramNewsMessage &message : news_)
        if (message.ID == id)
            message.Removed = true;
    StoreNews(RegPath, news_);
}

// Keeps the first showing and leaves it alone on later calls, since the days a message may be
// shown count from it. The list is rewritten only when a date was added, so repeated calls cost no
// registry writes.
void TUpdateVersion::MarkNewsShown(const TProgramNewsList &shown)
{
    const QDateTime now = QDateTime::currentDateTime();
    bool changed = false;
    for (TProgramNewsMessage &message : news_) {
        if (message.DateNewsFirstShowing.isValid())
            continue;
        for (const TProgramNewsMessage &s : shown) {
            if (s.ID == message.ID) {
                message.DateNewsFirstShowing = now;
                changed = true;
            }
        }
    }
    if (changed)
        StoreNews(RegPath, news_);
}

void TUpdateVersion::ShowDialog(QWidget *parent)
{
    // A null parent keeps the one given earlier. It matters only when the dialog is created; an
    // existing dialog is not moved to a new parent.
    if (parent)
        dialogParent_ = parent;
    if (!dialog_)
        dialog_ = new TfmCheckNewVersion(*this, dialogParent_);
    // Filled before it is shown, so it does not appear with old values.
    dialog_->UpdateCheckDialog();
    if (!dialog_->isVisible())
        dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

TfmCheckNewVersion *TUpdateVersion::Dialog() const
{
    return dialog_.data();
}

void TUpdateVersion::SetCheckPeriod(int days)
{
    CheckPeriod = days;
    storeCheckPeriod();
}

void TUpdateVersion::storeCheckPeriod()
{
    if (RegPath.isEmpty())
        return;
    TRegistry reg;
    // If the key cannot be opened nothing is reported, and the chosen period holds just in memory.
    if (reg.OpenKey(absoluteKey(RegPath), true))
        reg.WriteDWord(kCheckPeriod, uint32_t(CheckPeriod));
}
