// Reading ID3v2 tags of versions 2.2, 2.3 and 2.4, and hostile input.
#include "support/Id3Builders.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "tags/ID3v2.h"

#include <gtest/gtest.h>

using namespace id3test;
using testsupport::ScratchDir;

namespace {

// Gives the bytes of the MP3 fixture that the tests put behind a hand-built tag. It is read from
// disk again on each call, so a test can append to or change its copy without affecting another
// test.
QByteArray audio()
{
    return testsupport::readAll(testsupport::dataPath(QStringLiteral("id3v2/plain.mp3")));
}

// Writes the tag in front of the audio and reads it.
struct ReadResult {
    bool valid;
    QString error;
};

// Stores the tag bytes followed directly by the audio and returns the path; reading it back is
// left to the caller. With the default name, a second call on the same directory replaces the
// first file, which the loops below rely on, since they read one case before writing the next.
QString writeMp3(const ScratchDir &dir, const QByteArray &tagBytes, const QString &name = QStringLiteral("t.mp3"))
{
    const QString path = dir.path(name);
    testsupport::writeAll(path, tagBytes + audio());
    return path;
}

// Works on UTF-16 code units with the low byte first, so a character outside the basic plane would
// come out as its two surrogates in order. No terminator is added; a caller that needs one appends
// two zero bytes.
QByteArray utf16le(const QString &s, bool bom = true)
{
    QByteArray b = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// The high byte comes first. The byte order mark has no default here because the two callers
// differ: text encoding 1 needs the mark, while encoding 2 is big endian by definition and has
// none.
QByteArray utf16be(const QString &s, bool bom)
{
    QByteArray b = bom ? QByteArray("\xFE\xFF", 2) : QByteArray();
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

} // namespace

// Checks the fields of a 2.3 fixture one by one. Track and disc come back as stored, with their
// totals ("3/12", "1/2"), and the genre keeps its number in parentheses next to the parsed ID.
TEST(Id3v2Read, MutagenVersion23Tag)
{
    TId3v2TagFile t;
    t.SetFileName(testsupport::dataPath(QStringLiteral("id3v2/v23.mp3")));
    ASSERT_TRUE(t.Valid()) << t.Error().toStdString();
    EXPECT_EQ(t.VersionHigh(), 3);
    EXPECT_EQ(t.title(), QStringLiteral("Old Title"));
    EXPECT_EQ(t.artist(), QStringLiteral("Björk"));
    EXPECT_EQ(t.album(), QStringLiteral("The Album"));
    EXPECT_EQ(t.track(), QStringLiteral("3/12"));
    EXPECT_EQ(t.year(), QStringLiteral("1999"));
    EXPECT_EQ(t.disc(), QStringLiteral("1/2"));
    EXPECT_EQ(t.GenreID(), 17);
    EXPECT_EQ(t.Genre(), QStringLiteral("(17)Rock"));
    // The comment without a description wins over iTunes' described one.
    EXPECT_EQ(t.comment(), QStringLiteral("plain comment"));
    EXPECT_EQ(t.text(), QStringLiteral("line one\nline two"));
    EXPECT_EQ(t.URL(), QStringLiteral("http://example.com/a"));
    EXPECT_EQ(t.CurrentEncoding(), QStringLiteral("Mixed"));
    // Fatal on purpose: the lines below index pictures 0 and 1, which would run past the end of a
    // shorter list.
    ASSERT_EQ(t.ImagesCount(), 2);
    EXPECT_EQ(t.Pictures()[0].MimeType, QStringLiteral("image/png"));
    EXPECT_EQ(t.Pictures()[0].Description, QByteArray("front"));
    EXPECT_EQ(t.Pictures()[0].Data, testsupport::readAll(testsupport::dataPath(QStringLiteral("id3v2/cover.png"))));
    // UTF-16 description: its two-byte terminator must not leak into the data.
    EXPECT_EQ(t.Pictures()[1].Description, QByteArray("back"));
    EXPECT_EQ(t.Pictures()[1].PictureType, 4);
    EXPECT_EQ(t.Pictures()[1].Data, testsupport::readAll(testsupport::dataPath(QStringLiteral("id3v2/cover.jpg"))));
}

// The 2.4 counterpart of the test above. The save test on the same fixture shows its TDRC frame
// holding "2004-05-06", so the "2004" expected from year() is the first four characters of a
// longer date.
TEST(Id3v2Read, MutagenVersion24Tag)
{
    TId3v2TagFile t;
    t.SetFileName(testsupport::dataPath(QStringLiteral("id3v2/v24.mp3")));
    ASSERT_TRUE(t.Valid());
    EXPECT_EQ(t.VersionHigh(), 4);
    EXPECT_EQ(t.title(), QStringLiteral("Четыре"));
    EXPECT_EQ(t.artist(), QStringLiteral("One/Two"));
    EXPECT_EQ(t.year(), QStringLiteral("2004"));  // from "TDRC"
    EXPECT_EQ(t.Genre(), QStringLiteral("Rock"));
    // A genre stored as a bare name is not looked up in the genre list. The name is returned as it
    // stands and the ID falls back to 12, the same result GenreRules expects for "Rock".
    EXPECT_EQ(t.GenreID(), 12);
    EXPECT_EQ(t.comment(), QStringLiteral("described comment"));
    EXPECT_EQ(t.text(), QStringLiteral("big endian lyrics"));
    ASSERT_EQ(t.ImagesCount(), 1);
    EXPECT_EQ(t.Pictures()[0].Description, QByteArray("Vorderseite"));
    EXPECT_EQ(t.Pictures()[0].Data, testsupport::readAll(testsupport::dataPath(QStringLiteral("id3v2/cover.png"))));
}

// Version 2.2 has three-letter frame IDs and shorter frame headers, so the frames are built with
// frame22. The expectations use the same accessors as for 2.3 and 2.4, which shows that the reader
// maps the old IDs onto the same fields.
TEST(Id3v2Read, Version22Frames)
{
    ScratchDir dir;
    // In order: text encoding 0, the three-letter image format that 2.2 uses in place of a MIME
    // type, picture type 3, and the description "d" with its terminator. The literal is split
    // after \x03 because the compiler would otherwise read the "d" as another hex digit. The
    // reader is expected to turn "PNG" into "image/png".
    const QByteArray pic = QByteArray("\0PNG\x03" "d\0", 7) + QByteArray("\x89PNGDATA", 8);
    const QByteArray frames = frame22("TT2", latin1Body("Old Song")) + frame22("TP1", latin1Body("Singer"))
        + frame22("TYE", latin1Body("1987")) + frame22("TPA", latin1Body("2"))
        + frame22("COM", QByteArray("\0eng\0c22", 8)) + frame22("ULT", QByteArray("\0eng\0words", 10))
        + frame22("PIC", pic) + frame22("WXX", QByteArray("\0\0http://x.y", 12));
    TId3v2TagFile t;
    t.SetFileName(writeMp3(dir, tag(2, frames, 20)));
    ASSERT_TRUE(t.Valid());
    EXPECT_EQ(t.VersionHigh(), 2);
    EXPECT_EQ(t.title(), QStringLiteral("Old Song"));
    EXPECT_EQ(t.artist(), QStringLiteral("Singer"));
    EXPECT_EQ(t.year(), QStringLiteral("1987"));
    EXPECT_EQ(t.disc(), QStringLiteral("2"));
    EXPECT_EQ(t.comment(), QStringLiteral("c22"));
    EXPECT_EQ(t.text(), QStringLiteral("words"));
    EXPECT_EQ(t.URL(), QStringLiteral("http://x.y"));
    ASSERT_EQ(t.ImagesCount(), 1);
    EXPECT_EQ(t.Pictures()[0].MimeType, QStringLiteral("image/png"));
    EXPECT_EQ(t.Pictures()[0].Description, QByteArray("d"));
    EXPECT_EQ(t.Pictures()[0].Data, QByteArray("\x89PNGDATA"));
}

// Covers both ways of unsynchronising, each together with an extended header. If the reader got
// the length of that header wrong, it would start looking for frames at the wrong offset; if it
// left the inserted zeros in, the title would not match.
TEST(Id3v2Read, UnsynchronisationAndExtendedHeader)
{
    ScratchDir dir;
    const QByteArray title = QByteArray("\0ab\xFF\xE0x", 6);  // 0xFF 0xE0 needs an inserted zero
    {
        // 2.3: the whole tag is unsynchronised, with a 10-byte extended header.
        const QByteArray ext = be32(6) + QByteArray(6, '\0');
        const QByteArray body = unsynchronise(ext + frame23("TIT2", title) + frame23("TALB", latin1Body("al")));
        // Flag byte 0xC0 is 0x80 (unsynchronised) plus 0x40 (extended header present).
        QByteArray bytes("ID3\x03\x00\xC0", 6);
        // The tag size is taken after unsynchronising, because it counts the bytes as they stand
        // in the file, inserted zeros included.
        bytes += syncSafe(uint32_t(body.size())) + body;
        TId3v2TagFile t;
        t.SetFileName(writeMp3(dir, bytes, QStringLiteral("v23.mp3")));
        ASSERT_TRUE(t.Valid());
        EXPECT_EQ(t.title(), QString::fromLatin1("ab\xFF\xE0x"));
        EXPECT_EQ(t.album(), QStringLiteral("al"));
    }
    {
        // 2.4: per-frame unsynchronisation with a data length indicator, and
        // an extended header whose size counts itself.
        const QByteArray ext = syncSafe(6) + QByteArray("\x01\x00", 2);
        // The data length in front is the size before unsynchronising, 6 bytes for this title,
        // while the frame header counts the longer stored body. Frame flags 0x03 below announce
        // both: 0x02 for unsynchronisation and 0x01 for the data length.
        const QByteArray body = syncSafe(uint32_t(title.size())) + unsynchronise(title);
        const QByteArray frames = ext + frame24("TIT2", body, 0, 0x03) + frame24("TALB", latin1Body("al"));
        TId3v2TagFile t;
        t.SetFileName(writeMp3(dir, tag(4, frames, 10, 0x40), QStringLiteral("v24.mp3")));
        ASSERT_TRUE(t.Valid());
        EXPECT_EQ(t.title(), QString::fromLatin1("ab\xFF\xE0x"));
        EXPECT_EQ(t.album(), QStringLiteral("al"));
    }
}

// One 2.4 tag carries text in all four encodings, selected by the first body byte: 0 Latin-1, 1
// UTF-16 with a byte order mark, 2 UTF-16 big endian without one, 3 UTF-8. The non-Latin check
// mark in the word would be lost if one of the three Unicode frames were decoded as Latin-1.
TEST(Id3v2Read, TextEncodingsAndFrameShapes)
{
    ScratchDir dir;
    const QString word = QStringLiteral("Grüße ✓");
    // 300 bytes is past the 127 where a 7-bit size and a plain one start to differ. The stored 00
    // 00 02 2C means 2 * 128 + 44 = 300, but read as an ordinary integer it would be 556. Byte 0
    // becomes the encoding, which leaves the 299 letters expected for the composer.
    QByteArray bigSize(300, 'z');
    bigSize[0] = 0;
    const QByteArray frames24 = frame24("TIT2", QByteArray(1, '\1') + utf16be(word, true))
        + frame24("TPE1", QByteArray(1, '\2') + utf16be(word, false))
        + frame24("TALB", QByteArray(1, '\3') + word.toUtf8() + QByteArray(1, '\0'))
        + frame24("TCOM", bigSize)                                   // size bytes 00 00 02 2C
        + frame24("TRCK", QByteArray("\0" "7\0", 3))                 // trailing zero dropped
        + frame24("WXXX", QByteArray("\0desc\0http://u.v", 16))
        + frame24("COMM", QByteArray("\1eng", 4) + utf16le(QStringLiteral("d")) + QByteArray(2, '\0')
                               + utf16le(QStringLiteral("described")));
    TId3v2TagFile t;
    t.SetFileName(writeMp3(dir, tag(4, frames24, 50)));
    ASSERT_TRUE(t.Valid());
    EXPECT_EQ(t.title(), word);
    EXPECT_EQ(t.artist(), word);
    EXPECT_EQ(t.album(), word);
    EXPECT_EQ(t.composer(), QString(299, QLatin1Char('z')));
    EXPECT_EQ(t.track(), QStringLiteral("7"));
    EXPECT_EQ(t.URL(), QStringLiteral("http://u.v"));
    EXPECT_EQ(t.comment(), QStringLiteral("described"));
}

TEST(Id3v2Read, GenreRules)
{
    // Pairs a stored genre with the ID and name expected back. A valid number in parentheses sets
    // the ID and stays in the name, as in "(17)Rock". Number 12 is dropped from the name, so
    // "(12)Other" gives "Other". The out-of-range "(300)" falls back to 12 and "Other", and a name
    // without a number keeps its text with ID 12.
    const struct {
        const char *stored;
        int id;
        const char *genre;
    } cases[] = {
        {"(17)", 17, "(17)"}, {"(12)Other", 12, "Other"}, {"(300)", 12, "Other"}, {"Rock", 12, "Rock"},
        {"(17)Rock", 17, "(17)Rock"},
    };
    ScratchDir dir;
    for (const auto &c : cases) {
        TId3v2TagFile t;
        t.SetFileName(writeMp3(dir, tag(3, frame23("TCON", latin1Body(c.stored)))));
        EXPECT_EQ(t.GenreID(), c.id) << c.stored;
        EXPECT_EQ(t.Genre(), QString::fromLatin1(c.genre)) << c.stored;
    }
}

// Two title frames in one tag are not an error; the later one replaces the value of the earlier.
TEST(Id3v2Read, DuplicateIdsLastWins)
{
    ScratchDir dir;
    TId3v2TagFile t;
    t.SetFileName(writeMp3(dir, tag(3, frame23("TIT2", latin1Body("first")) + frame23("TIT2", latin1Body("second")))));
    EXPECT_EQ(t.title(), QStringLiteral("second"));
}

// Separates two outcomes. A header that cannot be believed means no tag: Valid() is false and the
// error is set. Damage behind a good header leaves the tag valid and costs at most the frames
// concerned.
TEST(Id3v2Read, HostileInputGivesErrorOrEmptyResult)
{
    ScratchDir dir;
    const QByteArray good = frame23("TIT2", latin1Body("ok"));
    QByteArray hugeFrame = frame23("TIT2", latin1Body("x"));
    // Overwrites the four size bytes that follow the frame ID, so the header claims nearly 2 GB
    // while the body stays tiny. The intact frame placed behind it must still be found.
    hugeFrame.replace(4, 4, be32(0x7FFFFFF0));
    QByteArray zeroFrame = frame23("TALB", QByteArray());
    const QString noTag = QStringLiteral("MP3 does not contain a zentrix2 or wrong file format!");
    // A title of "ok" means the reader got past the bad part to the good frame. An empty title on
    // a valid tag means nothing usable was left, as when the extended header claims 0x10000000
    // bytes and so covers all the frames.
    const struct {
        const char *name;
        QByteArray bytes;
        bool valid;
        QString error;
        const char *title;
    } cases[] = {
        {"empty file", QByteArray(), false, noTag, ""},
        {"short header", QByteArray("ID3\x03\x00", 5), false, noTag, ""},
        {"size beyond file", QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + good, false, noTag, ""},
        {"size byte with top bit", QByteArray("ID3\x03\x00\x00\x00\x00\x80\x10", 10) + good, false, noTag, ""},
        {"version 255", QByteArray("ID3\xFF\x00\x00\x00\x00\x00\x10", 10) + good, false, noTag, ""},
        {"tag size 0", tag(3, QByteArray()), true, QString(), ""},
        {"frame larger than tag", tag(3, hugeFrame + good), true, QString(), "ok"},
        {"frame size 0 then frame", tag(3, zeroFrame + good), true, QString(), "ok"},
        {"garbage frames", tag(3, QByteArray(200, '\x41') + good), true, QString(), "ok"},
        {"extended header too large", QByteArray("ID3\x03\x00\x40", 6) + syncSafe(14) + be32(0x10000000)
                                          + good, true, QString(), ""},
        {"2.4 compressed without length", tag(4, frame24("TIT2", latin1Body("zz"), 0, 0x08) + good), true, QString(), "ok"},
        {"2.3 compressed with bogus size", tag(3, frame23("TIT2", be32(0xFFFFFFF) + "zz", 0, 0x80)), true, QString(), ""},
    };
    for (const auto &c : cases) {
        const QString path = dir.path(QStringLiteral("h.mp3"));
        testsupport::writeAll(path, c.bytes);
        TId3v2TagFile t;
        int errors = 0;
        // Set before SetFileName, because reading happens inside that call and an error reported
        // there would otherwise go uncounted.
        t.onError = [&](void *, const QString &) { ++errors; };
        t.SetFileName(path);
        EXPECT_EQ(t.Valid(), c.valid) << c.name;
        EXPECT_EQ(t.Error(), c.error) << c.name;
        // The callback must fire exactly once for a rejected file, not once per failed check, and
        // stay silent for a tag that is merely damaged.
        EXPECT_EQ(errors, c.valid ? 0 : 1) << c.name;
        EXPECT_EQ(t.title(), QString::fromLatin1(c.title)) << c.name;
    }
}

// A missing file has its own error text, different from the one for a file that exists but holds
// no tag.
TEST(Id3v2Read, MissingFile)
{
    TId3v2TagFile t;
    t.SetFileName(QStringLiteral("/nonexistent/x.mp3"));
    EXPECT_FALSE(t.Valid());
    EXPECT_EQ(t.Error(), QStringLiteral("File does not exist!"));
}

// TID3v2 is tested here as a probe that reports whether a tag is there, its version and its whole
// length. Read() returning true does not mean a tag was found: plain audio gives true with
// TagExists() false, while a three-byte file makes Read() itself fail.
TEST(Id3v2Read, ProbeSizes)
{
    ScratchDir dir;
    const QByteArray t3 = tag(3, frame23("TIT2", latin1Body("x")), 5);
    // Size() includes the 10-byte header, unlike TagSize() of the tag file class. With the footer
    // flag 0x10 another 10 bytes count: 10 + 5 + 10 = 25. A tag claiming to be longer than the
    // file still exists for the probe but has size 0, where TId3v2TagFile rejects the same header.
    const struct {
        const char *name;
        QByteArray bytes;
        bool ok, exists;
        int version;
        uint32_t size;
    } cases[] = {
        {"tag", t3 + audio(), true, true, 3, uint32_t(t3.size())},
        {"footer", QByteArray("ID3\x04\x00\x10\x00\x00\x00\x05", 10) + QByteArray(20, '\0') + audio(), true, true, 4, 25},
        {"no tag", audio(), true, false, 0, 0},
        {"size beyond file", QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10), true, true, 3, 0},
        {"short", QByteArray("ID3", 3), false, false, 0, 0},
    };
    for (const auto &c : cases) {
        // The .flac name goes with content that is not FLAC, so the result has to come from the
        // leading bytes.
        const QString path = dir.path(QStringLiteral("p.flac"));
        testsupport::writeAll(path, c.bytes);
        TID3v2 probe;
        EXPECT_EQ(probe.Read(path), c.ok) << c.name;
        EXPECT_EQ(probe.TagExists(), c.exists) << c.name;
        EXPECT_EQ(probe.VersionID(), c.version) << c.name;
        EXPECT_EQ(probe.Size(), c.size) << c.name;
    }
}

// A year in the other version's frame, as many taggers write it: "TDRC" in a
// 2.3 tag, "TYER" in a 2.4 tag. Read as the year, as mutagen reads it.
TEST(Id3v2Read, YearFromTheOtherVersionsFrame)
{
    ScratchDir dir;
    // In the last case TDRC stands first and TYER second, and the expected year is that of TYER,
    // the frame that belongs to 2.3.
    const struct {
        const char *name;
        int version;
        QByteArray frames;
        const char *year;
    } cases[] = {
        {"TDRC in 2.3", 3, frame23("TIT2", latin1Body("T")) + frame23("TDRC", latin1Body("2004-05-06")), "2004"},
        {"TYER in 2.4", 4, frame24("TIT2", latin1Body("T")) + frame24("TYER", latin1Body("1987")), "1987"},
        {"TYER wins over TDRC in 2.3", 3, frame23("TDRC", latin1Body("2004")) + frame23("TYER", latin1Body("1999")), "1999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeMp3(dir, tag(c.version, c.frames, 64));
        TId3v2TagFile t;
        t.SetFileName(path);
        ASSERT_TRUE(t.Valid());
        EXPECT_EQ(t.year(), QLatin1String(c.year));
        // The comparison with mutagen is optional: without it installed the reader's own checks
        // above still run.
        if (oracle::haveMutagen()) {
            // mutagen upgrades both to 2.4's recording time.
            const QJsonObject frames = mutagenRead(path)[QStringLiteral("frames")].toObject();
            const QString seen = frames.contains(QStringLiteral("TYER"))
                ? frames[QStringLiteral("TYER")].toObject()[QStringLiteral("text")].toString()
                : frames[QStringLiteral("TDRC")].toObject()[QStringLiteral("text")].toString();
            // Compares the beginning, since mutagen may give the full date: "2004-05-06" has to
            // match the year "2004".
            EXPECT_TRUE(seen.startsWith(QLatin1String(c.year))) << seen.toStdString();
        }
    }
}
