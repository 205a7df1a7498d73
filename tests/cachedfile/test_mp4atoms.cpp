// MP4 atom layouts the readers and the save meet. The channel count of MP4
// audio comes from the AAC decoder configuration of the first track that has
// one. Most files answer from a short walk over the
// atom headers of their first track; files where that walk cannot be sure
// (a video track first, another container before the track) answer from
// TagLib's full atom tree. Both must give the same count.
#include "support/TestSupport.h"

#include "parsing/unM4AAudioParser.h"
#include "tags/mp4tag.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QtEndian>

using testsupport::ScratchDir;

namespace {

struct Atom {
    qsizetype offset;
    qsizetype length;
    QByteArray type;
};

// The atoms in [from, to) of the bytes, read from their 32-bit sizes.
QList<Atom> atomsIn(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    QList<Atom> atoms;
    while (from + 8 <= to) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + from);
        if (length < 8 || from + length > to)
            break;
        atoms.append({from, length, bytes.mid(from + 4, 4)});
        from += length;
    }
    return atoms;
}

// The file with an empty "udta" container put in front of the first track
// of its movie atom (which must come after the audio data, so no chunk
// offset moves).
QByteArray withContainerBeforeTrack(const QByteArray &file)
{
    for (const Atom &top : atomsIn(file, 0, file.size())) {
        if (top.type != "moov")
            continue;
        for (const Atom &child : atomsIn(file, top.offset + 8, top.offset + top.length)) {
            if (child.type != "trak")
                continue;
            QByteArray out = file;
            out.insert(child.offset, QByteArray("\0\0\0\x08udta", 8));
            qToBigEndian<quint32>(quint32(top.length + 8), out.data() + top.offset);
            return out;
        }
    }
    return QByteArray();
}

// The file with its movie atom's "udta" removed and the atom put at the
// start of the movie atom instead (moov must come after the audio data).
QByteArray withAtomFirstInMovie(const QByteArray &file, const QByteArray &atom)
{
    for (const Atom &top : atomsIn(file, 0, file.size())) {
        if (top.type != "moov")
            continue;
        QByteArray out = file;
        qsizetype length = top.length;
        const QList<Atom> children = atomsIn(file, top.offset + 8, top.offset + top.length);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (it->type == "udta") {
                out.remove(it->offset, it->length);
                length -= it->length;
            }
        }
        out.insert(top.offset + 8, atom);
        qToBigEndian<quint32>(quint32(length + atom.size()), out.data() + top.offset);
        return out;
    }
    return QByteArray();
}

// The file with the atom appended inside the movie atom's first "udta".
QByteArray withAtomInUserData(const QByteArray &file, const QByteArray &atom)
{
    for (const Atom &top : atomsIn(file, 0, file.size())) {
        if (top.type != "moov")
            continue;
        for (const Atom &child : atomsIn(file, top.offset + 8, top.offset + top.length)) {
            if (child.type != "udta")
                continue;
            QByteArray out = file;
            out.insert(child.offset + child.length, atom);
            qToBigEndian<quint32>(quint32(child.length + atom.size()), out.data() + child.offset);
            qToBigEndian<quint32>(quint32(top.length + atom.size()), out.data() + top.offset);
            return out;
        }
    }
    return QByteArray();
}

QString channelModeOf(const QString &path)
{
    TMp4Tag tag;
    tag.SetFileName(path);
    return tag.Valid ? tag.ChannelMode() : QStringLiteral("(not read)");
}

} // namespace

TEST(Mp4Channels, TheFirstTrackWithADecoderConfigurationCounts)
{
    ScratchDir dir;
    const QString videoFirst = testsupport::dataPath(QStringLiteral("cachedfile/videofirst.mp4"));
    const QString mono = testsupport::dataPath(QStringLiteral("mp4/plain.m4a"));
    const QString stereo = testsupport::dataPath(QStringLiteral("mp4/stereo.m4a"));
    const QString monoReordered = dir.path(QStringLiteral("reordered.m4a"));
    const QString stereoReordered = dir.path(QStringLiteral("reordered-stereo.m4a"));
    const QByteArray monoBytes = withContainerBeforeTrack(testsupport::readAll(mono));
    const QByteArray stereoBytes = withContainerBeforeTrack(testsupport::readAll(stereo));
    ASSERT_FALSE(monoBytes.isEmpty());
    ASSERT_FALSE(stereoBytes.isEmpty());
    ASSERT_TRUE(testsupport::writeAll(monoReordered, monoBytes));
    ASSERT_TRUE(testsupport::writeAll(stereoReordered, stereoBytes));

    const struct {
        QString path;
        QString mode;
    } cases[] = {
        {mono, QStringLiteral("Mono")},          // the first track answers
        {stereo, QStringLiteral("Stereo")},
        {videoFirst, QStringLiteral("Mono")},    // the second track answers
        {monoReordered, QStringLiteral("Mono")}, // the short walk gives up
        {stereoReordered, QStringLiteral("Stereo")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(channelModeOf(c.path).toStdString(), c.mode.toStdString()) << qPrintable(c.path);
        TM4AAudioParser parser(c.path);
        parser.Load();
        EXPECT_EQ(parser.ChannelMode.toStdString(), c.mode.toStdString()) << qPrintable(c.path);
    }
}

TEST(Mp4Save, AChunkOffsetTableWhereTagLibPutsTheTagRefusesTheSave)
{
    // TagLib puts new metadata at the start of the movie atom (or inside its
    // udta) and moves only the chunk offset tables after that place; a table
    // right there would have its entry count read from the new bytes and be
    // rewritten billions of times. An empty table is enough to show it.
    const QByteArray emptyTable = QByteArray::fromHex("00000010" "7374636f" "00000000" "00000000");
    const QByteArray plain = testsupport::readAll(testsupport::dataPath(QStringLiteral("mp4/plain.m4a")));
    const QByteArray cases[] = {withAtomFirstInMovie(plain, emptyTable), withAtomInUserData(plain, emptyTable)};
    for (const QByteArray &bytes : cases) {
        ASSERT_FALSE(bytes.isEmpty());
        ScratchDir dir;
        const QString path = dir.path(QStringLiteral("table.m4a"));
        ASSERT_TRUE(testsupport::writeAll(path, bytes));
        TMp4Tag tag;
        tag.SetFileName(path);
        ASSERT_TRUE(tag.Valid);
        EXPECT_EQ(tag.ChannelMode().toStdString(), "Mono");
        tag.SetTitle(QStringLiteral("A title"));
        EXPECT_FALSE(tag.SaveTag());
        EXPECT_EQ(tag.Error.toStdString(), "Writing error");
        EXPECT_EQ(testsupport::readAll(path), bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}
