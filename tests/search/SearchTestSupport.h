/*
 * Gives the search tests one application object with the English interface texts loaded, and a
 * Python script that reports title, artist and picture count from outside the program. app()
 * builds the application on its first call and returns the same object afterwards.
 * readWithMutagen() starts the script for one path, takes its JSON output and turns it into a
 * FileTags.
 */
#pragma once
// Shared by the search tests: the widget application, the interface texts,
// and mutagen as the independent reader of the files afterwards.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "app/unLanguage.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace searchtest {

inline QApplication *app()
{
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "test_search";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        auto *a = new QApplication(argc, argv);
        TLanguageTable::Instance().LoadFile(testsupport::dataPath(QStringLiteral("../../lang/English.lng")));
        return a;
    }();
    return instance;
}

struct FileTags {
    QString title;
    QString artist;
    // Stays -1 if the file was not read, which tells that apart from a file read with 0 pictures.
    int pictures = -1;
    bool ok = false;
};

// Title, artist and number of pictures as mutagen reads them.
inline FileTags readWithMutagen(const QString &path)
{
    static const char *script = R"(
import sys, json, mutagen
from mutagen.id3 import ID3
f = mutagen.File(sys.argv[1])
t = f.tags if f is not None else None
out = {"title": "", "artist": "", "pictures": 0}
if isinstance(t, ID3):
    out["title"] = str(t.get("TIT2", ""))
    out["artist"] = str(t.get("TPE1", ""))
    out["pictures"] = len(t.getall("APIC"))
elif t is not None:
    out["title"] = (t.get("title") or [""])[0]
    out["artist"] = (t.get("artist") or [""])[0]
    # FLAC blocks, or Ogg Vorbis METADATA_BLOCK_PICTURE entries
    out["pictures"] = len(getattr(f, "pictures", [])) + len(t.get("metadata_block_picture") or [])
print(json.dumps(out))
)";
    const testsupport::ProcessResult r =
        oracle::runPython(QString::fromLatin1(script), {path});
    FileTags tags;
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // A script that fails or prints no JSON object leaves the defaults with ok false, so test ok
    // before trusting an empty title.
    if (r.exitCode != 0 || o.isEmpty())
        return tags;
    tags.title = o.value(QStringLiteral("title")).toString();
    tags.artist = o.value(QStringLiteral("artist")).toString();
    tags.pictures = o.value(QStringLiteral("pictures")).toInt();
    tags.ok = true;
    return tags;
}

} // namespace searchtest
