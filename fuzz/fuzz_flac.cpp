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
    const QString path = WriteFuzzInput("flac", data, size);
    if (path.isEmpty())
        return 0;
    TFlacTag tag;
    tag.SetFileName(path);
    if (!tag.Valid())
        return 0;
    tag.setTitle(QStringLiteral("fuzzed title"));
    tag.SaveTag();
    if (!tag.Error().isEmpty())
        return 0;
    TFlacTag again;
    again.SetFileName(path);
    if (!again.Valid() || again.title() != QStringLiteral("fuzzed title"))
        abort();
    return 0;
}
