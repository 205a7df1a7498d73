// seeds: mp4
// Reads arbitrary bytes as an MP4 file through the tag operations and the
// parser, then saves a change.
#include "fuzz/FuzzInput.h"
#include "parsing/unM4AAudioParser.h"
#include "tags/mp4tag.h"

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = WriteFuzzInput("m4a", data, size);
    if (path.isEmpty())
        return 0;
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
