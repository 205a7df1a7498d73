// seeds: formats ogg
// Ogg streams of Opus and FLAC (and the parser that picks the codec): any
// bytes read without crashing; a file that reads as valid and takes a save
// reads back valid with the new title and the same codec.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/OggCommentFile.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("opus"));
    {
        auto parser = TAudioParserFabric::CreateParser(source.FileName());
        parser->LoadFrom(source);
    }
    TOggCommentFile ogg;
    ogg.ReadFrom(source);
    (void)ogg.Duration();
    (void)ogg.Bitrate();
    if (!ogg.Valid() || !FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("opus", data, size);
    if (path.isEmpty())
        return 0;
    TOggCommentFile onDisk;
    if (!onDisk.ReadFile(path))
        abort();   // the same bytes read from memory were valid
    onDisk.setTitle(QStringLiteral("fuzzed title"));
    if (!onDisk.SaveTag())
        return 0;
    TOggCommentFile again;
    if (!again.ReadFile(path) || again.title() != QStringLiteral("fuzzed title") || again.Codec() != ogg.Codec())
        abort();
    return 0;
}
