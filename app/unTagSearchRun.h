#pragma once
// "Search Tags": identifies the selected music files one after the other and
// writes the title and artist the service found, and on request the
// release's cover, into each file. Code generation, the request and the
// cover download run on a worker thread; this object steps through the rows
// on the user-interface thread, reports through the progress manager and
// the tray tip, and follows the progress window's Pause and Stop.
#include "identify/IdentifySettings.h"
#include "identify/unIdentifyClient.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QThread;
class TMusicTagExplorerItemData;
class TProgressBarManager;
class TTagSearchWorker;
class TTrayIcon;

// hh:mm:ss from one hour on, else mm:ss; every field at least two digits.
QString FormatElapsed(int64_t milliseconds);

// What the worker found for one file.
struct TTagSearchAnswer {
    bool Answered = false;     // the service gave an answer
    bool HasSongs = false;
    QString Title;
    QString ArtistName;
    QString ReleaseImage;
    QByteArray Cover;          // a picture that decodes; empty when none was had
    QString CoverError;        // why a wanted cover was not had
    QString Error;             // why there was no answer
    TIdentifyOutcome Outcome = TIdentifyOutcome::ServiceError;
};

// Lives on the run's worker thread: identification client and cover
// downloads, made there on first use.
class TTagSearchWorker : public QObject {
    Q_OBJECT
public:
    // Covers above this size are refused.
    static constexpr qint64 MaxCoverSize = 20 * 1024 * 1024;

    TTagSearchWorker(const TIdentifySettings &settings, const QString &codegenProgram);
    ~TTagSearchWorker() override;

    void Identify(int row, const QString &filePath, bool wantCover);
    // A picture by HTTP GET; empty with a reason on failure.
    QByteArray DownloadCover(const QString &address, QString &error);

signals:
    void Identified(int row, const TTagSearchAnswer &answer);

private:
    TIdentifySettings settings_;
    QString codegenProgram_;
    struct Clients;
    std::unique_ptr<Clients> clients_;
};

class TTagSearchRun : public QObject {
    Q_OBJECT
public:
    // rows: the selected rows in selection order, none for a row without
    // item data. The rows must outlive the run (the main window takes no
    // input while it runs).
    TTagSearchRun(std::vector<TMusicTagExplorerItemData *> rows, bool downloadImages,
                  const TIdentifySettings &settings, TProgressBarManager &progress, TTrayIcon *tray,
                  QObject *parent = nullptr);
    ~TTagSearchRun() override;

    // Shows the progress window and starts with the first row; Finished
    // follows once the last row is done or Stop was pressed.
    void Start();
    bool Running() const { return running_; }
    // Ends the run after the file the worker has; Finished follows.
    void Stop();

    // Number of selected rows that are music files.
    static int CountMusic(const std::vector<TMusicTagExplorerItemData *> &rows);
    // The status lines for D rows done of S selected after E milliseconds.
    static QString StatusText(int done, int selected, int64_t elapsed);

    // The external code generator program; empty keeps the client's own.
    QString CodegenProgram;
    // Milliseconds of a monotonic clock (replaceable for the tests).
    std::function<int64_t()> Clock;
    // After a row was saved (index into rows): redraw it, show its picture.
    std::function<void(int row, TMusicTagExplorerItemData *data)> OnRowSaved;
    // Saves a row with the answer in it; `failed` takes the reason when the
    // write fails. Unset, the row saves at once on this thread.
    std::function<void(TMusicTagExplorerItemData *data, std::function<void(const QString &reason)> failed)> SaveRow;
    // What happened to one file (found, not in the catalogue, failed and
    // why; a cover or save failure) and the summary at the end: worth the
    // status bar.
    std::function<void(const QString &text)> OnNotice;
    // The service cannot be reached or refuses the key: the run stopped
    // early, after the Finished signal; worth one message box.
    std::function<void(const QString &text)> OnServiceFailure;

    int Done() const { return done_; }
    int Found() const { return found_; }
    int NotFound() const { return notFound_; }
    int Failed() const { return failed_; }
    // "n found, n not in the catalogue, n failed".
    QString SummaryText() const;

signals:
    void Finished();

private:
    void nextRow();
    void startRow(int row);
    void rowIdentified(int row, const TTagSearchAnswer &answer);
    void applyAnswer(TMusicTagExplorerItemData *data, const TTagSearchAnswer &answer, bool wantCover);
    void controlChanged();
    void notice(const QString &text);
    void reportOutcome(TMusicTagExplorerItemData *data, const TTagSearchAnswer &answer);
    QString windowStatus(const QString &filePath) const;
    void finish();

    std::vector<TMusicTagExplorerItemData *> rows_;
    bool downloadImages_;
    TIdentifySettings settings_;
    TProgressBarManager &progress_;
    QPointer<TTrayIcon> tray_;
    QThread *thread_ = nullptr;
    TTagSearchWorker *worker_ = nullptr;

    bool running_ = false;
    bool waitingForResume_ = false;
    bool busy_ = false;          // a row is with the worker
    bool wantCover_ = false;
    size_t next_ = 0;            // next row to look at
    int total_ = 0;              // T
    int done_ = 0;               // D
    int64_t elapsed_ = 0;        // E
    int64_t lastTick_ = 0;       // B
    QString noticeLine_;         // last problem, kept under the status
    int found_ = 0, notFound_ = 0, failed_ = 0;
    QString serviceFailure_;     // why the run stopped early
};
