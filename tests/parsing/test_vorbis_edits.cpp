// A save of one edited field into a FLAC or Ogg Vorbis file with a rich
// comment (two values, totals, a full date, comment and description, custom
// and empty entries, two pictures, non-Latin text) changes that field alone:
// mutagen sees every other entry, its order and case, the vendor, the
// pictures and the other metadata blocks as before, and the audio decodes
// the same.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"
#include "tags/FlacTag.h"
#include "tags/ogg.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// Makes a short tone in the format (flac or ogg) and gives it the rich
// comment through mutagen. Ogg carries its total as TRACKTOTAL, FLAC in
// "3/12"; both carry a link as LINK, which either format shows as the URL.
const char kMakeRich[] = R"py(
import base64, subprocess, sys
from mutagen.flac import FLAC, Picture, MetadataBlock
from mutagen.oggvorbis import OggVorbis
fmt, path, wav = sys.argv[1], sys.argv[2], sys.argv[3]
subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                'sine=frequency=440:sample_rate=8000:duration=0.5', '-ac', '1', wav], check=True)
if fmt == 'flac':
    subprocess.run(['flac', '-s', '-f', '-o', path, wav], check=True)
    f = FLAC(path)
else:
    subprocess.run(['oggenc', '-Q', '-o', path, wav], check=True)
    f = OggVorbis(path)
f.tags.clear()
entries = [
    ('TITLE', 'Old Title'),
    ('ARTIST', '\u0410\u0440\u0442\u0438\u0441\u0442 \u041e\u0434\u0438\u043d'),
    ('ARTIST', 'Second Artist'),
    ('album', '\u30a2\u30eb\u30d0\u30e0'),
    ('GENRE', 'Rock'), ('GENRE', 'Pop'),
    ('TRACKNUMBER', '3/12' if fmt == 'flac' else '3'),
    ('DISCNUMBER', '1/2'),
    ('DATE', '1999-05-01'),
    ('COMMENT', 'A comment'),
    ('DESCRIPTION', 'A description'),
    ('LYRICS', 'first line\nsecond line'),
    ('LINK', 'http://example.org/old'),
    ('MUSICBRAINZ_TRACKID', '0f1e2d3c-0000-4000-8000-000000000001'),
    ('replaygain_track_gain', '-3.50 dB'),
    ('MY_CUSTOM', '\u0417\u043d\u0430\u0447\u0435\u043d\u0438\u0435'),
    ('EMPTYVALUE', ''),
]
if fmt != 'flac':
    entries.insert(7, ('TRACKTOTAL', '12'))
for k, v in entries:
    f.tags.append((k, v))
def image(name, colour):
    out = wav + '.' + name
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=' + colour + ':s=8x8',
                    '-frames:v', '1', out], check=True)
    return open(out, 'rb').read()
pictures = []
for kind, mime, desc, data in [(3, 'image/png', 'Front', image('png', 'red')),
                               (4, 'image/jpeg', '\u88cf', image('jpg', 'blue'))]:
    p = Picture()
    p.type, p.mime, p.desc, p.data = kind, mime, desc, data
    p.width, p.height, p.depth = 8, 8, 24
    pictures.append(p)
if fmt == 'flac':
    for p in pictures:
        f.add_picture(p)
    app = MetadataBlock(b'TEST' + b'application data')
    app.code = 2
    f.metadata_blocks.append(app)
else:
    for p in pictures:
        f.tags.append(('METADATA_BLOCK_PICTURE', base64.b64encode(p.write()).decode('ascii')))
f.save()
)py";

// Everything mutagen sees of the file but the audio: vendor, every comment
// entry in order, pictures and other blocks (FLAC), stream properties.
const char kDump[] = R"py(
import hashlib, json, sys
from mutagen.flac import FLAC
from mutagen.oggvorbis import OggVorbis
path = sys.argv[1]
out = {}
if path.endswith('.flac'):
    f = FLAC(path)
    out['pictures'] = [[p.type, p.mime, p.desc, p.width, p.height, p.depth, p.colors,
                        hashlib.md5(p.data).hexdigest()] for p in f.pictures]
    out['blocks'] = [[b.code, hashlib.md5(b.write()).hexdigest()] for b in f.metadata_blocks
                     if b.code not in (1, 4, 6)]
    out['info'] = [f.info.sample_rate, f.info.channels, f.info.bits_per_sample,
                   f.info.total_samples, '%032x' % f.info.md5_signature]
else:
    f = OggVorbis(path)
    out['info'] = [f.info.sample_rate, f.info.channels, f.info.length, f.info.bitrate]
out['vendor'] = f.tags.vendor
out['tags'] = [[k, v] for k, v in f.tags]
print(json.dumps(out))
)py";

QJsonObject dump(const QString &path)
{
    return QJsonDocument::fromJson(oracle::py(QLatin1String(kDump), {path}).toUtf8()).object();
}

QStringList upper(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << n.toUpper();
    return out;
}

// The entries whose names (case ignored) are not among keys, and the values
// of those that are, with the index of the first of them.
struct Split {
    QStringList others;   // "NAME=value" as stored
    QStringList values;
    int firstIndex = -1;
};

Split split(const QJsonArray &tags, const QStringList &keys)
{
    Split s;
    for (int i = 0; i < tags.size(); ++i) {
        const QJsonArray entry = tags[i].toArray();
        if (keys.contains(entry[0].toString().toUpper())) {
            if (s.firstIndex < 0)
                s.firstIndex = i;
            s.values << entry[1].toString();
        } else {
            s.others << entry[0].toString() + QLatin1Char('=') + entry[1].toString();
        }
    }
    return s;
}

// After changes only the entries named by keys differ from before: they
// hold exactly expected, the first of them where the first stood before.
void expectOnlyChanged(const QJsonObject &before, const QJsonObject &after, const QStringList &keys,
                       const QStringList &expected)
{
    for (const QString &part : before.keys()) {
        if (part != QLatin1String("tags")) {
            EXPECT_EQ(after[part], before[part]) << part.toStdString();
        }
    }
    const Split was = split(before["tags"].toArray(), upper(keys));
    const Split now = split(after["tags"].toArray(), upper(keys));
    EXPECT_EQ(now.others, was.others);
    EXPECT_EQ(now.values, expected);
    if (!expected.isEmpty() && was.firstIndex >= 0) {
        EXPECT_EQ(now.firstIndex, was.firstIndex);
    }
}

struct Format {
    const char *ext;
    QStringList track4;     // the TRACKNUMBER values after the track is set to 4
};

const Format kFormats[] = {
    {"flac", {"4/12"}},
    {"ogg", {"4"}},   // the total stays in TRACKTOTAL
};

void PrintTo(const Format &format, std::ostream *os)
{
    *os << format.ext;
}

class VorbisEdits : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oracle::haveMutagen()) << "mutagen (python3-mutagen) is needed";
        const Format &f = GetParam();
        rich_ = dir_.path(QStringLiteral("rich.") + QLatin1String(f.ext));
        oracle::py(QLatin1String(kMakeRich), {QLatin1String(f.ext), rich_, dir_.path("tone.wav")});
        before_ = dump(rich_);
        audio_ = oracle::audioMd5(rich_, oracle::Decode::Clean);
    }

    // A fresh copy of the rich file.
    QString copy(const QString &name)
    {
        const QString path = dir_.path(name + QLatin1Char('.') + QLatin1String(GetParam().ext));
        EXPECT_TRUE(writeAll(path, readAll(rich_)));
        return path;
    }

    void expectAudioKept(const QString &path)
    {
        EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio_);
        // flac checks the frames against STREAMINFO; ogginfo the page
        // checksums, the sequence numbers and the headers.
        if (QLatin1String(GetParam().ext) == QLatin1String("flac")) {
            const ProcessResult t = run(QStringLiteral("flac"), {"-t", "-s", path});
            EXPECT_EQ(t.exitCode, 0) << t.err.constData();
        } else {
            const ProcessResult t = run(QStringLiteral("ogginfo"), {path});
            EXPECT_EQ(t.exitCode, 0) << t.out.constData();
            EXPECT_FALSE(t.out.contains("WARNING") || t.out.contains("ERROR")) << t.out.constData();
        }
    }

    ScratchDir dir_;
    QString rich_;
    QJsonObject before_;
    QByteArray audio_;
};

} // namespace

TEST_P(VorbisEdits, TheListShowsFirstValuesNumbersAndYears)
{
    TMusicTagExplorerItemData item(rich_);
    ASSERT_TRUE(item.IsMusic());
    EXPECT_EQ(item.Title, "Old Title");
    EXPECT_EQ(item.Artist, QStringLiteral("\u0410\u0440\u0442\u0438\u0441\u0442 \u041e\u0434\u0438\u043d"));
    EXPECT_EQ(item.Album, QStringLiteral("\u30a2\u30eb\u30d0\u30e0"));
    EXPECT_EQ(item.Genre, "Rock");
    EXPECT_EQ(item.Track, 3);
    EXPECT_EQ(item.Year, "1999");
    EXPECT_EQ(item.URL, "http://example.org/old");
    EXPECT_EQ(item.GetLyrics(), "first line\nsecond line");
    EXPECT_EQ(item.Parser->Comment, "A comment");   // not the description
}

TEST_P(VorbisEdits, EachFieldEditChangesThatFieldAlone)
{
    const Format &format = GetParam();
    struct Case {
        const char *name;
        std::function<void(TMusicTagExplorerItemData &)> edit;
        QStringList keys;
        QStringList expected;
    };
    const QString title = QStringLiteral("\u041d\u043e\u0432\u043e\u0435 \u65b0\u3057\u3044");
    const Case cases[] = {
        {"title", [&](auto &i) { i.SetTitle(title); }, {"TITLE"}, {title}},
        {"artist over two values", [](auto &i) { i.SetArtist("Solo"); }, {"ARTIST"}, {"Solo"}},
        {"album to empty", [](auto &i) { i.SetAlbum(QString()); }, {"ALBUM"}, {}},
        {"genre over two values", [](auto &i) { i.SetGenre("Jazz"); }, {"GENRE"}, {"Jazz"}},
        {"track keeps the total", [](auto &i) { i.SetTrack(4); }, {"TRACKNUMBER"}, format.track4},
        {"track cleared", [](auto &i) { i.SetTrackText(QString()); }, {"TRACKNUMBER"}, {}},
        {"year over a full date", [](auto &i) { i.SetYear("2005"); }, {"DATE"}, {"2005"}},
        {"lyrics", [](auto &i) { i.SetLyrics("new words"); }, {"LYRICS"}, {"new words"}},
        {"url", [](auto &i) { i.SetURL("http://example.org/new"); }, {"LINK"}, {"http://example.org/new"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = copy(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        TMusicTagExplorerItemData item(path);
        c.edit(item);
        const TTagWriteResult result = item.Save();
        ASSERT_TRUE(result.Ok) << result.Message().toStdString();
        expectOnlyChanged(before_, dump(path), c.keys, c.expected);
        expectAudioKept(path);
    }
}

TEST_P(VorbisEdits, CliTitleWriteChangesTheTitleAlone)
{
    const QString path = copy(QStringLiteral("cli"));
    const ProcessResult r = run(binPath(QStringLiteral("velmora-cli")),
                                {QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("From CLI")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    expectOnlyChanged(before_, dump(path), {"TITLE"}, {"From CLI"});
    expectAudioKept(path);
}

TEST_P(VorbisEdits, ASaveWithoutEditsKeepsEveryEntry)
{
    const QString path = copy(QStringLiteral("unedited"));
    if (QLatin1String(GetParam().ext) == QLatin1String("flac")) {
        TFlacTag tag;
        tag.SetFileName(path);
        tag.SaveTag();
        ASSERT_EQ(tag.Error(), "");
    } else {
        TOgg tag;
        tag.SetFileName(path);
        ASSERT_TRUE(tag.SaveTag()) << tag.Error().toStdString();
    }
    EXPECT_EQ(dump(path), before_);
    expectAudioKept(path);
}

INSTANTIATE_TEST_SUITE_P(Formats, VorbisEdits, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.ext); });
