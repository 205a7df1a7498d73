// seeds: mp4
// Reads arbitrary bytes as an MP4 file through the tag operations and the
// parser, then saves a change. Wherever the plain reader answers, TagLib
// must read the same bytes the same way.
#include "fuzz/FuzzInput.h"
#include "parsing/unM4AAudioParser.h"
#include "tags/Mp4PlainReader.h"
#include "tags/mp4tag.h"

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        TMp4Contents plain, reference;
        TCachedFile forPlain(FuzzInputBytes(data, size), FuzzInputName("m4a"));
        TCachedFile forTagLib(FuzzInputBytes(data, size), FuzzInputName("m4a"));
        if (ReadPlainMp4(forPlain, plain)
            && (!ReadMp4WithTagLib(forTagLib, reference) || !SameMp4Contents(plain, reference)))
            std::abort();
    }

    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("m4a"));
    TM4AAudioParser parser(source.FileName());
    parser.LoadFrom(source);
    for (int i = 0; i < parser.ImagesCount && i < 4; ++i)
        parser.GetImages(i);

    TMp4Tag tag;
    tag.SetFile(source);
    if (!tag.Valid || !FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("m4a", data, size);
    if (path.isEmpty())
        return 0;
    TMp4Tag onDisk;
    onDisk.SetFileName(path);
    if (onDisk.Valid) {
        onDisk.SetTitle(QStringLiteral("fuzz"));
        onDisk.SetTrack(QStringLiteral("1/2"));
        onDisk.SaveTag();
    }
    return 0;
}
