// velmora-cli rename: renames files from their tags by a pattern. The plan
// (old and new name, or the problem) is printed for every file; with a
// problem anywhere, or with --dry-run, nothing is renamed.
#include "CliCommand.h"
#include "CliFiles.h"

#include "batch/unRenamePlan.h"
#include "list/unVelmoraClasses.h"

#include <QFileInfo>
#include <QJsonObject>

namespace {

// Works in stages: sort the files into readable and unread, plan the readable ones, apply the plan
// if nothing is wrong, then report in the order of the command line. All problems gather in one
// map keyed by path, which also decides the exit status.
int runRename(const QStringList &args)
{
    cli::TFileCommandLine line;
    QString usage = cli::parseFileCommandLine(args, {QStringLiteral("--pattern")}, {QStringLiteral("--dry-run")}, line);
    // A pattern of blanks counts as missing. A parsing error found first is kept, as it says more.
    if (usage.isEmpty() && line.value(QStringLiteral("--pattern")).trimmed().isEmpty())
        usage = QStringLiteral("--pattern is needed");
    if (!usage.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli rename: ") + usage);
        return cli::BadUsage;
    }
    QVector<QPair<QString, TTagValues>> files;
    QMap<QString, QString> unread;
    for (const QString &file : line.Files) {
        const TMusicTagExplorerItemData row(file);
        if (!QFileInfo(file).isFile())
            unread.insert(file, QStringLiteral("file not found"));
        else if (!row.IsMusic())
            unread.insert(file, QStringLiteral("not a supported music file"));
        else
            files.append({file, TagValuesOfRow(row)});
    }
    // Planned even when some files are unread, so that the output can still show the new names of
    // the others.
    const QVector<TRenameStep> plan = PlanRenames(files, line.value(QStringLiteral("--pattern")));
    const bool clean = PlanIsClean(plan) && unread.isEmpty();

    // The report looks problems up by the name given on the command line, so OldPath and FilePath
    // must hold that same text for a problem to be shown.
    QMap<QString, QString> failures = unread;
    for (const TRenameStep &step : plan)
        if (!step.Problem.isEmpty())
            failures.insert(step.OldPath, step.Problem);
    bool renamed = false;
    if (clean && !line.has(QStringLiteral("--dry-run"))) {
        const TBatchReport report = ApplyRenames(plan);
        for (const TBatchFailure &f : report.Failures)
            failures.insert(f.FilePath, f.Reason);
        // Says that the plan was applied, not that each step succeeded; the Renamed field also
        // checks the failures for its file.
        renamed = true;
    }

    QJsonArray results;
    // Counts plan steps, not files, and relies on one step per readable file in the same order.
    // With a, b, c given and b unread, a takes plan[0], b takes none and c takes plan[1].
    int step = 0;
    for (const QString &file : line.Files) {
        QJsonObject result{{QStringLiteral("FileName"), file}};
        if (!unread.contains(file)) {
            result.insert(QStringLiteral("NewName"), plan[step].NewPath);
            result.insert(QStringLiteral("Renamed"), renamed && !failures.contains(file));
            ++step;
        }
        if (failures.contains(file)) {
            result.insert(QStringLiteral("Error"), failures.value(file));
            cli::printError(QStringLiteral("velmora-cli rename: %1: %2").arg(file, failures.value(file)));
        }
        results.append(result);
    }
    // A dry run with a clean plan does not get this message and ends with Ok.
    if (!clean)
        cli::printError(QStringLiteral("velmora-cli rename: nothing was renamed"));
    cli::printJsonArray(results);
    return failures.isEmpty() ? cli::Ok : cli::Failed;
}

const cli::Registrar registrar({
    QStringLiteral("rename"),
    QStringLiteral("rename --pattern P [--dry-run] FILE... [--files-from -]  (P: %artist% - %title%, / for folders)"),
    runRename,
});

} // namespace
