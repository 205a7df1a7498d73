/*
 * Checks reading and writing of WMA tags, from raw header bytes up to the item writer. Helpers cut
 * a fixture's ASF header into its objects, alter or swap some and join them again with a matching
 * header size and count, so that a test can make an exact input file in a scratch folder. The tag
 * class, the parser or the writer then works on that file, and the outcome is compared with raw
 * bytes, a freshly read tag, mutagen, ffprobe and ffmpeg. ReadFromFile has to come before SaveTag,
 * AddPicture and DeletePicture, which are not told the path of the tagged file.
 */
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "parsing/unTagWriters.h"
#include "parsing/unWmaAudioParser.h"
#include "tags/WMATag.h"
#include "util/unFilesUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::ScratchDir;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// The GUIDs are written in the byte order they have in the file, so they compare directly with 16
// bytes cut out of it.
const QByteArray HeaderGuid = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
const QByteArray FilePropertiesGuid = QByteArray::fromHex("A1DCAB8C47A9CF118EE400C00C205365");
const QByteArray ContentDescriptionGuid = QByteArray::fromHex("3326B2758E66CF11A6D900AA0062CE6C");
const QByteArray StreamPropertiesGuid = QByteArray::fromHex("9107DCB7B7A9CF118EE600C00C205365");
const QByteArray ExtendedContentGuid = QByteArray::fromHex("40A4D0D207E3D21197F000A0C95EA850");

// Starts at the highest byte and shifts it up as the lower ones come in: bytes 34 12 give 0x1234.
// The cast to uint8_t stops a negative char from setting the upper bits. At most 8 bytes fit the
// result.
uint64_t le(const QByteArray &d, qsizetype at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(d[at + i]);
    return v;
}

// The reverse of le: leBytes(12, 4) gives 0C 00 00 00. Bits above the asked width are dropped
// without a word, so the caller must choose a width that holds the value.
QByteArray leBytes(uint64_t v, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// UTF-16, low byte first, with a two-byte zero at the end that counts as part of the value: "4"
// gives 34 00 00 00, and an empty text still gives two bytes.
QByteArray utf16z(const QString &text)
{
    QByteArray out;
    for (QChar c : text)
        out.append(leBytes(c.unicode(), 2));
    out.append(2, '\0');
    return out;
}

// The bytes field is the whole object, its GUID and 8-byte size included. Offsets into it
// therefore count from the object's start, and joining the bytes of several objects gives a header
// body without further work.
struct Object {
    QByteArray guid;
    QByteArray bytes;
};

// Walks the header by the count at offset 24; the first object starts at 30, after the GUID (16),
// header size (8), count (4) and two more bytes. Sizes and count are taken as they stand, so the
// input must have a sound header.
std::vector<Object> objectsOf(const QByteArray &file)
{
    std::vector<Object> objects;
    const uint32_t count = uint32_t(le(file, 24, 4));
    qsizetype pos = 30;
    for (uint32_t i = 0; i < count; ++i) {
        // The size counts the object's own 24 bytes of GUID and size, so adding it to pos lands on
        // the next object.
        const qsizetype size = qsizetype(le(file, pos + 16, 8));
        objects.push_back({file.mid(pos, 16), file.mid(pos, size)});
        pos += size;
    }
    return objects;
}

// The file with its header rebuilt from the objects.
QByteArray withObjects(const QByteArray &file, const std::vector<Object> &objects)
{
    QByteArray body;
    for (const Object &o : objects)
        body.append(o.bytes);
    // The old size tells where the header ends in the source file; from there on the data is
    // copied as it is. The new size and count follow from the objects, while the two bytes at 28
    // are kept. Nothing inside an object is adjusted, so an altered object must already carry its
    // right size.
    const qsizetype oldHeader = qsizetype(le(file, 16, 8));
    return HeaderGuid + leBytes(uint64_t(30 + body.size()), 8) + leBytes(objects.size(), 4) + file.mid(28, 2) + body
         + file.mid(oldHeader);
}

// The type is the number stored in the file. In the cases below, 0 marks text, 3 a 32-bit number
// and 5 a 16-bit number; value is the raw content in that form.
struct Attr {
    QString name;
    uint16_t type;
    QByteArray value;
};

QByteArray textValue(const QString &text) { return utf16z(text); }

// Replaces every Extended Content Description Object by one with these attributes.
QByteArray withAttributes(const QByteArray &file, const std::vector<Attr> &attributes)
{
    QByteArray body = leBytes(attributes.size(), 2);
    for (const Attr &a : attributes) {
        const QByteArray name = utf16z(a.name);
        // Both lengths are in bytes and include the closing zero of a text: the name "WM/Year" has
        // 7 characters and a length of 16. They are 16-bit fields, so names and values must stay
        // under 65536 bytes.
        body += leBytes(uint64_t(name.size()), 2) + name + leBytes(a.type, 2) + leBytes(uint64_t(a.value.size()), 2) + a.value;
    }
    std::vector<Object> objects;
    for (const Object &o : objectsOf(file)) {
        if (o.guid != ExtendedContentGuid)
            objects.push_back(o);
    }
    // The 24 is the object's own GUID and size field. The new object goes last, and is added even
    // when the file had none before.
    objects.push_back({ExtendedContentGuid, ExtendedContentGuid + leBytes(uint64_t(24 + body.size()), 8) + body});
    return withObjects(file, objects);
}

QByteArray fixture(const QString &name)
{
    return readAll(testsupport::dataPath(QStringLiteral("wma/") + name));
}

// mutagen's view of the attributes: one "name<TAB>type<TAB>value" line each.
QStringList mutagenAttributes(const QString &file)
{
    // Byte values are printed as hex, which keeps binary data such as pictures on one line. The
    // doubled backslashes leave the tab and line break escapes inside the print call for Python to
    // read, while the single ones end the script's own lines.
    const QString script = QStringLiteral(
        "import sys\n"
        "from mutagen.asf import ASF\n"
        "f = ASF(sys.argv[1])\n"
        "for name, v in f.tags:\n"
        "    val = v.value.hex() if isinstance(v.value, bytes) else str(v.value)\n"
        "    print('%s\\t%d\\t%s' % (name, v.TYPE, val))\n");
    return oracle::py(script, {file}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The noisy pattern changes from pixel to pixel and so compresses far worse than the flat colour,
// which makes it the harder case for code that has to shrink a picture.
QByteArray bmpOf(int width, int height, bool noisy)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, noisy ? qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256) : qRgb(10, 200, 30));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

TEST(WmaRead, AudioValuesAgreeWithFfprobe)
{
    for (const QString name : {QStringLiteral("plain.wma"), QStringLiteral("stereo.wma"), QStringLiteral("tagged.wma")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = testsupport::dataPath(QStringLiteral("wma/") + name);
        TWMATag tag;
        tag.ReadFromFile(path);
        EXPECT_TRUE(tag.Valid);
        EXPECT_TRUE(tag.Error.isEmpty()) << tag.Error.toStdString();
        EXPECT_EQ(tag.SampleRate, oracle::probe(path, QStringLiteral("stream=sample_rate")).toInt());
        EXPECT_EQ(tag.Channels, oracle::probe(path, QStringLiteral("stream=channels")).toInt());
        // The fixtures have one or two channels, so the two texts cover them.
        EXPECT_EQ(tag.ChannelText, tag.Channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
        // mutagen reads the length from the File Properties; ffprobe reckons
        // it from the packets, which it gets wrong for the mutagen-tagged file
        // (it counts the picture attribute as a stream).
        const double mutagenLength = oracle::py(QStringLiteral("import sys\nfrom mutagen.asf import ASF\nprint(ASF(sys.argv[1]).info.length)"), {path}).toDouble();
        EXPECT_NEAR(tag.Duration, mutagenLength, 0.001);
        if (name != QLatin1String("tagged.wma"))
            EXPECT_NEAR(tag.Duration, oracle::probe(path, QStringLiteral("format=duration")).toDouble(), 0.001);
        // Bitrate is in kbit/s while ffprobe answers in bit/s; the integer division turns 32000
        // into 32.
        EXPECT_EQ(tag.Bitrate, oracle::probe(path, QStringLiteral("stream=bit_rate")).toInt() / 1000);
        // Whole seconds are shown, and the fixtures are shorter than one.
        EXPECT_EQ(tag.DurationText, QStringLiteral("00:00:00"));
    }
}

TEST(WmaRead, TextsAttributesAndPicturesOfMutagenFile)
{
    TWMATag tag;
    tag.ReadFromFile(testsupport::dataPath(QStringLiteral("wma/tagged.wma")));
    EXPECT_EQ(tag.Title, QStringLiteral("Sine Title"));
    EXPECT_EQ(tag.Artist, QStringLiteral("Tone Maker"));
    EXPECT_EQ(tag.Album, QString::fromUtf8("Album Ü"));
    EXPECT_EQ(tag.Year, QStringLiteral("1999"));
    EXPECT_EQ(tag.Genre, QStringLiteral("Rock"));
    EXPECT_EQ(tag.Track, QStringLiteral("7"));   // stored as a 32-bit number
    EXPECT_EQ(tag.PartOfSet, QStringLiteral("2"));
    EXPECT_EQ(tag.Composer, QStringLiteral("Composer Name"));
    EXPECT_EQ(tag.Lyrics, QStringLiteral("la la la"));
    EXPECT_EQ(tag.GenreID, 12);

    // The list holds pictures from two places: the first comes from a WM/Picture attribute, the
    // second from an ID3 tag stored as an attribute. Callers see one run of indexes over both.
    ASSERT_EQ(tag.PicturesCount(), 2);
    const TWMATag::AList &wm = tag.PictureList()[0];
    EXPECT_EQ(wm.MIME, QStringLiteral("image/png"));
    EXPECT_EQ(wm.Description, QStringLiteral("Back side"));
    EXPECT_EQ(wm.PictureType, 4);
    EXPECT_EQ(wm.Data, fixture(QStringLiteral("cover.png")));
    const TWMATag::AList &id3 = tag.PictureList()[1];
    EXPECT_EQ(id3.MIME, QStringLiteral("image/jpeg"));
    EXPECT_EQ(id3.Description, QStringLiteral("Front"));
    EXPECT_EQ(id3.PictureType, 3);
    EXPECT_EQ(id3.Data, fixture(QStringLiteral("cover.jpg")));

    ScratchDir dir;
    const QString out = dir.path(QStringLiteral("pic.bin"));
    EXPECT_EQ(tag.SavePictureToFile(1, out), 0);
    EXPECT_EQ(readAll(out), fixture(QStringLiteral("cover.jpg")));
    // An index past the last picture also answers 0, the same as success, so the absent file is
    // what shows that nothing was saved.
    EXPECT_EQ(tag.SavePictureToFile(5, dir.path(QStringLiteral("none.bin"))), 0);
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("none.bin"))));
}

TEST(WmaRead, TrackAttributesLaterWinsButEmptyTrackNumberNeverReplaces)
{
    // withAttributes replaces the extended attributes of the fixture, so a row's list is all the
    // reader finds there. The order inside a row matters: "4" then "5" gives "5", turned round it
    // gives "4". A type 3 value needs four bytes; with two, the track stays empty.
    const QByteArray plain = fixture(QStringLiteral("plain.wma"));
    struct Case {
        const char *what;
        std::vector<Attr> attributes;
        QString track;
    } cases[] = {
        {"track then number", {{"WM/Track", 0, textValue("4")}, {"WM/TrackNumber", 0, textValue("5")}}, "5"},
        {"number then track", {{"WM/TrackNumber", 0, textValue("5")}, {"WM/Track", 0, textValue("4")}}, "4"},
        {"empty number", {{"WM/Track", 0, textValue("4")}, {"WM/TrackNumber", 0, textValue("")}}, "4"},
        {"dword number, case-insensitive name", {{"wm/tracknumber", 3, leBytes(12, 4)}}, "12"},
        {"word number", {{"WM/TrackNumber", 5, leBytes(9, 2)}}, "9"},
        {"short dword is not a number", {{"WM/TrackNumber", 3, leBytes(9, 2)}}, ""},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.path(QStringLiteral("t.wma"));
        ASSERT_TRUE(writeAll(path, withAttributes(plain, c.attributes)));
        TWMATag tag;
        tag.ReadFromFile(path);
        EXPECT_TRUE(tag.Error.isEmpty()) << tag.Error.toStdString();
        EXPECT_EQ(tag.Track, c.track);
    }
}

TEST(WmaRead, SixChannelsIsNotValidAndHasNoAudioValues)
{
    std::vector<Object> objects = objectsOf(fixture(QStringLiteral("plain.wma")));
    for (Object &o : objects) {
        // In the stream object the channel count is at 80: 24 bytes of GUID and size, 54 of fixed
        // fields and the 2-byte format tag come before it. Two bytes replace two, so no size
        // changes.
        if (o.guid == StreamPropertiesGuid)
            o.bytes.replace(80, 2, leBytes(6, 2));
    }
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("six.wma"));
    ASSERT_TRUE(writeAll(path, withObjects(fixture(QStringLiteral("plain.wma")), objects)));
    TWMATag tag;
    tag.ReadFromFile(path);
    // Valid depends on the audio values here, and six channels make it false with the values left
    // at 0. The texts are read all the same.
    EXPECT_FALSE(tag.Valid);
    EXPECT_EQ(tag.Bitrate, 0);
    EXPECT_EQ(tag.SampleRate, 0);
    EXPECT_EQ(tag.Duration, 0.0);
    EXPECT_EQ(tag.Title, QStringLiteral("Sine Title"));

    TWmaAudioParser parser(path);
    EXPECT_TRUE(parser.Load());   // texts still count
    EXPECT_EQ(parser.Frequency, 0);
    EXPECT_EQ(parser.Title, QStringLiteral("Sine Title"));
}

TEST(WmaRead, DamagedFilesGiveAnErrorAndAreNeverRewritten)
{
    const QByteArray plain = fixture(QStringLiteral("plain.wma"));
    const qsizetype header = qsizetype(le(plain, 16, 8));
    QByteArray hugeHeader = plain;
    // 2^62 still fits a signed 64-bit size, so it cannot be turned down as negative; it has to be
    // compared with the length of the file.
    hugeHeader.replace(16, 8, leBytes(uint64_t(1) << 62, 8));
    QByteArray zeroObject = plain;
    // Offset 46 is the size field of the first object. With size 0, a walk that adds the size to
    // its position would never move on.
    zeroObject.replace(30 + 16, 8, leBytes(0, 8));
    QByteArray manyObjects = plain;
    manyObjects.replace(24, 4, leBytes(0xFFFFFFFFu, 4));
    QByteArray hugeAttribute = withAttributes(plain, {{"WM/Year", 0, textValue("2001")}});
    // The attribute count follows the 24-byte GUID and size, so it sits at ecd + 24 as a 16-bit
    // number.
    const qsizetype ecd = hugeAttribute.indexOf(ExtendedContentGuid);
    hugeAttribute[ecd + 24] = char(0xFF);   // attribute count 255 in a one-attribute object
    hugeAttribute[ecd + 25] = char(0x00);

    // The last row keeps the 16 bytes of the GUID and 4 of the 8 bytes of the header size, so the
    // size itself cannot be read in full.
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"header size beyond the file", hugeHeader},
        {"object of size 0", zeroObject},
        {"more objects than the header holds", manyObjects},
        {"attribute count beyond the object", hugeAttribute},
        {"cut inside the header", plain.left(header - 7)},
        {"cut after the GUID", plain.left(20)},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.path(QStringLiteral("bad.wma"));
        ASSERT_TRUE(writeAll(path, c.bytes));
        TWMATag tag;
        QString reported;
        // Set before the read, since the error is raised during it; the message passed on must
        // equal the one left in Error.
        tag.OnError = [&](void *, const QString &message) { reported = message; };
        tag.ReadFromFile(path);
        EXPECT_FALSE(tag.Valid);
        EXPECT_FALSE(tag.Error.isEmpty());
        EXPECT_EQ(reported, tag.Error);
        // Editing after a failed read must not open a way to write: the save is refused and the
        // damaged bytes stay as they were.
        tag.Title = QStringLiteral("never written");
        EXPECT_FALSE(tag.SaveTag());
        EXPECT_EQ(readAll(path), c.bytes);
    }

    // Not an ASF file at all: no error on reading, no write either.
    const QString text = dir.path(QStringLiteral("text.wma"));
    writeAll(text, "just some text");
    TWMATag tag;
    tag.ReadFromFile(text);
    EXPECT_FALSE(tag.Valid);
    EXPECT_FALSE(tag.SaveTag());
    EXPECT_EQ(readAll(text), QByteArray("just some text"));
}

// ---------------------------------------------------------------------------
// Writing

TEST(WmaWrite, SaveWritesFieldsAndKeepsEverythingElse)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("wma/tagged.wma"));
    // Gives the file a known set of permissions, so the check after the save can tell whether the
    // rewritten file still has them.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QByteArray md5Before = oracle::audioMd5(path);
    // audioMd5 answers an empty string when ffmpeg fails. Without this check two failed runs would
    // compare as equal.
    ASSERT_FALSE(md5Before.isEmpty());
    const QStringList before = mutagenAttributes(path);

    TWMATag tag;
    tag.ReadFromFile(path);
    // Objects and pictures have to be taken now, as the save changes the file they are compared
    // with later.
    const std::vector<Object> objectsBefore = objectsOf(readAll(path));
    const std::vector<TWMATag::AList> picturesBefore = tag.PictureList();
    tag.Title = QString::fromUtf8("Новое имя");
    tag.Album = QStringLiteral("Second Album");
    tag.Track = QStringLiteral("8");
    tag.Comment = QStringLiteral("a comment");
    tag.URL = QStringLiteral("http://example.org/x");
    // Emptying a field removes its attribute; the check further down finds no lyrics attribute in
    // any spelling, not one with an empty value.
    tag.Lyrics.clear();
    ASSERT_TRUE(tag.SaveTag()) << tag.Error.toStdString();

    EXPECT_EQ(oracle::audioMd5(path), md5Before);
    // The mask keeps the owner, group and other bits. It leaves out Qt's user bits (0x0700), which
    // describe the current user's rights and would repeat the owner's when the two are the same.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";

    // Only the edited attributes differ, in their own name and type; none
    // is added that was not edited.
    QStringList after = mutagenAttributes(path);
    const QStringList edited = {QStringLiteral("Title"), QStringLiteral("title"), QStringLiteral("WM/AlbumTitle"),
                                QStringLiteral("WM/TrackNumber"), QStringLiteral("Description"),
                                QStringLiteral("WM/UserWebURL"), QStringLiteral("WM/Lyrics")};
    const auto unedited = [&](QStringList lines) {
        // The name before the first tab is compared whole and by case, which is why both "Title"
        // and "title" are listed as edited.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const QString &line) { return edited.contains(line.section(QLatin1Char('\t'), 0, 0)); }),
                    lines.end());
        return lines;
    };
    // Compares lists, not sets, so the attributes that were not edited must also keep their order.
    EXPECT_EQ(unedited(after), unedited(before));
    EXPECT_TRUE(after.contains(QString::fromUtf8("Title\t0\tНовое имя")));
    EXPECT_TRUE(after.contains(QString::fromUtf8("title\t0\tНовое имя")));
    EXPECT_TRUE(after.contains(QStringLiteral("WM/AlbumTitle\t0\tSecond Album")));
    // The field holds the text "8", yet the attribute is still of type 3, a 32-bit number: the
    // save turns the text back into the stored type.
    EXPECT_TRUE(after.contains(QStringLiteral("WM/TrackNumber\t3\t8")));
    // The tab in the filter keeps WM/TrackNumber from matching as well.
    EXPECT_TRUE(after.filter(QStringLiteral("WM/Track\t")).isEmpty());
    EXPECT_TRUE(after.contains(QStringLiteral("Description\t0\ta comment")));
    EXPECT_TRUE(after.contains(QStringLiteral("WM/UserWebURL\t0\thttp://example.org/x")));
    EXPECT_TRUE(after.filter(QStringLiteral("WM/LYRICS"), Qt::CaseInsensitive).isEmpty());
    EXPECT_NEAR(oracle::probe(path, QStringLiteral("format=duration")).toDouble(), 0.32, 0.05);

    // The header keeps its objects in their order; File Properties has the
    // new file size.
    const QByteArray bytes = readAll(path);
    std::vector<Object> objects = objectsOf(bytes);
    ASSERT_EQ(objects.size(), objectsBefore.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].guid, objectsBefore[i].guid);
        if (objects[i].guid == FilePropertiesGuid) {
            // The file size is at 40, after the object's GUID and size (24) and the 16-byte file
            // id. It must equal the length on disk after the save, whatever the header grew or
            // shrank by.
            EXPECT_EQ(le(objects[i].bytes, 40, 8), uint64_t(bytes.size()));
        } else if (objects[i].guid != ContentDescriptionGuid && objects[i].guid != ExtendedContentGuid) {
            EXPECT_EQ(objects[i].bytes, objectsBefore[i].bytes);
        }
    }

    // Our own reader gets everything back, pictures and the ID3 frame too.
    TWMATag again;
    again.ReadFromFile(path);
    EXPECT_TRUE(again.Valid);
    EXPECT_EQ(again.Title, QString::fromUtf8("Новое имя"));
    EXPECT_EQ(again.Artist, QStringLiteral("Tone Maker"));
    EXPECT_EQ(again.Year, QStringLiteral("1999"));
    EXPECT_EQ(again.PartOfSet, QStringLiteral("2"));
    ASSERT_EQ(again.PicturesCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(again.PictureList()[size_t(i)].Data, picturesBefore[size_t(i)].Data);
        EXPECT_EQ(again.PictureList()[size_t(i)].Description, picturesBefore[size_t(i)].Description);
        EXPECT_EQ(again.PictureList()[size_t(i)].PictureType, picturesBefore[size_t(i)].PictureType);
    }
    EXPECT_TRUE(bytes.contains("TIT2")) << "the ID3 attribute's other frames are kept";
    EXPECT_EQ(again.HeaderSize, qsizetype(le(bytes, 16, 8)));
}

TEST(WmaWrite, AddPictureSizeLimitAndMime)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("wma/plain.wma"));
    const QByteArray md5 = oracle::audioMd5(path);
    QByteArray jpeg = fixture(QStringLiteral("cover.jpg"));
    const QString exact = dir.path(QStringLiteral("exact.jpeg"));
    // Fills the JPEG up to exactly 65000 bytes, the largest size accepted; the other file is one
    // byte above it.
    writeAll(exact, jpeg + QByteArray(65000 - jpeg.size(), '\x11'));
    const QString over = dir.path(QStringLiteral("over.png"));
    writeAll(over, QByteArray(65001, '\x22'));

    TWMATag tag;
    tag.ReadFromFile(path);
    EXPECT_FALSE(tag.AddPicture(0, over, QString()));
    EXPECT_EQ(tag.Error, QStringLiteral("Filesize of image file is too big. WMA format understands less than ~64KB of data"));
    // The position may equal the number of pictures, which appends, but not exceed it. The file
    // has none yet, so 0 is accepted and 2 is refused.
    EXPECT_FALSE(tag.AddPicture(2, exact, QString()));
    EXPECT_EQ(tag.Error, QStringLiteral("Error Addind image"));
    EXPECT_FALSE(tag.AddPicture(0, dir.path(QStringLiteral("missing.jpg")), QString()));
    EXPECT_FALSE(tag.Error.isEmpty());
    ASSERT_TRUE(tag.AddPicture(0, exact, QString::fromUtf8("Größe"))) << tag.Error.toStdString();
    const QString small = dir.path(QStringLiteral("small.gif"));
    // Just a GIF signature and filler, not a picture that decodes: adding one stores the bytes and
    // sets the MIME type without needing a real image.
    writeAll(small, QByteArray("GIF89a") + QByteArray(600, '\x33'));
    ASSERT_TRUE(tag.AddPicture(1, small, QString()));

    // No SaveTag was called: AddPicture writes the file itself, and a new reader finds both
    // pictures there.
    TWMATag again;
    again.ReadFromFile(path);
    ASSERT_EQ(again.PicturesCount(), 2);
    EXPECT_EQ(again.PictureList()[0].Data.size(), 65000);
    EXPECT_EQ(again.PictureList()[0].MIME, QStringLiteral("image/jpg"));
    EXPECT_EQ(again.PictureList()[0].Description, QString::fromUtf8("Größe"));
    EXPECT_EQ(again.PictureList()[1].MIME, QStringLiteral("image/gif"));
    EXPECT_EQ(again.Title, QStringLiteral("Sine Title"));
    EXPECT_EQ(oracle::audioMd5(path), md5);

    // Added pictures go into WM/Picture attributes, where players and
    // mutagen find them; no ID3 attribute is made for them.
    EXPECT_EQ(mutagenAttributes(path).filter(QStringLiteral("WM/Picture\t1\t")).size(), 2);
    EXPECT_TRUE(mutagenAttributes(path).filter(QStringLiteral("ID3\t")).isEmpty());

    // With two pictures the valid positions are 0 and 1. A refused delete answers -1 and sets
    // Error, a good one answers 0 and has already changed the file.
    EXPECT_EQ(again.DeletePicture(2), -1);
    EXPECT_EQ(again.Error, QStringLiteral("Delete image"));
    EXPECT_EQ(again.DeletePicture(0), 0);
    TWMATag third;
    third.ReadFromFile(path);
    ASSERT_EQ(third.PicturesCount(), 1);
    EXPECT_EQ(third.PictureList()[0].MIME, QStringLiteral("image/gif"));
}

TEST(WmaWrite, RemovingAPictureOfTheId3AttributeKeepsItsOtherFrames)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("wma/tagged.wma"));
    const QStringList before = mutagenAttributes(path);
    TWMATag tag;
    tag.ReadFromFile(path);
    ASSERT_EQ(tag.PicturesCount(), 2);
    ASSERT_EQ(tag.PictureList()[1].Data, fixture(QStringLiteral("cover.jpg")));   // the ID3 attribute's
    ASSERT_EQ(tag.DeletePicture(1), 0) << tag.Error.toStdString();

    const QStringList after = mutagenAttributes(path);
    const auto without = [](QStringList lines, const QString &prefix) {
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }),
                    lines.end());
        return lines;
    };
    // Deleting from the ID3 attribute must leave the other attributes alone, so the rest is
    // compared line by line, in order.
    EXPECT_EQ(without(after, QStringLiteral("ID3\t")), without(before, QStringLiteral("ID3\t")));
    const QStringList id3 = after.filter(QStringLiteral("ID3\t"));
    ASSERT_EQ(id3.size(), 1);
    // The third field of the line is the value, in hex because the attribute holds bytes. Decoding
    // it lets the frame ids be searched as text.
    const QByteArray value = QByteArray::fromHex(id3[0].section(QLatin1Char('\t'), 2).toLatin1());
    EXPECT_TRUE(value.startsWith("ID3"));
    EXPECT_TRUE(value.contains("TIT2"));
    EXPECT_FALSE(value.contains("APIC"));
    TWMATag again;
    again.ReadFromFile(path);
    ASSERT_EQ(again.PicturesCount(), 1);
    EXPECT_EQ(again.PictureList()[0].Data, fixture(QStringLiteral("cover.png")));
}

TEST(WmaWrite, FailedSaveIsReportedAndLeavesTheFile)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("wma/plain.wma"));
    TWMATag tag;
    tag.ReadFromFile(path);
    tag.Title = QStringLiteral("x");

    // The file went away and a folder took its name: nothing can be written.
    QFile::remove(path);
    // A folder under the same name blocks both reading the old file and putting a new one in its
    // place. It is removed again below so that the next step can write a file there.
    QDir().mkdir(path);
    QString reported;
    tag.OnError = [&](void *, const QString &message) { reported = message; };
    EXPECT_FALSE(tag.SaveTag());
    EXPECT_FALSE(tag.Error.isEmpty());
    EXPECT_EQ(reported, tag.Error);
    EXPECT_TRUE(QFileInfo(path).isDir());
    QDir().rmdir(path);

    // The file was replaced by one whose header size runs past its end.
    QByteArray broken = fixture(QStringLiteral("plain.wma"));
    // The header claims one byte more than the file has, the smallest size that is wrong in this
    // way. The tag was loaded from a sound file, so the save has to refuse what is on disk now.
    broken.replace(16, 8, leBytes(uint64_t(broken.size()) + 1, 8));
    writeAll(path, broken);
    EXPECT_FALSE(tag.SaveTag());
    EXPECT_EQ(readAll(path), broken);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    // A text too long for a 16-bit length is refused, not cut.
    const QString good = dir.copyFixture(QStringLiteral("wma/plain.wma"), QStringLiteral("good.wma"));
    TWMATag big;
    big.ReadFromFile(good);
    // 40000 characters take 80000 bytes in UTF-16, above the 65535 that a 16-bit length can hold.
    big.Lyrics = QString(40000, QLatin1Char('l'));
    EXPECT_FALSE(big.SaveTag());
    EXPECT_FALSE(big.Error.isEmpty());
    EXPECT_EQ(readAll(good), fixture(QStringLiteral("plain.wma")));
}

// ---------------------------------------------------------------------------
// Parser and the item model's writer

TEST(WmaParser, ReadsRecordAndPictures)
{
    TWmaAudioParser parser(testsupport::dataPath(QStringLiteral("wma/tagged.wma")));
    EXPECT_TRUE(parser.Load());
    EXPECT_EQ(parser.Title, QStringLiteral("Sine Title"));
    EXPECT_EQ(parser.Album, QString::fromUtf8("Album Ü"));
    EXPECT_EQ(parser.Track, 7);
    EXPECT_EQ(parser.Disc, 2);
    EXPECT_EQ(parser.Year, QStringLiteral("1999"));
    EXPECT_EQ(parser.Genre, QStringLiteral("Rock"));
    EXPECT_EQ(parser.Frequency, 22050);
    EXPECT_EQ(parser.Bitrate, 32);
    EXPECT_EQ(parser.ChannelMode, QStringLiteral("Mono"));
    EXPECT_EQ(parser.DurationInSeconds, 0);
    EXPECT_EQ(parser.ImagesCount, 2);
    EXPECT_GT(parser.FileSize, 0);
    // One source is a PNG and the other a JPEG, but both come out as BMP data, which starts with
    // "BM", at their original 8 by 8 pixels.
    for (int i = 0; i < 2; ++i) {
        const QByteArray *bmp = parser.GetImages(i);
        ASSERT_NE(bmp, nullptr);
        EXPECT_TRUE(bmp->startsWith("BM"));
        EXPECT_EQ(QImage::fromData(*bmp).size(), QSize(8, 8));
    }
    // An index on either side of the range answers nullptr.
    EXPECT_EQ(parser.GetImages(2), nullptr);
    EXPECT_EQ(parser.GetImages(-1), nullptr);

    // A track with a total reads as its number.
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("t.wma"));
    writeAll(path, withAttributes(fixture(QStringLiteral("plain.wma")), {{"WM/TrackNumber", 0, textValue("3/12")}}));
    TWmaAudioParser slash(path);
    slash.Load();
    EXPECT_EQ(slash.Track, 3);
}

TEST(WmaParser, FactoryPicksTheWmaParser)
{
    auto parser = TAudioParserFabric::CreateAndLoad(testsupport::dataPath(QStringLiteral("wma/plain.wma")));
    // The factory answers a base class pointer, so the cast is what proves the concrete type. The
    // record is already loaded at this point, unlike with a parser built by hand, which needs
    // Load().
    ASSERT_NE(dynamic_cast<TWmaAudioParser *>(parser.get()), nullptr);
    EXPECT_EQ(parser->Title, QStringLiteral("Sine Title"));
}

TEST(WmaWriter, ItemModelWriteWithPictureAndRemoval)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("wma/tagged.wma"));
    const QByteArray md5 = oracle::audioMd5(path);
    ASSERT_TRUE(HasTagWriter(FileType::Wma));

    TTagWriteRequest request;
    request.FileName = path;
    // Marks every field as changed, so the values set below all replace what the file held.
    request.Changed = TagField::All;
    request.Title = QStringLiteral("Item Title");
    request.Artist = QStringLiteral("Item Artist");
    request.Album = QStringLiteral("Item Album");
    request.Genre = QStringLiteral("Jazz");
    request.Track = 11;
    request.TrackText = QStringLiteral("11");
    request.Year = QStringLiteral("2020");
    request.Lyrics = QStringLiteral("new words");
    request.URL = QStringLiteral("http://example.org");
    request.AlbumArtist = QStringLiteral("Item Album Artist");
    request.Disc = 3;
    request.DiscText = QStringLiteral("3");
    request.Composer = QStringLiteral("Item Composer");
    request.Comment = QStringLiteral("Item Comment");
    // A 200x200 BMP is far above what an attribute holds; it is stored
    // re-encoded so that it fits.
    request.NewPicture = bmpOf(200, 200, true);
    // Positions count with the new picture in place: new, PNG, JPEG. Taking out 1 leaves the new
    // one and the JPEG, hence the two images expected below.
    request.DeletePictureIndex = 1;   // the PNG from WM/Picture: the new picture is 0
    const TTagWriteResult result = WriteTagsForItem(FileType::Wma, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();

    TWmaAudioParser parser(path);
    parser.Load();
    EXPECT_EQ(parser.Title, QStringLiteral("Item Title"));
    EXPECT_EQ(parser.Artist, QStringLiteral("Item Artist"));
    EXPECT_EQ(parser.Album, QStringLiteral("Item Album"));
    EXPECT_EQ(parser.Genre, QStringLiteral("Jazz"));
    EXPECT_EQ(parser.Track, 11);
    EXPECT_EQ(parser.Year, QStringLiteral("2020"));
    EXPECT_EQ(parser.Lyrics, QStringLiteral("new words"));
    EXPECT_EQ(parser.URL, QStringLiteral("http://example.org"));
    EXPECT_EQ(parser.AlbumArtist, QStringLiteral("Item Album Artist"));
    EXPECT_EQ(parser.Disc, 3);
    EXPECT_EQ(parser.Composer, QStringLiteral("Item Composer"));
    EXPECT_EQ(parser.Comment, QStringLiteral("Item Comment"));
    ASSERT_EQ(parser.ImagesCount, 2);
    const QByteArray *first = parser.GetImages(0);
    ASSERT_NE(first, nullptr);
    // The full 200 by 200 pixels must come back, so the picture has to be made to fit by its
    // encoding, not by scaling it down.
    EXPECT_EQ(QImage::fromData(*first).size(), QSize(200, 200));
    EXPECT_EQ(oracle::audioMd5(path), md5);

    // The new picture went into WM/Picture; the JPEG of the ID3 attribute stays there.
    const QStringList attributes = mutagenAttributes(path);
    EXPECT_EQ(attributes.filter(QStringLiteral("WM/Picture")).size(), 1);
    EXPECT_EQ(attributes.filter(QStringLiteral("ID3\t")).size(), 1);
    // The request has no field for this attribute, so it must pass through untouched. Its value is
    // 2^40, which would be lost if it went through a 32-bit number on the way.
    EXPECT_TRUE(attributes.contains(QStringLiteral("Custom/Qword\t4\t1099511627776")));
    EXPECT_TRUE(attributes.contains(QStringLiteral("WM/Genre\t0\tJazz")));
}
