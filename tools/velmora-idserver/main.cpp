// velmora-idserver: a self-hosted song identification service for the
// program's "Search Tags".
//   add   --db DB FILE|FOLDER...                  build or extend the catalogue
//   serve --db DB --listen HOST:PORT [--api-key-file F] [--workers N] [--backlog N]
//         [--request-timeout S] [--idle-timeout S] [--max-connections N] [--refresh S] [--quiet]
//   stats --db DB                                 songs, codes, database size
// DB is an SQLite file or a postgresql://user@host[:port]/dbname address.
#include "AddFiles.h"
#include "service/CatalogBuilder.h"
#include "service/CatalogService.h"
#include "service/IdentifyServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace service;

namespace {

constexpr const char *Usage =
    "usage: velmora-idserver add --db DB FILE|FOLDER...\n"
    "       velmora-idserver serve --db DB --listen HOST:PORT [--api-key-file FILE] [--workers N]\n"
    "                              [--backlog N] [--request-timeout SECONDS] [--idle-timeout SECONDS]\n"
    "                              [--max-connections N] [--refresh SECONDS] [--quiet]\n"
    "       velmora-idserver stats --db DB\n"
    "DB: an SQLite file, or postgresql://user@host[:port]/dbname (password from PGPASSWORD or ~/.pgpass)\n";

// Messages go to stderr, which leaves stdout to the figures of "stats" and the text of "--help".
// The refresh thread of "serve" calls this too.
void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Returns the exit code, so a caller can end with "return usage()". 2 stands for a wrong command
// line, 1 for work that failed.
int usage()
{
    std::fputs(Usage, stderr);
    return 2;
}

// Takes "--name value" out of the arguments.
bool takeOption(QStringList &args, const QString &name, QString &value)
{
    // Only the first occurrence is taken: "--db x song" gives x and leaves "song". A name with no
    // value after it stays in the list, as does a second occurrence, and the callers that check
    // for leftover arguments then reject it.
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return false;
    value = args[at + 1];
    args.remove(at, 2);
    return true;
}

bool isServerAddress(const QString &db)
{
    return db.startsWith(QLatin1String("postgresql://")) || db.startsWith(QLatin1String("postgres://"));
}

// A whole number option within its range; an absent option keeps the value.
bool takeNumber(QStringList &args, const QString &name, int low, int high, int &value)
{
    // False means that the message has already been printed and the caller only has to return. A
    // name without a value counts as absent here and is caught by the leftover check in
    // runServe().
    QString text;
    if (!takeOption(args, name, text))
        return true;
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < low || number > high) {
        say(QStringLiteral("serve: %1 takes %2 to %3").arg(name).arg(low).arg(high));
        return false;
    }
    value = number;
    return true;
}

int runAdd(QStringList args)
{
    QString db;
    // Whatever remains once --db is taken out is a path to add, so an empty rest is a usage error.
    if (!takeOption(args, QStringLiteral("--db"), db) || args.isEmpty())
        return usage();
    TCatalogStore store;
    QString error;
    if (!store.Open(db, &error)) {
        say(QStringLiteral("add: %1").arg(error));
        return 1;
    }
    const TAddList list = CollectAddFiles(args, &TCatalogBuilder::IsMusicFile);
    // Counts the skipped paths too, so the "[3/10]" numbering covers every item of the list.
    const qsizetype total = qsizetype(list.Items.size());
    int added = 0, skipped = 0, failed = 0;
    // Only paths named by the user affect the exit code when skipped. A bad file found inside a
    // folder is reported but leaves the result at 0.
    bool namedFileUnused = list.NamedPathFailed;
    double codegenSeconds = 0, decodeSeconds = 0;
    QElapsedTimer timer;
    // Started after the folders have been walked, so the reported time covers building and storing
    // only.
    timer.start();
    for (qsizetype i = 0; i < total; ++i) {
        const TAddItem &item = list.Items[size_t(i)];
        const QString &file = item.Path;
        TBuiltEntry entry;
        QString reason = item.SkipReason;
        // A reason from the walk short-circuits the test, so Build() runs only for usable files
        // and supplies its own reason when it fails.
        if (!reason.isEmpty() || !TCatalogBuilder::Build(file, entry, &reason)) {
            ++skipped;
            namedFileUnused = namedFileUnused || item.Named;
            // The path and the reason are filled in by one arg() call, so a "%4" inside a file
            // name is not taken for a place marker.
            say(QStringLiteral("[%1/%2] skipped %3: %4").arg(i + 1).arg(total).arg(file, reason));
            continue;
        }
        // Added before the song is stored, so the totals include files that then fail to store,
        // but not skipped ones.
        decodeSeconds += entry.DecodeSeconds;
        codegenSeconds += entry.CodegenSeconds;
        // An id of 0 means the song was not stored. The loop goes on, and the failure shows in the
        // exit code at the end.
        if (store.PutSong(entry.Song, entry.Codes, entry.CoverJpeg, &error) == 0) {
            ++failed;
            say(QStringLiteral("[%1/%2] not stored %3: %4").arg(i + 1).arg(total).arg(file, error));
            continue;
        }
        ++added;
        say(QStringLiteral("[%1/%2] added %3 - %4 (%5 codes%6)")
                .arg(i + 1).arg(total).arg(entry.Song.Artist, entry.Song.Title)
                .arg(entry.Codes.size()).arg(entry.CoverJpeg.isEmpty() ? QString() : QStringLiteral(", cover")));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    say(QStringLiteral("added %1, skipped %2, failed %3 of %4 files in %5 s (decoding %6 s, code generation %7 s)")
            .arg(added).arg(skipped).arg(failed).arg(total)
            .arg(seconds, 0, 'f', 1).arg(decodeSeconds, 0, 'f', 1).arg(codegenSeconds, 0, 'f', 1));
    if (namedFileUnused)
        say(QStringLiteral("add: a file or folder named on the command line could not be used"));
    return failed > 0 || namedFileUnused ? 1 : 0;
}

int runStats(QStringList args)
{
    QString db;
    if (!takeOption(args, QStringLiteral("--db"), db) || !args.isEmpty())
        return usage();
    // Looking never makes a catalogue: a mistyped path is an error, not a new file.
    if (!isServerAddress(db) && !QFileInfo(db).isFile()) {
        say(QStringLiteral("stats: no catalogue at %1").arg(db));
        return 1;
    }
    TCatalogStore store;
    QString error;
    if (!store.Open(db, &error)) {
        say(QStringLiteral("stats: %1").arg(error));
        return 1;
    }
    const TCatalogStats stats = store.Stats();
    // The casts match %lld whatever integer types the fields have; printf() cannot convert them
    // itself.
    std::printf("songs: %lld\ncodes: %lld\ncovers: %lld\ndatabase bytes: %lld\n", (long long)stats.Songs,
                (long long)stats.Codes, (long long)stats.Covers, (long long)stats.DatabaseBytes);
    return 0;
}

// Many clients at once need many descriptors; take what the system allows.
void raiseDescriptorLimit()
{
    // Raising the soft limit up to the hard one needs no privilege. If it fails, the server simply
    // runs with the limit it had.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int runServe(QStringList args)
{
    QString db, listen, keyFile;
    if (!takeOption(args, QStringLiteral("--db"), db) || !takeOption(args, QStringLiteral("--listen"), listen))
        return usage();
    takeOption(args, QStringLiteral("--api-key-file"), keyFile);
    TServerSettings settings;
    // In seconds; 0 switches the periodic refresh off.
    int refreshSeconds = 10;
    // The chain stops at the first bad option, so just one message is printed. Absent options
    // leave the defaults of the settings in place.
    if (!takeNumber(args, QStringLiteral("--workers"), 1, 256, settings.Workers)
        || !takeNumber(args, QStringLiteral("--backlog"), 1, 65535, settings.Backlog)
        || !takeNumber(args, QStringLiteral("--request-timeout"), 1, 3600, settings.RequestSeconds)
        || !takeNumber(args, QStringLiteral("--idle-timeout"), 1, 3600, settings.IdleSeconds)
        || !takeNumber(args, QStringLiteral("--max-connections"), 1, 1000000, settings.MaxConnections)
        || !takeNumber(args, QStringLiteral("--refresh"), 0, 86400, refreshSeconds))
        return 2;
    if (args.removeAll(QStringLiteral("--quiet")) > 0)
        settings.LogRequests = false;
    // Every known option has been taken out by now, so anything left is a misspelt name, a repeat
    // or an option without its value.
    if (!args.isEmpty())
        return usage();

    // The last colon separates the port, so a host that contains colons keeps them: "::1:8080"
    // gives "::1" and 8080. With nothing before the colon, as in ":8080", portOk stays false and
    // the address is refused.
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    settings.Port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    // say() returns nothing; the comma expression prints the message and then yields the exit
    // code. The same form is used for the errors below.
    if (!portOk || settings.Port < 0 || settings.Port > 65535)
        return say(QStringLiteral("serve: --listen takes HOST:PORT")), 2;
    settings.Host = listen.left(colon);
    if (!keyFile.isEmpty()) {
        QFile file(keyFile);
        if (!file.open(QIODevice::ReadOnly))
            return say(QStringLiteral("serve: cannot read the key file %1").arg(keyFile)), 1;
        // At most 4096 bytes are read, and trimming drops the line end that editors put after the
        // key.
        settings.ApiKey = file.read(4096).trimmed();
        // An empty key would mean that no key is required, so an empty file must stop the start
        // instead of opening the service to everyone.
        if (settings.ApiKey.isEmpty())
            return say(QStringLiteral("serve: the key file %1 is empty").arg(keyFile)), 1;
    }

    raiseDescriptorLimit();
    TCatalogService catalog;
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!catalog.Open(db, &error))
        return say(QStringLiteral("serve: %1").arg(error)), 1;
    say(QStringLiteral("catalogue %1: %2 songs, index %3 MB, loaded in %4 s")
            .arg(catalog.Store().DisplayName()).arg(catalog.Songs())
            .arg(double(catalog.IndexBytes()) / 1048576.0, 0, 'f', 1)
            .arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 2));

    settings.StopOnSignals = true;
    TIdentifyServer server(catalog, settings);
    if (!server.Bind(&error))
        return say(QStringLiteral("serve: %1").arg(error)), 1;
    // Writing to a connection the client has closed raises SIGPIPE, which ends the process by
    // default. Ignored, it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);

    // Songs that "add" stores while the server runs are taken in from the store.
    std::atomic<bool> stopping{false};
    // Sleeps in steps of 200 ms, so a stop is noticed quickly even with a long refresh interval.
    // Five steps make a second: the default of 10 seconds is 50 steps. The thread uses the
    // catalogue and the flag by reference, so it must be joined before they go out of scope.
    std::thread refresher([&] {
        int waited = 0;
        while (!stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (refreshSeconds <= 0 || ++waited < refreshSeconds * 5)
                continue;
            waited = 0;
            QString refreshError;
            // False with an empty error text prints nothing; only a refresh that took effect or
            // went wrong is reported.
            if (catalog.Refresh(&refreshError))
                say(QStringLiteral("catalogue refreshed: %1 songs").arg(catalog.Songs()));
            else if (!refreshError.isEmpty())
                say(QStringLiteral("refresh failed: %1").arg(refreshError));
        }
    });
    // The port is asked from the server, because 0 passes the range check above and is not a port
    // a client could use.
    say(QStringLiteral("listening on http://%1:%2%3").arg(settings.Host).arg(server.BoundPort())
            .arg(settings.ApiKey.isEmpty() ? QString() : QStringLiteral(" (API key required)")));
    const bool ok = server.Run();
    // Set before join(), or the thread would never leave its loop. The join itself is required:
    // destroying a std::thread that is still joinable terminates the program.
    stopping = true;
    refresher.join();
    say(QStringLiteral("stopped after %1 identification requests").arg(server.Requests()));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (command == QLatin1String("add"))
        return runAdd(args);
    if (command == QLatin1String("serve"))
        return runServe(args);
    if (command == QLatin1String("stats"))
        return runStats(args);
    return usage();
}
