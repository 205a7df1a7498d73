// A save of a Monkey's Audio or Musepack file changes only the edited APE
// item: rich tags made by mutagen, each field edited in turn through the list
// row's data object (and once through velmora-cli), mutagen's whole view
// compared before and after; the ID3v1 tag behind the APE tag stays.
#include "support/Oracles.h"
#include "support/TagDump.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using testsupport::ScratchDir;
using tagdump::TFieldEdit;

namespace {

// Paths below the fixture folder. Both tests run over the whole list, and richFile reuses the
// extension, so a new entry needs a name ending in the extension of its format.
const char *const Fixtures[] = {"ape/new_3990.ape", "itemmodel/plain.mpc"};

// Copies the fixture into dir, gives it a fresh tag through mutagen and returns the path of the
// copy. A failing script is reported with EXPECT because ASSERT cannot be used in a function that
// returns a value, so the path comes back even then and callers check the tag themselves.
QString richFile(ScratchDir &dir, const QString &fixture)
{
    // Only the part after the last dot is kept: "ape/new_3990.ape" becomes "rich.ape".
    const QString path = dir.copyFixture(fixture, QStringLiteral("rich.") + fixture.section(QLatin1Char('.'), -1));
    const QString script = QStringLiteral(
        "import sys\n"
        "from mutagen.apev2 import APEv2, APEValue, BINARY, EXTERNAL\n"
        "t = APEv2()\n"
        "t['Title'] = '\u041f\u0435\u0441\u043d\u044f'\n"
        "t['Artist'] = ['Tone Maker', '\u6b4c\u624b']\n"
        "t['Album'] = 'Album \u65e5\u672c'\n"
        "t['Genre'] = 'Rock'\n"
        "t['Track'] = '3/12'\n"
        "t['Year'] = '1999-05-01'\n"
        "t['Lyrics'] = 'la la'\n"
        "t['URL'] = 'http://example.org/a'\n"
        "t['Composer'] = 'Composer'\n"
        "t['MyCustom'] = ['one', 'two']\n"
        "t['Related'] = APEValue('http://example.org/r', EXTERNAL)\n"
        "t['Cover Art (Front)'] = APEValue(b'front.jpg\\x00\\xff\\xd8\\xff\\xe0front', BINARY)\n"
        "t['Cover Art (Back)'] = APEValue(b'back.png\\x00\\x89PNG\\r\\n\\x1a\\nback', BINARY)\n"
        "t.save(sys.argv[1])\n"
        "with open(sys.argv[1], 'ab') as f:\n"
        "    f.write(b'TAG' + b'Old v1 title'.ljust(30, b'\\0') + bytes(94) + b'\\x11')\n");
    const testsupport::ProcessResult r = oracle::runPython(script, {path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return path;
}

// Builds an expected value in the form the dump is compared in: "0:" and the hex of the UTF-8
// bytes. "4/12" becomes "0:342f3132", so any changed byte shows up.
QString text(const QString &value)
{
    return QStringLiteral("0:") + QString::fromLatin1(value.toUtf8().toHex());
}

} // namespace

// Every pair of fixture and edit starts from a newly made file, so one edit cannot hide or cause a
// difference seen in another.
TEST(ApeEdits, EachFieldEditChangesOnlyThatItem)
{
    // Each row holds a trace name, the setter call, the keys allowed to change, the key to look up
    // afterwards and its expected value. An empty lookup key means the item must be gone. Setting
    // track "4" on "3/12" has to give "4/12", while clearing the track removes the total with it.
    const TFieldEdit edits[] = {
        {"title", [](auto &i) { i.SetTitle(QString::fromUtf8("Новая")); }, {QStringLiteral("title")}, QStringLiteral("title"), text(QString::fromUtf8("Новая"))},
        {"artist", [](auto &i) { i.SetArtist(QStringLiteral("Other")); }, {QStringLiteral("artist")}, QStringLiteral("artist"), text(QStringLiteral("Other"))},
        {"album", [](auto &i) { i.SetAlbum(QStringLiteral("New Album")); }, {QStringLiteral("album")}, QStringLiteral("album"), text(QStringLiteral("New Album"))},
        {"genre", [](auto &i) { i.SetGenre(QStringLiteral("Jazz")); }, {QStringLiteral("genre")}, QStringLiteral("genre"), text(QStringLiteral("Jazz"))},
        {"track keeps its total", [](auto &i) { i.SetTrackText(QStringLiteral("4")); }, {QStringLiteral("track")}, QStringLiteral("track"), text(QStringLiteral("4/12"))},
        {"track cleared", [](auto &i) { i.SetTrackText(QString()); }, {QStringLiteral("track")}, QString(), QString()},
        {"year", [](auto &i) { i.SetYear(QStringLiteral("2001")); }, {QStringLiteral("year")}, QStringLiteral("year"), text(QStringLiteral("2001"))},
        {"lyrics", [](auto &i) { i.SetLyrics(QStringLiteral("new words")); }, {QStringLiteral("lyrics")}, QStringLiteral("lyrics"), text(QStringLiteral("new words"))},
        {"url", [](auto &i) { i.SetURL(QStringLiteral("http://example.org/b")); }, {QStringLiteral("url")}, QStringLiteral("url"), text(QStringLiteral("http://example.org/b"))},
    };
    for (const char *fixture : Fixtures) {
        for (const TFieldEdit &edit : edits) {
            SCOPED_TRACE(std::string(fixture) + ": " + edit.field);
            ScratchDir dir;
            const QString path = richFile(dir, QString::fromLatin1(fixture));
            const QJsonObject before = tagdump::dump(path);
            // The script sets this item last. Without the check, two empty dumps would compare as
            // unchanged.
            ASSERT_TRUE(before.contains(QStringLiteral("cover art (back)")));
            // Everything before the APE tag (mutagen writes it with a header).
            const QByteArray bytes = testsupport::readAll(path);
            const QByteArray audio = bytes.left(bytes.indexOf("APETAGEX"));
            // When the marker is not found, indexOf gives -1 and left returns an empty array, so
            // this also catches a file without an APE tag.
            ASSERT_FALSE(audio.isEmpty());

            TMusicTagExplorerItemData item(path);
            ASSERT_TRUE(item.IsMusic());
            // The row shows shortened values: "3/12" reads as 3 and "1999-05-01" as 1999.
            EXPECT_EQ(item.GetTrackText(), QStringLiteral("3"));
            EXPECT_EQ(item.Year, QStringLiteral("1999"));
            edit.apply(item);
            ASSERT_TRUE(item.Modified);
            const TTagWriteResult result = item.Save();
            ASSERT_TRUE(result.Ok) << result.Message().toStdString();

            const QJsonObject after = tagdump::dump(path);
            // This only proves that nothing outside the allowed keys changed; that the edit itself
            // arrived is checked below.
            for (const QString &key : tagdump::changedKeys(before, after))
                EXPECT_TRUE(edit.keys.contains(key)) << "changed: " << key.toStdString();
            // The array must have exactly one element, so the two artists of the rich tag are
            // replaced by the single new one.
            if (!edit.key.isEmpty())
                EXPECT_EQ(after.value(edit.key).toArray(), QJsonArray{edit.value});
            else
                EXPECT_FALSE(after.contains(edit.keys.first()));
            // The APE tag may change its length, so the file is compared from both ends: the audio
            // from the front and the last 128 bytes from the back.
            const QByteArray written = testsupport::readAll(path);
            EXPECT_EQ(written.left(audio.size()), audio);
            EXPECT_EQ(written.right(128), bytes.right(128)) << "the ID3v1 tag stays";
        }
    }
}

// Runs the same check through a separate process, so the title passes through argument parsing as
// well as the tag writer.
TEST(ApeEdits, CommandLineTitleKeepsTheRest)
{
    for (const char *fixture : Fixtures) {
        SCOPED_TRACE(fixture);
        ScratchDir dir;
        const QString path = richFile(dir, QString::fromLatin1(fixture));
        const QJsonObject before = tagdump::dump(path);
        const testsupport::ProcessResult r = testsupport::run(testsupport::binPath(QStringLiteral("velmora-cli")),
                                                             {QStringLiteral("write"), path, QStringLiteral("--title"),
                                                              QStringLiteral("From the shell")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject after = tagdump::dump(path);
        // Stricter than the check in the test above: the list of changed keys must be exactly the
        // title, so an unchanged title fails too.
        EXPECT_EQ(tagdump::changedKeys(before, after), QStringList{QStringLiteral("title")});
        EXPECT_EQ(after.value(QStringLiteral("title")).toArray(), QJsonArray{text(QStringLiteral("From the shell"))});
    }
}
