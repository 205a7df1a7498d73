// seeds: ogg
// Ogg Vorbis headers: any bytes read without crashing; a file that reads as
// valid and takes a save reads back valid with the new comment.
#include "fuzz/FuzzInput.h"
#include "tags/ogg.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("ogg"));
    TOgg ogg;
    ogg.SetFile(source);
    if (!ogg.Valid() || !FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("ogg", data, size);
    if (path.isEmpty())
        return 0;
    TOgg onDisk;
    onDisk.SetFileName(path);
    if (!onDisk.Valid())
        abort();   // the same bytes read from memory were valid
    onDisk.setTitle(QStringLiteral("fuzzed title"));
    if (!onDisk.SaveTag())
        return 0;
    TOgg again;
    again.SetFileName(path);
    if (!again.Valid() || again.title() != QStringLiteral("fuzzed title"))
        abort();
    return 0;
}
