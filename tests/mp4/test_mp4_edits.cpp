// A save of an M4A file changes only the edited field: rich files made by
// mutagen, each field edited in turn through the list row's data object (and
// once through velmora-cli), mutagen's whole view compared before and after.
#include "support/Oracles.h"
#include "support/TagDump.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"
#include "tags/CachedFile.h"
#include "tags/Mp4PlainReader.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using testsupport::ScratchDir;
using tagdump::TFieldEdit;

namespace {

const QString Title = QStringLiteral("\u00a9nam");
const QString Artist = QStringLiteral("\u00a9ART");
const QString Album = QStringLiteral("\u00a9alb");
const QString Genre = QStringLiteral("\u00a9gen");
const QString Year = QStringLiteral("\u00a9day");
const QString Lyrics = QStringLiteral("\u00a9lyr");
// mutagen names a free-form item by four dashes, its owner and its own name, joined by colons.
const QString Url = QStringLiteral("----:com.apple.iTunes:URL");

// The plain fixture with items of every kind a library carries: two
// values, totals, a full date, free-form items, flags, two pictures,
// Cyrillic and Japanese text; `extra` adds more.
QString richFile(ScratchDir &dir, const QString &extra = QString())
{
    const QString name = QStringLiteral("rich.m4a");
    const QString path = dir.copyFixture(QStringLiteral("itemmodel/plain.m4a"), name);
    const QString script = QStringLiteral(
        "import sys\n"
        "from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType\n"
        "f = MP4(sys.argv[1])\n"
        "f['\\xa9nam'] = ['\u041f\u0435\u0441\u043d\u044f', 'Second title']\n"
        "f['\\xa9ART'] = ['Tone Maker', '\u6b4c\u624b']\n"
        "f['\\xa9alb'] = ['Album \u65e5\u672c']\n"
        "f['aART'] = ['Album Maker']\n"
        "f['\\xa9gen'] = ['Rock']\n"
        "f['\\xa9day'] = ['1999-05-01']\n"
        "f['\\xa9cmt'] = ['A comment']\n"
        "f['\\xa9lyr'] = ['la la\\nla']\n"
        "f['\\xa9wrt'] = ['Composer']\n"
        "f['trkn'] = [(3, 12)]\n"
        "f['disk'] = [(1, 2)]\n"
        "f['tmpo'] = [120]\n"
        "f['cpil'] = True\n"
        "f['covr'] = [MP4Cover(b'\\xff\\xd8\\xff\\xe0front', MP4Cover.FORMAT_JPEG),\n"
        "             MP4Cover(b'\\x89PNG\\r\\n\\x1a\\nback', MP4Cover.FORMAT_PNG)]\n"
        "f['----:com.apple.iTunes:URL'] = [MP4FreeForm(b'http://example.org/a')]\n"
        "f['----:com.apple.iTunes:MOOD'] = [MP4FreeForm(b'calm'), MP4FreeForm(b'\\xe9\\x9d\\x99')]\n"
        "f['----:org.example:BYTES'] = [MP4FreeForm(b'\\x00\\x01', dataformat=AtomDataType.IMPLICIT)]\n"
        "%1\n"
        "f.save()\n").arg(extra);
    const testsupport::ProcessResult r = oracle::runPython(script, {path});
    // ASSERT cannot be used in a function that returns a value, so after a failed script the path
    // still comes back and the file lacks the rich items. Tests should check for one of them
    // before going on.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return path;
}

QString first(const QJsonObject &dump, const QString &key)
{
    // A key that is missing yields an empty array, whose first value is undefined and turns into
    // empty text. The comparison then fails with a message instead of crashing.
    return dump.value(key).toArray().first().toString();
}

// The plain reader and TagLib read the saved file alike.
void expectReadersAgree(const QString &path)
{
    // Each reader gets a cached file of its own, so neither depends on what the other has loaded.
    // TagLib has to succeed, while the plain reader may decline, and then there is nothing to
    // compare.
    TCachedFile plainFile(path), tagLibFile(path);
    TMp4Contents plain, reference;
    ASSERT_TRUE(ReadMp4WithTagLib(tagLibFile, reference));
    if (ReadPlainMp4(plainFile, plain))
        EXPECT_TRUE(SameMp4Contents(plain, reference));
}

} // namespace

TEST(Mp4Edits, TotalsAndFullDatesShowTheirNumbers)
{
    ScratchDir dir;
    const QString path = richFile(dir);
    // The list shows 3 for (3, 12), 1999 for 1999-05-01 and disc 1 for (1, 2). The shown text thus
    // holds less than the file, and a save that wrote all shown values back would lose the totals
    // and the full date.
    TMusicTagExplorerItemData item(path);
    ASSERT_TRUE(item.IsMusic());
    EXPECT_EQ(item.GetTrackText(), QStringLiteral("3"));
    EXPECT_EQ(item.Year, QStringLiteral("1999"));
    EXPECT_EQ(item.Parser->Disc, 1);
}

TEST(Mp4Edits, EachFieldEditChangesOnlyThatItem)
{
    // Each row gives a label, the edit, the keys that may change, the key to look up afterwards
    // and its expected value. An empty lookup key means that the item must be gone. Values carry
    // the dump's prefix for their kind, and free-form ones also their type number and hex bytes.
    // Genre may touch two keys, because MP4 can store it either as text or as a number in gnre.
    const TFieldEdit edits[] = {
        {"title", [](auto &i) { i.SetTitle(QString::fromUtf8("Новая")); }, {Title}, Title, QString::fromUtf8("str:Новая")},
        {"artist", [](auto &i) { i.SetArtist(QStringLiteral("Other Artist")); }, {Artist}, Artist, QStringLiteral("str:Other Artist")},
        {"album", [](auto &i) { i.SetAlbum(QString::fromUtf8("アルバム")); }, {Album}, Album, QString::fromUtf8("str:アルバム")},
        {"genre", [](auto &i) { i.SetGenre(QStringLiteral("Jazz")); }, {Genre, QStringLiteral("gnre")}, Genre, QStringLiteral("str:Jazz")},
        {"track keeps its total", [](auto &i) { i.SetTrackText(QStringLiteral("4")); }, {QStringLiteral("trkn")}, QStringLiteral("trkn"), QStringLiteral("pair:(4, 12)")},
        {"track cleared", [](auto &i) { i.SetTrackText(QString()); }, {QStringLiteral("trkn")}, QString(), QString()},
        {"year", [](auto &i) { i.SetYear(QStringLiteral("2001")); }, {Year}, Year, QStringLiteral("str:2001")},
        {"lyrics", [](auto &i) { i.SetLyrics(QStringLiteral("new words")); }, {Lyrics}, Lyrics, QStringLiteral("str:new words")},
        {"url", [](auto &i) { i.SetURL(QStringLiteral("http://example.org/b")); }, {Url}, Url,
         QStringLiteral("free:1:") + QString::fromLatin1(QByteArray("http://example.org/b").toHex())},
    };
    // The rich file, and one with items of more kinds (which the plain
    // reader leaves to TagLib).
    const QString variants[] = {QString(),
                                QStringLiteral("f['stik'] = [1]\nf['rtng'] = [0]\nf['pcst'] = True\n"
                                               "f['purl'] = ['http://example.org/p']\nf['plID'] = [1234567890123]\n"
                                               "f['sfID'] = [143441]\nf['soar'] = ['Maker, Tone']\nf['desc'] = ['About']\n")};
    // Nine edits on two variants make 18 rounds. Each one builds its own file, so a round sees the
    // effect of a single edit.
    for (const QString &extra : variants) {
        for (const TFieldEdit &edit : edits) {
            SCOPED_TRACE(std::string(edit.field) + (extra.isEmpty() ? "" : ", more kinds"));
            ScratchDir dir;
            const QString path = richFile(dir, extra);
            const QJsonObject before = tagdump::dump(path);
            // Stops the round if the script did not add its items; otherwise a nearly empty file
            // would pass the comparison with little to lose.
            ASSERT_TRUE(before.contains(QStringLiteral("covr")));
            const QByteArray md5 = oracle::audioMd5(path);

            TMusicTagExplorerItemData item(path);
            edit.apply(item);
            ASSERT_TRUE(item.Modified);
            const TTagWriteResult result = item.Save();
            ASSERT_TRUE(result.Ok) << result.Message().toStdString();

            const QJsonObject after = tagdump::dump(path);
            // Any added, removed or altered key has to be among those the edit allows. The
            // expected value is checked separately below, since an edit that changed nothing would
            // pass this loop.
            for (const QString &key : tagdump::changedKeys(before, after))
                EXPECT_TRUE(edit.keys.contains(key)) << "changed: " << key.toStdString();
            if (!edit.key.isEmpty())
                EXPECT_EQ(first(after, edit.key), edit.value);
            else
                EXPECT_FALSE(after.contains(edit.keys.first()));
            EXPECT_EQ(oracle::audioMd5(path), md5);
            expectReadersAgree(path);
        }
    }
}

TEST(Mp4Edits, CommandLineTitleKeepsTheRest)
{
    ScratchDir dir;
    const QString path = richFile(dir);
    const QJsonObject before = tagdump::dump(path);
    const testsupport::ProcessResult r = testsupport::run(testsupport::binPath(QStringLiteral("velmora-cli")),
                                                         {QStringLiteral("write"), path, QStringLiteral("--title"),
                                                          QStringLiteral("From the shell")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject after = tagdump::dump(path);
    // Unlike the subset check above, this asks for equality: the title must have changed, and
    // nothing besides it.
    EXPECT_EQ(tagdump::changedKeys(before, after), QStringList{Title});
    EXPECT_EQ(first(after, Title), QStringLiteral("str:From the shell"));
}
