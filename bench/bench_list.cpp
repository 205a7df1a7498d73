// Loading a large folder into the music list: the list model with its sort
// and filter layer and a shown view, offscreen, against a plain TagLib read
// of the same files in the same run.
//
// Reports the time from choosing the folder until every row is read, sorted
// and filtered (the filter pass included), and the longest time the UI
// thread did not get to its event loop meanwhile (a 1 ms timer's worst
// gap; on a machine shared with other work that gap includes time the
// thread waited for a processor, so the longest stretch of the thread's own
// processor time between two ticks is reported beside it). The peer is a program that reads each file's tag and audio
// properties with TagLib's FileRef, one after the other.
//
// Usage: bench_list [files=5000] [rounds=3]
#include "UiHeartbeat.h"
#include "list/unMusicListModel.h"

#include <audioproperties.h>
#include <fileref.h>
#include <tag.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Small real files of every format both readers know, from the tests'
// fixtures next to this source.
QStringList fixtures()
{
    const QString data = bench::sourceTop() + QStringLiteral("tests/data/");
    QStringList files;
    for (const char *name : {"itemmodel/plain.mp3", "itemmodel/tagged.mp3", "itemmodel/artist_only.mp3",
                             "itemmodel/plain.flac", "itemmodel/plain.ogg", "itemmodel/plain.m4a",
                             "itemmodel/plain.wma", "itemmodel/plain.mpc", "itemmodel/plain.wav",
                             "mp3/tagged_full.mp3", "flac/tagged.flac", "ogg/tagged.ogg", "mp4/tagged.m4a",
                             "wma/tagged.wma"}) {
        const QString path = data + QLatin1String(name);
        if (QFileInfo::exists(path))
            files << path;
    }
    return files;
}

QStringList makeFolder(const QString &folder, int count)
{
    return bench::copyInTurn(fixtures(), folder, count);
}

// Reads every file once so both readers start from a warm page cache.
void warm(const QStringList &files)
{
    for (const QString &path : files) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            f.readAll();
    }
}

double taglibRead(const QStringList &files, int *tagged)
{
    QElapsedTimer clock;
    clock.start();
    int withTitle = 0;
    for (const QString &path : files) {
        const QByteArray name = QFile::encodeName(path);
        TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Average);
        if (ref.isNull())
            continue;
        if (ref.tag() && !ref.tag()->title().isEmpty())
            ++withTitle;
        if (ref.audioProperties())
            (void)ref.audioProperties()->lengthInSeconds();
    }
    *tagged = withTitle;
    return clock.nsecsElapsed() / 1e6;
}

struct ListRun {
    double allTaggedMs = 0;
    double firstRowsMs = -1;
    double longestBlockMs = 0;
    double longestBusyCpuMs = 0;
    int rows = 0;
    int withTitle = 0;
};

ListRun listRead(const QString &folder)
{
    TMusicListModel model;
    TMusicListSortFilter view(&model);
    QTreeView tree;
    tree.setModel(&view);
    tree.setUniformRowHeights(true);
    tree.setSortingEnabled(true);
    tree.sortByColumn(0, Qt::AscendingOrder);
    tree.resize(1000, 700);
    tree.show();
    QApplication::processEvents();

    ListRun run;
    QElapsedTimer clock;
    bool done = false;

    // The UI thread's heartbeat.
    bench::TUiHeartbeat heartbeat;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
        if (run.firstRowsMs < 0)
            run.firstRowsMs = clock.nsecsElapsed() / 1e6;
    });
    QObject::connect(&model, &TMusicListModel::ItemsLoaded, [&] {
        view.ApplyFilter();   // the filter pass once every row is read
        run.allTaggedMs = clock.nsecsElapsed() / 1e6;
        done = true;
    });

    clock.start();
    heartbeat.Start();
    model.SetRoot(folder);
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    heartbeat.Stop();
    run.longestBlockMs = heartbeat.LongestBlockMs();
    run.longestBusyCpuMs = heartbeat.LongestBusyCpuMs();

    run.rows = view.rowCount();
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.Row(row).Data && !model.Row(row).Data->Title.isEmpty())
            ++run.withTitle;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir scratch;
    qputenv("VELMORA_REGISTRY_FILE", QFile::encodeName(scratch.path() + QStringLiteral("/registry.reg")));
    const QString folder = scratch.path() + QStringLiteral("/music");
    QDir().mkpath(folder);
    const QStringList files = makeFolder(folder, count);
    if (files.size() != count) {
        std::fprintf(stderr, "could not make %d files from the fixtures\n", count);
        return 1;
    }
    warm(files);

    std::vector<double> peer, list, block, busy, first;
    int peerTitles = 0;
    ListRun last;
    for (int round = 0; round < rounds; ++round) {
        peer.push_back(taglibRead(files, &peerTitles));
        last = listRead(folder);
        list.push_back(last.allTaggedMs);
        block.push_back(last.longestBlockMs);
        busy.push_back(last.longestBusyCpuMs);
        first.push_back(last.firstRowsMs);
    }

    std::printf("folder of %d files (%lld fixtures repeated), %d rounds, medians\n", count,
                static_cast<long long>(fixtures().size()), rounds);
    std::printf("  TagLib FileRef, one after the other: %9.1f ms  (%d with a title)\n", bench::median(peer), peerTitles);
    std::printf("  list: every row read and filtered:   %9.1f ms  (%d rows, %d with a title)\n", bench::median(list),
                last.rows, last.withTitle);
    std::printf("  list: first rows shown after:        %9.1f ms\n", bench::median(first));
    std::printf("  list: longest UI-thread block:       %9.1f ms  (worst round %.1f ms)\n", bench::median(block),
                *std::max_element(block.begin(), block.end()));
    std::printf("  list: longest UI-thread busy stretch: %8.1f ms processor time (worst round %.1f ms)\n",
                bench::median(busy), *std::max_element(busy.begin(), busy.end()));
    std::printf("  ratio list / TagLib: %.2f  (<= 1.00: no slower than the TagLib program)\n",
                bench::median(list) / std::max(bench::median(peer), 0.001));
    return 0;
}
