// Every format reader takes its bytes from the one source the parser opens
// per file. Read from the file or from the same bytes in memory, every
// fixture (damaged ones included) gives the same record and pictures; what
// is no regular file is never opened.
#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/CachedFile.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;

namespace {

// The record as one line per field, so a difference names its field.
QStringList recordLines(TCustomAudioParser &p)
{
    // Both comparing tests see only what is listed here, so a field added to the parser's record
    // stays untested until it gets a line of its own.
    QStringList lines = {
        QStringLiteral("Valid=%1").arg(p.Valid),
        QStringLiteral("FileName=%1").arg(p.FileName),
        QStringLiteral("BaseName=%1").arg(p.BaseName),
        QStringLiteral("FileSize=%1").arg(p.FileSize),
        QStringLiteral("AudioSize=%1").arg(p.GetAudioSize()),
        QStringLiteral("Bitrate=%1").arg(p.Bitrate),
        QStringLiteral("DurationInSeconds=%1").arg(p.DurationInSeconds),
        QStringLiteral("Frequency=%1").arg(p.Frequency),
        QStringLiteral("ChannelMode=%1").arg(p.ChannelMode),
        QStringLiteral("Track=%1 %2").arg(p.Track).arg(p.TrackText),
        QStringLiteral("Disc=%1 %2").arg(p.Disc).arg(p.DiscText),
        QStringLiteral("Title=%1").arg(p.Title),
        QStringLiteral("Artist=%1").arg(p.Artist),
        QStringLiteral("Album=%1").arg(p.Album),
        QStringLiteral("Year=%1").arg(p.Year),
        QStringLiteral("Comment=%1").arg(p.Comment),
        QStringLiteral("Composer=%1").arg(p.Composer),
        QStringLiteral("Genre=%1").arg(p.Genre),
        QStringLiteral("Genres=%1").arg(p.Genres.ToStringList().join(QLatin1Char('|'))),
        QStringLiteral("URL=%1").arg(p.URL),
        QStringLiteral("Lyrics=%1").arg(p.Lyrics),
        QStringLiteral("ImagesCount=%1").arg(p.ImagesCount),
    };
    // ImagesCount comes from the parser under test, so two records that disagree on it also differ
    // in the number of lines.
    for (int i = 0; i < p.ImagesCount; ++i) {
        const QByteArray *bmp = p.GetImages(i);
        // Two hex digits make a byte, so the 64 digits kept cover the first 32 bytes, followed by
        // the full size in decimal. A picture for which the parser answers null still takes a
        // line, "none", which keeps the later indexes in step.
        lines.append(QStringLiteral("Image%1=%2").arg(i).arg(bmp ? QString::fromLatin1(bmp->toHex().left(64) + ' ' + QByteArray::number(bmp->size())) : QStringLiteral("none")));
    }
    return lines;
}

} // namespace

TEST(ParserSource, EveryFixtureReadsTheSameFromMemoryAsFromItsFile)
{
    int compared = 0;
    QDirIterator it(dataPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Files of formats without a parser are passed over and do not raise the count checked at
        // the end.
        if (!TAudioParserFabric::HasFormatParser(path))
            continue;
        SCOPED_TRACE(path.toStdString());
        auto fromFile = TAudioParserFabric::CreateAndLoad(path);

        // The buffer is given the real path as well, because the record compares FileName and
        // BaseName, which the bytes alone cannot supply. It is declared before the parser that
        // reads it and so is destroyed after it.
        TCachedFile bytes(readAll(path), path);
        auto fromMemory = TAudioParserFabric::CreateParser(path);
        fromMemory->LoadFrom(bytes);

        // A mismatch does not end the loop, so one run reports every fixture that differs, each
        // under its traced path.
        EXPECT_EQ(recordLines(*fromMemory), recordLines(*fromFile));
        ++compared;
    }
    // Without this a wrong data folder, or a factory that knows no format, would compare nothing
    // and pass.
    EXPECT_GT(compared, 50);
}

TEST(ParserSource, KeptFuzzInputsReadTheSameFromMemoryAsFromAFile)
{
    // Damaged inputs reach the short reads at the end of a file, where a
    // file and a buffer could answer differently.
    const QMap<QString, QString> extensionOfTarget = {
        {"fuzz_ape", "ape"}, {"fuzz_flac", "flac"}, {"fuzz_mp4", "m4a"}, {"fuzz_mpc", "mpc"},
        {"fuzz_aac", "aac"}, {"fuzz_ogg", "ogg"},   {"fuzz_wav", "wav"}, {"fuzz_wma", "wma"},
        {"fuzz_id3v1", "mp3"}, {"fuzz_id3v2", "mp3"}, {"fuzz_mp3info", "mp3"}, {"fuzz_mp3parser", "mp3"},
    };
    ScratchDir scratch;
    int compared = 0;
    QDirIterator it(dataPath() + QStringLiteral("/../../fuzz/regressions"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString input = it.next();
        // The folder an input lies in picks its format: a file in fuzz_mp4 is read as m4a. A
        // folder that is not in the map gives an empty extension and is skipped.
        const QString extension = extensionOfTarget.value(it.fileInfo().dir().dirName());
        if (extension.isEmpty())
            continue;
        SCOPED_TRACE(input.toStdString());
        // The factory is handed nothing but a path, so the copy needs the extension of its format.
        // The running count keeps names apart: the third input, if from fuzz_flac, becomes
        // input2.flac.
        const QString copy = scratch.path(QStringLiteral("input%1.%2").arg(compared).arg(extension));
        ASSERT_TRUE(writeAll(copy, readAll(input)));
        auto fromFile = TAudioParserFabric::CreateAndLoad(copy);

        // The bytes come from the input but the path is that of the copy, so the name fields of
        // both records agree.
        TCachedFile bytes(readAll(input), copy);
        auto fromMemory = TAudioParserFabric::CreateParser(copy);
        fromMemory->LoadFrom(bytes);

        EXPECT_EQ(recordLines(*fromMemory), recordLines(*fromFile));
        ++compared;
    }
    EXPECT_GT(compared, 5);
}

TEST(ParserSource, ANameThatIsNoRegularFileIsNeverOpened)
{
    ScratchDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.flac")));
    // Opening a pipe nobody writes to would wait for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.mp3")).constData(), 0600), 0);
    // The folder and the pipe carry extensions of known formats, so the name alone does not rule
    // them out. missing.ogg is not created at all.
    for (const QString &name : {QStringLiteral("folder.flac"), QStringLiteral("pipe.mp3"), QStringLiteral("missing.ogg")}) {
        SCOPED_TRACE(name.toStdString());
        // The factory has to answer with a parser object even for these names, since the checks
        // below dereference it; the refusal shows in Valid and in the fields left blank.
        auto parser = TAudioParserFabric::CreateAndLoad(dir.path(name));
        EXPECT_FALSE(parser->Valid);
        EXPECT_EQ(parser->FileSize, 0);
        EXPECT_TRUE(parser->BaseName.isEmpty());
        EXPECT_TRUE(parser->Title.isEmpty());
    }
}
