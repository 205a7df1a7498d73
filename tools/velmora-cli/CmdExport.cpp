// velmora-cli export: the files' tags as a CSV table or an M3U playlist,
// written atomically to OUT ("-" for standard output).
#include "CliCommand.h"
#include "CliFiles.h"

#include "batch/unListExport.h"
#include "list/unVelmoraClasses.h"
#include "platform/unFileReplace.h"

#include <QFileInfo>
#include <QSaveFile>

#include <memory>
#include <vector>

namespace {

// An existing file is replaced as every save replaces one (its owner and
// mode kept); a new one is made by a rename of its complete copy as well.
QString writeAtomically(const QString &path, const QByteArray &bytes)
{
    // Answers an empty string on success. Thanks to the short-circuit, commit() is reached only
    // when every byte was written, so a partial write never replaces the existing file.
    if (QFileInfo(path).isFile()) {
        TFileReplacement out(path);
        if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
            return QString();
        return out.errorString();
    }
    // A QSaveFile that is destroyed without a commit discards its temporary file, so a failure
    // leaves no half-written export under the target name.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
        return QString();
    return out.errorString();
}

QString checkUsage(const cli::TFileCommandLine &line)
{
    // Equal answers mean that both formats or neither were given, and both cases are refused.
    if (line.has(QStringLiteral("--csv")) == line.has(QStringLiteral("--m3u")))
        return QStringLiteral("give one of --csv OUT and --m3u OUT");
    for (const QString &c : line.value(QStringLiteral("--columns")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!ExportColumnNames().contains(c))
            return QStringLiteral("unknown column %1 (%2)").arg(c, ExportColumnNames().join(QLatin1Char(',')));
    return QString();
}

int runExport(const QStringList &args)
{
    cli::TFileCommandLine line;
    QString usage = cli::parseFileCommandLine(
        args, {QStringLiteral("--csv"), QStringLiteral("--m3u"), QStringLiteral("--columns")}, {}, line);
    if (usage.isEmpty())
        usage = checkUsage(line);
    if (!usage.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli export: ") + usage);
        return cli::BadUsage;
    }
    std::vector<std::unique_ptr<TMusicTagExplorerItemData>> owned;
    QVector<const TMusicTagExplorerItemData *> rows;
    int status = cli::Ok;
    for (const QString &file : line.Files) {
        // The row gets the absolute path, while the messages below keep the spelling the user
        // typed.
        auto row = std::make_unique<TMusicTagExplorerItemData>(QFileInfo(file).absoluteFilePath());
        if (!QFileInfo(file).isFile() || !row->IsMusic()) {
            cli::printError(QStringLiteral("velmora-cli export: %1: not a supported music file").arg(file));
            // An unusable file is skipped and the export goes on with the rest. The Failed status
            // is remembered and returned at the end, even though the output was written.
            status = cli::Failed;
            continue;
        }
        // rows holds plain pointers into owned, so owned has to outlive the export calls. The
        // pointer is taken before the move empties row.
        rows.append(row.get());
        owned.push_back(std::move(row));
    }
    const bool csv = line.has(QStringLiteral("--csv"));
    const QString out = line.value(csv ? QStringLiteral("--csv") : QStringLiteral("--m3u"));
    QStringList columns = line.value(QStringLiteral("--columns")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // No --columns, or one made up only of commas, selects every column. The M3U export does not
    // use them.
    if (columns.isEmpty())
        columns = ExportColumnNames();
    // The playlist export is told where the playlist will be stored. With standard output there is
    // no such place, so it gets an empty path.
    const QByteArray bytes = csv ? ExportCsv(rows, columns) : ExportM3u(rows, out == QLatin1String("-") ? QString() : out);
    if (out == QLatin1String("-")) {
        cli::printOut(bytes);
    } else if (const QString why = writeAtomically(out, bytes); !why.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli export: %1: %2").arg(out, why));
        // Nothing was exported in this case, so the result is Failed whatever status the rows had.
        return cli::Failed;
    }
    return status;
}

const cli::Registrar registrar({
    QStringLiteral("export"),
    QStringLiteral("export --csv OUT|--m3u OUT [--columns C,C...] FILE... [--files-from -]"),
    runExport,
});

} // namespace
