/*
 * Lists a folder's files through QDirIterator and hands each path to visit as soon as it is found.
 */
#include "platform/unFolderFiles.h"

#include <QDirIterator>

void ForEachFileIn(const QString &folder, bool recursive, const std::function<void(const QString &path)> &visit)
{
    QDirIterator it(folder, QDir::Files,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        visit(it.next());
}
