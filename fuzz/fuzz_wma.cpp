// seeds: wma
// Reads arbitrary bytes as a WMA file, then saves the result, which must
// either be refused or read back.
#include "fuzz/FuzzInput.h"
#include "parsing/unWmaAudioParser.h"
#include "tags/WMATag.h"

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("wma"));
    TWmaAudioParser parser(source.FileName());
    parser.LoadFrom(source);
    for (int i = 0; i < parser.ImagesCount && i < 4; ++i)
        parser.GetImages(i);

    TWMATag tag;
    tag.ReadFrom(source);
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("wma", data, size);
    if (path.isEmpty())
        return 0;
    TWMATag onDisk;
    onDisk.ReadFromFile(path);
    onDisk.Title = QStringLiteral("fuzz");
    if (onDisk.SaveTag()) {
        TWMATag again;
        again.ReadFromFile(path);
        if (again.Title != QLatin1String("fuzz"))
            __builtin_trap();
    }
    return 0;
}
