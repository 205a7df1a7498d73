/*
 * Has mutagen read a music file's tag through an embedded Python script and compares two such
 * readings key by key. dump() runs the script on the path and parses the JSON line it prints; a
 * test takes one dump before a save and one after, and changedKeys() names the keys that differ.
 */
#include "support/TagDump.h"

#include "support/Oracles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace tagdump {

namespace {

const char *const DumpScript = R"PY(
import sys, json, mutagen
from mutagen.mp4 import MP4Cover, MP4FreeForm
from mutagen.apev2 import APEv2

def value(v):
    if isinstance(v, MP4Cover):
        return 'cover:%d:%s' % (v.imageformat, bytes(v).hex())
    if isinstance(v, MP4FreeForm):
        return 'free:%d:%s' % (v.dataformat, bytes(v).hex())
    if isinstance(v, bytes):
        return 'bytes:' + v.hex()
    if isinstance(v, tuple):
        return 'pair:%r' % (v,)
    return '%s:%s' % (type(v).__name__, v)

path = sys.argv[1]
out = {}
if path.lower().endswith(('.mpc', '.ape')):
    try:
        tags = APEv2(path)
    except Exception:
        tags = {}
    for key, v in tags.items():
        raw = bytes(v.value, 'utf-8') if isinstance(v.value, str) else bytes(v.value)
        out.setdefault(key.lower(), []).append('%d:%s' % (v.kind, raw.hex()))
else:
    f = mutagen.File(path)
    if f is not None and f.tags is not None:
        if path.lower().endswith('.wma'):
            for key, v in f.tags:
                raw = v.value.hex() if isinstance(v.value, bytes) else str(v.value)
                out.setdefault(key, []).append('%d:%s' % (v.TYPE, raw))
        else:
            for key, vs in f.tags.items():
                vs = vs if isinstance(vs, list) else [vs]
                out[key] = [value(v) for v in vs]
print(json.dumps(out, sort_keys=True))
)PY";

} // namespace

QJsonObject dump(const QString &path)
{
    // The path travels as sys.argv[1], outside the script text, so quotes and blanks in it need no
    // escaping.
    const QString text = oracle::py(QString::fromLatin1(DumpScript), {path});
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QStringList changedKeys(const QJsonObject &before, const QJsonObject &after)
{
    QSet<QString> keys;
    for (const QString &key : before.keys())
        keys.insert(key);
    for (const QString &key : after.keys())
        keys.insert(key);
    QStringList changed;
    // A key held by one side only gives an undefined value on the other, which equals no array, so
    // added and removed keys count as changed.
    for (const QString &key : keys)
        if (before.value(key) != after.value(key))
            changed << key;
    // QSet iterates in no fixed order; sorting lets tests compare with a fixed list.
    changed.sort();
    return changed;
}

} // namespace tagdump
