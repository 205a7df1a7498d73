// seeds: flac
// FLAC metadata: any bytes read without crashing; a file that reads as valid
// takes a save and reads back valid with the new comment.
#include "tags/FlacTag.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/velmora_fuzz_flac_%1.flac").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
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
