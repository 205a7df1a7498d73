// A save of a raw AAC file changes only the edited field of its ID3v1 tag:
// each field edited in turn through the list row's data object; every other
// byte of the file, the other fields of the tag included, stays.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unVelmoraClasses.h"

#include <functional>

#include <gtest/gtest.h>

using testsupport::ScratchDir;
using testsupport::readAll;

TEST(AacEdits, EachFieldEditChangesOnlyItsBytes)
{
    // Where each field stands in the 128 bytes of the tag.
    const struct {
        const char *field;
        std::function<void(TMusicTagExplorerItemData &)> apply;
        int from, length;
    } edits[] = {
        {"title", [](auto &i) { i.SetTitle(QStringLiteral("New Wave")); }, 3, 30},
        {"artist", [](auto &i) { i.SetArtist(QString::fromUtf8("Künstler")); }, 33, 30},
        {"album", [](auto &i) { i.SetAlbum(QStringLiteral("Other")); }, 63, 30},
        {"year", [](auto &i) { i.SetYear(QStringLiteral("2001")); }, 93, 4},
        {"track", [](auto &i) { i.SetTrackText(QStringLiteral("9")); }, 126, 1},
        {"genre", [](auto &i) { i.SetGenre(QStringLiteral("Jazz")); }, 127, 1},
    };
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.field);
        ScratchDir dir;
        const QString path = dir.copyFixture(QStringLiteral("aac/adts_id3.aac"));
        const QByteArray before = readAll(path);
        TMusicTagExplorerItemData item(path);
        ASSERT_TRUE(item.IsMusic());
        edit.apply(item);
        ASSERT_TRUE(item.Modified);
        ASSERT_TRUE(item.Save().Ok);

        const QByteArray after = readAll(path);
        ASSERT_EQ(after.size(), before.size());
        const qsizetype at = before.size() - 128 + edit.from;
        EXPECT_EQ(after.left(at), before.left(at));
        EXPECT_EQ(after.mid(at + edit.length), before.mid(at + edit.length));
        EXPECT_NE(after.mid(at, edit.length), before.mid(at, edit.length));
    }
}
