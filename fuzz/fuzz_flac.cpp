// seeds: flac
// FLAC metadata: any bytes read without crashing; a file that reads as valid
// takes a save and reads back valid with the new comment.
#include "fuzz/FuzzInput.h"
#include "tags/FlacTag.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("flac"));
    TFlacTag tag;
    tag.SetFile(source);
    if (!tag.Valid() || !FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("flac", data, size);
    if (path.isEmpty())
        return 0;
    TFlacTag onDisk;
    onDisk.SetFileName(path);
    if (!onDisk.Valid())
        abort();   // the same bytes read from memory were valid
    onDisk.setTitle(QStringLiteral("fuzzed title"));
    onDisk.SaveTag();
    if (!onDisk.Error().isEmpty())
        return 0;
    TFlacTag again;
    again.SetFileName(path);
    if (!again.Valid() || again.title() != QStringLiteral("fuzzed title"))
        abort();
    return 0;
}
