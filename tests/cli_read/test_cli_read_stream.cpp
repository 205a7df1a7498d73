// velmora-cli read prints its records one by one; the bytes must stay those
// of Qt's indented JSON document of the same records, whatever the texts hold.
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using namespace testsupport;

namespace {

ProcessResult readCli(const QStringList &args)
{
    return run(binPath(QStringLiteral("velmora-cli")), QStringList{QStringLiteral("read")} + args);
}

// The output parsed and written again by Qt's own JSON writer.
QByteArray qtForm(const QByteArray &out)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.toJson(QJsonDocument::Indented);
}

QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), qsizetype(list.size()));
}

QByteArray be32(uint32_t v)
{
    return bytes({char(v >> 24), char(v >> 16), char(v >> 8), char(v)});
}

// An ID3v2.3 frame holding UTF-16 text with a byte-order mark; the text
// is given as code units, so it may hold what no valid string holds.
QByteArray utf16Frame(const char *id, const QByteArray &prefix, const std::u16string &units)
{
    QByteArray body = "\x01" + prefix + "\xFF\xFE";
    for (const char16_t u : units)
        body += bytes({char(u & 0xFF), char(u >> 8)});
    return QByteArray(id) + be32(uint32_t(body.size())) + QByteArray(2, '\0') + body;
}

QByteArray tagWithTexts(const std::u16string &text)
{
    QByteArray frames = utf16Frame("TIT2", {}, u"Title " + text) + utf16Frame("TPE1", {}, text)
                        + utf16Frame("TCOM", {}, text) + utf16Frame("TCON", {}, u"Rock/" + text)
                        + utf16Frame("COMM", QByteArray("eng\xFF\xFE\0\0", 7), text);
    const uint32_t n = uint32_t(frames.size());
    const QByteArray size = bytes({char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)});
    return QByteArray("ID3\x03\x00\x00", 6) + size + frames;
}

TEST(CliReadStream, RecordsAreQtsIndentedDocumentByteForByte)
{
    // Every fixture of every format, in sub-folders, damaged ones included.
    const ProcessResult all = readCli({dataPath(), QStringLiteral("--recursive")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    ASSERT_GT(QJsonDocument::fromJson(all.out).array().size(), 50);
    EXPECT_EQ(all.out, qtForm(all.out));

    ScratchDir empty;
    const ProcessResult none = readCli({empty.path()});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, QByteArray("[\n]\n"));
}

TEST(CliReadStream, EscapesMatchQtsForEveryKindOfCharacter)
{
    const std::u16string texts[] = {
        u"quote \" backslash \\ slash /",
        u"controls \b\f\n\r\t \x01\x1f\x7f end",
        u"latin \u00e9 euro \u20ac cjk \u4e2d",
        u"clef \U0001D11E and emoji \U0001F600",
        {u'a', char16_t(0xD800), u'b'},            // lone high surrogate
        {u'a', char16_t(0xDC00), u'b'},            // lone low surrogate
        {u'a', char16_t(0xD800)},                  // high surrogate at the end
        {char16_t(0xFFFE), char16_t(0xFFFF), u'z'},  // non-characters
    };
    ScratchDir dir;
    const QByteArray audio = readAll(dataPath("mp3/cbr64_joint.mp3"));
    ASSERT_FALSE(audio.isEmpty());
    int n = 0;
    for (const std::u16string &text : texts)
        ASSERT_TRUE(writeAll(dir.path(QStringLiteral("t%1.mp3").arg(n++)), tagWithTexts(text) + audio));

    const ProcessResult r = readCli({dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, qtForm(r.out));
    const QJsonArray records = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(records.size(), n);
    EXPECT_EQ(records.at(3).toObject().value("Composer").toString(),
              QString::fromStdU16String(texts[3]));   // four-byte UTF-8 read back whole
}

} // namespace
