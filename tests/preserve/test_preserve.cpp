// A save that changes one field changes only that field, in every writable
// format. Each row makes a file with rich tags by mutagen (two values,
// track and disc totals, full dates, comments with description and
// language, lyrics, custom items, two pictures, Cyrillic and Japanese
// text), edits one field with `velmora-cli write` (and once more through the
// row's setter and Save, as the window does), and compares everything
// mutagen sees before and after (tests/data/preserve/rich.py dump) plus the
// decoded audio. A failing row lists each item that changed besides the
// edited field.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

using testsupport::ScratchDir;

namespace {

struct TFormat {
    const char *kind;      // the rich.py kind
    const char *fixture;   // an untagged file made by the format's encoder
    bool decodable = true; // ffmpeg decodes it; else the bytes outside the tags stand for the audio
};

const TFormat kFormats[] = {
    {"id3v23", "itemmodel/plain.mp3"}, {"id3v24", "itemmodel/plain.mp3"}, {"v1ape", "itemmodel/plain.mp3"},
    {"wav", "itemmodel/plain.wav"},    {"flac", "itemmodel/plain.flac"},  {"ogg", "itemmodel/plain.ogg"},
    {"m4a", "itemmodel/plain.m4a"},    {"wma", "itemmodel/plain.wma"},    {"mpc", "itemmodel/plain.mpc"},
    // Debian has no Monkey's Audio encoder: its fixture is built byte by byte.
    {"ape", "ape/new_3990.ape", false},
    {"opus", "formats/plain.opus"},    {"oga", "formats/plain.oga"},      {"wv", "formats/plain.wv"},
    {"aiff", "formats/plain.aif"},     {"m4b", "formats/plain.m4b"},
};

// One edited field: the option, the new value, a text the field holds
// afterwards, and the dump keys that carry the field in each tag format
// (a key ending in ':' stands for every key that starts with it).
struct TEdit {
    const char *field;
    const char *option;
    void (TMusicTagExplorerItemData::*set)(const QString &);   // the row's setter, as the window edits
    const char *value;
    const char *shows;
    std::initializer_list<const char *> keys;
};

const TEdit kEdits[] = {
    {"title", "--title", &TMusicTagExplorerItemData::SetTitle, "Neuer Titel — 新しい", "新しい",
     {"id3:TIT2", "id3v1:title", "ape:title", "vorbis:TITLE", "mp4:©nam", "asf:Title"}},
    {"artist", "--artist", &TMusicTagExplorerItemData::SetArtist, "Другой артист", "Другой артист",
     {"id3:TPE1", "id3v1:artist", "ape:artist", "vorbis:ARTIST", "mp4:©ART", "asf:Author"}},
    {"album", "--album", &TMusicTagExplorerItemData::SetAlbum, "New Album", "New Album",
     {"id3:TALB", "id3v1:album", "ape:album", "vorbis:ALBUM", "mp4:©alb", "asf:WM/AlbumTitle"}},
    {"genre", "--genre", &TMusicTagExplorerItemData::SetGenre, "Blues", "Blues",
     {"id3:TCON", "id3v1:genre", "ape:genre", "vorbis:GENRE", "mp4:©gen", "mp4:gnre", "asf:WM/Genre",
      "asf:WM/GenreID"}},
    {"track", "--track", &TMusicTagExplorerItemData::SetTrackText, "4", "4",
     {"id3:TRCK", "id3v1:track", "ape:track", "vorbis:TRACKNUMBER", "mp4:trkn", "asf:WM/TrackNumber",
      "asf:WM/Track"}},
    {"year", "--year", &TMusicTagExplorerItemData::SetYear, "2003", "2003",
     {"id3:TDRC", "id3:TYER", "id3:TDAT", "id3v1:year", "ape:year", "vorbis:DATE", "vorbis:YEAR", "mp4:©day",
      "asf:WM/Year"}},
    {"lyrics", "--lyrics-file", &TMusicTagExplorerItemData::SetLyrics, "Neue Zeile\nновая строка", "новая строка",
     {"id3:USLT:", "ape:lyrics", "ape:unsyncedlyrics", "vorbis:LYRICS", "vorbis:UNSYNCEDLYRICS", "mp4:©lyr",
      "asf:WM/Lyrics", "lyrics3:present"}},
    {"url", "--url", &TMusicTagExplorerItemData::SetURL, "https://example.com/new", "https://example.com/new",
     {"id3:WXXX:", "ape:url", "vorbis:URL", "vorbis:CONTACT", "mp4:----:com.apple.iTunes:URL", "asf:WM/URL", "asf:WM/UserWebURL"}},
    {"albumartist", "--album-artist", &TMusicTagExplorerItemData::SetAlbumArtist, "Другие — 他の", "他の",
     {"id3:TPE2", "ape:album artist", "vorbis:ALBUMARTIST", "mp4:aART", "asf:WM/AlbumArtist"}},
    // Disc 3 on "1/2": the total stays ("3/2"; DISCTOTAL is no key of the field and must stay too).
    {"disc", "--disc", &TMusicTagExplorerItemData::SetDiscText, "3", "3",
     {"id3:TPOS", "ape:disc", "vorbis:DISCNUMBER", "mp4:disk", "asf:WM/PartOfSet"}},
    {"composer", "--composer", &TMusicTagExplorerItemData::SetComposer, "Новый композитор", "Новый композитор",
     {"id3:TCOM", "ape:composer", "vorbis:COMPOSER", "mp4:©wrt", "asf:WM/Composer"}},
    // The comment without a description; the described one ("Notiz") stays.
    {"comment", "--comment", &TMusicTagExplorerItemData::SetComment, "Neuer Kommentar", "Neuer Kommentar",
     {"id3:COMM::", "id3v1:comment", "ape:comment", "vorbis:COMMENT", "mp4:©cmt", "asf:Description"}},
};

QString script() { return testsupport::dataPath(QStringLiteral("preserve/rich.py")); }

QJsonObject dump(const QString &path)
{
    const auto r = testsupport::run(oracle::python(), {script(), QStringLiteral("dump"), path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

QByteArray audioOf(const TFormat &format, const QString &path)
{
    if (format.decodable)
        return oracle::audioMd5(path);
    const auto r = testsupport::run(oracle::python(), {script(), QStringLiteral("untagged"), path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.out.trimmed();
}

bool isFieldKey(const TEdit &edit, const QString &key)
{
    for (const char *k : edit.keys) {
        const QString known = QString::fromUtf8(k);
        if (known.endsWith(QLatin1Char(':')) ? key.startsWith(known) : key == known)
            return true;
    }
    return false;
}

QString shown(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("(none)");
    const QJsonDocument doc = value.isArray()    ? QJsonDocument(value.toArray())
                              : value.isObject() ? QJsonDocument(value.toObject())
                                                 : QJsonDocument(QJsonArray{value});
    QString text = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    if (!value.isArray() && !value.isObject())
        text = text.mid(1, text.size() - 2);
    return text;
}

// Every item outside the edited field that was added, dropped or changed,
// one line each. A new ID3v2 tag in a file that had none is the place the
// edit went, not a change of its own.
QStringList unexpectedChanges(const TEdit &edit, const QJsonObject &before, const QJsonObject &after)
{
    QSet<QString> keys;
    for (const QString &k : before.keys())
        keys.insert(k);
    for (const QString &k : after.keys())
        keys.insert(k);
    QStringList sorted = keys.values();
    sorted.sort();
    QStringList changes;
    for (const QString &key : sorted) {
        const QJsonValue was = before.value(key), now = after.value(key);
        if (was == now || isFieldKey(edit, key))
            continue;
        if (key == QLatin1String("id3:version") && was.isUndefined())
            continue;
        if (was.isUndefined())
            changes << QStringLiteral("added %1 = %2").arg(key, shown(now));
        else if (now.isUndefined())
            changes << QStringLiteral("dropped %1 (was %2)").arg(key, shown(was));
        else
            changes << QStringLiteral("changed %1: %2 -> %3").arg(key, shown(was), shown(now));
    }
    return changes;
}

// The field's items after the edit, as one text.
QString fieldText(const TEdit &edit, const QJsonObject &dumped)
{
    QStringList texts;
    for (auto it = dumped.begin(); it != dumped.end(); ++it)
        if (isFieldKey(edit, it.key()))
            texts << it.key() + QLatin1Char('=') + shown(it.value());
    return texts.join(QLatin1String("; "));
}

enum class TVia { Cli, Item };
using TRow = std::tuple<int, int, TVia>;   // format, edit, and through what

void PrintTo(TVia via, std::ostream *out) { *out << (via == TVia::Cli ? "cli" : "item"); }

// The edit through `velmora-cli write FILE --FIELD VALUE`.
void editByCli(const TEdit &edit, const QString &path, const ScratchDir &scratch)
{
    QString value = QString::fromUtf8(edit.value);
    if (QByteArray(edit.option) == "--lyrics-file") {
        const QString lyrics = scratch.path(QStringLiteral("lyrics.txt"));
        // UTF-8 with its mark, as editors save it.
        ASSERT_TRUE(testsupport::writeAll(lyrics, QByteArray("\xEF\xBB\xBF") + value.toUtf8()));
        value = lyrics;
    }
    const auto written = testsupport::run(testsupport::binPath(QStringLiteral("velmora-cli")),
                                          {QStringLiteral("write"), path, QString::fromLatin1(edit.option), value});
    ASSERT_EQ(written.exitCode, 0) << written.err.constData();
}

// The edit as the window makes it: the row's setter, then its Save.
void editByItem(const TEdit &edit, const QString &path)
{
    TMusicTagExplorerItemData item(path);
    ASSERT_TRUE(item.IsMusic());
    (item.*edit.set)(QString::fromUtf8(edit.value));
    const TTagWriteResult saved = item.Save();
    ASSERT_TRUE(saved.Ok) << saved.Message().toStdString();
}

class Preserve : public testing::TestWithParam<TRow> {};

TEST_P(Preserve, OnlyTheEditedFieldChanges)
{
    if (!oracle::haveMutagen())
        GTEST_SKIP() << "mutagen is the oracle";
    const TFormat &format = kFormats[std::get<0>(GetParam())];
    const TEdit &edit = kEdits[std::get<1>(GetParam())];
    ScratchDir scratch;
    const QString fixture = QString::fromLatin1(format.fixture);
    const QString path = scratch.copyFixture(fixture, QStringLiteral("rich.") + fixture.section(QLatin1Char('.'), -1));
    const auto made = testsupport::run(oracle::python(),
        {script(), QStringLiteral("make"), QString::fromLatin1(format.kind), path,
         testsupport::dataPath(QStringLiteral("itemmodel/cover2.jpg")),
         testsupport::dataPath(QStringLiteral("itemmodel/cover.png"))});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    const QJsonObject before = dump(path);
    ASSERT_FALSE(before.isEmpty());
    const QByteArray audioBefore = audioOf(format, path);

    if (std::get<2>(GetParam()) == TVia::Cli)
        ASSERT_NO_FATAL_FAILURE(editByCli(edit, path, scratch));
    else
        ASSERT_NO_FATAL_FAILURE(editByItem(edit, path));

    const QJsonObject after = dump(path);
    const QStringList changes = unexpectedChanges(edit, before, after);
    EXPECT_TRUE(changes.isEmpty()) << format.kind << ", " << edit.field << " edited; besides it:\n  "
                                   << changes.join(QLatin1String("\n  ")).toStdString();
    const QString field = fieldText(edit, after);
    EXPECT_TRUE(field.contains(QString::fromUtf8(edit.shows))) << "the edit is not in the file: " << field.toStdString();
    // A stored total stays with a new track or disc number.
    const QString total = QByteArray(edit.field) == "track" ? QStringLiteral("12")
                        : QByteArray(edit.field) == "disc"  ? QStringLiteral("2")
                                                            : QString();
    if (!total.isEmpty() && fieldText(edit, before).contains(total)) {
        EXPECT_TRUE(field.contains(total)) << "the " << edit.field << " total was lost: " << field.toStdString();
    }
    EXPECT_EQ(audioOf(format, path), audioBefore);
}

std::string rowName(const testing::TestParamInfo<TRow> &info)
{
    return std::string(kFormats[std::get<0>(info.param)].kind) + "_" + kEdits[std::get<1>(info.param)].field
           + (std::get<2>(info.param) == TVia::Cli ? "_cli" : "_item");
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndField, Preserve,
                         testing::Combine(testing::Range(0, int(std::size(kFormats))),
                                          testing::Range(0, int(std::size(kEdits))),
                                          testing::Values(TVia::Cli, TVia::Item)),
                         rowName);

} // namespace
