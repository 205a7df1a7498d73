// The folder walk of velmora-cli read lists what QDirIterator lists with
// QDir::Files: compared on a tree of every kind of entry.
#include "platform/unFolderFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ScratchDir;

namespace {

// Sorts the paths the callback hands over, since the order of entries in a folder is not fixed.
// What has to agree with iterated() is the set of paths and their exact spelling.
QStringList walked(const QString &folder, bool recursive)
{
    QStringList paths;
    ForEachFileIn(folder, recursive, [&paths](const QString &path) { paths.append(path); });
    paths.sort();
    return paths;
}

// The reference side. Without QDir::Hidden, QDir::System or FollowSymlinks it leaves out dot
// names, fifos and broken links, and it does not descend into linked folders.
QStringList iterated(const QString &folder, bool recursive)
{
    QStringList paths;
    QDirIterator it(folder, QDir::Files, recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    return paths;
}

void link(const QByteArray &target, const QString &at)
{
    ASSERT_EQ(symlink(target.constData(), QFile::encodeName(at).constData()), 0);
}

TEST(FolderFiles, ListsWhatQDirIteratorListsForEveryKindOfEntry)
{
    ScratchDir scratch;
    const QString root = scratch.path(QStringLiteral("tree"));
    for (const char *folder : {"a/b/c", ".hidden", "a/.hidden", "\xC3\xBCmlaut", "folder.mp3"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QString::fromUtf8(folder)));
    // Seven of these ten files are expected in the listing: the two h.mp3 files and a/.dot.mp3
    // have a dot name on their path below the root.
    for (const char *file : {"x.mp3", "a/y.MP3", "a/b/z.flac", "a/b/c/w.mp3", ".hidden/h.mp3", "a/.hidden/h.mp3",
                             "a/.dot.mp3", "\xC3\xBCmlaut/\xC3\xBC.mp3", "folder.mp3/inner.mp3", "a/sp ace.txt"})
        ASSERT_TRUE(testsupport::writeAll(root + QLatin1Char('/') + QString::fromUtf8(file), "data"));
    // A relative link target is resolved from the link's own folder, so x.mp3 is the file in the
    // root. A link to a file counts as a file.
    link("x.mp3", root + QStringLiteral("/link.mp3"));
    link("nowhere.mp3", root + QStringLiteral("/broken.mp3"));
    link("a", root + QStringLiteral("/folderlink"));
    link("a/b", root + QStringLiteral("/folderlink.mp3"));
    ASSERT_EQ(mkfifo(QFile::encodeName(root + QStringLiteral("/fifo.mp3")).constData(), 0600), 0);
    // A name that is not UTF-8 cannot be reached through a path text.
    const QByteArray badPath = QFile::encodeName(root) + "/bad\xFF.mp3";
    const int fd = ::open(badPath.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // Paths are compared as text, so a trailing or doubled slash must come out just as
    // QDirIterator spells it. A missing folder and a file given as the folder must agree too.
    const QStringList forms = {root, root + QLatin1Char('/'), root + QStringLiteral("//a"),
                               root + QStringLiteral("/folderlink"), root + QStringLiteral("/folderlink/"),
                               root + QStringLiteral("/missing"), root + QStringLiteral("/x.mp3"), QString()};
    for (const QString &folder : forms) {
        for (const bool recursive : {false, true}) {
            SCOPED_TRACE((folder + (recursive ? QStringLiteral(" recursive") : QString())).toStdString());
            EXPECT_EQ(walked(folder, recursive), iterated(folder, recursive));
        }
    }
    // The tree holds what the comparison is about.
    const QStringList all = walked(root, true);
    EXPECT_TRUE(all.contains(root + QStringLiteral("/link.mp3")));
    EXPECT_TRUE(all.contains(root + QStringLiteral("/folder.mp3/inner.mp3")));
    EXPECT_TRUE(all.contains(root + QStringLiteral("/a/b/c/w.mp3")));
    EXPECT_EQ(all.filter(QStringLiteral("hidden")), QStringList());
    // The seven visible files and link.mp3 make 8. The broken link, the two folder links, the fifo
    // and the name that is not UTF-8 add nothing.
    EXPECT_EQ(all.size(), 8);
}

} // namespace
