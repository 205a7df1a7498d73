// velmora-cli write: edits the tags of one or many files through the music
// list's item model (the same setters and Save the program uses), then
// prints what each file holds afterwards, as "read" does. Every file gets
// its own all-or-nothing save; a file that fails leaves the others saved.
#include "CliCommand.h"
#include "CliFiles.h"
#include "RecordJson.h"

#include "batch/unParallelFiles.h"
#include "batch/unUndoJournal.h"

#include "list/unVelmoraClasses.h"
#include "platform/unFileReplace.h"
#include "util/unFilesUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <optional>
#include <string>

namespace {

struct TWriteArgs {
    QStringList files;
    bool filesFromStdin = false;
    std::optional<QString> title, artist, album, track, genre, year, url;
    std::optional<QString> albumArtist, disc, composer, comment;
    std::optional<QString> lyricsFile;
    std::optional<QString> addPicture;
    std::optional<int> deletePicture;
};

// The edits read from outside, loaded once for all files.
struct TSharedInputs {
    QString lyrics;
    QByteArray picture;
    QString error;   // why they cannot be used; empty when they can
};

// A track or disc value: a number (the file's total stays with it), or
// empty to remove it. Anything else would clear the field by mistake.
bool isNumberText(const QString &value)
{
    static const QRegularExpression number(QStringLiteral("^\\s*\\d*\\s*$"));
    return number.match(value).hasMatch();
}

// Answers an error text for bad usage, empty when the arguments are fine.
QString parseArgs(const QStringList &args, TWriteArgs &out)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            out.files.append(arg);
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(arg);
        const QString value = args[++i];
        if ((arg == QLatin1String("--track") || arg == QLatin1String("--disc")) && !isNumberText(value))
            return QStringLiteral("%1 needs a number, or \"\" to remove it").arg(arg);
        if (arg == QLatin1String("--title")) out.title = value;
        else if (arg == QLatin1String("--artist")) out.artist = value;
        else if (arg == QLatin1String("--album")) out.album = value;
        else if (arg == QLatin1String("--track")) out.track = value;
        else if (arg == QLatin1String("--genre")) out.genre = value;
        else if (arg == QLatin1String("--year")) out.year = value;
        else if (arg == QLatin1String("--url")) out.url = value;
        else if (arg == QLatin1String("--album-artist")) out.albumArtist = value;
        else if (arg == QLatin1String("--disc")) out.disc = value;
        else if (arg == QLatin1String("--composer")) out.composer = value;
        else if (arg == QLatin1String("--comment")) out.comment = value;
        else if (arg == QLatin1String("--lyrics-file")) out.lyricsFile = value;
        else if (arg == QLatin1String("--add-picture")) out.addPicture = value;
        else if (arg == QLatin1String("--files-from")) {
            if (value != QLatin1String("-"))
                return QStringLiteral("--files-from takes - (the paths on standard input)");
            out.filesFromStdin = true;
        } else if (arg == QLatin1String("--delete-picture")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0)
                return QStringLiteral("--delete-picture needs a picture number (0, 1, ...)");
            out.deletePicture = index;
        } else {
            return QStringLiteral("unknown option %1").arg(arg);
        }
    }
    if (out.files.isEmpty() && !out.filesFromStdin)
        return QStringLiteral("no file given");
    return QString();
}

TSharedInputs loadSharedInputs(const TWriteArgs &a)
{
    TSharedInputs inputs;
    if (a.lyricsFile) {
        if (!QFileInfo(*a.lyricsFile).isFile()) {
            inputs.error = QStringLiteral("lyrics file not found: ") + *a.lyricsFile;
            return inputs;
        }
        inputs.lyrics = TFilesUtils::ReadTextFile(*a.lyricsFile, true);
    }
    if (a.addPicture) {
        QFile file(*a.addPicture);
        // Bounded by the file itself; pictures beyond this are not tags.
        constexpr qint64 maxPicture = 64 * 1024 * 1024;
        if (!file.open(QIODevice::ReadOnly))
            inputs.error = QStringLiteral("picture file cannot be read: ") + *a.addPicture;
        else if (file.size() > maxPicture)
            inputs.error = QStringLiteral("picture file is too large: ") + *a.addPicture;
        else
            inputs.picture = file.readAll();
    }
    return inputs;
}

// Applies the edits to one file and saves it. Answers the error text, empty
// on success; the item then holds what the file holds now.
QString writeOne(TMusicTagExplorerItemData &item, const TWriteArgs &a, const TSharedInputs &inputs)
{
    if (!item.IsMusic())
        return QStringLiteral("not a supported music file");
    if (a.deletePicture && *a.deletePicture >= item.PicturesCount())
        return QStringLiteral("the file has no picture %1").arg(*a.deletePicture);

    if (a.title) item.SetTitle(*a.title);
    if (a.artist) item.SetArtist(*a.artist);
    if (a.album) item.SetAlbum(*a.album);
    if (a.track) item.SetTrackText(*a.track);
    if (a.genre) item.SetGenre(*a.genre);
    if (a.year) item.SetYear(*a.year);
    if (a.url) item.SetURL(*a.url);
    if (a.albumArtist) item.SetAlbumArtist(*a.albumArtist);
    if (a.disc) item.SetDiscText(*a.disc);
    if (a.composer) item.SetComposer(*a.composer);
    if (a.comment) item.SetComment(*a.comment);
    if (a.lyricsFile) item.SetLyrics(inputs.lyrics);
    if (a.addPicture) {
        item.AddPictureStream(inputs.picture);
        if (!item.NewPicture)
            return QStringLiteral("not a picture: ") + *a.addPicture;
    }
    // All edits go into one save. The number means the file's picture as
    // "read" lists it; a picture added in front moves it on by one.
    if (a.deletePicture) {
        item.DeletePictureIndex = *a.deletePicture + (item.NewPicture ? 1 : 0);
        item.Modified = true;
    }

    const TTagWriteResult saved = item.Save();
    if (!saved.Ok)
        return saved.Message();
    if (!item.Parser)
        return QStringLiteral("the file cannot be read after writing");
    return QString();
}

// The result of a file that was not written, as an element of the output
// array, indented as the records are.
void appendErrorText(const QString &file, const QString &why, std::string &out)
{
    const QJsonObject error{{QStringLiteral("FileName"), file}, {QStringLiteral("Error"), why}};
    const QByteArray text = QJsonDocument(error).toJson(QJsonDocument::Compact);
    out += "    ";
    out.append(text.constData(), size_t(text.size()));
}

// One file's answer: its record or error, as the array element to print.
struct TFileResult {
    std::string text;
    bool failed = false;
};

TFileResult writeFile(const QString &file, const TWriteArgs &a, const TSharedInputs &inputs)
{
    TFileResult result;
    QString why = inputs.error;
    if (why.isEmpty() && !QFileInfo(file).isFile())
        why = QStringLiteral("file not found");
    if (why.isEmpty()) {
        // The name as given, so the record reads as "read FILE" prints it.
        TMusicTagExplorerItemData item(file);
        why = writeOne(item, a, inputs);
        if (why.isEmpty())
            AppendParserRecordText(*item.Parser, result.text);
    }
    if (!why.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli write: %1: %2").arg(file, why));
        appendErrorText(file, why, result.text);
        result.failed = true;
    }
    return result;
}

int runWrite(const QStringList &args)
{
    TWriteArgs a;
    const QString usageError = parseArgs(args, a);
    if (!usageError.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli write: ") + usageError);
        return cli::BadUsage;
    }
    if (a.filesFromStdin)
        a.files += cli::pathsFromStdin();
    // Everything read from outside is checked before any file is touched.
    const TSharedInputs inputs = loadSharedInputs(a);

    // One run is one undo batch.
    TUndoBatch undoBatch(TUndoJournal::Shared(), QStringLiteral("write %1 files").arg(a.files.size()));
    const TStaleCopySweepOnce sweepOnce;
    // One JSON array, each file's result printed in the order given as soon
    // as it and those before it are saved.
    int status = cli::Ok;
    std::fputs("[\n", stdout);
    ForEachFileInParallel<TFileResult>(
        a.files, [&](const QString &file) { return writeFile(file, a, inputs); },
        [&](int index, const TFileResult &result) {
            if (index > 0)
                std::fputs(",\n", stdout);
            std::fwrite(result.text.data(), 1, result.text.size(), stdout);
            if (result.failed)
                status = cli::Failed;
        });
    cli::printOut(a.files.isEmpty() ? "]\n" : "\n]\n");
    return status;
}

const cli::Registrar registrar({
    QStringLiteral("write"),
    QStringLiteral("write FILE... [--files-from -] [--title T] [--artist A] [--album A] [--track N] [--genre G] "
                   "[--year Y] [--album-artist A] [--disc N] [--composer C] [--comment C] [--lyrics-file F] [--url U] "
                   "[--add-picture IMAGE] [--delete-picture N]"),
    runWrite,
});

} // namespace
