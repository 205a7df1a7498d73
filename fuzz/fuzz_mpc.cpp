// seeds: mpc
// Musepack stream headers (SV4 to SV8 packets) and the APE tag: any bytes
// read without crashing or hanging; a save reads back with the new title.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/MPCTag.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("mpc"));
    TAudioParserFabric::CreateParser(source.FileName())->LoadFrom(source);

    TMPCTag mpc;
    mpc.SetFile(source);
    (void)mpc.Duration();
    (void)mpc.ChannelMode();
    if (mpc.DurationInSeconds() < 0 || mpc.BitRate() < 0)
        abort();
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("mpc", data, size);
    if (path.isEmpty())
        return 0;
    TMPCTag onDisk;
    onDisk.SetFilename(path);
    onDisk.SetArtist(QStringLiteral("fuzzed artist"));
    if (!onDisk.SaveTag())
        return 0;
    TMPCTag again;
    again.SetFilename(path);
    if (again.Artist() != QStringLiteral("fuzzed artist"))
        abort();
    return 0;
}
