#pragma once
// The files of a folder as QDirIterator(folder, QDir::Files) lists them:
// regular files and links to regular files, hidden names left out; with
// recursive, those of its sub-folders too (real folders only, not hidden
// ones, links to folders not followed). Each path is the folder as given,
// a '/' unless it ends in one, and the names below it. The order is the
// file system's.
//
// QDirIterator makes a QFileInfo of every entry; for a folder of thousands
// of music files that cost more than reading their tags did.
#include <QString>

#include <functional>

void ForEachFileIn(const QString &folder, bool recursive, const std::function<void(const QString &path)> &visit);
