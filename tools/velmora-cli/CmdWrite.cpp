// velmora-cli write: edits a file's tags through the music list's item
// model (the same setters and Save the program uses), then prints what the
// file holds afterwards, as "read" does.
#include "CliCommand.h"
#include "RecordJson.h"

#include "list/unVelmoraClasses.h"
#include "util/unFilesUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace {

struct TWriteArgs {
    QString file;
    std::optional<QString> title, artist, album, track, genre, year, url;
    std::optional<QString> lyricsFile;
    std::optional<QString> addPicture;
    std::optional<int> deletePicture;
};

// Answers an error text for bad usage, empty when the arguments are fine.
QString parseArgs(const QStringList &args, TWriteArgs &out)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            if (!out.file.isEmpty())
                return QStringLiteral("more than one file given");
            out.file = arg;
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(arg);
        const QString value = args[++i];
        if (arg == QLatin1String("--title")) out.title = value;
        else if (arg == QLatin1String("--artist")) out.artist = value;
        else if (arg == QLatin1String("--album")) out.album = value;
        else if (arg == QLatin1String("--track")) out.track = value;
        else if (arg == QLatin1String("--genre")) out.genre = value;
        else if (arg == QLatin1String("--year")) out.year = value;
        else if (arg == QLatin1String("--url")) out.url = value;
        else if (arg == QLatin1String("--lyrics-file")) out.lyricsFile = value;
        else if (arg == QLatin1String("--add-picture")) out.addPicture = value;
        else if (arg == QLatin1String("--delete-picture")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0)
                return QStringLiteral("--delete-picture needs a picture number (0, 1, ...)");
            out.deletePicture = index;
        } else {
            return QStringLiteral("unknown option %1").arg(arg);
        }
    }
    if (out.file.isEmpty())
        return QStringLiteral("no file given");
    return QString();
}

int fail(const QString &file, const QString &why)
{
    cli::printError(QStringLiteral("velmora-cli write: %1: %2").arg(file, why));
    return cli::Failed;
}

int runWrite(const QStringList &args)
{
    TWriteArgs a;
    const QString usageError = parseArgs(args, a);
    if (!usageError.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli write: ") + usageError);
        return cli::BadUsage;
    }
    const QFileInfo info(a.file);
    if (!info.isFile())
        return fail(a.file, QStringLiteral("file not found"));

    // Everything read from outside is checked before the file is touched.
    QString lyrics;
    if (a.lyricsFile) {
        if (!QFileInfo(*a.lyricsFile).isFile())
            return fail(a.file, QStringLiteral("lyrics file not found: ") + *a.lyricsFile);
        lyrics = TFilesUtils::ReadTextFile(*a.lyricsFile, true);
    }
    QByteArray picture;
    if (a.addPicture) {
        QFile file(*a.addPicture);
        if (!file.open(QIODevice::ReadOnly))
            return fail(a.file, QStringLiteral("picture file cannot be read: ") + *a.addPicture);
        // Bounded by the file itself; pictures beyond this are not tags.
        constexpr qint64 maxPicture = 64 * 1024 * 1024;
        if (file.size() > maxPicture)
            return fail(a.file, QStringLiteral("picture file is too large: ") + *a.addPicture);
        picture = file.readAll();
    }

    // The name as given, so the record reads as "read FILE" prints it.
    TMusicTagExplorerItemData item(a.file);
    if (!item.IsMusic())
        return fail(a.file, QStringLiteral("not a supported music file"));

    if (a.deletePicture && *a.deletePicture >= item.PicturesCount())
        return fail(a.file, QStringLiteral("the file has no picture %1").arg(*a.deletePicture));

    if (a.title) item.SetTitle(*a.title);
    if (a.artist) item.SetArtist(*a.artist);
    if (a.album) item.SetAlbum(*a.album);
    if (a.track) item.SetTrackText(*a.track);
    if (a.genre) item.SetGenre(*a.genre);
    if (a.year) item.SetYear(*a.year);
    if (a.url) item.SetURL(*a.url);
    if (a.lyricsFile) item.SetLyrics(lyrics);
    if (a.addPicture) {
        item.AddPictureStream(picture);
        if (!item.NewPicture)
            return fail(a.file, QStringLiteral("not a picture: ") + *a.addPicture);
    }
    // All edits go into one save. The number means the file's picture as
    // "read" lists it; a picture added in front moves it on by one.
    if (a.deletePicture) {
        item.DeletePictureIndex = *a.deletePicture + (item.NewPicture ? 1 : 0);
        item.Modified = true;
    }

    const TTagWriteResult saved = item.Save();
    if (!saved.Ok)
        return fail(a.file, saved.Message());
    if (!item.Parser)
        return fail(a.file, QStringLiteral("the file cannot be read after writing"));
    const QJsonArray records{ParserRecordToJson(*item.Parser)};
    cli::printOut(QJsonDocument(records).toJson(QJsonDocument::Indented));
    return cli::Ok;
}

const cli::Registrar registrar({
    QStringLiteral("write"),
    QStringLiteral("write FILE [--title T] [--artist A] [--album A] [--track N] [--genre G] [--year Y] "
                   "[--lyrics-file F] [--url U] [--add-picture IMAGE] [--delete-picture N]"),
    runWrite,
});

} // namespace
