/*
 * Runs external programs on a file and returns what they report, so tests can compare it with the
 * results of the code under test. The Python helpers all go through runPython, which passes the
 * script with -c; read uses the built-in script for common fields, and py takes one from the
 * caller. audioMd5 and probe start ffmpeg and ffprobe directly. Failures are reported differently:
 * py and audioMd5 fail the current test, read returns an object with an "error" entry, and
 * haveMutagen just returns false.
 */
#include "support/Oracles.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace oracle {

namespace {

// Tag keys are matched in lower case and the first name found in a field's list wins. text reduces
// a value to its first element, so an MP4 trkn of [(7, 12)] gives "7". A file without tags gets no
// "pictures" entry at all, rather than 0.
const char *const kCommonFieldsScript = R"PY(
import json, sys, mutagen
f = mutagen.File(sys.argv[1])
out = {"readable": f is not None, "hasTags": bool(f is not None and f.tags)}
keys = {
    "title": ["TIT2", "\xa9nam", "title", "Title"],
    "artist": ["TPE1", "\xa9ART", "artist", "Author", "Artist"],
    "album": ["TALB", "\xa9alb", "album", "WM/AlbumTitle", "Album"],
    "track": ["TRCK", "trkn", "tracknumber", "WM/TrackNumber", "Track"],
    "genre": ["TCON", "\xa9gen", "genre", "WM/Genre", "Genre"],
    "year": ["TDRC", "TYER", "\xa9day", "date", "year", "WM/Year", "Year"],
    "albumartist": ["TPE2", "aART", "albumartist", "WM/AlbumArtist", "Album Artist"],
    "disc": ["TPOS", "disk", "discnumber", "WM/PartOfSet", "Disc"],
    "composer": ["TCOM", "\xa9wrt", "composer", "WM/Composer", "Composer"],
    "comment": ["COMM::eng", "\xa9cmt", "comment", "Description", "Comment"],
}
def text(v):
    if isinstance(v, list):
        v = v[0] if v else ""
    if isinstance(v, tuple):
        v = v[0]
    if hasattr(v, "text") and isinstance(v.text, list):
        v = v.text[0] if v.text else ""
    return str(v)
if f is not None and f.tags:
    tags = f.tags
    lower = {}
    for k in tags.keys():
        lower.setdefault(str(k).lower(), k)
    for field, names in keys.items():
        for n in names:
            k = lower.get(n.lower())
            if k is not None:
                out[field] = text(tags[k])
                break
    pics = 0
    for k in tags.keys():
        s = str(k)
        if s.startswith("APIC") or s in ("covr", "WM/Picture", "metadata_block_picture"):
            v = tags[k]
            pics += len(v) if isinstance(v, list) else 1
    if hasattr(f, "pictures"):
        pics += len(f.pictures)
    out["pictures"] = pics
print(json.dumps(out))
)PY";

} // namespace

QString python()
{
    // Another python3 earlier on PATH might lack mutagen, so PATH is only the fallback.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStringLiteral("python3");
}

bool haveMutagen()
{
    const testsupport::ProcessResult r = runPython(QStringLiteral("import mutagen"), {});
    // An interpreter that cannot be started counts as having no mutagen.
    return r.started && r.exitCode == 0;
}

testsupport::ProcessResult runPython(const QString &script, const QStringList &args)
{
    return testsupport::run(python(), QStringList{QStringLiteral("-c"), script} + args);
}

QString py(const QString &script, const QStringList &args)
{
    const testsupport::ProcessResult r = runPython(script, args);
    // EXPECT marks the test as failed but does not leave the function, so whatever the script
    // printed is still returned.
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QString::fromUtf8(r.out).trimmed();
}

QJsonObject read(const QString &path)
{
    const testsupport::ProcessResult r = runPython(QString::fromUtf8(kCommonFieldsScript), {path});
    if (r.exitCode != 0)
        return QJsonObject{{QStringLiteral("error"), QString::fromUtf8(r.err)}};
    return QJsonDocument::fromJson(r.out).object();
}

// Reading stops at the first non-digit: "07/12" gives 7, while "/12" and an empty text give 0.
int leadingNumber(const QString &text)
{
    int value = 0;
    for (QChar c : text) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

QByteArray audioMd5(const QString &path, Decode decode)
{
    // Mapping only the audio streams keeps an embedded cover, which ffmpeg sees as a video stream,
    // out of the checksum. The log level makes stderr hold errors only, which the Clean check
    // below relies on.
    const testsupport::ProcessResult r = testsupport::run(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                   QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-f"),
                                   QStringLiteral("md5"), QStringLiteral("-")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    if (decode == Decode::Clean) {
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    }
    // Two failed decodes both give an empty array and so compare equal; the EXPECT above is what
    // fails the test then.
    return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
}

QString probe(const QString &path, const QString &entry, const QStringList &options)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    args += options;
    // nw and nk drop the section wrappers and key names, so the output is the bare value, such as
    // 44100 for a sample rate.
    args += {QStringLiteral("-select_streams"), QStringLiteral("a:0"), QStringLiteral("-show_entries"), entry,
             QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path};
    return QString::fromUtf8(testsupport::run(QStringLiteral("ffprobe"), args).out).trimmed();
}

} // namespace oracle
