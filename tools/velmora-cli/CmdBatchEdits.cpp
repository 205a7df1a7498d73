// velmora-cli tags-from-names, case, replace, number-tracks: edits over
// chosen fields of many files, planned first (printed with --dry-run) and
// then saved file by file, all in one undo batch. The result names, per
// file, each field's old and new value, or why the file was not changed.
#include "CliCommand.h"
#include "CliFiles.h"

#include "batch/unFieldEdits.h"
#include "batch/unNamePattern.h"
#include "list/unVelmoraClasses.h"

#include <QFileInfo>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace {

// The files of the command line as rows, in their order; those that cannot
// be read are answered as failures at once.
struct TLoadedRows {
    // Owns the row objects that Rows points to, so Rows is valid only as long as this vector keeps
    // them. Growing the vector moves the unique_ptrs but not the rows themselves.
    std::vector<std::unique_ptr<TMusicTagExplorerItemData>> Owned;
    TRowList Rows;
    QMap<QString, QString> Failures;   // file -> why it was not read
};

TLoadedRows loadRows(const QStringList &files)
{
    TLoadedRows loaded;
    for (const QString &file : files) {
        if (!QFileInfo(file).isFile()) {
            // Failures found here are keyed by the path as typed, not by the row's own FilePath().
            // The lookup in runFieldCommand() has to allow for both.
            loaded.Failures.insert(file, QStringLiteral("file not found"));
            continue;
        }
        auto row = std::make_unique<TMusicTagExplorerItemData>(file);
        if (!row->IsMusic()) {
            loaded.Failures.insert(file, QStringLiteral("not a supported music file"));
            continue;
        }
        // The raw pointer must be taken before the move, because row is null afterwards.
        loaded.Rows.append(row.get());
        loaded.Owned.push_back(std::move(row));
    }
    return loaded;
}

using TPlanner = std::function<QVector<TFieldChange>(const TRowList &rows, const cli::TFileCommandLine &line)>;
using TFitCheck = std::function<QString(const TMusicTagExplorerItemData &row, const cli::TFileCommandLine &line)>;

// Describes one command as data for runFieldCommand(), which calls CheckUsage first, then Plan,
// then Fits. Plan and Fits may therefore rely on whatever CheckUsage has refused. The constants
// below fill the members by position, so their order here matters.
struct TFieldCommand {
    QString Name;
    QString Usage;
    QStringList Options;   // beside --dry-run and --files-from
    QStringList Flags;
    // Answers the usage error, or an empty string when the line is fine.
    QString (*CheckUsage)(const cli::TFileCommandLine &line);
    TPlanner Plan;
    TFitCheck Fits;        // why a row gives no changes; may be empty
};

// Collects the planned changes of one file, keyed by field name. The path must match exactly as
// spelled, and a file without changes gives an empty object.
QJsonObject changesOf(const QString &file, const QVector<TFieldChange> &plan)
{
    QJsonObject fields;
    for (const TFieldChange &c : plan)
        if (c.FilePath == file)
            fields.insert(c.Field, QJsonObject{{QStringLiteral("Old"), c.OldValue}, {QStringLiteral("New"), c.NewValue}});
    return fields;
}

// Parses and checks the line, loads the rows, plans the changes, saves them unless it is a dry
// run, and prints one result per file in the order of the command line. A usage error returns
// before any music file is read.
int runFieldCommand(const TFieldCommand &command, const QStringList &args)
{
    cli::TFileCommandLine line;
    // The --dry-run flag is added here for every command, so the Flags of a TFieldCommand do not
    // list it.
    QString usage = cli::parseFileCommandLine(args, command.Options, command.Flags + QStringList{QStringLiteral("--dry-run")}, line);
    if (usage.isEmpty() && command.CheckUsage)
        usage = command.CheckUsage(line);
    if (!usage.isEmpty()) {
        cli::printError(QStringLiteral("velmora-cli %1: %2").arg(command.Name, usage));
        return cli::BadUsage;
    }
    TLoadedRows loaded = loadRows(line.Files);
    // The plan must be made while the rows are loaded. It is used again after they are freed, both
    // for saving and for the printed changes.
    const QVector<TFieldChange> plan = command.Plan(loaded.Rows, line);
    QMap<QString, QString> failures = loaded.Failures;
    // This runs before the rows are released and in a dry run too, so a preview names the same
    // misfits as a real run.
    if (command.Fits)
        for (const TMusicTagExplorerItemData *row : loaded.Rows) {
            const QString why = command.Fits(*row, line);
            if (!why.isEmpty())
                failures.insert(row->FilePath(), why);
        }
    if (!line.has(QStringLiteral("--dry-run"))) {
        loaded.Owned.clear();   // the saves read each file afresh
        // The pointers in Rows dangle once Owned is cleared, so both are emptied together.
        loaded.Rows.clear();
        const TBatchReport report = SaveFieldChanges(plan, QStringLiteral("%1 %2 files").arg(command.Name).arg(line.Files.size()));
        for (const TBatchFailure &f : report.Failures)
            failures.insert(f.FilePath, f.Reason);
    }
    QJsonArray results;
    for (const QString &file : line.Files) {
        QJsonObject result{{QStringLiteral("FileName"), file}};
        const QString path = QFileInfo(file).absoluteFilePath();
        // A failure may be stored under the typed path or under the one a row or the save
        // reported. The typed spelling is tried first, then the absolute path: for a.mp3 given in
        // /music that is /music/a.mp3.
        const QString why = failures.value(file, failures.value(path));
        if (!why.isEmpty()) {
            result.insert(QStringLiteral("Error"), why);
            cli::printError(QStringLiteral("velmora-cli %1: %2: %3").arg(command.Name, file, why));
        } else {
            QJsonObject changes = changesOf(file, plan);
            // The same two spellings are tried for the changes. If neither matches, the file is
            // listed with an empty Changes object, which means that nothing was to be changed.
            if (changes.isEmpty())
                changes = changesOf(path, plan);
            result.insert(QStringLiteral("Changes"), changes);
        }
        results.append(result);
    }
    cli::printJsonArray(results);
    // One failed file is enough for the Failed status, even when others were saved. The JSON tells
    // which ones.
    return failures.isEmpty() ? cli::Ok : cli::Failed;
}

// Joins repeated and comma-separated --field values: "--field A,,B --field C" gives A, B, C. Empty
// parts are dropped, duplicates are kept.
QStringList chosenFields(const cli::TFileCommandLine &line)
{
    QStringList fields;
    for (const QString &value : line.Options.value(QStringLiteral("--field")))
        fields += value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return fields;
}

// Answers a usage error when no field is left or at the first unknown name, and lists the valid
// names in both cases.
QString checkFields(const cli::TFileCommandLine &line)
{
    const QStringList fields = chosenFields(line);
    if (fields.isEmpty())
        return QStringLiteral("--field is needed (%1)").arg(TagValueNames().join(QLatin1Char(',')));
    for (const QString &f : fields)
        if (!IsTagValueName(f))
            return QStringLiteral("unknown field %1 (%2)").arg(f, TagValueNames().join(QLatin1Char(',')));
    return QString();
}

// Only the exact lower-case words match. A missing --mode arrives as an empty string and so gives
// nullopt as well.
std::optional<TCaseMode> caseMode(const QString &name)
{
    if (name == QLatin1String("title")) return TCaseMode::Title;
    if (name == QLatin1String("upper")) return TCaseMode::Upper;
    if (name == QLatin1String("lower")) return TCaseMode::Lower;
    if (name == QLatin1String("sentence")) return TCaseMode::Sentence;
    return std::nullopt;
}

const TFieldCommand kTagsFromNames{
    QStringLiteral("tags-from-names"),
    QStringLiteral("tags-from-names --pattern P [--dry-run] FILE... [--files-from -]"),
    {QStringLiteral("--pattern")},
    {},
    [](const cli::TFileCommandLine &line) {
        return line.value(QStringLiteral("--pattern")).isEmpty() ? QStringLiteral("--pattern is needed") : QString();
    },
    [](const TRowList &rows, const cli::TFileCommandLine &line) {
        return PlanTagsFromFileNames(rows, line.value(QStringLiteral("--pattern")));
    },
    [](const TMusicTagExplorerItemData &row, const cli::TFileCommandLine &line) {
        // A name that does not fit is reported as a failure of that file, instead of passing as a
        // file with nothing to change.
        return ParseFileName(line.value(QStringLiteral("--pattern")), row.FilePath())
            ? QString() : QStringLiteral("the file's name does not fit the pattern");
    },
};

const TFieldCommand kCase{
    QStringLiteral("case"),
    QStringLiteral("case --field F[,F...] --mode title|upper|lower|sentence [--dry-run] FILE... [--files-from -]"),
    {QStringLiteral("--field"), QStringLiteral("--mode")},
    {},
    [](const cli::TFileCommandLine &line) {
        if (!caseMode(line.value(QStringLiteral("--mode"))))
            return QStringLiteral("--mode takes title, upper, lower or sentence");
        return checkFields(line);
    },
    [](const TRowList &rows, const cli::TFileCommandLine &line) {
        // Dereferencing the optional relies on the usage check above having refused every unknown
        // mode.
        return PlanCaseConversion(rows, chosenFields(line), *caseMode(line.value(QStringLiteral("--mode"))));
    },
    {},
};

const TFieldCommand kReplace{
    QStringLiteral("replace"),
    QStringLiteral("replace --field F[,F...] --find X --replace Y [--case-sensitive] [--dry-run] FILE... [--files-from -]"),
    {QStringLiteral("--field"), QStringLiteral("--find"), QStringLiteral("--replace")},
    {QStringLiteral("--case-sensitive")},
    [](const cli::TFileCommandLine &line) {
        if (line.value(QStringLiteral("--find")).isEmpty())
            return QStringLiteral("--find needs a text");
        // Asks whether the option is present, not whether it has text, since an empty replacement
        // is a valid way to delete what was found.
        if (!line.Options.contains(QStringLiteral("--replace")))
            return QStringLiteral("--replace is needed (it may be empty)");
        return checkFields(line);
    },
    [](const TRowList &rows, const cli::TFileCommandLine &line) {
        return PlanFindReplace(rows, chosenFields(line), line.value(QStringLiteral("--find")),
                               line.value(QStringLiteral("--replace")), line.has(QStringLiteral("--case-sensitive")));
    },
    {},
};

const TFieldCommand kNumberTracks{
    QStringLiteral("number-tracks"),
    QStringLiteral("number-tracks [--first N] [--dry-run] FILE... [--files-from -]  (in the order given)"),
    {QStringLiteral("--first")},
    {},
    [](const cli::TFileCommandLine &line) {
        bool ok = true;
        const QString first = line.value(QStringLiteral("--first"));
        // A text that is no number makes toInt() return 0, so it is refused together with 0 and
        // negative numbers. An empty value counts as not given, and numbering then starts at 1.
        if (!first.isEmpty() && (first.toInt(&ok) <= 0 || !ok))
            return QStringLiteral("--first takes a number from 1");
        return QString();
    },
    [](const TRowList &rows, const cli::TFileCommandLine &line) {
        const QString first = line.value(QStringLiteral("--first"));
        return PlanTrackNumbers(rows, first.isEmpty() ? 1 : first.toInt());
    },
    {},
};

// The lambda keeps a reference to c, not a copy, so c must live as long as the registered command.
// The constants above do; a temporary would leave the reference dangling.
cli::Command commandOf(const TFieldCommand &c)
{
    return {c.Name, c.Usage, [&c](const QStringList &args) { return runFieldCommand(c, args); }};
}

// The registrars must stay below the constants: objects in one source file are initialized from
// top to bottom, and commandOf() copies the name and usage out of them.
const cli::Registrar tagsFromNames(commandOf(kTagsFromNames));
const cli::Registrar caseRegistrar(commandOf(kCase));
const cli::Registrar replaceRegistrar(commandOf(kReplace));
const cli::Registrar numberTracks(commandOf(kNumberTracks));

} // namespace
