#pragma once
// Edits over chosen fields of many rows, planned first: a plan lists each
// value that changes (the preview); applying it sets the new values on the
// rows (ApplyTagValues) and saves each one.
#include "batch/unBatchReport.h"
#include "batch/unTagValues.h"

#include <QString>
#include <QStringList>
#include <QVector>

class TMusicTagExplorerItemData;
class TUndoJournal;

struct TFieldChange {
    QString FilePath;
    QString Field;   // a name of TTagValues
    QString OldValue, NewValue;
};

using TRowList = QVector<const TMusicTagExplorerItemData *>;

enum class TCaseMode { Title, Upper, Lower, Sentence };

QString ConvertCase(const QString &text, TCaseMode mode);

QVector<TFieldChange> PlanCaseConversion(const TRowList &rows, const QStringList &fields, TCaseMode mode);
QVector<TFieldChange> PlanFindReplace(const TRowList &rows, const QStringList &fields, const QString &find,
                                      const QString &replace, bool caseSensitive);
// Tracks numbered first, first + 1, ... in the rows' order. The row holds
// the number alone; a total the file stores is kept by the writers.
QVector<TFieldChange> PlanTrackNumbers(const TRowList &rows, int first = 1);
// The values each file's name gives through the pattern; files whose name
// does not fit give none.
QVector<TFieldChange> PlanTagsFromFileNames(const TRowList &rows, const QString &pattern);

// The changes of a plan grouped per file, in the plan's order.
QVector<QPair<QString, TTagValues>> ChangesByFile(const QVector<TFieldChange> &plan);

// Applies a plan to the files themselves (each read, changed and saved on
// its own, all in one undo batch named label, of the process's journal when
// none is given): for programs without a list.
TBatchReport SaveFieldChanges(const QVector<TFieldChange> &plan, const QString &label,
                              TUndoJournal *journal = nullptr);
