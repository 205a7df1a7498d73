// velmora-cli identify FILE [--generator 0|1]: identifies a music file through
// the configured service and prints the parsed answer as JSON.
#include "CliCommand.h"

#include "identify/unCodegenJson.h"
#include "identify/unIdentifyClient.h"
#include "settings/unOptionsClasses.h"

#include <QFileInfo>

namespace {

QByteArray jsonBool(bool value)
{
    return value ? "true" : "false";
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
            settings.GeneratorType = i + 1 < args.size() ? args[i + 1].toInt(&ok) : -1;
            if (!ok || settings.GeneratorType < 0 || settings.GeneratorType > 1) {
                cli::printError(QStringLiteral("identify: --generator takes 0 or 1"));
                return cli::BadUsage;
            }
            ++i;
        } else if (path.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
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
    if (!QFileInfo(path).isFile()) {
        cli::printError(QStringLiteral("identify: file not found: %1").arg(path));
        return cli::Failed;
    }

    TIdentifyClient client(settings);
    const std::unique_ptr<TTagEchoNest> answer = client.IdentifyFile(path);
    if (!answer) {
        cli::printError(QStringLiteral("identify: %1").arg(client.LastError));
        return cli::Failed;
    }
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
    return cli::Ok;
}

const cli::Registrar registrar({QStringLiteral("identify"), QStringLiteral("identify FILE [--generator 0|1]"),
                                runIdentify});

} // namespace
