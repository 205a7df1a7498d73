#pragma once
// Byte builders and mutagen calls shared by the APE, Musepack and AAC tests.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace apetest {

inline void putLe16(QByteArray &out, uint32_t v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline void putLe32(QByteArray &out, uint32_t v)
{
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

struct Item {
    QByteArray key;
    QByteArray value;
    uint32_t flags = 0;
};

struct TagShape {
    uint32_t version = 2000;
    bool header = false;          // a real 32-byte header in front of the items
    bool headerFlag = false;      // footer flag bit 31, with or without a header
    int64_t countOverride = -1;   // item count written into the footer
    int64_t sizeOverride = -1;    // size written into the footer
};

// An APE tag: optional header, the items, the footer.
inline QByteArray apeTag(const std::vector<Item> &items, TagShape shape = {})
{
    QByteArray body;
    for (const Item &item : items) {
        putLe32(body, uint32_t(item.value.size()));
        putLe32(body, item.flags);
        body.append(item.key);
        body.append('\0');
        body.append(item.value);
    }
    const uint32_t size = shape.sizeOverride >= 0 ? uint32_t(shape.sizeOverride) : uint32_t(body.size() + 32);
    const uint32_t count = shape.countOverride >= 0 ? uint32_t(shape.countOverride) : uint32_t(items.size());
    const uint32_t flags = (shape.header || shape.headerFlag) ? 0x80000000u : 0;
    auto frame = [&](uint32_t extraFlags) {
        QByteArray f("APETAGEX");
        putLe32(f, shape.version);
        putLe32(f, size);
        putLe32(f, count);
        putLe32(f, flags | extraFlags);
        f.append(8, '\0');
        return f;
    };
    QByteArray out;
    if (shape.header)
        out += frame(0x20000000u);
    out += body;
    out += frame(0);
    return out;
}

// A 128-byte ID3v1.1 tag (texts in Windows-1252 / Latin-1 here).
inline QByteArray id3v1(const QByteArray &title, const QByteArray &artist, const QByteArray &album,
                        const QByteArray &year, const QByteArray &comment, uint8_t track, uint8_t genre)
{
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, std::min<qsizetype>(title.size(), 30), title.left(30));
    tag.replace(33, std::min<qsizetype>(artist.size(), 30), artist.left(30));
    tag.replace(63, std::min<qsizetype>(album.size(), 30), album.left(30));
    tag.replace(93, std::min<qsizetype>(year.size(), 4), year.left(4));
    tag.replace(97, std::min<qsizetype>(comment.size(), 28), comment.left(28));
    tag[126] = char(track);
    tag[127] = char(genre);
    return tag;
}

// Filler standing in for audio data: recognisable, never "TAG" or "APETAGEX".
inline QByteArray fillerAudio(int n)
{
    QByteArray a;
    for (int i = 0; i < n; ++i)
        a.append(char((i * 37 + 11) & 0x7F));
    return a;
}

// Every item of the file's APEv2 tag as mutagen reads it: text items as
// their text (values joined by "/"), binary items as "binary:<md5>".
inline QJsonObject mutagenApeItems(const QString &path)
{
    const QString script = QStringLiteral(
        "import sys, json, hashlib\n"
        "from mutagen.apev2 import APEv2, TEXT\n"
        "t = APEv2(sys.argv[1])\n"
        "out = {}\n"
        "for k, v in t.items():\n"
        "    out[k] = '/'.join(list(v)) if v.kind == TEXT else 'binary:' + hashlib.md5(v.value).hexdigest()\n"
        "print(json.dumps(out))\n");
    return QJsonDocument::fromJson(oracle::py(script, {path}).toUtf8()).object();
}

} // namespace apetest
