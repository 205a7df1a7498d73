// velmora-cli undo: puts back the files of the last batch of the undo
// journal (the last run of a command that saved or renamed, or the window's
// last edit), each file atomically; --show only names the batch.
#include "CliCommand.h"
#include "CliFiles.h"

#include "batch/unUndoJournal.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

int runUndo(const QStringList &args)
{
    cli::TFileCommandLine line;
    const QString usage = cli::parseFileCommandLine(args, {}, {QStringLiteral("--show")}, line, false);
    if (!usage.isEmpty() || !line.Files.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli undo: ") + (usage.isEmpty() ? QStringLiteral("takes no file") : usage));
        return cli::BadUsage;
    }
    TUndoJournal &journal = TUndoJournal::Shared();
    const QString label = journal.LastBatchLabel();
    QJsonObject result{{QStringLiteral("Batch"), label}, {QStringLiteral("Files"), journal.LastBatchSize()}};
    if (label.isEmpty() && journal.LastBatchSize() == 0) {
        cli::printError(QStringLiteral("velmora-cli undo: nothing to undo"));
        cli::printOut(QJsonDocument(result).toJson());
        return line.has(QStringLiteral("--show")) ? cli::Ok : cli::Failed;
    }
    if (line.has(QStringLiteral("--show"))) {
        cli::printOut(QJsonDocument(result).toJson());
        return cli::Ok;
    }
    const TBatchReport report = journal.UndoLastBatch();
    QJsonArray refused;
    for (const TBatchFailure &f : report.Failures) {
        refused.append(QJsonObject{{QStringLiteral("FileName"), f.FilePath}, {QStringLiteral("Error"), f.Reason}});
        cli::printError(QStringLiteral("velmora-cli undo: %1: %2").arg(f.FilePath, f.Reason));
    }
    result.insert(QStringLiteral("Undone"), report.Done);
    result.insert(QStringLiteral("Refused"), refused);
    cli::printOut(QJsonDocument(result).toJson());
    return report.Failures.isEmpty() ? cli::Ok : cli::Failed;
}

const cli::Registrar registrar({
    QStringLiteral("undo"),
    QStringLiteral("undo [--show]  (the last batch of saves and renames)"),
    runUndo,
});

} // namespace
