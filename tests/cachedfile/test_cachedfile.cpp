// The shared read cache of the MP3 and MP4 readers: whatever order and size
// of reads, each answer is exactly the file's bytes at that place, clipped at
// the end, including reads served from blocks read before, reads that reuse
// the start of a block, and reads after the file was walked through Device().
#include "tags/CachedFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdint>
#include <vector>

#include <sys/stat.h>

using testsupport::ScratchDir;

namespace {

QByteArray patternBytes(int size)
{
    QByteArray bytes(size, '\0');
    uint32_t x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

// What a read should answer: the bytes at the place, clipped at the end.
QByteArray expected(const QByteArray &file, int64_t position, int64_t n)
{
    if (position < 0 || n <= 0 || position >= file.size())
        return QByteArray();
    return file.mid(qsizetype(position), qsizetype(std::min<int64_t>(n, file.size() - position)));
}

struct ReadStep {
    int64_t position;
    int64_t n;
};

} // namespace

TEST(CachedFile, EveryReadAnswersTheFileBytesWhateverWasReadBefore)
{
    const int64_t m = TCachedFile::MinRead;
    // Each sequence runs on one fresh object; the steps follow the patterns
    // the readers make: a header then its body, footers near the end, a
    // window right after a block, a read starting inside a block and going
    // past it, repeats, and reads outside the file.
    const std::vector<std::vector<ReadStep>> sequences = {
        {{0, 10}, {10, 50000}, {50010, 16190}, {0, 10}, {10, 50000}},
        {{70000 - 128, 3}, {70000 - 143, 15}, {70000 - 128, 128}, {0, 10}, {10, 100}},
        {{0, 10}, {5, m}, {m - 1, 2}, {m + 10, 3}, {2 * m, m}},
        {{100, 1}, {50, 200}, {m + 99, 10}, {0, 70000}, {69999, 1}, {69999, 5}},
        {{-1, 10}, {70000, 1}, {80000, 10}, {10, 0}, {10, -5}, {0, INT64_MAX}, {3, 4}},
        {{60000, 20000}, {65000, 100}, {59000, 2000}, {40000, m + 5}},
    };
    ScratchDir dir;
    const QByteArray content = patternBytes(70000);
    const QString path = dir.path("data.bin");
    ASSERT_TRUE(testsupport::writeAll(path, content));
    // The same answers from the file and from its bytes in memory.
    for (const bool inMemory : {false, true}) {
        for (size_t s = 0; s < sequences.size(); ++s) {
            TCachedFile file = inMemory ? TCachedFile(content, path) : TCachedFile(path);
            ASSERT_TRUE(file.IsFile());
            ASSERT_TRUE(file.IsOpen());
            EXPECT_EQ(file.Size(), content.size());
            EXPECT_EQ(file.FileName(), path);
            for (const ReadStep &step : sequences[s]) {
                EXPECT_EQ(file.Read(step.position, step.n), expected(content, step.position, step.n))
                    << (inMemory ? "memory" : "file") << " sequence " << s << ", read of " << step.n << " at "
                    << step.position;
                EXPECT_EQ(file.View(step.position, step.n).toByteArray(), expected(content, step.position, step.n));
            }
            EXPECT_FALSE(file.Failed());
        }
    }
}

TEST(CachedFile, FilesSmallerThanOneBlock)
{
    ScratchDir dir;
    for (const int size : {0, 1, 9, 130, int(TCachedFile::MinRead) - 1, int(TCachedFile::MinRead)}) {
        const QByteArray content = patternBytes(size);
        const QString path = dir.path(QStringLiteral("small%1.bin").arg(size));
        ASSERT_TRUE(testsupport::writeAll(path, content));
        TCachedFile file(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.Size(), size);
        for (const ReadStep &step : {ReadStep{int64_t(size) - 128, 3}, ReadStep{0, 10}, ReadStep{int64_t(size) - 3, 3},
                                     ReadStep{1, 100000}, ReadStep{0, int64_t(size)}}) {
            EXPECT_EQ(file.Read(step.position, step.n), expected(content, step.position, step.n))
                << "size " << size << ", read of " << step.n << " at " << step.position;
        }
    }
}

TEST(CachedFile, ReadsStayRightAfterTheCallerMovesTheFile)
{
    ScratchDir dir;
    const QByteArray content = patternBytes(30000);
    const QString path = dir.path("walked.bin");
    ASSERT_TRUE(testsupport::writeAll(path, content));
    TCachedFile file(path, true);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Read(0, 10), content.left(10));
    // A reader that walks the file on its own leaves it somewhere else.
    ASSERT_TRUE(file.Device().seek(20000));
    EXPECT_EQ(file.Device().read(4), content.mid(20000, 4));
    EXPECT_EQ(file.Read(10, 9000), content.mid(10, 9000));
    EXPECT_EQ(file.Read(25000, 100), content.mid(25000, 100));
}

TEST(CachedFile, NoRegularFileIsNeitherOpenedNorRead)
{
    ScratchDir dir;
    QDir(dir.path()).mkdir("folder");
    // A pipe nobody writes to would block a plain open for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.mp3")).constData(), 0600), 0);
    for (const QString &path : {QString(), dir.path("missing.bin"), dir.path("folder"), dir.path("pipe.mp3")}) {
        TCachedFile file(path);
        EXPECT_FALSE(file.IsFile()) << qPrintable(path);
        EXPECT_FALSE(file.IsOpen()) << qPrintable(path);
        EXPECT_EQ(file.Size(), 0);
        EXPECT_TRUE(file.Read(0, 10).isEmpty());
        EXPECT_FALSE(file.Failed());
    }
}

TEST(CachedFile, ManyBlocksFarApartStayRightOnceTheOldestAreDropped)
{
    ScratchDir dir;
    const int blocks = int(TCachedFile::MaxBlocks) * 2;
    const int64_t spacing = TCachedFile::MinRead + 1000;
    const QByteArray content = patternBytes(int(spacing * blocks + 100));
    const QString path = dir.path("fragments.bin");
    ASSERT_TRUE(testsupport::writeAll(path, content));
    TCachedFile file(path);
    ASSERT_TRUE(file.IsOpen());
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < blocks; ++i) {
            const int64_t at = i * spacing + 7;
            ASSERT_EQ(file.Read(at, 8), expected(content, at, 8)) << "pass " << pass << ", block " << i;
            ASSERT_EQ(file.Read(at + 8, 300), expected(content, at + 8, 300)) << "pass " << pass << ", block " << i;
        }
    }
}
