// The run of bytes an old and a new file share: built files where the
// "tags" before and after the "audio" change size, and the audio holds
// stretches that the tags hold too (silence and padding are zeros).
#include "batch/unSharedRun.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

struct RunCase {
    const char *name;
    int oldHead, oldTail, newHead, newTail;
    bool silenceInAudio;   // zeros in the middle of the audio, like padding
};

TSharedRun find(const QByteArray &a, const QByteArray &b)
{
    return FindSharedRun(reinterpret_cast<const uchar *>(a.constData()), a.size(),
                         reinterpret_cast<const uchar *>(b.constData()), b.size());
}

} // namespace

TEST(SharedRun, FindsTheWholeAudioWhereverTheTagsAroundItChange)
{
    const RunCase cases[] = {
        {"tag in front grows", 300, 0, 5000, 0, false},
        {"tag in front shrinks", 5000, 0, 120, 0, false},
        {"tag behind changes", 0, 200, 0, 900, false},
        {"both change, the one behind keeps its size", 400, 128, 2000, 128, false},
        {"both change size", 400, 128, 1000, 700, false},
        {"silence in the audio, zeros in the tags", 4000, 0, 6000, 0, true},
        {"nothing changes", 100, 50, 100, 50, false},
    };
    const QByteArray audio = noise(200000, 7);
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray middle = audio;
        if (c.silenceInAudio)
            middle.replace(90000, 20000, QByteArray(20000, '\0'));
        // The tags: noise of their own, then zero padding.
        auto tag = [](int size, quint32 seed) { return noise(size / 2, seed) + QByteArray(size - size / 2, '\0'); };
        const QByteArray before = tag(c.oldHead, 1) + middle + tag(c.oldTail, 2);
        const QByteArray after = tag(c.newHead, 3) + middle + tag(c.newTail, 4);
        const TSharedRun run = find(before, after);
        ASSERT_GE(run.Length, middle.size());
        EXPECT_EQ(before.mid(run.OldOffset, run.Length), after.mid(run.NewOffset, run.Length));
        EXPECT_LE(run.OldOffset, c.oldHead);
    }
}

TEST(SharedRun, NothingSharedGivesAnEmptyRun)
{
    EXPECT_EQ(find(noise(5000, 1), noise(5000, 2)).Length, 0);
    EXPECT_EQ(find(QByteArray(), noise(10, 2)).Length, 0);
    EXPECT_EQ(find(noise(10, 2), QByteArray()).Length, 0);
}
