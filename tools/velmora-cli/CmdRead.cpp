// velmora-cli read: the common record of music files as a JSON array,
// printed record by record as the files are read.
#include "CliCommand.h"
#include "RecordJson.h"

#include "parsing/unMusicFilesTagParserClasses.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <typeinfo>

namespace {

// A music file is one the factory has a format parser for.
bool isMusicFile(const QString &path)
{
    const auto parser = TAudioParserFabric::CreateParser(path);
    return typeid(*parser) != typeid(TCustomAudioParser);
}

QStringList musicFilesIn(const QString &folder, bool recursive)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Readable,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isMusicFile(path))
            files.append(path);
    }
    files.sort();
    return files;
}

bool writePictures(TCustomAudioParser &parser, const QString &folder)
{
    const QString base = QFileInfo(parser.FileName).completeBaseName();
    bool ok = true;
    for (int i = 0; i < parser.ImagesCount; ++i) {
        const QByteArray *bmp = parser.GetImages(i);
        if (!bmp)
            continue;
        const QString target = QDir(folder).filePath(QStringLiteral("%1.%2.bmp").arg(base).arg(i));
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bmp) != bmp->size() || !file.commit()) {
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
    QStringList files;
    for (const QString &name : named) {
        const QFileInfo info(name);
        if (info.isDir()) {
            files += musicFilesIn(name, recursive);
        } else if (info.isFile()) {
            files.append(name);
        } else {
            cli::printError(QStringLiteral("velmora-cli read: %1: no such file or folder").arg(name));
            status = cli::Failed;
        }
    }

    // Each record goes out as soon as its file is read: the output is one
    // JSON array, but memory holds one record at a time.
    std::fputs("[\n", stdout);
    for (qsizetype i = 0; i < files.size(); ++i) {
        auto parser = TAudioParserFabric::CreateAndLoad(files[i]);
        QByteArray record = ParserRecordText(*parser);
        record += i + 1 < files.size() ? ",\n" : "\n";
        std::fwrite(record.constData(), 1, size_t(record.size()), stdout);
        if (!picturesFolder.isEmpty() && !writePictures(*parser, picturesFolder))
            status = cli::Failed;
    }
    cli::printOut("]\n");
    return status;
}

const cli::Registrar registrar({QStringLiteral("read"),
                                QStringLiteral("read FILE|FOLDER... [--recursive] [--pictures DIR]   "
                                               "print the tag record of music files as JSON"),
                                runRead});

} // namespace
