#include "batch/unSharedRun.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {
// Bytes a looked-up sample holds: long enough that silence or padding in a
// tag rarely repeats it by chance.
constexpr qint64 kSample = 64;
constexpr qint64 kBlock = 4096;

// How many bytes from a and b on are equal, at most limit.
qint64 sameForward(const uchar *a, const uchar *b, qint64 limit)
{
    qint64 n = 0;
    while (n + kBlock <= limit && std::memcmp(a + n, b + n, kBlock) == 0)
        n += kBlock;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// How many bytes before a and b are equal, at most limit.
qint64 sameBackward(const uchar *a, const uchar *b, qint64 limit)
{
    qint64 n = 0;
    while (n + kBlock <= limit && std::memcmp(a - n - kBlock, b - n - kBlock, kBlock) == 0)
        n += kBlock;
    while (n < limit && a[-n - 1] == b[-n - 1])
        ++n;
    return n;
}

struct TFiles {
    const uchar *Old;
    qint64 OldSize;
    const uchar *New;
    qint64 NewSize;
};

// The run through old[o] and new[n], grown both ways as far as they agree.
TSharedRun grow(const TFiles &f, qint64 o, qint64 n)
{
    if (o < 0 || n < 0 || o >= f.OldSize || n >= f.NewSize)
        return {};
    const qint64 back = sameBackward(f.Old + o, f.New + n, std::min(o, n));
    const qint64 ahead = sameForward(f.Old + o, f.New + n, std::min(f.OldSize - o, f.NewSize - n));
    if (ahead == 0)
        return {};
    return {o - back, n - back, back + ahead};
}

// The old file's sample at o looked up in the new file.
TSharedRun sampleRun(const TFiles &f, qint64 o)
{
    if (o < 0 || o + kSample > f.OldSize)
        return {};
    const std::boyer_moore_horspool_searcher sample(f.Old + o, f.Old + o + kSample);
    const uchar *hit = std::search(f.New, f.New + f.NewSize, sample);
    if (hit == f.New + f.NewSize)
        return {};
    return grow(f, o, hit - f.New);
}

void keepLonger(TSharedRun &best, const TSharedRun &candidate)
{
    if (candidate.Length > best.Length)
        best = candidate;
}
} // namespace

TSharedRun FindSharedRun(const uchar *oldData, qint64 oldSize, const uchar *newData, qint64 newSize)
{
    const TFiles f{oldData, oldSize, newData, newSize};
    TSharedRun best;
    if (oldSize == 0 || newSize == 0)
        return best;
    const qint64 shorter = std::min(oldSize, newSize);
    keepLonger(best, grow(f, 0, 0));
    const qint64 tail = sameBackward(oldData + oldSize, newData + newSize, shorter);
    if (tail > 0)
        keepLonger(best, {oldSize - tail, newSize - tail, tail});
    // A tag grown or shrunk in front of the audio while a tag behind it
    // kept its size (ID3v2 with ID3v1): the middle moved by the difference.
    const qint64 middle = oldSize / 2;
    keepLonger(best, grow(f, middle, middle + (newSize - oldSize)));
    if (best.Length * 2 < oldSize) {
        for (const qint64 at : {middle, oldSize / 4, oldSize * 3 / 4, oldSize / 8, oldSize * 7 / 8})
            keepLonger(best, sampleRun(f, at));
    }
    // A few equal bytes by chance are no shared audio.
    return best.Length >= kSample ? best : TSharedRun();
}
