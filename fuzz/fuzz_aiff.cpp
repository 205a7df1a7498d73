// seeds: formats
// AIFF and AIFF-C: the chunk list, "COMM" and the ID3v2 tag of an "ID3 "
// chunk read from any bytes without crashing; a save of a title leaves a
// "FORM" whose size is the file's, with the same audio properties.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/AIFFfile.h"
#include "tags/ID3v2.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("aiff"));
    {
        auto parser = TAudioParserFabric::CreateParser(source.FileName());
        parser->LoadFrom(source);
        for (int i = 0; i < parser->ImagesCount && i < 2; ++i)
            parser->GetImages(i);
    }
    TAIFFfile aiff;
    const bool valid = aiff.ReadFrom(source);
    (void)aiff.Duration();
    (void)aiff.Bitrate();
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("aiff", data, size);
    if (path.isEmpty())
        return 0;
    TId3v2TagFile tag;
    tag.SetFileName(path);
    tag.setTitle(QStringLiteral("fuzzed"));
    if (!tag.SaveTag())
        return 0;
    TCachedFile saved(path);
    TAIFFfile after;
    if (after.ReadFrom(saved) != valid || after.Channels() != aiff.Channels()
        || after.SampleFrames() != aiff.SampleFrames())
        abort();
    const QByteArray head = saved.Read(0, 8);
    const uint32_t formSize = uint32_t(uint8_t(head[4])) << 24 | uint32_t(uint8_t(head[5])) << 16
        | uint32_t(uint8_t(head[6])) << 8 | uint8_t(head[7]);
    if (int64_t(formSize) + 8 != saved.Size())
        abort();
    TId3v2TagFile again;
    again.SetFileName(path);
    if (again.title() != QStringLiteral("fuzzed"))
        abort();
    return 0;
}
