// seeds: mp3
// The whole MP3 parser (MPEG header, ID3v2, ID3v1, pictures) on any bytes.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/tmp/velmora_fuzz_mp3parser_%1.mp3").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    auto parser = TAudioParserFabric::CreateAndLoad(path);
    if (parser->FileSize != qint64(size) || parser->GetAudioSize() < 0 || parser->GetAudioSize() > parser->FileSize)
        abort();
    for (int i = 0; i < parser->ImagesCount && i < 4; ++i)
        (void)parser->GetImages(i);
    (void)parser->CleanAlbum();
    (void)parser->CleanGenres();
    return 0;
}
