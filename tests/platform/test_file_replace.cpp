// The replacement of a whole file: while the new content is written the
// folder shows no second name (the copy is an unnamed file), the commit puts
// the new bytes in place with the old file's mode, and a cancel leaves the
// old file and nothing else.
#include "support/TestSupport.h"

#include "platform/unFileReplace.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::ScratchDir;

namespace {

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(FileReplace, TheCopyHasNoNameWhileItIsWritten)
{
    ScratchDir scratch;
    const QString target = scratch.path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(testsupport::writeAll(target, "old bytes"));
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    TFileReplacement copy(target);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly)) << copy.errorString().toStdString();
    ASSERT_EQ(copy.write("new bytes, longer"), 17);
    QFile source(target);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.AppendFrom(source, 0, 3));
    EXPECT_EQ(namesIn(scratch.path()), QStringList{QStringLiteral("song.mp3")});
    ASSERT_TRUE(copy.commit()) << copy.errorString().toStdString();

    EXPECT_EQ(testsupport::readAll(target), QByteArray("new bytes, longerold"));
    EXPECT_EQ(namesIn(scratch.path()), QStringList{QStringLiteral("song.mp3")});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(FileReplace, ACancelledCopyLeavesTheOldFileAlone)
{
    ScratchDir scratch;
    const QString target = scratch.path(QStringLiteral("song.flac"));
    ASSERT_TRUE(testsupport::writeAll(target, "old bytes"));
    {
        TFileReplacement copy(target);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("half written");
        copy.cancelWriting();
    }
    {
        TFileReplacement dropped(target);   // destroyed without a commit
        ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
        dropped.write("never committed");
    }
    EXPECT_EQ(testsupport::readAll(target), QByteArray("old bytes"));
    EXPECT_EQ(namesIn(scratch.path()), QStringList{QStringLiteral("song.flac")});
}

} // namespace
