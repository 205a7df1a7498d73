// seeds: formats ape
// WavPack block headers and the APE tag behind them: any bytes read without
// crashing; a valid file that takes a save reads back with the new title
// and the same stream properties.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/WavPack.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("wv"));
    {
        auto parser = TAudioParserFabric::CreateParser(source.FileName());
        parser->LoadFrom(source);
    }
    TWavPack wv;
    wv.SetFile(source);
    (void)wv.Duration();
    (void)wv.Bitrate();
    if (!wv.Valid() || !FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("wv", data, size);
    if (path.isEmpty())
        return 0;
    TWavPack onDisk;
    onDisk.SetFilename(path);
    if (!onDisk.Valid())
        abort();
    onDisk.SetTitle(QStringLiteral("fuzzed"));
    if (!onDisk.SaveTag())
        return 0;
    TWavPack again;
    again.SetFilename(path);
    if (!again.Valid() || again.Title() != QStringLiteral("fuzzed") || again.SampleRate() != wv.SampleRate()
        || again.SampleCount() != wv.SampleCount())
        abort();
    return 0;
}
