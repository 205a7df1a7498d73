// The plain MP4 reader against TagLib's reading of the same bytes: wherever
// the plain reader answers, it must answer what TagLib does.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "tags/CachedFile.h"
#include "tags/Mp4PlainReader.h"
#include "tags/mp4tag.h"

#include <QDirIterator>
#include <QtEndian>

#include <gtest/gtest.h>

using testsupport::ScratchDir;

namespace {

// Both readings of one input. The two flags say which reader answered, and agree() has a meaning
// only when both are true, as the contents of a reader that declined are no result.
struct TReadings {
    bool plain = false;
    bool reference = false;
    TMp4Contents plainContents;
    TMp4Contents referenceContents;
    bool agree() const { return SameMp4Contents(plainContents, referenceContents); }
};

TReadings readBoth(const QByteArray &bytes)
{
    // The same bytes go into two separate cached files, so the second reader does not start from a
    // position or cache left by the first. Passing bytes and not a path lets the damage test try
    // its many variants without writing each one out.
    TReadings out;
    TCachedFile forPlain(bytes, QStringLiteral("input.m4a"));
    out.plain = ReadPlainMp4(forPlain, out.plainContents);
    TCachedFile forTagLib(bytes, QStringLiteral("input.m4a"));
    out.reference = ReadMp4WithTagLib(forTagLib, out.referenceContents);
    return out;
}

QStringList mp4Fixtures()
{
    QStringList found;
    // Searches the whole test data folder, so a new M4A or MP4 fixture in any subfolder takes part
    // without being listed here.
    QDirIterator it(testsupport::dataPath(), {QStringLiteral("*.m4a"), QStringLiteral("*.mp4")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // The directory iterator promises no order; sorting keeps runs comparable.
    found.sort();
    return found;
}

// A copy of the tagged fixture with items of every kind the plain reader
// takes, written by mutagen (lists, pairs, numbers, flags, pictures of two
// kinds, free-form texts and bytes), plus whatever `extra` adds.
QByteArray richFile(ScratchDir &dir, const QString &extra = QString())
{
    const QString path = dir.copyFixture(QStringLiteral("mp4/tagged.m4a"));
    // A complete small PNG, handed to the script as hex in its second argument because raw bytes
    // do not pass through a command line.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                               "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a3f8"
                                               "f6a30000000049454e44ae426082");
    const QString script = QStringLiteral(
        "import sys\n"
        "from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType\n"
        "f = MP4(sys.argv[1])\n"
        "f['\\xa9nam'] = ['First title', 'Second title']\n"
        "f['\\xa9ART'] = ['Tone Maker']\n"
        "f['aART'] = ['Album Maker']\n"
        "f['\\xa9cmt'] = ['A comment']\n"
        "f['\\xa9day'] = ['1999']\n"
        "f['\\xa9lyr'] = ['la la\\nla']\n"
        "f['\\xa9grp'] = ['Group']\n"
        "f['cprt'] = ['(c) nobody']\n"
        "f['desc'] = ['Description']\n"
        "f['soar'] = ['Maker, Tone']\n"
        "f['trkn'] = [(3, 12)]\n"
        "f['disk'] = [(1, 2)]\n"
        "f['tmpo'] = [120]\n"
        "f['cpil'] = True\n"
        "f['pgap'] = False\n"
        "f['covr'] = [MP4Cover(b'\\xff\\xd8\\xff\\xe0jpeg', MP4Cover.FORMAT_JPEG),\n"
        "             MP4Cover(bytes.fromhex(sys.argv[2]), MP4Cover.FORMAT_PNG)]\n"
        "f['----:com.apple.iTunes:iTunSMPB'] = [MP4FreeForm(b' 00000000 00000840')]\n"
        "f['----:org.example:TWO'] = [MP4FreeForm(b'one'), MP4FreeForm(b'two')]\n"
        "f['----:org.example:BYTES'] = [MP4FreeForm(b'\\x00\\x01\\x02', dataformat=AtomDataType.IMPLICIT)]\n"
        "%1\n"
        "f.save()\n").arg(extra);
    const testsupport::ProcessResult r = oracle::runPython(script, {path, QString::fromLatin1(png.toHex())});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return testsupport::readAll(path);
}

// Where each atom header of the movie lies (the top-level ones and those
// inside the containers the readers walk into).
QList<int> movieHeaders(const QByteArray &file)
{
    QList<int> headers;
    // A lambda cannot name itself, so it receives itself as the argument self in order to recurse.
    const auto walk = [&](auto &&self, int start, int end) -> void {
        for (int at = start; at + 8 <= end;) {
            // A size of 2^31 or more turns negative in the conversion to int and is caught by the
            // test for less than 8. A size that does not fit ends the walk of this level, since
            // the place of the next header is then unknown.
            const int length = int(qFromBigEndian<quint32>(file.constData() + at));
            if (length < 8 || length > end - at)
                return;
            headers << at;
            const QByteArray type = file.mid(at + 4, 4);
            // Children begin after the 8-byte header, but meta has 4 more bytes of version and
            // flags, and stsd 8 with its entry count. A meta atom at 100 with length 60 therefore
            // has children from 112 up to 160.
            static const QList<QByteArray> containers = {"moov", "udta", "mdia", "meta", "ilst",
                                                         "stbl", "minf", "trak", "stsd"};
            if (containers.contains(type))
                self(self, at + 8 + (type == "meta" ? 4 : type == "stsd" ? 8 : 0), at + length);
            at += length;
        }
    };
    walk(walk, 0, int(file.size()));
    return headers;
}

void expectAgreement(const QByteArray &bytes, const std::string &what, int &answered)
{
    const TReadings r = readBoth(bytes);
    // Declining is a permitted answer, so such an input counts neither as a failure nor as
    // answered. The rule works in one direction: whatever the plain reader accepts, TagLib must
    // accept with the same contents.
    if (!r.plain)
        return;
    ++answered;
    EXPECT_TRUE(r.reference) << what << ": the plain reader took a file TagLib refuses";
    EXPECT_TRUE(r.agree()) << what;
}

} // namespace

TEST(Mp4PlainReader, ReadsEveryFixtureAsTagLibDoes)
{
    const QStringList fixtures = mp4Fixtures();
    // Guards against a wrong data path, with which the loop would have nothing to do and the test
    // would pass.
    ASSERT_GE(fixtures.size(), 5);
    for (const QString &path : fixtures) {
        SCOPED_TRACE(path.toStdString());
        const TReadings r = readBoth(testsupport::readAll(path));
        ASSERT_TRUE(r.reference);
        // For undamaged fixtures declining is not enough. A new fixture holding an item that the
        // plain reader leaves to TagLib would fail here.
        EXPECT_TRUE(r.plain) << "a file of the plain layout was left to TagLib";
        EXPECT_TRUE(r.agree());
    }
}

TEST(Mp4PlainReader, ItemsOfEveryKindItTakes)
{
    ScratchDir dir;
    const TReadings r = readBoth(richFile(dir));
    ASSERT_TRUE(r.reference);
    ASSERT_TRUE(r.plain);
    EXPECT_TRUE(r.agree());
    // The reading itself, not only the agreement.
    const TagLib::MP4::ItemMap &items = r.plainContents.Items;
    // \251 is octal for the byte A9 (2*64 + 5*8 + 1 = 169), as TagLib keeps the raw item name and
    // not the Unicode sign.
    EXPECT_EQ(items["\251nam"].toStringList().toString("|"), "First title|Second title");
    EXPECT_EQ(items["trkn"].toIntPair().first, 3);
    EXPECT_EQ(items["trkn"].toIntPair().second, 12);
    EXPECT_EQ(items["tmpo"].toInt(), 120);
    EXPECT_TRUE(items["cpil"].toBool());
    EXPECT_EQ(items["covr"].toCoverArtList().size(), 2u);
    EXPECT_EQ(items["----:org.example:TWO"].toStringList().toString("|"), "one|two");
    EXPECT_EQ(items["----:org.example:BYTES"].atomDataType(), TagLib::MP4::TypeImplicit);
    EXPECT_EQ(r.plainContents.Codec, TagLib::MP4::Properties::AAC);
    EXPECT_GT(r.plainContents.LengthInMilliseconds, 0);
    EXPECT_GT(r.plainContents.SampleRate, 0);
}

TEST(Mp4PlainReader, ItemsItLeavesToTagLib)
{
    // Items whose reading differs between TagLib's versions.
    const struct {
        const char *name;
        const char *python;
    } cases[] = {
        {"media kind", "f['stik'] = [1]"},
        {"rating", "f['rtng'] = [1]"},
        {"podcast address", "f['purl'] = ['http://example.org']"},
        {"unknown item", "f['zzzz'] = ['text']"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const TReadings r = readBoth(richFile(dir, QString::fromLatin1(c.python)));
        EXPECT_TRUE(r.reference);
        // One such item is enough for the whole file to be declined; the plain reader does not
        // return the items it does know without the others.
        EXPECT_FALSE(r.plain);
    }
}

TEST(Mp4PlainReader, DamagedFilesAreDeclinedOrReadAsTagLibReadsThem)
{
    ScratchDir dir;
    QList<QByteArray> bases = {richFile(dir), testsupport::readAll(testsupport::dataPath(QStringLiteral("cachedfile/videofirst.mp4")))};
    int answered = 0, tried = 0;
    for (const QByteArray &base : bases) {
        const QList<int> headers = movieHeaders(base);
        // Makes sure that the walk got inside the movie, as a walk that stopped early would leave
        // little to damage.
        ASSERT_GT(headers.size(), 10);
        // Every size and type of every header; every word of the movie's
        // small atoms (item data, sample descriptions, media headers).
        const quint32 sizes[] = {0, 1, 7, 8, 15, 16, 0xFFFFFFFF};
        // The fixed sizes sit on boundaries of the format: 0 runs to the end of the file, 1
        // announces a 64-bit size after the type, 7 is shorter than a header, 8 is a header alone,
        // and 15 and 16 lie around the long header of 16 bytes.
        for (const int at : headers) {
            const quint32 length = qFromBigEndian<quint32>(base.constData() + at);
            for (const quint32 size : {sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5], sizes[6],
                                       length - 1, length + 1, length + 8}) {
                // Each variant starts from a fresh copy, so exactly one place is damaged and a
                // failure message points at it.
                QByteArray bytes = base;
                qToBigEndian<quint32>(size, bytes.data() + at);
                expectAgreement(bytes, "size " + std::to_string(size) + " at " + std::to_string(at), answered);
                ++tried;
            }
            QByteArray unprintable = base;
            unprintable[at + 5] = '\x01';
            expectAgreement(unprintable, "unprintable type at " + std::to_string(at), answered);
            // The first header lies at 0, so this also covers empty input.
            expectAgreement(base.left(at), "cut at " + std::to_string(at), answered);
            expectAgreement(base.left(at + 5), "cut inside the header at " + std::to_string(at), answered);
            tried += 3;
            const QByteArray type = base.mid(at + 4, 4);
            // Keeps the number of variants bounded. An atom of 400 bytes has 98 words after its
            // header, which with four values each already makes 392 readings.
            if (type == "mdat" || qFromBigEndian<quint32>(base.constData() + at) > 400)
                continue;
            for (quint32 word = quint32(at) + 8; word + 4 <= quint32(at) + length; word += 4) {
                // Zero, one, and two values with the top bit set, which are negative as signed
                // numbers. In 80808080 every byte also says "more follows" to the variable-length
                // sizes of MPEG-4 descriptors.
                for (const quint32 value : {0u, 1u, 0x80808080u, 0xFFFFFFFFu}) {
                    QByteArray bytes = base;
                    qToBigEndian<quint32>(value, bytes.data() + word);
                    expectAgreement(bytes, "word " + std::to_string(value) + " at " + std::to_string(word), answered);
                    ++tried;
                }
            }
        }
        // Three zero bytes are too short for a header, eight form one with size 0 and an empty
        // type, and sixteen leave more data behind it.
        for (const int extra : {3, 8, 16}) {
            expectAgreement(base + QByteArray(extra, '\0'), "bytes after the end", answered);
            ++tried;
        }
    }
    // Most damage still leaves a file of the plain layout (a changed word
    // inside an item, a sample rate): the comparison above is not empty.
    EXPECT_GT(answered, tried / 4) << answered << " of " << tried;
    // Printed on passing runs as well, so a falling share can be noticed before it reaches the
    // quarter demanded above.
    std::printf("%d of %d damaged files read by the plain reader\n", answered, tried);
}
