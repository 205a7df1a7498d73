// velmora-cli identify FILE [--generator 0|1]: identifies a music file through
// the configured service and prints the parsed answer as JSON. The exit
// status names the outcome, so that a script can tell a song that is not in
// the catalogue from a service that cannot be reached.
#include "CliCommand.h"

#include "identify/unCodegenJson.h"
#include "identify/unIdentifyClient.h"
#include "settings/unOptionsClasses.h"

#include <QFileInfo>

namespace {

// Returns a QByteArray rather than a character pointer, because in the output chain a literal
// stands before each call and two plain pointers could not be joined with +.
QByteArray jsonBool(bool value)
{
    return value ? "true" : "false";
}

// Exit statuses beyond the common ones (man/velmora-cli.1 lists them).
enum IdentifyExit {
    // Scripts test these numbers, so a value keeps its meaning once it is in use and a new outcome
    // takes a new number.
    NotInCatalogue = 3,
    Unreachable = 4,
    KeyRefused = 5,
    TimedOut = 6,
    ServiceFailed = 7,
};

int exitFor(TIdentifyOutcome outcome)
{
    // There is no default case, so a compiler that checks enum switches can point out an outcome
    // added later. The return after the switch catches a value outside the list.
    switch (outcome) {
    case TIdentifyOutcome::Found: return cli::Ok;
    case TIdentifyOutcome::NotFound: return NotInCatalogue;
    // Shares its status with a missing file, so only the text on the error output tells the two
    // apart.
    case TIdentifyOutcome::NoCode: return cli::Failed;
    case TIdentifyOutcome::Unreachable: return Unreachable;
    case TIdentifyOutcome::KeyRefused: return KeyRefused;
    case TIdentifyOutcome::TimedOut: return TimedOut;
    case TIdentifyOutcome::ServiceError: return ServiceFailed;
    }
    return cli::Failed;
}

int runIdentify(const QStringList &args)
{
    QString path;
    // Generator, time-out and proxy from the options; service address and
    // key from the installation values.
    const TProgramOptionsTags options;
    TIdentifySettings settings = TIdentifySettings::FromOptions(options);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--generator")) {
            bool ok = false;
            // As the last argument the option has no value: -1 is stored and ok stays false. A
            // value such as "x" converts to 0, which is in range, so the test below needs ok as
            // well as the limits.
            settings.GeneratorType = i + 1 < args.size() ? args[i + 1].toInt(&ok) : -1;
            if (!ok || settings.GeneratorType < 0 || settings.GeneratorType > 1) {
                cli::printError(QStringLiteral("identify: --generator takes 0 or 1"));
                return cli::BadUsage;
            }
            // Steps over the value, which would otherwise be taken as the path on the next turn.
            ++i;
        } else if (path.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
            // Only the first plain argument becomes the path. A second one, or an unknown option,
            // falls through to the usage error.
            path = args[i];
        } else {
            cli::printError(QStringLiteral("usage: velmora-cli identify FILE [--generator 0|1]"));
            return cli::BadUsage;
        }
    }
    if (path.isEmpty()) {
        cli::printError(QStringLiteral("usage: velmora-cli identify FILE [--generator 0|1]"));
        return cli::BadUsage;
    }
    // Tested before the client exists, so a wrong path ends with the common failure status and not
    // with one of the service's.
    if (!QFileInfo(path).isFile()) {
        cli::printError(QStringLiteral("identify: file not found: %1").arg(path));
        return cli::Failed;
    }

    TIdentifyClient client(settings);
    const std::unique_ptr<TTagEchoNest> answer = client.IdentifyFile(path);
    // The outcome and the error text are members of the client that describe its latest call, so
    // they are read after IdentifyFile.
    const TIdentifyOutcome outcome = client.LastOutcome;
    if (outcome == TIdentifyOutcome::NotFound)
        cli::printError(QStringLiteral("identify: %1: not in the catalogue").arg(path));
    else if (outcome != TIdentifyOutcome::Found)
        cli::printError(QStringLiteral("identify: %1").arg(client.LastError));
    // Without a successful answer nothing goes to the standard output; the caller has the error
    // text and the status.
    if (!answer || !answer->Success)
        return exitFor(outcome);
    const TEchoNestTrackCatalog &track = *answer->TrackCatalog;
    QByteArray out = "{\"Success\":" + jsonBool(answer->Success) + ",\"HasSongs\":" + jsonBool(answer->HasSongs)
        + ",\"Title\":" + JsonQuoted(answer->Title) + ",\"ArtistName\":" + JsonQuoted(answer->ArtistName)
        + ",\"ArtistId\":" + JsonQuoted(answer->ArtistId) + ",\"Id\":" + JsonQuoted(answer->Id)
        + ",\"Duration\":" + QByteArray::number(answer->Duration)
        + ",\"TrackCatalog\":{\"Valid\":" + jsonBool(track.Valid) + ",\"Id\":" + JsonQuoted(track.Id)
        + ",\"Catalog\":" + JsonQuoted(track.Catalog) + ",\"ReleaseImage\":" + JsonQuoted(track.ReleaseImage)
        + ",\"ForeignId\":" + JsonQuoted(track.ForeignId) + ",\"PreviewUrl\":" + JsonQuoted(track.PreviewUrl)
        + "}}\n";
    cli::printOut(out);
    // The status follows the outcome, not the printed answer: a successful answer with the outcome
    // NotFound prints its JSON and still ends with 3.
    return exitFor(outcome);
}

const cli::Registrar registrar({QStringLiteral("identify"), QStringLiteral("identify FILE [--generator 0|1]"),
                                runIdentify});

} // namespace
