#pragma once
// Byte-level builders of ID3v2 tags and the mutagen oracle for the ID3v2 and
// WAV tests.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <utility>
#include <vector>

namespace id3test {

QByteArray be32(uint32_t v);
QByteArray syncSafe(uint32_t v);

QByteArray frame22(const char *id, const QByteArray &body);
QByteArray frame23(const char *id, const QByteArray &body, uint8_t f0 = 0, uint8_t f1 = 0);
QByteArray frame24(const char *id, const QByteArray &body, uint8_t f0 = 0, uint8_t f1 = 0);
// "ID3", version, flags, size; frames then zero padding.
QByteArray tag(int version, const QByteArray &frames, int padding = 0, uint8_t flags = 0);
// Inserts a zero byte after every 0xFF.
QByteArray unsynchronise(const QByteArray &data);
// A text frame body: encoding 0 and Latin-1 text.
QByteArray latin1Body(const char *text);

// Frames of a 2.3 tag at the start of the bytes: (id, header + body).
std::vector<std::pair<QByteArray, QByteArray>> framesOf23(const QByteArray &file);
// Size of the tag at the start of the bytes (header included), 0 when none.
int tagLength(const QByteArray &file);

// What mutagen reads from the file: {"version": "3.0", "frames": {key: {...}}},
// or an empty object when mutagen is missing or fails.
QJsonObject mutagenRead(const QString &path);

} // namespace id3test
