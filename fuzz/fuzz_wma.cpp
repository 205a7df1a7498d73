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
    const QString path = WriteFuzzInput("wma", data, size);
    if (path.isEmpty())
        return 0;
    TWmaAudioParser parser(path);
    parser.Load();
    for (int i = 0; i < parser.ImagesCount && i < 4; ++i)
        parser.GetImages(i);

    TWMATag tag;
    tag.ReadFromFile(path);
    tag.Title = QStringLiteral("fuzz");
    if (tag.SaveTag()) {
        TWMATag again;
        again.ReadFromFile(path);
        if (again.Title != QLatin1String("fuzz"))
            __builtin_trap();
    }
    return 0;
}
