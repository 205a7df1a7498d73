// seeds: wav
// Reads arbitrary bytes as a WAV file (header values, parser, ID3v2 in an
// "id3 " chunk); saves a title and checks the file is still a sound RIFF file
// whose tag reads back.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/ID3v2.h"
#include "tags/WAVfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("wav"));
    TWAVfile wav;
    if (wav.ReadFrom(source))
        (void)wav.Duration();
    {
        auto parser = TAudioParserFabric::CreateParser(source.FileName());
        parser->LoadFrom(source);
        for (int i = 0; i < parser->ImagesCount && i < 2; ++i)
            parser->GetImages(i);
    }
    TId3v2TagFile read;
    read.SetFile(source);
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("wav", data, size);
    if (path.isEmpty())
        return 0;
    TId3v2TagFile tag;
    tag.SetFileName(path);
    const QString title = QStringLiteral("fuzzed");
    tag.setTitle(title);
    if (!tag.SaveTag())
        return 0;
    if (tag.title() != title)
        abort();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = f.read(8);
    const uint32_t riffSize = uint32_t(uchar(head[4])) | (uint32_t(uchar(head[5])) << 8)
        | (uint32_t(uchar(head[6])) << 16) | (uint32_t(uchar(head[7])) << 24);
    if (int64_t(riffSize) + 8 != f.size())
        abort();
    return 0;
}
