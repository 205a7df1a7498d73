#pragma once
// Independent programs used as oracles by the format tests: Python's mutagen
// (through Debian's python3), ffprobe and ffmpeg's decoded-audio checksum.
#include "support/TestSupport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace oracle {

// The system interpreter, which carries Debian's mutagen package.
QString python();
bool haveMutagen();
// Runs a Python script with the arguments (its sys.argv[1:]) and waits.
testsupport::ProcessResult runPython(const QString &script, const QStringList &args);
// The script's standard output, trimmed. A script that fails fails the
// calling test.
QString py(const QString &script, const QStringList &args);

// The common fields mutagen reads from a file of any format it knows, as one
// object: title, artist, album, track, genre, year, albumartist, disc,
// composer, comment (the ID3 one of language "eng" without a description),
// pictures; "readable" is
// false when mutagen does not know the file, "hasTags" when it found no tag.
QJsonObject read(const QString &path);
// The number at the start of a track text ("7/12" gives 7).
int leadingNumber(const QString &text);

// How much a decode must get right: a damaged fixture or a cover stream may
// make ffmpeg report errors while the audio still decodes the same.
enum class Decode { MayReportErrors, Clean };
// MD5 of the decoded audio as ffmpeg gives it: equal before and after a tag
// write. A decode that fails (with Clean: that reports any error) fails the
// calling test.
QByteArray audioMd5(const QString &path, Decode decode = Decode::MayReportErrors);
// One ffprobe entry of the first audio stream, e.g. "stream=sample_rate" or
// "format=duration"; options go in front (e.g. "-count_packets").
QString probe(const QString &path, const QString &entry, const QStringList &options = {});

} // namespace oracle
