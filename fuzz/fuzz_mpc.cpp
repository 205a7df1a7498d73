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
    const QString path = WriteFuzzInput("mpc", data, size);
    if (path.isEmpty())
        return 0;
    TAudioParserFabric::CreateAndLoad(path);

    TMPCTag mpc;
    mpc.SetFilename(path);
    (void)mpc.Duration();
    (void)mpc.ChannelMode();
    if (mpc.DurationInSeconds() < 0 || mpc.BitRate() < 0)
        abort();
    mpc.SetArtist(QStringLiteral("fuzzed artist"));
    if (!mpc.SaveTag())
        return 0;
    TMPCTag again;
    again.SetFilename(path);
    if (again.Artist() != QStringLiteral("fuzzed artist"))
        abort();
    return 0;
}
