#pragma once
// Python's mutagen as an independent reader of the tags a test wrote: the
// common fields of any format it knows, as one JSON object.
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace oracle {

inline QString python()
{
    // The system interpreter carries the Debian mutagen package.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStringLiteral("python3");
}

inline const char *script()
{
    return R"PY(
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
}

// The fields mutagen reads from the file; "readable" is false when mutagen
// does not know the file, "hasTags" when it found no tag.
inline QJsonObject read(const QString &path)
{
    const testsupport::ProcessResult r =
        testsupport::run(python(), {QStringLiteral("-c"), QString::fromUtf8(script()), path});
    if (r.exitCode != 0)
        return QJsonObject{{QStringLiteral("error"), QString::fromUtf8(r.err)}};
    return QJsonDocument::fromJson(r.out).object();
}

// The number at the start of a track text ("7/12" gives 7).
inline int leadingNumber(const QString &text)
{
    int value = 0;
    for (QChar c : text) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

} // namespace oracle

namespace oracle {

// Checksum of the decoded audio: equal before and after a tag write.
inline QByteArray audioMd5(const QString &path)
{
    const testsupport::ProcessResult r = testsupport::run(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                   QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-f"),
                                   QStringLiteral("md5"), QStringLiteral("-")});
    return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
}

} // namespace oracle
