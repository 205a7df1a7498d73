// Saving one edited field of an MP3 or WAV file with rich ID3 tags (two
// values, totals, full dates, described comments and lyrics in other
// languages, custom frames, two pictures, non-Latin text): through the row
// model and through velmora-cli, only that field changes as mutagen sees it,
// and the decoded audio stays the same.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using testsupport::ScratchDir;

namespace {

// Tags a copy of the untagged MP3 and WAV fixtures as ID3v2.3 (the MP3 also
// with ID3v1) and as ID3v2.4.
const char *const kMakeRichFiles = R"PY(
import shutil, sys
from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TCON, TRCK, TPOS, TDRC, TYER, TDAT, TCOM, COMM, USLT,
                         TXXX, WXXX, PRIV, POPM, UFID, APIC, Encoding)
from mutagen.wave import WAVE
mp3, wav, png, jpg, out = sys.argv[1:6]
def frames(version):
    # The full date: a recording time in 2.4, year and day in 2.3.
    if version == 4:
        date = [TDRC(encoding=Encoding.LATIN1, text="1999-05-01")]
    else:
        date = [TYER(encoding=Encoding.LATIN1, text="1999"), TDAT(encoding=Encoding.LATIN1, text="0105")]
    return date + [
        TIT2(encoding=Encoding.UTF8, text="Заголовок"),
        TPE1(encoding=Encoding.UTF8, text=["One", "Two"]),
        TALB(encoding=Encoding.UTF16, text="アルバム"),
        TCON(encoding=Encoding.LATIN1, text=["Rock", "Pop"]),
        TRCK(encoding=Encoding.LATIN1, text="3/12"),
        TPOS(encoding=Encoding.LATIN1, text="1/2"),
        TCOM(encoding=Encoding.UTF16, text="Чайковский"),
        COMM(encoding=Encoding.UTF8, lang="deu", desc="note", text="described comment"),
        COMM(encoding=Encoding.LATIN1, lang="eng", desc="", text="plain comment"),
        USLT(encoding=Encoding.UTF16, lang="jpn", desc="words", text="歌詞\nline two"),
        TXXX(encoding=Encoding.UTF8, desc="CUSTOM", text=["a", "b"]),
        WXXX(encoding=Encoding.LATIN1, desc="home", url="http://example.com/a"),
        PRIV(owner="com.example", data=b"\x00\xff\x01"),
        POPM(email="me@example.com", rating=200, count=3),
        UFID(owner="http://musicbrainz.org", data=b"id-1"),
        APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="front", data=open(png, "rb").read()),
        APIC(encoding=Encoding.UTF16, mime="image/jpeg", type=4, desc="back", data=open(jpg, "rb").read()),
    ]
for version in (3, 4):
    name = "%s/v2%d.mp3" % (out, version)
    shutil.copy(mp3, name)
    t = ID3()
    for f in frames(version):
        t.add(f)
    t.save(name, v2_version=version, v1=2 if version == 3 else 0)
    name = "%s/v2%d.wav" % (out, version)
    shutil.copy(wav, name)
    w = WAVE(name)
    w.add_tags()
    for f in frames(version):
        w.tags.add(f)
    w.save(v2_version=version)
)PY";

// Everything mutagen sees in the ID3v2 tag, frame by frame (encodings left
// out: they may change, the meaning may not), and the ID3v1 fields.
const char *const kDumpTags = R"PY(
import io, json, struct, sys
from mutagen.id3 import ID3
p = sys.argv[1]
raw = open(p, "rb").read()
def id3_chunk(riff):
    pos = 12
    while pos + 8 <= len(riff):
        cid, size = riff[pos:pos + 4], struct.unpack("<I", riff[pos + 4:pos + 8])[0]
        if cid.lower() == b"id3 ":
            return riff[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
source = io.BytesIO(id3_chunk(raw)) if p.endswith(".wav") else p
t = ID3(source, translate=False, load_v1=False)
out = {"version": "%d.%d" % t.version[1:], "frames": {}}
for key, f in t.items():
    d = {}
    for a in ("text", "desc", "lang", "url", "mime", "type", "data", "owner", "email", "rating", "count"):
        if hasattr(f, a):
            v = getattr(f, a)
            d[a] = v.hex() if isinstance(v, bytes) else [str(x) for x in v] if isinstance(v, list) else str(v)
    out["frames"][key] = d
if not p.endswith(".wav") and raw[-128:-125] == b"TAG":
    v1 = raw[-128:]
    s = lambda b: b.rstrip(b"\0 ").decode("latin-1")
    out["v1"] = {"title": s(v1[3:33]), "artist": s(v1[33:63]), "album": s(v1[63:93]),
                 "year": s(v1[93:97]), "comment": s(v1[97:125]),
                 "track": v1[126] if v1[125] == 0 else 0, "genre": v1[127]}
    out["lyrics3"] = raw[-137:-128] == b"LYRICS200"
print(json.dumps(out, ensure_ascii=False))
)PY";

// Runs the dump script on the file and parses its JSON output. Output that is not valid JSON gives
// an empty object instead of an error, so a caller has to check that the frames are there before
// it compares anything.
QJsonObject dumpTags(const QString &path)
{
    return QJsonDocument::fromJson(oracle::py(QString::fromUtf8(kDumpTags), {path}).toUtf8()).object();
}

// One edit of one field, what mutagen must see afterwards in the frame of
// that field, and in the ID3v1 tag.
struct FieldEdit {
    // Goes into the failure messages, since one loop runs every edit on every file.
    const char *name;
    // Changes the row in memory; saving is left to the test, so that it can check Modified in
    // between.
    std::function<void(TMusicTagExplorerItemData &)> apply;
    // The two keys differ for the year alone: ID3v2.3 keeps it in TYER and ID3v2.4 in TDRC. Keys
    // of described frames carry more than the frame name, as in "USLT:words:jpn" with description
    // and language.
    QString frameV23, frameV24;   // mutagen's key of the edited frame
    QJsonValue text;              // its text afterwards; null: the frame is gone
    const char *v1Field;          // the ID3v1 field that changes with it, or null
    // The type must match the dump: genre and track are numbers there, the other fields are
    // strings.
    QJsonValue v1Value;
};

// Mutagen gives the text of a text frame as a list, which the dump writes as an array. An array of
// one value therefore also checks that a second old value is gone: after the genre edit, ["Rock",
// "Pop"] must be ["Jazz"].
QJsonValue texts(const QString &value) { return QJsonArray{value}; }

// A value as JSON text, so that a failure shows it.
std::string json(const QJsonValue &value)
{
    // QJsonDocument can hold an array or an object but not a bare string or number, so the value
    // is wrapped in an array of one.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// Builds the table of edits for the rich files. Track "4" on a stored "3/12" must give "4/12",
// keeping the total. The Cyrillic artist has six letters that Latin-1 lacks, so its ID3v1 field
// becomes six question marks. Jazz is ID3v1 genre 8. In ID3v2.3 a new year replaces TYER, while
// the day in TDAT has to stay as it was.
std::vector<FieldEdit> fieldEdits()
{
    using Item = TMusicTagExplorerItemData;
    // Used by both the setter and the expectation. The lambda captures it by value because the
    // returned table outlives this function. It is expected as a plain string, not through
    // texts(), since USLT holds one text and no list.
    const QString lyrics = QStringLiteral("новые слова\nzweite Zeile");
    return {
        {"title", [](Item &i) { i.SetTitle(QStringLiteral("New Title")); }, QStringLiteral("TIT2"),
         QStringLiteral("TIT2"), texts(QStringLiteral("New Title")), "title", QStringLiteral("New Title")},
        {"artist", [](Item &i) { i.SetArtist(QStringLiteral("Другой")); }, QStringLiteral("TPE1"),
         QStringLiteral("TPE1"), texts(QStringLiteral("Другой")), "artist", QStringLiteral("??????")},
        {"album", [](Item &i) { i.SetAlbum(QStringLiteral("Album Two")); }, QStringLiteral("TALB"),
         QStringLiteral("TALB"), texts(QStringLiteral("Album Two")), "album", QStringLiteral("Album Two")},
        {"genre", [](Item &i) { i.SetGenre(QStringLiteral("Jazz")); }, QStringLiteral("TCON"),
         QStringLiteral("TCON"), texts(QStringLiteral("Jazz")), "genre", 8},
        {"track", [](Item &i) { i.SetTrackText(QStringLiteral("4")); }, QStringLiteral("TRCK"),
         QStringLiteral("TRCK"), texts(QStringLiteral("4/12")), "track", 4},
        {"track cleared", [](Item &i) { i.SetTrackText(QString()); }, QStringLiteral("TRCK"),
         QStringLiteral("TRCK"), QJsonValue(), "track", 0},
        {"year", [](Item &i) { i.SetYear(QStringLiteral("2001")); }, QStringLiteral("TYER"),
         QStringLiteral("TDRC"), texts(QStringLiteral("2001")), "year", QStringLiteral("2001")},
        {"lyrics", [lyrics](Item &i) { i.SetLyrics(lyrics); }, QStringLiteral("USLT:words:jpn"),
         QStringLiteral("USLT:words:jpn"), lyrics, nullptr, QJsonValue()},
        {"url", [](Item &i) { i.SetURL(QStringLiteral("http://example.org/b")); }, QStringLiteral("WXXX:home"),
         QStringLiteral("WXXX:home"), QJsonValue(), nullptr, QJsonValue()},
    };
}

// Originals receives the four tagged files anew for each test and is only read afterwards; every
// edit works on a copy in scratch. Writing to an original would make later edits in the same loop
// start from changed tags.
class Id3FieldEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, so no test runs against files that were never
        // made.
        if (!oracle::haveMutagen())
            GTEST_SKIP() << "python3-mutagen is not installed";
        // The arguments follow the order in which the script unpacks them: MP3, WAV, PNG, JPEG,
        // output folder. Swapping two of them would tag the wrong container or embed the wrong
        // picture.
        oracle::py(QString::fromUtf8(kMakeRichFiles),
                   {testsupport::dataPath(QStringLiteral("id3v2/plain.mp3")),
                    testsupport::dataPath(QStringLiteral("itemmodel/plain.wav")),
                    testsupport::dataPath(QStringLiteral("id3v2/cover.png")),
                    testsupport::dataPath(QStringLiteral("id3v2/cover.jpg")), originals.path()});
    }

    // A fresh copy of one of the rich files.
    QString copyOf(const QString &name, const QString &as)
    {
        // Callers reuse one target name for many edits, so the path returned earlier points to the
        // new copy after the next call.
        const QString path = scratch.path(as);
        // QFile::copy does not overwrite an existing file, so the copy of the previous round has
        // to go first. On the first round there is nothing to remove and the result does not
        // matter.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(originals.path(name), path));
        return path;
    }

    ScratchDir originals;
    ScratchDir scratch;
};

// The tests read meaning from these names: the "v24" prefix selects the ID3v2.4 frame key, the
// suffix selects how the dump finds the tag, and v23.mp3 is the one file made with an ID3v1 block.
const QStringList kRichFiles{QStringLiteral("v23.mp3"), QStringLiteral("v24.mp3"), QStringLiteral("v23.wav"),
                             QStringLiteral("v24.wav")};

// Every frame of before but the edited one is in after, the same; the edited
// one has the text expected (or is gone).
void expectOnlyFrameChanged(const QJsonObject &before, const QJsonObject &after, const QString &edited,
                            const QJsonValue &text, const std::string &what)
{
    // Saving must keep the tag's version. A change from 2.3 to 2.4 would also rename frames such
    // as TYER.
    EXPECT_EQ(after[QStringLiteral("version")], before[QStringLiteral("version")]) << what;
    const QJsonObject old = before[QStringLiteral("frames")].toObject();
    const QJsonObject now = after[QStringLiteral("frames")].toObject();
    // This pass goes over the old frames and catches those that were lost or altered. It cannot
    // see added ones, which is why the new keys get a pass of their own below.
    for (const QString &key : old.keys()) {
        if (key != edited) {
            EXPECT_EQ(json(now[key]), json(old[key])) << what << ": frame " << key.toStdString();
        }
    }
    // Catches frames that a save adds, for example a second USLT or COMM under another language or
    // description instead of an update of the existing one. The edited key itself may be new.
    for (const QString &key : now.keys())
        EXPECT_TRUE(old.contains(key) || key == edited) << what << ": new frame " << key.toStdString();
    // A null text has two meanings. For TRCK it says that the frame must be gone, as after
    // clearing the track. For WXXX it says that the frame has no text to compare, and the caller
    // checks the address itself.
    if (text.isNull() && edited.startsWith(QLatin1String("TRCK"))) {
        EXPECT_FALSE(now.contains(edited)) << what;
    } else if (!text.isNull()) {
        EXPECT_EQ(json(now[edited].toObject()[QStringLiteral("text")]), json(text)) << what;
    }
}

// The ID3v1 tag kept every field but the one edited.
void expectOnlyV1FieldChanged(const QJsonObject &before, const QJsonObject &after, const char *field,
                              const QJsonValue &value, const std::string &what)
{
    // Reads the fields the dump cut out of the last 128 bytes. They are listed by name, so an edit
    // that spills into a neighbouring field shows up under that field's name.
    const QJsonObject old = before[QStringLiteral("v1")].toObject();
    const QJsonObject now = after[QStringLiteral("v1")].toObject();
    for (const QString &key : old.keys()) {
        // A null field, as with lyrics and url, means that ID3v1 has no place for the edit, so
        // every field must then be unchanged.
        if (!field || key != QLatin1String(field)) {
            EXPECT_EQ(json(now[key]), json(old[key])) << what << ": ID3v1 " << key.toStdString();
        }
    }
    if (field) {
        EXPECT_EQ(json(now[QLatin1String(field)]), json(value)) << what << ": ID3v1 " << field;
    }
    // The dump looks for "LYRICS200" in the 9 bytes before the 128-byte ID3v1 tag. An edit must
    // neither add nor remove such a Lyrics3 block.
    EXPECT_EQ(after[QStringLiteral("lyrics3")], before[QStringLiteral("lyrics3")]) << what;
}

} // namespace

// Nine edits on four files make 36 separate saves, each on a fresh copy, so a difference can be
// traced to the one field that was set.
TEST_F(Id3FieldEdits, EachFieldSavedAloneChangesOnlyItsFrame)
{
    for (const QString &name : kRichFiles) {
        const QJsonObject before = dumpTags(originals.path(name));
        // Without frames in the first dump, the loop over the old frames would compare nothing and
        // pass. This stops the test when the files could not be made or read.
        ASSERT_FALSE(before[QStringLiteral("frames")].toObject().isEmpty()) << name.toStdString();
        // Taken once from the original, this checksum serves all nine edits of the file.
        const QByteArray audio = oracle::audioMd5(originals.path(name), oracle::Decode::Clean);
        const bool v24 = name.startsWith(QLatin1String("v24"));
        for (const FieldEdit &edit : fieldEdits()) {
            const std::string what = name.toStdString() + ", " + edit.name;
            // The suffix must be kept: the dump script looks for the tag in a RIFF chunk when the
            // name ends in .wav and at the start of the file otherwise.
            const QString path = copyOf(name, QStringLiteral("edited.") + QFileInfo(name).suffix());
            TMusicTagExplorerItemData item(path);
            edit.apply(item);
            // Save returns Ok without writing when nothing is modified, so an edit that did not
            // register has to be caught here and not after the save.
            ASSERT_TRUE(item.Modified) << what;
            const TTagWriteResult saved = item.Save();
            ASSERT_TRUE(saved.Ok) << what << ": " << saved.Message().toStdString();

            const QJsonObject after = dumpTags(path);
            const QString frame = v24 ? edit.frameV24 : edit.frameV23;
            // The address of a WXXX frame is not in its text, and expectOnlyFrameChanged passes
            // over it for that reason. The value repeats the one the url edit sets in fieldEdits.
            if (frame.startsWith(QLatin1String("WXXX"))) {
                EXPECT_EQ(after[QStringLiteral("frames")].toObject()[frame].toObject()[QStringLiteral("url")],
                          QStringLiteral("http://example.org/b")) << what;
            }
            expectOnlyFrameChanged(before, after, frame, edit.text, what);
            // The other three files have no ID3v1 block, so their dumps contain no "v1" fields to
            // compare.
            if (name == QLatin1String("v23.mp3"))
                expectOnlyV1FieldChanged(before, after, edit.v1Field, edit.v1Value, what);
            // Tags of another length shift the audio within the file, so the decoded sound is
            // compared and not the file's bytes.
            EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio) << what;
        }
    }
}

// The rows are read straight from the originals, which is fine because nothing is saved here.
TEST_F(Id3FieldEdits, TheRowShowsTheNumbersOfTotalsAndFullDates)
{
    for (const QString &name : kRichFiles) {
        TMusicTagExplorerItemData item(originals.path(name));
        // The row shows the number without its total: "3/12" is read as "3". The total still has
        // to survive an edit, as the track case of fieldEdits shows.
        EXPECT_EQ(item.GetTrackText(), QStringLiteral("3")) << name.toStdString();
        // The ID3v2.4 files hold "1999-05-01" in TDRC and the ID3v2.3 files "1999" in TYER; the
        // row shows the same four digits for both.
        EXPECT_EQ(item.Year, QStringLiteral("1999")) << name.toStdString();
        EXPECT_EQ(item.Title, QStringLiteral("Заголовок")) << name.toStdString();
        EXPECT_EQ(item.PicturesCount(), 2) << name.toStdString();
    }
}

// Repeats the title edit through the separate program, so the command line has to keep the other
// frames just as the row model does.
TEST_F(Id3FieldEdits, TheCommandLineWritesOnlyTheTitle)
{
    for (const QString &name : kRichFiles) {
        const QString path = copyOf(name, QStringLiteral("cli.") + QFileInfo(name).suffix());
        // The dump is taken from the copy before the program runs, because the program changes
        // that file in place.
        const QJsonObject before = dumpTags(path);
        const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
        const testsupport::ProcessResult r = testsupport::run(
            testsupport::binPath(QStringLiteral("velmora-cli")),
            {QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("Титул")});
        // Stops here on a failed run and shows the program's error output, instead of reporting
        // every frame comparison after it.
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QJsonObject after = dumpTags(path);
        expectOnlyFrameChanged(before, after, QStringLiteral("TIT2"), texts(QStringLiteral("Титул")),
                               name.toStdString());
        // The title "Титул" has five letters outside Latin-1, so the ID3v1 title becomes five
        // question marks.
        if (name == QLatin1String("v23.mp3"))
            expectOnlyV1FieldChanged(before, after, "title", QStringLiteral("?????"), name.toStdString());
        EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio) << name.toStdString();
    }
}

TEST_F(Id3FieldEdits, AnMp3WithoutId3v1GetsNone)
{
    // The ID3v2 tag holds the fields; a cut-down ANSI copy at the end would
    // be data the user never asked for.
    const QString path = copyOf(QStringLiteral("v24.mp3"), QStringLiteral("no_v1.mp3"));
    // The setup script saves the ID3v2.4 MP3 with v1=0, which leaves the ID3v1 tag out. The test
    // would prove nothing if the file already had one.
    ASSERT_FALSE(dumpTags(path).contains(QStringLiteral("v1")));
    // The 256 bytes cover a 128-byte ID3v1 tag and more before it. The ID3v2 tag is at the start
    // of the file, so its growth moves the end without changing these bytes, while anything
    // appended would.
    const QByteArray lastBytes = testsupport::readAll(path).right(256);
    TMusicTagExplorerItemData item(path);
    item.SetAlbum(QStringLiteral("Rock Album"));
    // Album and genre both have a place in ID3v1, so these edits would show up in such a block if
    // saving created one.
    item.SetGenre(QStringLiteral("rock"));
    ASSERT_TRUE(item.Save().Ok) << item.LastError().toStdString();
    const QJsonObject after = dumpTags(path);
    EXPECT_FALSE(after.contains(QStringLiteral("v1")));
    // The dump writes this key only next to an ID3v1 block. Without one the key is absent, and an
    // absent value reads as false.
    EXPECT_FALSE(after.value(QStringLiteral("lyrics3")).toBool());
    EXPECT_EQ(testsupport::readAll(path).right(256), lastBytes);
    oracle::audioMd5(path, oracle::Decode::Clean);
}
