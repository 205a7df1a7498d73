// The main window giving one field to many selected files through its tag
// panel, offscreen: the files are saved one after the other on the save
// queue's worker while the window's thread keeps to its event loop and the
// progress window shows how far the run is.
//
// Reports the time from the edit until every file is written and read
// again, and the longest time the window's thread did not get to its event
// loop meanwhile, in wall time and in the thread's own processor time
// (UiHeartbeat.h). Beside it, in the same run, the same saves made by a
// plain loop on one thread with no window (each row read, set, saved and
// read again, in one undo batch as the window's run), the least the
// window's run can take. Every save is synced to disk, the journal's
// records too, so on a busy machine the disk sets the pace.
//
// Usage: bench_batch_window [files=2000] [rounds=3]
#include "UiHeartbeat.h"
#include "app/unMainForm.h"
#include "app/unTagPanel.h"
#include "batch/unBatchReport.h"
#include "batch/unUndoJournal.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Small real files of the formats users keep most: MP3, FLAC, Ogg, M4A.
QStringList makeFolder(const QString &folder, int count)
{
    const QString data = bench::sourceTop() + QStringLiteral("tests/data/");
    QStringList sources;
    for (const char *name : {"mainwin/cover.mp3", "mainwin/cover.flac", "mainwin/cover.ogg", "mp4/tagged.m4a"})
        sources << data + QLatin1String(name);
    return bench::copyInTurn(sources, folder, count);
}

struct WindowRun {
    double totalMs = 0;
    double longestBlockMs = 0;
    double longestBusyCpuMs = 0;
    int done = 0;
    int failed = 0;
};

WindowRun windowRun(Tfm &fm, const QString &value)
{
    WindowRun run;
    QElapsedTimer clock;
    bench::TUiHeartbeat heartbeat;
    QLineEdit *album = fm.TagPanel->FieldEdit(QStringLiteral("album"));
    album->setText(value);
    album->setModified(true);
    clock.start();
    heartbeat.Start();
    emit album->editingFinished();   // as a Return in the line would
    while (fm.BatchRunning() || fm.SavesPending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.totalMs = clock.nsecsElapsed() / 1e6;
    heartbeat.Stop();
    run.longestBlockMs = heartbeat.LongestBlockMs();
    run.longestBusyCpuMs = heartbeat.LongestBusyCpuMs();
    run.done = fm.LastBatchReport().Done;
    run.failed = int(fm.LastBatchReport().Failures.size());
    return run;
}

double plainLoop(const QStringList &files, const QString &value)
{
    QElapsedTimer clock;
    clock.start();
    // One batch of the undo journal, as the window's run is.
    TUndoBatch batch(TUndoJournal::Shared(), QStringLiteral("Plain"));
    for (const QString &path : files) {
        TMusicTagExplorerItemData row(path);
        row.SetAlbum(value);
        row.Save();
    }
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    qputenv("VELMORA_REGISTRY_FILE", QFile::encodeName(scratch.path() + QStringLiteral("/registry.reg")));
    qputenv("VELMORA_UNDO_DIR", QFile::encodeName(scratch.path() + QStringLiteral("/undo")));
    qputenv("VELMORA_LANGUAGE_DIR", QFile::encodeName(bench::sourceTop() + QStringLiteral("lang")));
    const int count = argc > 1 ? std::max(2, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString folder = scratch.path() + QStringLiteral("/music");
    QDir().mkpath(folder);
    const QStringList files = makeFolder(folder, count);
    if (files.size() != count) {
        std::fprintf(stderr, "could not make %d files from the fixtures\n", count);
        return 1;
    }

    Tfm fm;
    fm.ShowFileList = [](const QString &text, const QStringList &) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    fm.SelectFolder(folder);
    fm.resize(1200, 800);
    fm.show();
    while (!fm.MusicModel()->Loaded() || fm.MusicModel()->rowCount() < count)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::fprintf(stderr, "%d rows shown\n", fm.MusicModel()->rowCount());
    fm.elvMusicFiles->selectAll();
    // The window settles first: it stores its column layout (a registry
    // write) a moment after it was sized.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<double> total, block, busy, plain;
    int done = 0, failed = 0;
    for (int round = 0; round < rounds; ++round) {
        const WindowRun run = windowRun(fm, QStringLiteral("Album %1").arg(round));
        std::fprintf(stderr, "round %d: window run %.0f ms\n", round + 1, run.totalMs);
        total.push_back(run.totalMs);
        block.push_back(run.longestBlockMs);
        busy.push_back(run.longestBusyCpuMs);
        done = run.done;
        failed = run.failed;
        plain.push_back(plainLoop(files, QStringLiteral("Plain %1").arg(round)));
    }
    std::printf("one field on %d selected files (MP3, FLAC, Ogg, M4A), %d rounds, medians\n", count, rounds);
    std::printf("  window run:        %9.1f ms  (%.2f ms a file; %d saved, %d failed)\n", bench::median(total),
                bench::median(total) / count, done, failed);
    std::printf("  longest block:     %9.1f ms  wall, %.1f ms of the window thread's own processor time\n",
                bench::median(block), bench::median(busy));
    std::printf("  plain loop:        %9.1f ms  (one thread, no window)\n", bench::median(plain));
    std::printf("  window / plain:    %9.2f\n", bench::median(total) / std::max(1.0, bench::median(plain)));
    std::printf("  worst block of all rounds: %.1f ms wall, %.1f ms processor\n",
                *std::max_element(block.begin(), block.end()), *std::max_element(busy.begin(), busy.end()));
    return 0;
}
