/*
 * Turns bulk edits of tag fields into a list of old and new values, and can write such a list to
 * disk. The planners read the rows, work out new texts and add an entry where the two differ; they
 * change neither rows nor files. ChangesByFile folds neighbouring entries of one file into one set
 * of values, and SaveFieldChanges saves those sets on several threads. The planners keep a row's
 * entries together, which lets its file be saved once.
 */
#include "batch/unFieldEdits.h"

#include "batch/unNamePattern.h"
#include "batch/unParallelFiles.h"
#include "batch/unUndoJournal.h"
#include "list/unVelmoraClasses.h"
#include "platform/unFileReplace.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {
// Title case: the first letter of each word up, the rest down; a word starts
// after a space or one of the marks that open a word ("(", "[", "-", "/", quotes).
QString titleCase(const QString &text)
{
    // Lowering the whole text first leaves the loop with only capitals to set. Digits and
    // apostrophes do not open a word: "don't" gives "Don't" and "2ND" gives "2nd", while "AC/DC"
    // gives "Ac/Dc".
    QString out = text.toLower();
    bool wordStart = true;
    for (QChar &c : out) {
        if (c.isLetter()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else if (!c.isDigit() && c != QLatin1Char('\'') && c != QChar(0x2019)) {
            wordStart = true;
        } else {
            wordStart = false;
        }
    }
    return out;
}

QString sentenceCase(const QString &text)
{
    QString out = text.toLower();
    // Looks for the first letter, not the first character: "(LIVE) SET" gives "(Live) set".
    for (QChar &c : out) {
        if (c.isLetter()) {
            c = c.toUpper();
            break;
        }
    }
    return out;
}

// Applies the change to each chosen field of each row; only values that
// change make entries.
template <typename Change>
QVector<TFieldChange> planOverFields(const TRowList &rows, const QStringList &fields, Change change)
{
    QVector<TFieldChange> plan;
    for (const TMusicTagExplorerItemData *row : rows) {
        if (!row || !row->IsMusic())
            continue;
        const TTagValues values = TagValuesOfRow(*row);
        for (const QString &field : fields) {
            if (!values.contains(field))
                continue;
            const QString old = values.value(field);
            const QString changed = change(old);
            if (changed != old)
                plan.append({row->FilePath(), field, old, changed});
        }
    }
    return plan;
}

// Reads one file, sets the values and saves it: the reason when it failed.
QString saveValues(const QString &path, const TTagValues &values)
{
    TMusicTagExplorerItemData row(path);
    if (!row.IsMusic())
        return QStringLiteral("not a supported music file");
    ApplyTagValues(row, values);
    const TTagWriteResult saved = row.Save();
    return saved.Ok ? QString() : saved.Message();
}
} // namespace

QString ConvertCase(const QString &text, TCaseMode mode)
{
    switch (mode) {
    case TCaseMode::Upper: return text.toUpper();
    case TCaseMode::Lower: return text.toLower();
    case TCaseMode::Sentence: return sentenceCase(text);
    case TCaseMode::Title: break;
    }
    return titleCase(text);
}

QVector<TFieldChange> PlanCaseConversion(const TRowList &rows, const QStringList &fields, TCaseMode mode)
{
    return planOverFields(rows, fields, [mode](const QString &v) { return ConvertCase(v, mode); });
}

QVector<TFieldChange> PlanFindReplace(const TRowList &rows, const QStringList &fields, const QString &find,
                                      const QString &replace, bool caseSensitive)
{
    // QString::replace with an empty search text would insert the replacement around each
    // character, so the plan stays empty instead.
    if (find.isEmpty())
        return {};
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return planOverFields(rows, fields, [&](const QString &v) { return QString(v).replace(find, replace, cs); });
}

QVector<TFieldChange> PlanTrackNumbers(const TRowList &rows, int first)
{
    QVector<TFieldChange> plan;
    int number = first;
    for (const TMusicTagExplorerItemData *row : rows) {
        if (!row || !row->IsMusic())
            continue;
        const QString old = row->GetTrackText();
        // Zero and below give an empty text: with first = 0 the first music row has its track
        // cleared and the second gets "1".
        const QString next = number > 0 ? QString::number(number) : QString();
        if (old != next)
            plan.append({row->FilePath(), QStringLiteral("track"), old, next});
        // Counts unchanged rows too, but not the skipped ones: from first = 5, tracks "5" and "9"
        // give a single entry, "9" to "6".
        ++number;
    }
    return plan;
}

QVector<TFieldChange> PlanTagsFromFileNames(const TRowList &rows, const QString &pattern)
{
    QVector<TFieldChange> plan;
    for (const TMusicTagExplorerItemData *row : rows) {
        if (!row || !row->IsMusic())
            continue;
        const std::optional<TTagValues> parsed = ParseFileName(pattern, row->FilePath());
        if (!parsed)
            continue;
        const TTagValues old = TagValuesOfRow(*row);
        for (auto it = parsed->begin(); it != parsed->end(); ++it)
            if (old.value(it.key()) != it.value())
                plan.append({row->FilePath(), it.key(), old.value(it.key()), it.value()});
    }
    return plan;
}

QVector<QPair<QString, TTagValues>> ChangesByFile(const QVector<TFieldChange> &plan)
{
    QVector<QPair<QString, TTagValues>> files;
    for (const TFieldChange &change : plan) {
        // Looks at the last group alone, so entries for A, B, A make three groups and A is saved
        // twice, in plan order. Within a group a later entry for the same field wins.
        if (files.isEmpty() || files.last().first != change.FilePath)
            files.append({change.FilePath, TTagValues()});
        files.last().second[change.Field] = change.NewValue;
    }
    return files;
}

TBatchReport SaveFieldChanges(const QVector<TFieldChange> &plan, const QString &label, TUndoJournal *journal)
{
    TBatchReport report;
    TUndoBatch batch(journal ? *journal : TUndoJournal::Shared(), label);
    const TStaleCopySweepOnce sweepOnce;
    const QVector<QPair<QString, TTagValues>> files = ChangesByFile(plan);
    QStringList paths;
    for (const auto &file : files)
        paths.append(file.first);
    // The n-th save of a file takes the n-th group of its changes.
    QHash<QString, QList<int>> groupsOf;
    // For groups A, B, A this holds A: 0, 2 and B: 1. A job is given its path but not its
    // position, so it takes the front index; jobs for one path run in order on one thread, which
    // keeps the two in step.
    for (int i = 0; i < files.size(); ++i)
        groupsOf[files[i].first].append(i);
    QMutex taken;
    ForEachFileInParallel<QString>(
        paths,
        [&](const QString &path) {
            int index = 0;
            {
                // Threads working on different files share this hash, and takeFirst changes it.
                // The lock ends before the save so that saves can overlap.
                QMutexLocker lock(&taken);
                index = groupsOf[path].takeFirst();
            }
            return saveValues(path, files[index].second);
        },
        [&](int index, const QString &why) {
            // Runs on the calling thread, so the report needs no lock. Done counts groups, so a
            // file with two groups can add two.
            if (why.isEmpty())
                ++report.Done;
            else
                report.Failures.append({paths[index], why});
        });
    return report;
}
