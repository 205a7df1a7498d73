// seeds: mp3
// MPEG frame search, Xing/VBRI parsing and the derived values on any bytes.
#include "fuzz/FuzzInput.h"
#include "tags/mp3info.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("mp3"));
    Tmp3Info info;
    info.SetFile(source);
    // Input not recognised as MPEG audio is a normal outcome; the checks below bind only what the
    // reader calls valid.
    if (!info.Valid())
        return 0;
    if (info.FrameSize() <= 0 || info.FrameSize() > 8095 || info.SampleRate() <= 0 || info.BitRate() <= 0)
        abort();
    // The first frame may start right where the ID3v2 tag ends but must lie inside the file: with
    // 1000 bytes, position 999 passes and 1000 aborts.
    if (info.FirstFramePosition() < info.ID3v2Size() || info.FirstFramePosition() >= info.FileSize())
        abort();
    if (info.GetLengthInSeconds() < 0)
        abort();
    (void)info.GetEncoder();
    (void)info.GetVer();
    (void)info.GetLength();
    (void)info.GetNumberOfFrames();
    (void)info.EmphasisText();
    return 0;
}
