// seeds: aac
// Raw AAC (ADIF, ADTS walk) and its ID3v1 tag: any bytes read without
// crashing; a save keeps the stream bytes and reads back with the new title.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/AAC.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzInputBytes(data, size);
    TCachedFile source(input, FuzzInputName("aac"));
    TAudioParserFabric::CreateParser(source.FileName())->LoadFrom(source);

    TAAC aac;
    aac.SetFile(source);
    (void)aac.Duration();
    (void)aac.AACVersion();
    if (aac.frames() > 1000 || aac.DurationInSeconds() < 0)
        abort();
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("aac", data, size);
    if (path.isEmpty())
        return 0;
    TAAC onDisk;
    onDisk.SetFilename(path);
    onDisk.SetTitle(QStringLiteral("fuzzed"));
    if (!onDisk.SaveTag())
        return 0;
    TAAC again;
    again.SetFilename(path);
    if (again.Title() != QStringLiteral("fuzzed"))
        abort();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        abort();
    const QByteArray saved = f.readAll();
    if (saved.size() < 128 || !input.startsWith(saved.left(saved.size() - 128)))
        abort();
    return 0;
}
