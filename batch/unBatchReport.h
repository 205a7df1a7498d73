#pragma once
// What a run over many files did: how many files it finished and, for each
// file it did not, why. Files not named among the failures were done.
#include <QString>
#include <QVector>

struct TBatchFailure {
    QString FilePath;
    QString Reason;
};

struct TBatchReport {
    int Done = 0;
    QVector<TBatchFailure> Failures;
    bool Stopped = false;   // the run was stopped before its last file
    bool Ok() const { return Failures.isEmpty() && !Stopped; }
};
