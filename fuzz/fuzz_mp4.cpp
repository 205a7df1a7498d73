// seeds: mp4
// Reads arbitrary bytes as an MP4 file through the tag operations and the
// parser, then saves a change.
#include "parsing/unM4AAudioParser.h"
#include "tags/mp4tag.h"

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/velmora-fuzz-mp4-%1.m4a").arg(getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TM4AAudioParser parser(path);
    parser.Load();
    for (int i = 0; i < parser.ImagesCount && i < 4; ++i)
        parser.GetImages(i);

    TMp4Tag tag;
    tag.SetFileName(path);
    if (tag.Valid) {
        tag.SetTitle(QStringLiteral("fuzz"));
        tag.SetTrack(QStringLiteral("1/2"));
        tag.SaveTag();
    }
    return 0;
}
