// seeds: mp3
// MPEG frame search, Xing/VBRI parsing and the derived values on any bytes.
#include "tags/mp3info.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/velmora_fuzz_mp3info_%1.mp3").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Tmp3Info info;
    info.SetFileName(path);
    if (!info.Valid())
        return 0;
    if (info.FrameSize() <= 0 || info.FrameSize() > 8095 || info.SampleRate() <= 0 || info.BitRate() <= 0)
        abort();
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
