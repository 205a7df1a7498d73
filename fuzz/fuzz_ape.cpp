// seeds: ape mpc
// Monkey's Audio header and APE tag: any bytes read without crashing; a
// save either refuses or writes a tag that reads back with the new title,
// leaves every byte before the old tags as it was, and keeps an ID3v1 tag
// behind the APE tag as it was.
#include "fuzz/FuzzInput.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/APE.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzInputBytes(data, size);
    TCachedFile source(input, FuzzInputName("ape"));
    TAudioParserFabric::CreateParser(source.FileName())->LoadFrom(source);

    TAPE ape;
    ape.SetFile(source);
    (void)ape.Duration();
    (void)ape.APEVersion();
    if (!FuzzSaveTurn(data, size))
        return 0;

    const QString path = WriteFuzzInput("ape", data, size);
    if (path.isEmpty())
        return 0;
    TAPE onDisk;
    onDisk.SetFilename(path);
    onDisk.SetTitle(QStringLiteral("fuzzed title"));
    if (!onDisk.SaveTag())
        return 0;
    TAPE again;
    again.SetFilename(path);
    if (again.Title() != QStringLiteral("fuzzed title"))
        abort();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        abort();
    const QByteArray saved = f.readAll();
    const qsizetype id3v1 = again.id3v1();
    if (id3v1 && saved.right(id3v1) != input.right(id3v1))
        abort();
    const qsizetype kept = saved.size() - onDisk.BuildTag().size() - id3v1;
    if (kept < 0 || kept > input.size() || saved.left(kept) != input.left(kept))
        abort();
    return 0;
}
