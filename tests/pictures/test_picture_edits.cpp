// Pictures of FLAC (PICTURE blocks), Ogg Vorbis (METADATA_BLOCK_PICTURE
// entries) and M4A (covr) files, read, added and deleted through the row
// model and velmora-cli: mutagen sees the new picture where it was put, the
// kept pictures with their type, description and bytes, every other entry,
// block and item as before, and the audio decodes the same.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// A short tone in the format with a few tags and two pictures: a PNG front
// cover described "Front" and a JPEG back cover with a non-Latin
// description (M4A covers carry neither type nor description). Also writes
// the pictures that the tests add: an 8x6 JPEG and a 200x200 PNG of over
// 100 kB.
const char kMake[] = R"py(
import base64, subprocess, sys
from mutagen.flac import FLAC, Picture, MetadataBlock
from mutagen.oggvorbis import OggVorbis
from mutagen.mp4 import MP4, MP4Cover
fmt, path, work = sys.argv[1], sys.argv[2], sys.argv[3]
def run(*args):
    subprocess.run(list(args), check=True)
wav = work + '/tone.wav'
run('ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=8000:duration=0.5',
    '-ac', '1', wav)
def image(name, colour, size):
    out = work + '/' + name
    run('ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=' + colour + ':s=' + size, '-frames:v', '1', out)
    return open(out, 'rb').read()
png, jpg = image('front.png', 'green', '8x8'), image('back.jpg', 'blue', '8x8')
image('new.jpg', 'red', '8x6')
# Noise that no encoder shrinks: larger than the FLAC padding and than one
# Ogg page.
run('ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=gray:s=200x200,noise=alls=100:allf=u',
    '-frames:v', '1', '-pix_fmt', 'rgb24', work + '/large.png')
if fmt == 'm4a':
    run('ffmpeg', '-v', 'error', '-y', '-i', wav, '-c:a', 'aac', path)
    f = MP4(path)
    f['\xa9nam'] = ['Title']
    f['\xa9ART'] = ['Artist']
    f['trkn'] = [(3, 12)]
    f['----:com.apple.iTunes:MY_CUSTOM'] = [b'custom']
    f['covr'] = [MP4Cover(png, MP4Cover.FORMAT_PNG), MP4Cover(jpg, MP4Cover.FORMAT_JPEG)]
    f.save()
    sys.exit(0)
pictures = []
for kind, mime, desc, data in [(3, 'image/png', 'Front', png), (4, 'image/jpeg', '\u88cf', jpg)]:
    p = Picture()
    p.type, p.mime, p.desc, p.data = kind, mime, desc, data
    p.width, p.height, p.depth = 8, 8, 24
    pictures.append(p)
if fmt == 'flac':
    run('flac', '-s', '-f', '-o', path, wav)
    f = FLAC(path)
else:
    run('oggenc', '-Q', '-o', path, wav)
    f = OggVorbis(path)
f.tags.clear()
for k, v in [('TITLE', 'Title'), ('ARTIST', 'Artist'), ('MY_CUSTOM', 'custom')]:
    f.tags.append((k, v))
if fmt == 'flac':
    for p in pictures:
        f.add_picture(p)
    app = MetadataBlock(b'TEST' + b'application data')
    app.code = 2
    f.metadata_blocks.append(app)
else:
    f.tags.append(('METADATA_BLOCK_PICTURE', base64.b64encode(pictures[0].write()).decode('ascii')))
    f.tags.append(('COMMENT', 'between the pictures'))
    f.tags.append(('metadata_block_picture', base64.b64encode(pictures[1].write()).decode('ascii')))
f.save()
)py";

// What mutagen sees: the pictures in order, and apart from them every tag
// entry, the other metadata blocks and the stream properties.
const char kDump[] = R"py(
import base64, hashlib, json, sys
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.mp4 import MP4
path = sys.argv[1]
out = {}
def picture(p):
    return [p.type, p.mime, p.desc, p.width, p.height, p.depth, p.colors, hashlib.md5(p.data).hexdigest()]
if path.endswith('.m4a'):
    f = MP4(path)
    out['pictures'] = [[int(c.imageformat), hashlib.md5(bytes(c)).hexdigest()] for c in f.tags.get('covr', [])]
    out['tags'] = sorted([k, repr(v)] for k, v in f.tags.items() if k != 'covr')
    out['info'] = [f.info.sample_rate, f.info.channels, f.info.length]
else:
    if path.endswith('.flac'):
        f = FLAC(path)
        out['pictures'] = [picture(p) for p in f.pictures]
        out['blocks'] = [[b.code, hashlib.md5(b.write()).hexdigest()] for b in f.metadata_blocks
                         if b.code not in (1, 4, 6)]
        out['info'] = [f.info.sample_rate, f.info.channels, f.info.total_samples, '%032x' % f.info.md5_signature]
    else:
        f = OggVorbis(path)
        out['pictures'] = [picture(Picture(base64.b64decode(v))) for k, v in f.tags
                           if k.upper() == 'METADATA_BLOCK_PICTURE']
        out['info'] = [f.info.sample_rate, f.info.channels, f.info.length]
    out['tags'] = [[k, v] for k, v in f.tags if k.upper() != 'METADATA_BLOCK_PICTURE']
    out['vendor'] = f.tags.vendor
print(json.dumps(out))
)py";

// Output that is not a JSON object parses to an empty one. In SetUp the count of two pictures
// catches that, and after an edit the comparison with the expected pictures does, since no case
// expects none.
QJsonObject dump(const QString &path)
{
    return QJsonDocument::fromJson(oracle::py(QLatin1String(kDump), {path}).toUtf8()).object();
}

// Lower-case hex, the same form as hexdigest() in the Python script, so the two can be compared as
// strings.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// One row per format. ext is used as the file extension, as the script's format argument and as
// the test name suffix, so the three have to stay the same word.
struct Format {
    const char *ext;
    bool typed;   // pictures carry a type (and description)
};

const Format kFormats[] = {{"flac", true}, {"ogg", true}, {"m4a", false}};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Format.
// Without it a failing test would print the bytes of the struct, pointers included.
void PrintTo(const Format &format, std::ostream *os)
{
    *os << format.ext;
}

// Each test gets its own scratch folder and a newly made original_. The tests that save work on a
// copy() of it and compare with before_ and audio_, so original_ itself must not be edited.
class PictureEdits : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests do not go on
        // without their tool.
        ASSERT_TRUE(oracle::haveMutagen()) << "mutagen (python3-mutagen) is needed";
        original_ = dir_.path(QStringLiteral("original.") + QLatin1String(GetParam().ext));
        // Besides the audio file the script leaves front.png, back.jpg, new.jpg and large.png in
        // the scratch folder. The tests refer to them by these names, so a rename in the script
        // has to be made here too.
        oracle::py(QLatin1String(kMake), {QLatin1String(GetParam().ext), original_, dir_.path()});
        before_ = dump(original_);
        // The tests index pictures 0 and 1 and build their expectations from them, so a file made
        // without both must stop here.
        ASSERT_EQ(before_["pictures"].toArray().size(), 2);
        audio_ = oracle::audioMd5(original_);
        newPicture_ = dir_.path(QStringLiteral("new.jpg"));
    }

    // The extension of the format is kept because the dump script chooses its reader by it. The
    // write is checked with EXPECT, as gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    QString copy(const QString &name)
    {
        const QString path = dir_.path(name + QLatin1Char('.') + QLatin1String(GetParam().ext));
        EXPECT_TRUE(writeAll(path, readAll(original_)));
        return path;
    }

    // An added picture as the dump shows it: a front cover with no
    // description and the size and depth of its header.
    QJsonArray addedPicture() const
    {
        // The hash is taken from the picture file itself, so the comparison shows that its bytes
        // were stored without being encoded again.
        const QString md5 = md5Hex(readAll(newPicture_));
        if (!GetParam().typed)
            return QJsonArray{13, md5};   // covr's JPEG format code
        // The elements follow the order of picture() in the dump script: type, MIME type,
        // description, width, height, depth, colours, hash. For new.jpg that is a front cover (3)
        // of 8 by 6 pixels at 24 bits, with no palette.
        return QJsonArray{3, "image/jpeg", "", 8, 6, 24, 0, md5};
    }
    // Same layout as addedPicture(), for large.png: 200 by 200 pixels, written as rgb24 and
    // therefore 24 bits deep with no palette.
    QJsonArray addedLargePicture() const
    {
        const QString md5 = md5Hex(readAll(dir_.path(QStringLiteral("large.png"))));
        if (!GetParam().typed)
            return QJsonArray{14, md5};   // covr's PNG format code
        return QJsonArray{3, "image/png", "", 200, 200, 24, 0, md5};
    }

    // The caller passes the dump it already has, so the script does not run a second time. The
    // pictures are left out here because each case has its own expectation for them.
    void expectKeptApartFromPictures(const QString &path, const QJsonObject &after)
    {
        // The parts come from the dump taken before the edit, so this fits every format: M4A has
        // tags and info, FLAC also blocks and vendor. A part that is gone afterwards reads as
        // undefined and fails the comparison.
        for (const QString &part : before_.keys())
            if (part != QLatin1String("pictures"))
                EXPECT_EQ(after[part], before_[part]) << part.toStdString();
        // The hash shows that the audio decodes to the same result; the command-line tools below
        // check the structure of the file as well. M4A has the hash and the dump only.
        EXPECT_EQ(oracle::audioMd5(path), audio_);
        const QString ext = QLatin1String(GetParam().ext);
        if (ext == QLatin1String("flac")) {
            const ProcessResult t = run(QStringLiteral("flac"), {"-t", "-s", path});
            EXPECT_EQ(t.exitCode, 0) << t.err.constData();
        } else if (ext == QLatin1String("ogg")) {
            const ProcessResult t = run(QStringLiteral("ogginfo"), {path});
            EXPECT_EQ(t.exitCode, 0) << t.out.constData();
            // Problems that ogginfo reports in its text count as failures too, even when its exit
            // code is 0.
            EXPECT_FALSE(t.out.contains("WARNING") || t.out.contains("ERROR")) << t.out.constData();
        }
    }

    ScratchDir dir_;
    QString original_;
    QString newPicture_;
    // The state of original_ before any edit, which the checks after a save use as their
    // reference.
    QJsonObject before_;
    QByteArray audio_;
};

} // namespace

TEST_P(PictureEdits, TheRowShowsEachPictureWithItsType)
{
    TMusicTagExplorerItemData item(original_);
    ASSERT_TRUE(item.IsMusic());
    EXPECT_TRUE(item.CanEditPictures());
    ASSERT_EQ(item.PicturesCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // The stored pictures are a PNG and a JPEG, yet the row hands out both as BMP data, which
        // starts with "BM".
        const QByteArray *bitmap = item.GetImage(i);
        ASSERT_NE(bitmap, nullptr) << i;
        EXPECT_TRUE(bitmap->startsWith("BM")) << i;
    }
    // The indexes run from 0 to 1 here; the first one past the end must give null instead of
    // reading beyond the list.
    EXPECT_EQ(item.GetImage(2), nullptr);
    // For M4A the list of types is expected to be empty, not filled with a default for each cover.
    const std::vector<int> types = GetParam().typed ? std::vector<int>{3, 4} : std::vector<int>{};
    EXPECT_EQ(item.Parser->ImageTypes, types);
}

TEST_P(PictureEdits, EachEditChangesThePicturesAlone)
{
    // The kept pictures are taken from the dump as they were, so an edit that alters the type,
    // description or bytes of a neighbour fails even if the count is right.
    const QJsonArray was = before_["pictures"].toArray();
    const QJsonValue front = was[0], back = was[1];
    const QString cli = binPath(QStringLiteral("velmora-cli"));
    // The name labels the trace and, with its spaces replaced, also names the copy, so it has to
    // be unique and usable as a file name.
    struct Case {
        const char *name;
        // Edits the file at the path; answers an error text, empty on success.
        std::function<QString(const QString &)> edit;
        QJsonArray expected;
    };
    // Wraps a change to the row into a whole edit: load the file, apply the change, save, answer
    // the message. The change is captured by value, as the returned function is called long after
    // this one has ended.
    auto throughRow = [](std::function<void(TMusicTagExplorerItemData &)> change) {
        return [change](const QString &path) {
            TMusicTagExplorerItemData item(path);
            change(item);
            return item.Save().Message();
        };
    };
    // The arguments follow "write" and the path. Standard error is the answer when the command
    // exits with a code other than 0.
    auto throughCli = [cli](QStringList args) {
        return [cli, args](const QString &path) {
            const ProcessResult r = run(cli, QStringList{QStringLiteral("write"), path} + args);
            return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
        };
    };
    // A new picture is expected ahead of the kept ones, and indexes count from 0, so deleting 1
    // leaves the front cover. Added and deleted in one command, index 0 means the picture at 0 in
    // the file before the edit: the front cover goes and the new picture and the back cover
    // remain. Were the add counted first, the new picture would be the one deleted.
    const Case cases[] = {
        {"add from the panel", throughRow([this](auto &i) { i.LoadPictureFile(newPicture_); }),
         {addedPicture(), front, back}},
        // Past the padding of the FLAC file (a full copy) and over several
        // Ogg pages (the header pages laid out anew).
        {"add a large picture",
         throughRow([this](auto &i) { i.LoadPictureFile(dir_.path(QStringLiteral("large.png"))); }),
         {addedLargePicture(), front, back}},
        {"delete the first", throughRow([](auto &i) { i.MarkPictureDeleted(0); }), {back}},
        {"delete the second", throughRow([](auto &i) { i.MarkPictureDeleted(1); }), {front}},
        {"cli add", throughCli({"--add-picture", newPicture_}), {addedPicture(), front, back}},
        {"cli delete", throughCli({"--delete-picture", "1"}), {front}},
        {"cli add and delete at once", throughCli({"--add-picture", newPicture_, "--delete-picture", "0"}),
         {addedPicture(), back}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy, so its expected list does not depend on the cases
        // before it. "delete the first" works on delete_the_first.flac, for example.
        const QString path = copy(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        const QString error = c.edit(path);
        // A failed edit ends the whole test, as checking the pictures of a file that was not saved
        // would only add misleading failures.
        ASSERT_EQ(error, QString());
        const QJsonObject after = dump(path);
        EXPECT_EQ(after["pictures"].toArray(), c.expected);
        expectKeptApartFromPictures(path, after);
        // A new row reads the saved file from the start, so the program's own reader has to agree
        // with mutagen on the count.
        TMusicTagExplorerItemData reread(path);
        EXPECT_EQ(reread.PicturesCount(), c.expected.size());
        if (QLatin1String(GetParam().ext) == QLatin1String("flac")) {
            // metaflac reads the blocks on its own: one PICTURE block each.
            const ProcessResult listed = run(QStringLiteral("metaflac"), {"--list", "--block-type=PICTURE", path});
            EXPECT_EQ(listed.exitCode, 0);
            // Each block in the listing has one such line, so the number of lines is the number of
            // PICTURE blocks.
            EXPECT_EQ(listed.out.count("type: 6 (PICTURE)"), c.expected.size());
        }
    }
}

// The file holds pictures 0 and 1. The command line tries 2, the first index past the end, and the
// row tries 5; both must report failure.
TEST_P(PictureEdits, DeletingAPictureTheFileLacksChangesNothing)
{
    const QString path = copy(QStringLiteral("missing"));
    // The whole file is kept for comparison, so even a rewrite with equal tags and pictures would
    // be noticed.
    const QByteArray bytes = readAll(path);
    const ProcessResult r = run(binPath(QStringLiteral("velmora-cli")),
                                {QStringLiteral("write"), path, QStringLiteral("--delete-picture"), QStringLiteral("2")});
    EXPECT_NE(r.exitCode, 0);
    TMusicTagExplorerItemData item(path);
    // Marking gives no answer that is checked here; the bad index has to come out as a failed
    // Save().
    item.MarkPictureDeleted(5);
    EXPECT_FALSE(item.Save().Ok);
    EXPECT_EQ(readAll(path), bytes);
}

TEST_P(PictureEdits, CliReadExportsThePicturesAsStored)
{
    // The test does not make this folder itself; it leaves that to the command.
    const QString folder = dir_.path(QStringLiteral("out"));
    const ProcessResult r = run(binPath(QStringLiteral("velmora-cli")),
                                {QStringLiteral("read"), original_, QStringLiteral("--pictures"), folder});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // An exported name is the full file name, extension included, then the index and the extension
    // of the picture type: original.flac.0.png and original.flac.1.jpg.
    const QString base = QDir(folder).filePath(QStringLiteral("original.") + QLatin1String(GetParam().ext));
    // The exports are compared with the very files the script embedded, so they have to be the
    // stored bytes and not the bitmaps that GetImage() gives.
    EXPECT_EQ(readAll(base + QStringLiteral(".0.png")), readAll(dir_.path(QStringLiteral("front.png"))));
    EXPECT_EQ(readAll(base + QStringLiteral(".1.jpg")), readAll(dir_.path(QStringLiteral("back.jpg"))));
}

// A damaged entry has to keep its place in the count, because the index is the only way to name it
// for deletion.
TEST(OggPictureEntries, AnEntryThatIsNoPictureCountsAndCanBeDeleted)
{
    ASSERT_TRUE(oracle::haveMutagen());
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("broken.ogg"));
    oracle::py(QStringLiteral(R"py(
import subprocess, sys
from mutagen.oggvorbis import OggVorbis
path, wav = sys.argv[1], sys.argv[1] + '.wav'
subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=sample_rate=8000:duration=0.3', wav], check=True)
subprocess.run(['oggenc', '-Q', '-o', path, wav], check=True)
f = OggVorbis(path)
f.tags.append(('METADATA_BLOCK_PICTURE', '%%% not base64'))
f.tags.append(('TITLE', 'kept'))
f.save()
)py"),
               {path});
    TMusicTagExplorerItemData item(path);
    ASSERT_EQ(item.PicturesCount(), 1);
    // The entry's text cannot be decoded, so there is no image to show although the count is 1.
    EXPECT_EQ(item.GetImage(0), nullptr);
    item.MarkPictureDeleted(0);
    ASSERT_TRUE(item.Save().Ok);
    // This asks the row that did the save, without loading the file again, so Save() has to bring
    // the row's own count up to date.
    EXPECT_EQ(item.PicturesCount(), 0);
    // The full list of entries is compared, which shows that the broken entry is gone, that TITLE
    // is untouched and that the save added nothing of its own.
    EXPECT_EQ(oracle::py(QStringLiteral("import sys\nfrom mutagen.oggvorbis import OggVorbis\n"
                                        "print(list(OggVorbis(sys.argv[1]).tags))"),
                         {path}),
              QStringLiteral("[('TITLE', 'kept')]"));
}

// The last argument names each instance after its extension, so a test ends in /flac, /ogg or /m4a
// instead of a number. gtest wants these suffixes unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, PictureEdits, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.ext); });
