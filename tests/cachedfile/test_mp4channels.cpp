// The channel count of MP4 audio comes from the AAC decoder configuration of
// the first track that has one. Most files answer from a short walk over the
// atom headers of their first track; files where that walk cannot be sure
// (a video track first, another container before the track) answer from
// TagLib's full atom tree. Both must give the same count.
#include "support/TestSupport.h"

#include "parsing/unM4AAudioParser.h"
#include "tags/mp4tag.h"

#include <gtest/gtest.h>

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
