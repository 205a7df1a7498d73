#pragma once
// What the batch tests share: a scratch folder with a journal of its own
// that every row save of the test reports to, and music files of every
// format with a writer, small fixtures and larger encoder output.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "batch/unUndoJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Failures show texts as texts, and mutagen's readings as JSON.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QJsonObject &object, std::ostream *out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace batchtest {

class JournalScratch {
public:
    explicit JournalScratch(qint64 limit = TUndoJournal::DefaultLimitBytes);
    ~JournalScratch();
    testsupport::ScratchDir Scratch;
    std::unique_ptr<TUndoJournal> Journal;
    QString JournalFolder() const { return Scratch.path(QStringLiteral("undo")); }
    // A new journal object over the same folder, as after a restart.
    void Restart();
};

// The small fixtures of tests/data/itemmodel for every format with a
// writer, copied into the folder as NAME.ext.
QStringList copyEveryFormat(const testsupport::ScratchDir &scratch, const QString &name = QStringLiteral("plain"));
// Files of a few seconds made by ffmpeg (MP3 with ID3v2 and ID3v1, FLAC,
// Ogg Vorbis, M4A), made once per test program, copied into the folder.
QStringList copyLargeFiles(const testsupport::ScratchDir &scratch);

// The tags of a file as mutagen reads them (title, artist, album, track,
// genre, year, pictures). Raw AAC carries its tag as ID3v1, which no outside
// reader of .aac files reads: there the program's own reading stands in.
QJsonObject readTags(const QString &path);
// The same without the named field (and without whether there is a tag at
// all), to compare the rest before and after.
QJsonObject readWithout(const QString &path, const QString &field);

} // namespace batchtest
