#pragma once
// The version check: at most once per chosen period a background thread
// fetches the maker's version file, compares the installed build with the
// latest and the critical one, keeps the result in the registry, fetches the
// news list the file names, and hands everything back to the window thread.
//
// Version file: plain text, lines ended by CR or LF. The program's line
// holds tab-separated fields: program id, an unused field, latest version
// text, latest build text, latest internal version, critical internal
// version, news list address. A field the line lacks, or an internal version
// that is not a number, makes the file unreadable.
//
// Every address is a setting with an empty default: without a version file
// address no request is ever made. Only http and https addresses are
// fetched; the user hash and name go only to the configured address.
#include "settings/unOptionsClasses.h"
#include "update/unUpdateNews.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <optional>

class QWidget;
class TfmCheckNewVersion;

namespace CheckState {
enum : int {
    Nothing = 0,          // no check yet
    Error = 1,
    OptionalUpdate = 3,   // a newer internal build exists
    CriticalUpdate = 4,   // the installed build is below the critical one
    Latest = 5,
    Running = 6,
    Cancelled = 7,
};
}

// The component's texts, English until the language table replaces them.
struct TLanguageStrings {
    QString InternetFailed = QStringLiteral("Internet is failed.");
    QString CantCheckLastVersion = QStringLiteral("Can't check last version.");
    QString HaveLatestVersion = QStringLiteral("You have the latest version of the program.");
    QString HaveOldVersion = QStringLiteral("You have an old version of the program.");
    QString HaveNewInternalBuild = QStringLiteral("An optional update exists");
    QString UpdateInProgress = QStringLiteral("Updating in progress...");
    QString CantWriteToRegistry = QStringLiteral("Failed write values to Winows registry.");
    QString VersionFileParsingError = QStringLiteral("Error in program version values parsing.");
    QString VersionFileIncorrect = QStringLiteral("Can't receive version file.");
    QString UnknownError = QStringLiteral("Unknown error");
    QString FormCaption = QStringLiteral("Check for a new version");
    QString LabelProgramName = QStringLiteral("Program:");
    QString LabelInstalledVersion = QStringLiteral("Installed version:");
    QString LabelLatestVersion = QStringLiteral("Latest version: ");
    QString ButtonVisitWebSite = QStringLiteral("Visit Web-site");
    QString ButtonOk = QStringLiteral("OK");
    QString ButtonDownloadNewVersion = QStringLiteral("Download a New Version");
    QString ButtonCheckNewVersion = QStringLiteral("Check new version");
    QString LabelCheckForNewVersion = QStringLiteral("Check for a new version");
    QString LabelLastCheckedData = QStringLiteral("Last checked: ");
    QString LabelReasonsForUpdate = QStringLiteral("Top 5 reasons for update:");
    QString LabelProgramHistory = QStringLiteral("Program's history:");
    QString ButtonAdditionalInfoCaption = QStringLiteral("Additional info");
    QString ButtonRemoveNewsCaption = QStringLiteral("Delete news");
    QString NoUpdateAddress = QStringLiteral("No update address is configured.");
    QString NewsCaption = QStringLiteral("Messages");
    QString NewsLoading = QStringLiteral("Loading program news");
};

struct TSingleCheckPeriodShow {
    QString Caption;
    int DaysCount = 1;
};

struct TCheckPeriodShow {
    QList<TSingleCheckPeriodShow> Items = {
        {QStringLiteral("Every day"), 1},     {QStringLiteral("Every 3 days"), 3},
        {QStringLiteral("Every week"), 7},    {QStringLiteral("Every 2 weeks"), 14},
        {QStringLiteral("Every month"), 30},
    };
    // The item with that many days; -1 when none.
    int IndexOfDays(int days) const;
};

// The values kept under the registry path between checks.
struct TStoredCheckState {
    std::optional<QDateTime> DateCheck;
    std::optional<QDateTime> DateNextCheck;
    std::optional<int> CheckPeriod;
    QString LatestCheckVersion;
    std::optional<int> LatestInternalVersion;
    std::optional<int> LatestCriticalVersion;

    // Reads the values that are present; the others stay unset.
    static TStoredCheckState Load(const QString &regPath);
};

// The program's line of a version file.
struct TVersionFileEntry {
    QString ProgramId;
    QString Version;
    QString Build;
    int InternalVersion = 0;
    int CriticalVersion = 0;
    QString NewsUrl;
    // "1.2. Build 30"
    QString LatestVersionText() const { return Version + QStringLiteral(". ") + Build; }
};

// The line whose first field is the program id (any case); nullopt when
// there is none, a field is missing or an internal version is not a number.
// The body is read byte by byte as 8-bit text.
std::optional<TVersionFileEntry> ParseVersionFile(const QByteArray &body, const QString &programId);

// What the check sends about the installation.
struct TUpdateRequestValues {
    QString ProgramID;
    QString CurrentVersion;
    QString CurrentBuild;
    int CurrentInternalVersion = 0;
    QString UserHash;
    QString UserName;
};

// The version file address with the installation's values as its query;
// an invalid address when the path is empty or not http or https.
QUrl VersionRequestUrl(const QString &versionPath, const TUpdateRequestValues &values);
// An absolute http or https address with a host.
bool IsFetchableUrl(const QUrl &url);

// Due when no next date is stored, or now is not before it.
bool IsCheckDue(const std::optional<QDateTime> &dateNextCheck, const QDateTime &now);

// 4 below the critical build, else 3 below the latest, else 5.
int StateForVersions(int installed, int latest, int critical);

// Everything one check run needs, copied on the window thread.
struct TUpdateCheckJob {
    TUpdateRequestValues Request;
    QString VersionPath;
    QString WhatsNewPath;
    QString ReasonsPath;
    QString NewsPath;        // used when the version file names no news list
    QString RegPath;
    int CheckPeriod = 7;
    TStoredCheckState Stored;
    TNetworkOptions Network;
    int DelaySeconds = 0;
    bool Forced = false;
};

// What a check run found.
struct TUpdateCheckResult {
    int State = CheckState::Nothing;
    // Which of the texts tells the error (none without one); the text is
    // taken on the window thread, in the language shown then.
    QString TLanguageStrings::*Error = nullptr;
    bool CheckTookPlace = false;
    QString LatestVersionText;
    std::optional<int> LatestInternalVersion;
    std::optional<int> LatestCriticalVersion;
    std::optional<QDateTime> DateCheck;
    std::optional<QDateTime> DateNextCheck;
    bool NewsFetched = false;
    QByteArray NewsXml;
    QString ReasonsText;
    QString WhatsNewText;
};

// One check run. Runs under one process-wide lock, so two runs never
// overlap; requestInterruption() ends it within a fraction of a second.
class TUpdaterThread : public QThread {
    Q_OBJECT
public:
    explicit TUpdaterThread(TUpdateCheckJob job, QObject *parent = nullptr);
    ~TUpdaterThread() override;

    // Valid once the thread has finished.
    TUpdateCheckResult Result() const;

    // Largest answer taken from the server.
    static constexpr qint64 MaxAnswerSize = 4 * 1024 * 1024;

protected:
    void run() override;

private:
    void check(TUpdateCheckResult &result);
    // Sleeps in small steps; false when interrupted.
    bool waitFor(int milliseconds);
    struct Fetched {
        bool Ok = false;
        QByteArray Body;
    };
    Fetched fetch(const QUrl &url);
    void storeResult(TUpdateCheckResult &result);

    TUpdateCheckJob job_;
    mutable QMutex resultLock_;
    TUpdateCheckResult result_;
};

class TUpdateVersion : public QObject {
    Q_OBJECT
public:
    explicit TUpdateVersion(QObject *parent = nullptr);
    // Ends a running check (within a second) and stores the check period.
    ~TUpdateVersion() override;

    // Settings for the check's HTTP client (time-out, proxy).
    TNetworkOptions HttpSettings;

    int Version() const { return checkState_; }   // the CheckState
    bool Active() const { return active_; }
    // Turning it on starts an automatic check after CheckInterval seconds.
    void SetActive(bool active);

    int CheckInterval = 20;   // seconds; 0 or less is ignored
    int CheckPeriod = 7;      // days
    TCheckPeriodShow CheckPeriodList;

    QString VersionPath, WhatsNewPath, ReasonsPath, SitePath, DownloadPath, NewsPath;
    QString RegPath;
    QString UserHash;
    QString ProgramID, ProgramName;
    QString CurrentVersion, CurrentBuild;
    int CurrentInternalVersion = 0;
    static constexpr int ComponentVersion = 1;
    QString Language = QStringLiteral("English");
    QString UserName;
    TLanguageStrings LanguageStrings;

    // Waits for a running check, reads the stored values, and starts a new
    // check after the delay (no delay and no due test when forced).
    void StartCheck(int delaySeconds, bool forced);
    // The dialog's "Check new version": a forced check at once.
    void CheckNow();
    // The period the user chose, stored at once: a check started next
    // reads the stored values and must find this one.
    void SetCheckPeriod(int days);
    bool IsRunning() const { return thread_ != nullptr; }
    // Blocks until the running check has ended and its results are in.
    void WaitForCheck();

    // Results of the last check and of the stored values.
    const TStoredCheckState &Stored() const { return stored_; }
    QString ErrorText() const { return errorText_; }
    QString ReasonsText() const { return reasonsText_; }
    QString WhatsNewText() const { return whatsNewText_; }
    bool HasVersionAddress() const { return !VersionRequestUrl(VersionPath, {}).isEmpty(); }

    // The news messages, as last received or stored, and the visible ones.
    const TProgramNewsList &News() const { return news_; }
    TProgramNewsList VisibleNews() const;
    TNewsVisibility VisibilityContext() const;
    // Marks kept in the registry: read, removed, first shown.
    void MarkNewsRead(int id);
    void RemoveNews(int id);
    void MarkNewsShown(const TProgramNewsList &shown);
    // Reads the stored messages (at start, before any check).
    void LoadNews();

    // The version dialog, created on first use; shown and updated.
    void ShowDialog(QWidget *parent = nullptr);
    TfmCheckNewVersion *Dialog() const;

signals:
    void CheckFinished();
    void NewVersionExist();
    void Error(const QString &text);
    void RecieveProgramNews(const TProgramNewsList &messages);
    void UpdateProgramNewsInterface(const TProgramNewsList &messages);
    // The state changed (a check started or ended).
    void StateChanged(int state);

private:
    void threadFinished();
    void applyResult(const TUpdateCheckResult &result);
    void updateNews(const TUpdateCheckResult &result);
    void storeCheckPeriod();

    bool active_ = false;
    int checkState_ = CheckState::Nothing;
    TStoredCheckState stored_;
    QString errorText_;
    QString reasonsText_;
    QString whatsNewText_;
    TProgramNewsList news_;
    TUpdaterThread *thread_ = nullptr;
    QPointer<TfmCheckNewVersion> dialog_;
    QPointer<QWidget> dialogParent_;
};
