// seeds: mp3
// The whole MP3 parser (MPEG header, ID3v2, ID3v1, pictures) on any bytes.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("mp3"));
    auto parser = TAudioParserFabric::CreateParser(source.FileName());
    parser->LoadFrom(source);
    // The parser must report the input's exact length, and the audio part may be anything from
    // nothing to the whole file: for 10 bytes, 0 to 10 pass.
    if (parser->FileSize != qint64(size) || parser->GetAudioSize() < 0 || parser->GetAudioSize() > parser->FileSize)
        abort();
    // At most four pictures are fetched, which bounds the work per input.
    for (int i = 0; i < parser->ImagesCount && i < 4; ++i)
        (void)parser->GetImages(i);
    (void)parser->CleanAlbum();
    (void)parser->CleanGenres();
    return 0;
}
