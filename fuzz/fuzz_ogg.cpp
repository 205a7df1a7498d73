// seeds: ogg
// Ogg Vorbis headers: any bytes read without crashing; a file that reads as
// valid and takes a save reads back valid with the new comment.
#include "tags/ogg.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/velmora_fuzz_ogg_%1.ogg").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TOgg ogg;
    ogg.SetFileName(path);
    if (!ogg.Valid())
        return 0;
    ogg.setTitle(QStringLiteral("fuzzed title"));
    if (!ogg.SaveTag())
        return 0;
    TOgg again;
    again.SetFileName(path);
    if (!again.Valid() || again.title() != QStringLiteral("fuzzed title"))
        abort();
    return 0;
}
