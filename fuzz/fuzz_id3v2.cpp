// seeds: id3v2
// Reads arbitrary bytes as an MP3 file's ID3v2 tag; when a tag was read,
// saves an edited title and checks that it reads back.
#include "fuzz/FuzzInput.h"
#include "tags/ID3v2.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("mp3"));
    TId3v2TagFile tag;
    tag.SetFile(source);
    TID3v2 probe;
    probe.Read(source);
    if (!tag.Valid())
        return 0;
    for (int i = 0; i < tag.ImagesCount(); ++i)
        (void)tag.Pictures()[size_t(i)].Data.size();
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("mp3", data, size);
    if (path.isEmpty())
        return 0;
    TId3v2TagFile onDisk;
    onDisk.SetFileName(path);
    if (!onDisk.Valid())
        abort();   // the same bytes read from memory were valid
    const QString title = QStringLiteral("fuzzed title");
    onDisk.setTitle(title);
    if (onDisk.SaveTag() && onDisk.title() != title)
        abort();
    return 0;
}
