// Hostile and unusual FLAC layouts built byte by byte: they read as invalid
// or are handled soundly, never crash, never drive huge allocations.
#include "support/TestSupport.h"

#include "tags/FlacTag.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QByteArray blockHeader(int type, uint32_t length, bool last = false)
{
    QByteArray h(4, '\0');
    h[0] = char(type | (last ? 0x80 : 0));
    h[1] = char(length >> 16);
    h[2] = char(length >> 8);
    h[3] = char(length);
    return h;
}

QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

QByteArray comment(const QList<QByteArray> &entries, uint32_t count)
{
    QByteArray body = le32(6) + "vendor" + le32(count);
    for (const QByteArray &e : entries)
        body += le32(uint32_t(e.size())) + e;
    return body;
}

// The plain fixture split into "fLaC" + STREAMINFO, its blocks, and audio.
struct Plain {
    QByteArray head;  // 42 bytes, STREAMINFO not flagged last
    QByteArray audio;
    Plain()
    {
        const QByteArray all = readAll(dataPath(QStringLiteral("flac/plain.flac")));
        head = all.left(42);
        // plain.flac: SEEKTABLE (18), VORBIS_COMMENT (40), PADDING (1024).
        audio = all.mid(42 + 4 + 18 + 4 + 40 + 4 + 1024);
    }
};

TFlacTag *readBytes(const ScratchDir &dir, const QByteArray &data, TFlacTag &tag)
{
    const QString path = dir.path("t.flac");
    EXPECT_TRUE(writeAll(path, data));
    tag.SetFileName(path);
    return &tag;
}

} // namespace

TEST(FlacMalformed, BadFilesReadAsInvalid)
{
    const Plain p;
    const QByteArray vc = comment({"TITLE=x"}, 1);
    struct Case {
        const char *name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"no marker", QByteArray("fLaX") + p.head.mid(4) + p.audio},
        {"reserved block type", p.head + blockHeader(9, 4) + "abcd" + p.audio},
        {"block longer than file", p.head + blockHeader(2, 0xFFFFFF, true) + "ab"},
        {"cut inside a header", p.head + QByteArray("\x04\x00", 2)},
        {"no last block", p.head + blockHeader(4, quint32(vc.size())) + vc},
        {"zero sample rate", [&] { QByteArray h = p.head; h[18] = 0; h[19] = 0; h[20] = char(h[20] & 0x0F); return h + blockHeader(1, 0, true) + p.audio; }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        TFlacTag tag;
        readBytes(dir, c.data, tag);
        EXPECT_FALSE(tag.Valid());
        EXPECT_EQ(tag.title(), "");
        EXPECT_EQ(tag.Error(), "");
    }
}

TEST(FlacMalformed, EveryTruncationOfATaggedFileIsSafe)
{
    const QByteArray all = readAll(dataPath(QStringLiteral("flac/tagged.flac")));
    ScratchDir dir;
    // Cut inside the metadata: the file is not valid; cut inside the audio:
    // the metadata still reads.
    for (qsizetype n = 0; n < 1300; n += 7) {
        TFlacTag tag;
        readBytes(dir, all.left(n), tag);
        const bool metadataComplete = n >= 42 + 4 + 18 + 4 + 279 + 4 + 142 + 4 + 639;
        EXPECT_EQ(tag.Valid(), metadataComplete) << n;
    }
}

TEST(FlacMalformed, CommentCountsAndLengthsBeyondTheBlock)
{
    const Plain p;
    // A count of four billion and an entry length far past the block: the
    // parser stops at the block's end and keeps what it read.
    const QByteArray body = comment({"TITLE=kept"}, 0xFFFFFFFF) + le32(0x7FFFFFFF) + "ARTIST=";
    ScratchDir dir;
    TFlacTag tag;
    readBytes(dir, p.head + blockHeader(4, quint32(body.size())) + body + blockHeader(1, 16, true)
                       + QByteArray(16, '\0') + p.audio, tag);
    ASSERT_TRUE(tag.Valid());
    EXPECT_EQ(tag.title(), "kept");
    EXPECT_EQ(tag.artist(), "");

    // A picture whose inner lengths lie is kept as raw bytes.
    QByteArray pic = QByteArray("\x00\x00\x00\x03\xff\xff\xff\xff", 8);
    TFlacTag withPicture;
    readBytes(dir, p.head + blockHeader(6, quint32(pic.size())) + pic + blockHeader(4, quint32(body.size()))
                       + body + blockHeader(1, 8, true) + QByteArray(8, '\0') + p.audio, withPicture);
    ASSERT_TRUE(withPicture.Valid());
    EXPECT_EQ(withPicture.ImagesCount(), 1);
    EXPECT_EQ(withPicture.File().Pictures()[0].Body, pic);
}

TEST(FlacMalformed, EmptyBlockDoesNotEndTheMetadata)
{
    // A zero-length PADDING block is legal; the comment after it still reads
    // and a save keeps the audio where decoders expect it.
    const Plain p;
    const QByteArray vc = comment({"TITLE=after empty"}, 1);
    const QByteArray file = p.head + blockHeader(1, 0) + blockHeader(4, quint32(vc.size())) + vc
        + blockHeader(1, 100, true) + QByteArray(100, '\0') + p.audio;
    ScratchDir dir;
    TFlacTag tag;
    readBytes(dir, file, tag);
    ASSERT_TRUE(tag.Valid());
    EXPECT_EQ(tag.title(), "after empty");
    EXPECT_EQ(tag.File().AudioStart(), file.size() - p.audio.size());
    tag.setTitle(QStringLiteral("saved"));
    tag.SaveTag();
    ASSERT_EQ(tag.Error(), "");
    const ProcessResult r = run(QStringLiteral("metaflac"), {"--export-tags-to=-", dir.path("t.flac")});
    EXPECT_EQ(r.out, "TITLE=saved\n");
    EXPECT_TRUE(readAll(dir.path("t.flac")).endsWith(p.audio));
}

TEST(FlacMalformed, TwoPaddingBlocksAreMergedByARebuild)
{
    const Plain p;
    const QByteArray vc = comment({"TITLE=two"}, 1);
    const QByteArray file = p.head + blockHeader(4, quint32(vc.size())) + vc + blockHeader(1, 50)
        + QByteArray(50, '\0') + blockHeader(2, 8) + "appldata" + blockHeader(1, 60, true)
        + QByteArray(60, '\0') + p.audio;
    ScratchDir dir;
    TFlacTag tag;
    readBytes(dir, file, tag);
    ASSERT_TRUE(tag.Valid());
    tag.setArtist(QStringLiteral("a"));
    tag.SaveTag();
    ASSERT_EQ(tag.Error(), "");
    const QByteArray after = readAll(dir.path("t.flac"));
    EXPECT_EQ(after.size(), file.size());
    EXPECT_TRUE(after.endsWith(p.audio));
    // STREAMINFO, the APPLICATION block, the comment, one padding flagged last.
    const QByteArray meta = after.mid(42, after.size() - 42 - p.audio.size());
    EXPECT_EQ(meta.left(12), blockHeader(2, 8) + "appldata");
    EXPECT_EQ(uint8_t(meta[12]), 4);
    TFlacTag again;
    readBytes(dir, after, again);
    EXPECT_EQ(again.title(), "two");
    EXPECT_EQ(again.artist(), "a");
    EXPECT_TRUE(again.File().OpaqueBlocks().size() == 1);
}

TEST(FlacMalformed, ASecondCommentBlockStaysBehindTheEditedOne)
{
    const Plain p;
    const QByteArray first = comment({"TITLE=first"}, 1);
    const QByteArray second = comment({"TITLE=second", "REPLAYGAIN_TRACK_GAIN=-1 dB"}, 2);
    // No padding: the save rebuilds the block list through a copy.
    const QByteArray file = p.head + blockHeader(4, quint32(first.size())) + first
        + blockHeader(4, quint32(second.size()), true) + second + p.audio;
    ScratchDir dir;
    TFlacTag tag;
    readBytes(dir, file, tag);
    ASSERT_TRUE(tag.Valid());
    ASSERT_EQ(tag.title(), "first");
    tag.setTitle(QStringLiteral("edited"));
    tag.SaveTag();
    ASSERT_EQ(tag.Error(), "");
    const QByteArray after = readAll(dir.path("t.flac"));
    EXPECT_TRUE(after.endsWith(p.audio));
    EXPECT_TRUE(after.contains(second));
    EXPECT_LT(after.indexOf("TITLE=edited"), after.indexOf(second));
    TFlacTag again;
    readBytes(dir, after, again);
    EXPECT_EQ(again.title(), "edited");
}

TEST(FlacMalformed, EntriesNamingNoFieldAreWrittenBackAsTheyWere)
{
    // An entry without "=" and a name in odd case survive a title edit byte
    // for byte, in their places; only the title entry changes.
    const Plain p;
    const QByteArray vc = comment({"no equals sign", "TiTlE=old", "x-Odd=\xc3\xa9"}, 3);
    const QByteArray file = p.head + blockHeader(4, quint32(vc.size())) + vc
        + blockHeader(1, 100, true) + QByteArray(100, '\0') + p.audio;
    ScratchDir dir;
    TFlacTag tag;
    readBytes(dir, file, tag);
    ASSERT_TRUE(tag.Valid());
    ASSERT_EQ(tag.title(), "old");
    tag.setTitle(QStringLiteral("new"));
    tag.SaveTag();
    ASSERT_EQ(tag.Error(), "");
    const QByteArray after = readAll(dir.path("t.flac"));
    EXPECT_TRUE(after.contains(comment({"no equals sign", "TiTlE=new", "x-Odd=\xc3\xa9"}, 3)));
    EXPECT_EQ(after.size(), file.size());
    EXPECT_TRUE(after.endsWith(p.audio));
}
