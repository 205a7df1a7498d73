#pragma once
// Renaming files from their tags: a plan first (the preview), then the
// renames. A plan names every problem before anything is renamed.
#include "batch/unBatchReport.h"
#include "batch/unTagValues.h"

#include <QPair>
#include <QString>
#include <QVector>

class TUndoJournal;

struct TRenameStep {
    QString OldPath;
    QString NewPath;   // equal to OldPath when the name stays
    QString Problem;   // why this file cannot be renamed; empty when it can
};

// The new path of each file: the pattern expanded with the file's values
// (a pattern without a leading "/" is taken from the file's folder), the
// extension kept. Characters the target file system refuses are replaced
// by "_", a "/" inside a value never makes a folder; names longer than the
// file system takes and paths that collide (with each other or with a file
// already there) are problems.
QVector<TRenameStep> PlanRenames(const QVector<QPair<QString, TTagValues>> &files, const QString &pattern);
bool PlanIsClean(const QVector<TRenameStep> &plan);

// Renames every file of a clean plan, each rename on its own (a failure
// leaves that file under its old name and the others renamed), never over an
// existing file; folders are made as needed. A plan with a problem renames
// nothing. The renames form one undo batch of the journal (the process's
// journal when none is given).
TBatchReport ApplyRenames(const QVector<TRenameStep> &plan, TUndoJournal *journal = nullptr);

// The characters a file system refuses in a name, for the folder the name
// goes into.
enum class TNameRules { Posix, Windows };
TNameRules NameRulesForFolder(const QString &folder);
// A name (one component) the rules accept: refused characters replaced by
// "_", and for Windows trailing dots and spaces dropped and reserved device
// names given a "_".
QString SafeFileName(const QString &name, TNameRules rules);
