#pragma once
// The files "velmora-idserver add" takes from its arguments: named files,
// and the music files below named folders (sorted per folder, hidden names
// left out). Links are followed, but each folder is walked once and each
// file listed once, whichever way it is reached, so a link cycle ends. What
// cannot be used is listed too, with the reason, for the caller to report.
#include <QString>
#include <QStringList>

#include <vector>

struct TAddItem {
    QString Path;        // as shown to the user
    QString SkipReason;  // empty: a file to add
    bool Named = false;  // given on the command line itself
};

struct TAddList {
    std::vector<TAddItem> Items;
    // A path given on the command line could not be used at all.
    bool NamedPathFailed = false;
};

// isMusicFile tells which names inside folders are taken.
TAddList CollectAddFiles(const QStringList &paths, bool (*isMusicFile)(const QString &path));
