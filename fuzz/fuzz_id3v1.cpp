// seeds: mp3
// ID3v1 and Lyrics3 v2 reading of any file end, then a save into the same
// file and a second read, which must find the tag that was written.
#include "fuzz/FuzzInput.h"
#include "tags/ID3v1.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TCachedFile source(FuzzInputBytes(data, size), FuzzInputName("mp3"));
    const bool lyrics = size > 0 && (data[0] & 1);
    TId3v1TagFile tag;
    tag.SetUseLyrics3(lyrics);
    tag.SetFile(source);
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("mp3", data, size);
    if (path.isEmpty())
        return 0;
    TId3v1TagFile onDisk;
    onDisk.SetUseLyrics3(lyrics);
    onDisk.SetFilename(path);
    if (onDisk.Valid() != tag.Valid() || onDisk.Title() != tag.Title())
        abort();   // memory and disk read the same bytes
    if (!onDisk.SaveTag())
        return 0;
    TId3v1TagFile back;
    back.SetUseLyrics3(lyrics);
    back.SetFilename(path);
    if (!back.Valid())
        abort();
    if (back.GenreID() != onDisk.GenreID() || back.Year() != onDisk.Year().left(4))
        abort();
    return 0;
}
