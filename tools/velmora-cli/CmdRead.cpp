// velmora-cli read: the common record of music files as a JSON array,
// printed record by record as the files are read.
#include "CliCommand.h"
#include "RecordJson.h"

#include "list/unStoredPictures.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "platform/unFolderFiles.h"
#include "tags/CachedFile.h"
#include "util/unStringUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <vector>

namespace {

// A file named on the command line, or one found in a named folder. A
// folder's files that cannot be read are left out; whether one can is
// learnt when it is opened for reading, which saves a check per file.
struct TNamedFile {
    QString path;
    bool inFolder = false;
};

// A music file is one the factory has a format parser for.
QStringList musicFilesIn(const QString &folder, bool recursive)
{
    QStringList files;
    ForEachFileIn(folder, recursive, [&files](const QString &path) {
        if (TAudioParserFabric::HasFormatParser(path))
            files.append(path);
    });
    files.sort();
    return files;
}

// A picture goes out as the file stores it, under the extension of its
// format; one of a format not told by its bytes as the parser's BMP. The
// whole file name is in the output name ("a.mp3.0.jpg"), so files of one
// folder that differ only in extension keep apart.
bool writePictures(TCustomAudioParser &parser, TCachedFile &source, const QString &folder)
{
    if (parser.ImagesCount <= 0)
        return true;
    const QString name = QFileInfo(parser.FileName).fileName();
    const std::vector<QByteArray> stored = StoredPictures::Read(source);
    bool ok = true;
    for (int i = 0; i < parser.ImagesCount; ++i) {
        QByteArray picture = size_t(i) < stored.size() ? stored[size_t(i)] : QByteArray();
        QString extension = TUserStringUtils::PictureExtension(picture);
        if (extension.isEmpty()) {
            const QByteArray *bmp = parser.GetImages(i);
            if (!bmp)
                continue;
            picture = *bmp;
            extension = QStringLiteral("bmp");
        }
        const QString target = QDir(folder).filePath(QStringLiteral("%1.%2.%3").arg(name).arg(i).arg(extension));
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size() || !file.commit()) {
            cli::printError(QStringLiteral("velmora-cli read: cannot write %1").arg(target));
            ok = false;
        }
    }
    return ok;
}

int runRead(const QStringList &args)
{
    QStringList named;
    bool recursive = false;
    QString picturesFolder;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--recursive")) {
            recursive = true;
        } else if (a == QLatin1String("--pictures")) {
            if (i + 1 >= args.size()) {
                cli::printError(QStringLiteral("velmora-cli read: --pictures needs a folder"));
                return cli::BadUsage;
            }
            picturesFolder = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            cli::printError(QStringLiteral("velmora-cli read: unknown option %1").arg(a));
            return cli::BadUsage;
        } else {
            named.append(a);
        }
    }
    if (named.isEmpty()) {
        cli::printError(QStringLiteral("usage: velmora-cli read FILE|FOLDER... [--recursive] [--pictures DIR]"));
        return cli::BadUsage;
    }
    if (!picturesFolder.isEmpty() && !QDir().mkpath(picturesFolder)) {
        cli::printError(QStringLiteral("velmora-cli read: cannot create %1").arg(picturesFolder));
        return cli::Failed;
    }

    int status = cli::Ok;
    std::vector<TNamedFile> files;
    for (const QString &name : named) {
        const QFileInfo info(name);
        if (info.isDir()) {
            for (const QString &path : musicFilesIn(name, recursive))
                files.push_back({path, true});
        } else if (info.isFile()) {
            files.push_back({name, false});
        } else {
            cli::printError(QStringLiteral("velmora-cli read: %1: no such file or folder").arg(name));
            status = cli::Failed;
        }
    }

    // Each record goes out as soon as its file is read: the output is one
    // JSON array, but memory holds one record at a time.
    std::fputs("[\n", stdout);
    bool first = true;
    std::string record;   // one buffer for every record: it keeps its room
    record.reserve(4096);
    for (const TNamedFile &file : files) {
        TCachedFile source(file.path);
        if (file.inFolder && source.IsFile() && !source.IsOpen())
            continue;
        auto parser = TAudioParserFabric::CreateParser(file.path);
        parser->LoadFrom(source);
        record.clear();
        if (!first)
            record += ",\n";
        AppendParserRecordText(*parser, record);
        std::fwrite(record.data(), 1, record.size(), stdout);
        first = false;
        if (!picturesFolder.isEmpty() && !writePictures(*parser, source, picturesFolder))
            status = cli::Failed;
    }
    cli::printOut(first ? "]\n" : "\n]\n");
    return status;
}

const cli::Registrar registrar({QStringLiteral("read"),
                                QStringLiteral("read FILE|FOLDER... [--recursive] [--pictures DIR]   "
                                               "print the tag record of music files as JSON"),
                                runRead});

} // namespace
