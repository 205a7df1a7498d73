// A save of a WMA file changes only the edited attribute: rich files made
// by mutagen, each field edited in turn through the list row's data object
// (and once through velmora-cli), mutagen's whole view compared before and
// after; no attribute appears that the edit did not ask for.
#include "support/Oracles.h"
#include "support/TagDump.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using testsupport::ScratchDir;
using tagdump::TFieldEdit;

namespace {

// Makes a copy of the plain fixture inside dir, wipes its tags and writes a known set through
// mutagen, so a test knows each attribute that was there before its edit. The returned path lies
// in dir and is of use only while dir lives.
QString richFile(ScratchDir &dir)
{
    const QString path = dir.copyFixture(QStringLiteral("itemmodel/plain.wma"), QStringLiteral("rich.wma"));
    const QString script = QStringLiteral(
        "import sys, struct\n"
        "from mutagen.asf import ASF, ASFByteArrayAttribute, ASFDWordAttribute, ASFUnicodeAttribute\n"
        "def picture(kind, mime, text, data):\n"
        "    return ASFByteArrayAttribute(struct.pack('<BI', kind, len(data))\n"
        "        + (mime + '\\0').encode('utf-16-le') + (text + '\\0').encode('utf-16-le') + data)\n"
        "f = ASF(sys.argv[1])\n"
        "f.tags.clear()\n"
        "f['Title'] = ['\u041f\u0435\u0441\u043d\u044f']\n"
        "f['Author'] = ['Tone Maker']\n"
        "f['Copyright'] = ['(c) nobody']\n"
        "f['Description'] = ['A comment']\n"
        "f['WM/AlbumTitle'] = ['Album \u65e5\u672c']\n"
        "f['WM/Genre'] = ['Rock', 'Jazz']\n"
        "f['WM/Year'] = ['1999-05-01']\n"
        "f['WM/TrackNumber'] = [ASFDWordAttribute(3)]\n"
        "f['WM/PartOfSet'] = ['1/2']\n"
        "f['WM/Composer'] = ['Composer']\n"
        "f['WM/Lyrics'] = ['la la']\n"
        "f['WM/UserWebURL'] = ['http://example.org/a']\n"
        "f['Custom/Text'] = ['kept']\n"
        "f['Custom/Dword'] = [ASFDWordAttribute(123456)]\n"
        "f['WM/Picture'] = [picture(3, 'image/jpeg', 'Front', b'\\xff\\xd8\\xff\\xe0front'),\n"
        "                   picture(4, 'image/png', 'Back', b'\\x89PNG\\r\\n\\x1a\\nback')]\n"
        "f.save()\n");
    // A failed script is reported with EXPECT, as ASSERT can only be used in a function that
    // returns void. The path is returned even then, and the checks in the calling test fail in
    // turn.
    const testsupport::ProcessResult r = oracle::runPython(script, {path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return path;
}

// A key that the dump lacks gives an empty array, so a lost attribute shows up as a failed
// comparison or size check.
QJsonArray values(const QJsonObject &dump, const QString &key)
{
    return dump.value(key).toArray();
}

} // namespace

TEST(WmaEdits, EachFieldEditChangesOnlyThatAttribute)
{
    // Each row holds a label, the edit, the keys that may change, the key to look at afterwards
    // and its expected value. The number before the colon tells the stored type: the track was
    // written as a DWORD and must come back as 3:4, while text values start with 0:. A setter that
    // turned the track into text would therefore fail here. An empty key, as in "track cleared",
    // means that the attribute must be gone.
    const TFieldEdit edits[] = {
        {"title", [](auto &i) { i.SetTitle(QString::fromUtf8("Новая")); }, {QStringLiteral("Title")}, QStringLiteral("Title"), QString::fromUtf8("0:Новая")},
        {"artist", [](auto &i) { i.SetArtist(QStringLiteral("Other")); }, {QStringLiteral("Author")}, QStringLiteral("Author"), QStringLiteral("0:Other")},
        {"album", [](auto &i) { i.SetAlbum(QStringLiteral("New Album")); }, {QStringLiteral("WM/AlbumTitle")}, QStringLiteral("WM/AlbumTitle"), QStringLiteral("0:New Album")},
        {"genre", [](auto &i) { i.SetGenre(QStringLiteral("Blues")); }, {QStringLiteral("WM/Genre")}, QStringLiteral("WM/Genre"), QStringLiteral("0:Blues")},
        {"track", [](auto &i) { i.SetTrackText(QStringLiteral("4")); }, {QStringLiteral("WM/TrackNumber")}, QStringLiteral("WM/TrackNumber"), QStringLiteral("3:4")},
        {"track cleared", [](auto &i) { i.SetTrackText(QString()); }, {QStringLiteral("WM/TrackNumber")}, QString(), QString()},
        {"year", [](auto &i) { i.SetYear(QStringLiteral("2001")); }, {QStringLiteral("WM/Year")}, QStringLiteral("WM/Year"), QStringLiteral("0:2001")},
        {"lyrics", [](auto &i) { i.SetLyrics(QStringLiteral("new words")); }, {QStringLiteral("WM/Lyrics")}, QStringLiteral("WM/Lyrics"), QStringLiteral("0:new words")},
        {"url", [](auto &i) { i.SetURL(QStringLiteral("http://example.org/b")); }, {QStringLiteral("WM/UserWebURL")}, QStringLiteral("WM/UserWebURL"), QStringLiteral("0:http://example.org/b")},
    };
    for (const TFieldEdit &edit : edits) {
        SCOPED_TRACE(edit.field);
        // Every edit gets a new directory and a new file, so no edit sees what an earlier one left
        // behind.
        ScratchDir dir;
        const QString path = richFile(dir);
        const QJsonObject before = tagdump::dump(path);
        ASSERT_EQ(values(before, QStringLiteral("WM/Picture")).size(), 2);
        // Taken before the save and compared at the end of the loop body, to show that rewriting
        // the tags left the audio data alone.
        const QByteArray md5 = oracle::audioMd5(path);

        TMusicTagExplorerItemData item(path);
        // The row shows the DWORD 3 as the text "3", and only the year of the stored date:
        // 1999-05-01 reads as 1999.
        EXPECT_EQ(item.GetTrackText(), QStringLiteral("3"));
        EXPECT_EQ(item.Year, QStringLiteral("1999"));
        edit.apply(item);
        // A setter that did not mark the row as modified stops the whole test here, before a save
        // whose result would tell nothing about the edit.
        ASSERT_TRUE(item.Modified);
        const TTagWriteResult result = item.Save();
        ASSERT_TRUE(result.Ok) << result.Message().toStdString();

        const QJsonObject after = tagdump::dump(path);
        // Each changed key must be one that the edit allows. This also catches attributes that
        // appear or vanish beside the edited one.
        for (const QString &key : tagdump::changedKeys(before, after))
            EXPECT_TRUE(edit.keys.contains(key)) << "changed: " << key.toStdString();
        // The whole array is compared, so exactly one value may remain: setting Blues has to
        // replace both Rock and Jazz.
        if (!edit.key.isEmpty())
            EXPECT_EQ(values(after, edit.key), QJsonArray{edit.value});
        else
            EXPECT_FALSE(after.contains(edit.keys.first()));
        EXPECT_EQ(oracle::audioMd5(path), md5);
    }
}

TEST(WmaEdits, PicturesGoIntoWmPictureAndTheOthersStay)
{
    ScratchDir dir;
    const QString path = richFile(dir);
    const QJsonObject before = tagdump::dump(path);
    const QByteArray jpeg = testsupport::readAll(testsupport::dataPath(QStringLiteral("wma/cover.jpg")));
    const QString cover = dir.writeFile(QStringLiteral("cover.jpg"), jpeg);

    TMusicTagExplorerItemData item(path);
    // Both pictures must be read before the edit, since the checks below count on the new one
    // becoming the third.
    ASSERT_EQ(item.PicturesCount(), 2);
    // There is no Save() call after this: the file is dumped right away, so the test expects the
    // picture to be written by the call itself.
    ASSERT_TRUE(item.SetPictureFromFile(cover).Ok);
    QJsonObject after = tagdump::dump(path);
    EXPECT_EQ(tagdump::changedKeys(before, after), QStringList{QStringLiteral("WM/Picture")});
    QJsonArray pictures = values(after, QStringLiteral("WM/Picture"));
    ASSERT_EQ(pictures.size(), 3);
    // The new one comes first (picture 0 of the row); the old ones follow as they were.
    EXPECT_EQ(pictures[1], values(before, QStringLiteral("WM/Picture"))[0]);
    EXPECT_EQ(pictures[2], values(before, QStringLiteral("WM/Picture"))[1]);
    EXPECT_EQ(item.PicturesCount(), 3);

    // Index 0 is the picture just added. With it gone the whole dump has to equal the first one,
    // which proves that neither the add nor the delete altered the old pictures or another
    // attribute.
    ASSERT_TRUE(item.DeletePicture(0).Ok);
    after = tagdump::dump(path);
    EXPECT_EQ(after, before);
}

TEST(WmaEdits, ATrackWithItsTotalKeepsTheTotal)
{
    ScratchDir dir;
    const QString path = richFile(dir);
    // Replaces the DWORD track of richFile() with the text 3/12, because a number alone has no
    // room for a total.
    oracle::py(QStringLiteral("import sys\nfrom mutagen.asf import ASF\nf = ASF(sys.argv[1])\n"
                              "f['WM/TrackNumber'] = ['3/12']\nf.save()\n"),
               {path});
    TMusicTagExplorerItemData item(path);
    EXPECT_EQ(item.GetTrackText(), QStringLiteral("3"));
    item.SetTrackText(QStringLiteral("4"));
    ASSERT_TRUE(item.Save().Ok);
    // Only the part before the slash is replaced: 3/12 with track 4 becomes 4/12, still stored as
    // text. The row goes on showing the track without its total.
    EXPECT_EQ(values(tagdump::dump(path), QStringLiteral("WM/TrackNumber")), QJsonArray{QStringLiteral("0:4/12")});
    EXPECT_EQ(item.GetTrackText(), QStringLiteral("4"));
}

TEST(WmaEdits, CommandLineTitleKeepsTheRest)
{
    ScratchDir dir;
    const QString path = richFile(dir);
    const QJsonObject before = tagdump::dump(path);
    // Runs the built program as a separate process, so argument parsing and the write command are
    // tested together with the save.
    const testsupport::ProcessResult r = testsupport::run(testsupport::binPath(QStringLiteral("velmora-cli")),
                                                         {QStringLiteral("write"), path, QStringLiteral("--title"),
                                                          QStringLiteral("From the shell")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject after = tagdump::dump(path);
    EXPECT_EQ(tagdump::changedKeys(before, after), QStringList{QStringLiteral("Title")});
    EXPECT_EQ(values(after, QStringLiteral("Title")), QJsonArray{QStringLiteral("0:From the shell")});
}
