/*
 * Gives the batch tests their working ground: a scratch folder whose journal hears of row saves,
 * music files copied into it, and tag readings to compare before and after. JournalScratch hooks a
 * process-wide save witness on construction and unhooks it on destruction, so two of them must not
 * be alive at once. The large files are encoded on first request into a static folder and copied
 * from there, so a test can change its copies without touching the sources.
 */
#include "BatchFixtures.h"

#include "list/unVelmoraClasses.h"
#include "parsing/unTagWriters.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace batchtest {

JournalScratch::JournalScratch(qint64 limit)
{
    Journal = std::make_unique<TUndoJournal>(JournalFolder(), limit);
    // The lambda holds this, not the journal, so after Restart the saves reach the new journal
    // without hooking the witness again.
    TMusicTagExplorerItemData::SetSaveWitness(
        [this](const QString &target, const QString &copy) { return Journal->RecordReplacement(target, copy); });
}

JournalScratch::~JournalScratch()
{
    // The witness would otherwise outlive the object it points to, and the next row save would
    // call into a destroyed fixture.
    TMusicTagExplorerItemData::SetSaveWitness({});
}

void JournalScratch::Restart()
{
    // The limit has to be read while the old journal still exists, since the assignment below
    // destroys it.
    const qint64 limit = Journal->LimitBytes();
    Journal = std::make_unique<TUndoJournal>(JournalFolder(), limit);
}

QStringList copyEveryFormat(const testsupport::ScratchDir &scratch, const QString &name)
{
    QStringList files;
    for (const char *format : {"mp3", "wav", "flac", "ogg", "m4a", "wma", "mpc", "aac"}) {
        const QString ext = QString::fromLatin1(format);
        const int type = TFilesUtils::FileTypeOfExtension(ext);
        // MP3 and WAV pass without being asked for a writer; another format without one is left
        // out, so the list can be shorter than eight.
        if (type != FileType::Mp3 && type != FileType::Wav && !HasTagWriter(type))
            continue;
        files.append(scratch.copyFixture(QStringLiteral("itemmodel/plain.") + ext, name + QLatin1Char('.') + ext));
    }
    return files;
}

namespace {
// Made once: a few seconds of noise (audio that never repeats) per format.
const QStringList &largeFiles()
{
    static QTemporaryDir folder;
    static const QStringList files = [] {
        QStringList made;
        const QList<QStringList> encodings = {
            {QStringLiteral("large.mp3"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
             QStringLiteral("-write_id3v1"), QStringLiteral("1"), QStringLiteral("-metadata"), QStringLiteral("title=Noise")},
            {QStringLiteral("large.flac"), QStringLiteral("-c:a"), QStringLiteral("flac")},
            {QStringLiteral("large.ogg"), QStringLiteral("-c:a"), QStringLiteral("libvorbis")},
            {QStringLiteral("large.m4a"), QStringLiteral("-c:a"), QStringLiteral("aac")},
        };
        for (const QStringList &e : encodings) {
            const QString out = folder.filePath(e.first());
            QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("anoisesrc=d=4:c=pink:r=44100:a=0.5"), QStringLiteral("-ac"),
                             QStringLiteral("2")};
            args += e.mid(1);
            // ffmpeg applies options to the output named after them, so the path comes last.
            args += {QStringLiteral("-metadata"), QStringLiteral("artist=Someone"), QStringLiteral("-y"), out};
            const auto r = testsupport::run(QStringLiteral("ffmpeg"), args);
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            made.append(out);
        }
        return made;
    }();
    return files;
}
} // namespace

QStringList copyLargeFiles(const testsupport::ScratchDir &scratch)
{
    QStringList files;
    for (const QString &source : largeFiles()) {
        const QString target = scratch.path(QFileInfo(source).fileName());
        // QFile::copy refuses to overwrite, so a copy left by an earlier call in the same folder
        // has to go first.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        files.append(target);
    }
    return files;
}

QJsonObject readTags(const QString &path)
{
    if (QFileInfo(path).suffix() != QLatin1String("aac"))
        return oracle::read(path);
    const TMusicTagExplorerItemData row(path);
    return {{QStringLiteral("title"), row.Title}, {QStringLiteral("artist"), row.Artist},
            {QStringLiteral("album"), row.Album}, {QStringLiteral("track"), row.GetTrackText()},
            {QStringLiteral("genre"), row.Genre}, {QStringLiteral("year"), row.Year}};
}

QJsonObject readWithout(const QString &path, const QString &field)
{
    const QJsonObject read = readTags(path);
    // A file that had no tag shows empty fields once it has one.
    QJsonObject kept;
    for (auto it = read.begin(); it != read.end(); ++it) {
        // Null, an empty text and the number 0 all count as empty, so a track of 0 and a missing
        // track compare as equal.
        const bool empty = it.value().isNull() || (it.value().isString() && it.value().toString().isEmpty())
            || (it.value().isDouble() && it.value().toDouble() == 0);
        if (it.key() != field && it.key() != QLatin1String("hasTags") && !empty)
            kept.insert(it.key(), it.value());
    }
    return kept;
}

} // namespace batchtest
