// Saving ID3v2 tags: in place or by a full rewrite, keeping unknown frames
// and the audio bytes, checked against mutagen as an independent reader.
#include "support/Id3Builders.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "tags/ID3v2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace id3test;
using testsupport::ScratchDir;
using testsupport::filesIn;

namespace {

// Loads a fixture by its bare file name, for comparing with what a save has left on disk.
QByteArray fixture(const char *name)
{
    return testsupport::readAll(testsupport::dataPath(QStringLiteral("id3v2/") + QLatin1String(name)));
}

// Cuts off the leading tag by the length its own header declares, padding included. A save that
// wrote a wrong tag size would therefore show up as changed audio.
QByteArray audioOf(const QByteArray &file)
{
    return file.mid(tagLength(file));
}

// Makes a folder refuse new entries: by permissions, or for root (whom
// permissions do not stop) by the immutable attribute.
struct FolderLock {
    // The caller has to look at locked before relying on the folder being closed: both methods can
    // fail, and the constructor does not report it in any other way.
    QString path;
    bool locked = false;
    // Set when chattr +i succeeded, even if files could still be created afterwards, so that the
    // destructor knows the attribute has to be taken off again.
    bool immutable = false;
    // Each attempt is judged by trying to create a file, not by the result of the call, because
    // root can write to a folder whatever its permission bits say. chattr is tried when the
    // permissions alone had no effect and the program is there.
    explicit FolderLock(const QString &folder) : path(folder)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        locked = !canCreate();
        if (!locked && testsupport::haveProgram(QStringLiteral("chattr"))) {
            immutable = testsupport::run(QStringLiteral("chattr"), {QStringLiteral("+i"), path}).exitCode == 0;
            locked = immutable && !canCreate();
        }
    }
    // The attribute has to go first, since an immutable folder also refuses a change of
    // permissions. The permissions are then set to full access for the owner, not to the values
    // found before, which is enough for the folder to be cleaned up.
    ~FolderLock()
    {
        if (immutable)
            testsupport::run(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Creates a real file and removes it again, so a folder that turns out to be writable is left
    // without the probe in it.
    bool canCreate() const
    {
        QFile probe(path + QStringLiteral("/probe"));
        const bool ok = probe.open(QIODevice::WriteOnly);
        if (ok) {
            probe.close();
            probe.remove();
        }
        return ok;
    }
};

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body, before any work; inside a helper it would leave only the helper. It expands to a bare if,
// so it must stand as a statement of its own and not in front of an else.
#define REQUIRE_MUTAGEN() \
    if (!oracle::haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed"

} // namespace

// Changes one field and compares the file before and after at three levels: the audio bytes, the
// raw frames, and the values mutagen reads. Raw frames catch a frame that was decoded and encoded
// again with the same meaning but other bytes.
TEST(Id3v2Write, TitleEditKeepsEveryOtherFrameByteForByte)
{
    REQUIRE_MUTAGEN();
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("id3v2/v23.mp3"));
    const QByteArray before = testsupport::readAll(path);

    TId3v2TagFile t;
    // The text encoding for edited frames is chosen on the object, before saving. Frames that were
    // not edited keep the encoding they had.
    t.EncodeType = ctUTF16WithBOM;
    t.SetFileName(path);
    t.setTitle(QStringLiteral("Новое имя"));
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    EXPECT_EQ(t.title(), QStringLiteral("Новое имя"));

    const QByteArray after = testsupport::readAll(path);
    EXPECT_EQ(audioOf(after), audioOf(before));
    // Same frames in the same order; only the title's bytes differ.
    const auto oldFrames = framesOf23(before);
    // Each entry is a pair of the frame ID and the complete frame with its 10-byte header, so
    // comparing the second part covers size and flags as well as the body.
    const auto newFrames = framesOf23(after);
    ASSERT_EQ(oldFrames.size(), newFrames.size());
    for (size_t i = 0; i < oldFrames.size(); ++i) {
        EXPECT_EQ(oldFrames[i].first, newFrames[i].first);
        if (oldFrames[i].first != "TIT2")
            EXPECT_EQ(oldFrames[i].second, newFrames[i].second) << oldFrames[i].first.constData();
    }
    const QByteArray tit2 = std::find_if(newFrames.begin(), newFrames.end(),
                                         [](const auto &f) { return f.first == "TIT2"; })->second;
    // Skips the 10-byte frame header: the body has to begin with encoding 1 and the byte order
    // mark FF FE, which is little endian UTF-16.
    EXPECT_TRUE(tit2.mid(10, 3) == QByteArray("\x01\xFF\xFE", 3));

    const QJsonObject m = mutagenRead(path);
    // mutagen's keys carry more than the ID where a frame can occur several times: the description
    // for TXXX and APIC, description and language for COMM. A lost description would therefore
    // show as a missing key and give an empty text.
    const QJsonObject frames = m[QStringLiteral("frames")].toObject();
    EXPECT_EQ(m[QStringLiteral("version")].toString(), QStringLiteral("3.0"));
    EXPECT_EQ(frames[QStringLiteral("TIT2")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("Новое имя"));
    EXPECT_EQ(frames[QStringLiteral("TXXX:MusicBrainz Album Id")].toObject()[QStringLiteral("text")].toString(),
              QStringLiteral("abc-123"));
    EXPECT_EQ(frames[QStringLiteral("COMM:iTunNORM:eng")].toObject()[QStringLiteral("text")].toString(),
              QStringLiteral(" 0000 0001"));
    EXPECT_EQ(frames[QStringLiteral("APIC:back")].toObject()[QStringLiteral("data")].toString(),
              QString::fromLatin1(fixture("cover.jpg").toHex()));
    EXPECT_TRUE(frames.contains(QStringLiteral("PRIV:WM/MediaClassPrimaryID:\x01\x02\x03\u00ff\x00\x04")) ||
                frames.size() == 15);
}

// Shows when a save leaves the file layout alone. Nothing is edited, so the size of the frames
// against the space in the old tag decides between writing in place and building the file anew.
TEST(Id3v2Write, InPlaceWhenTheNewFramesFitWithin500Bytes)
{
    ScratchDir dir;
    const QByteArray audio = fixture("plain.mp3");
    // One kept frame of 1600 or 1400 bytes in a tag of 2000.
    const struct {
        // With 2000 bytes of space, 1600 bytes of frames leave 400 unused, which is within the 500
        // allowed, so the tag stays in place. 1400 bytes would leave 600, so the file is rewritten
        // with exactly 500 bytes of padding.
        int frameBytes;
        bool inPlace;
    } cases[] = {{1600, true}, {1400, false}};
    for (const auto &c : cases) {
        // The frame header takes 10 bytes and the owner string with its zero 6, so 16 come off the
        // filler and the finished frame is exactly frameBytes long.
        const QByteArray frames = frame23("PRIV", QByteArray("owner\0", 6) + QByteArray(c.frameBytes - 16, 'p'));
        const QByteArray original = tag(3, frames, 2000 - frames.size()) + audio;
        const QString path = dir.path(QStringLiteral("f.mp3"));
        testsupport::writeAll(path, original);
        TId3v2TagFile t;
        t.SetFileName(path);
        ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
        const QByteArray after = testsupport::readAll(path);
        EXPECT_EQ(audioOf(after), audio);
        EXPECT_EQ(after.mid(10, frames.size()), frames);
        if (c.inPlace) {
            EXPECT_EQ(after, original);  // same size, nothing moved
            EXPECT_EQ(t.TagSize(), 2000u);
        } else {
            // 1400 + 500 = 1900: the tag shrinks to its frames plus the standard padding.
            // TagSize() does not count the 10-byte tag header.
            EXPECT_EQ(t.TagSize(), uint32_t(c.frameBytes + 500));
        }
    }
}

// The setters have to work on an object whose read has just failed for want of a tag, and SaveTag
// then creates one. The audio must follow unchanged behind it.
TEST(Id3v2Write, NewTagInFrontOfUntaggedAudio)
{
    REQUIRE_MUTAGEN();
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("id3v2/plain.mp3"));
    TId3v2TagFile t;
    t.SetFileName(path);
    EXPECT_FALSE(t.Valid());
    t.setTitle(QStringLiteral("Fresh"));
    t.setArtist(QStringLiteral("Someone"));
    t.setGenreID(17);
    t.setText(QStringLiteral("la la\nla"));
    t.setURL(QStringLiteral("http://example.org"));
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    const QByteArray after = testsupport::readAll(path);
    EXPECT_EQ(audioOf(after), fixture("plain.mp3"));
    // tagLength covers the header as well, TagSize() does not, hence the difference of 10.
    EXPECT_EQ(t.TagSize(), uint32_t(framesOf23(after).size() ? tagLength(after) - 10 : 0));
    // 500 bytes of padding after the frames.
    int framesEnd = 10;
    // Adds up the complete frames, starting from 10 for the tag header. What remains up to the
    // declared end of the tag is padding.
    for (const auto &f : framesOf23(after))
        framesEnd += int(f.second.size());
    EXPECT_EQ(tagLength(after) - framesEnd, 500);

    const QJsonObject frames = mutagenRead(path)[QStringLiteral("frames")].toObject();
    EXPECT_EQ(frames[QStringLiteral("TIT2")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("Fresh"));
    EXPECT_EQ(frames[QStringLiteral("TPE1")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("Someone"));
    // Setting ID 17 stores the number and the name together. The lyrics and the link below appear
    // under an empty description, and the lyrics get the language "eng" although none was given.
    EXPECT_EQ(frames[QStringLiteral("TCON")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("(17)Rock"));
    EXPECT_EQ(frames[QStringLiteral("USLT::eng")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("la la\nla"));
    EXPECT_EQ(frames[QStringLiteral("WXXX:")].toObject()[QStringLiteral("url")].toString(), QStringLiteral("http://example.org"));
}

// A 2.2 tag is not saved as 2.2. Its frames move to their four-letter names, TT2 to TIT2, TXX to
// TXXX and PIC to APIC, where the picture format "PNG" becomes a MIME type. The edited album joins
// them as a new frame.
TEST(Id3v2Write, Version22TagBecomes23WithRenamedFrames)
{
    REQUIRE_MUTAGEN();
    ScratchDir dir;
    const QByteArray frames = frame22("TT2", latin1Body("Old")) + frame22("TXX", QByteArray("\0key\0value", 10))
        + frame22("CRM", QByteArray("owner\0x", 7)) + frame22("PIC", QByteArray("\0PNG\x03\0", 6) + fixture("cover.png"));
    const QString path = dir.path(QStringLiteral("v22.mp3"));
    testsupport::writeAll(path, tag(2, frames, 10) + fixture("plain.mp3"));
    TId3v2TagFile t;
    t.SetFileName(path);
    // CRM has no counterpart in 2.3 and cannot be carried over. The list is filled by reading, so
    // a caller can learn about the loss before saving.
    EXPECT_EQ(t.DroppedFrames(), QStringList{QStringLiteral("CRM")});
    t.setAlbum(QStringLiteral("New Album"));
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    EXPECT_EQ(t.VersionHigh(), 3);
    EXPECT_EQ(audioOf(testsupport::readAll(path)), fixture("plain.mp3"));
    const QJsonObject m = mutagenRead(path);
    const QJsonObject f = m[QStringLiteral("frames")].toObject();
    EXPECT_EQ(m[QStringLiteral("version")].toString(), QStringLiteral("3.0"));
    EXPECT_EQ(f[QStringLiteral("TIT2")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("Old"));
    EXPECT_EQ(f[QStringLiteral("TALB")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("New Album"));
    EXPECT_EQ(f[QStringLiteral("TXXX:key")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("value"));
    const QJsonObject pic = f[QStringLiteral("APIC:")].toObject();
    EXPECT_EQ(pic[QStringLiteral("mime")].toString(), QStringLiteral("image/png"));
    EXPECT_EQ(pic[QStringLiteral("data")].toString(), QString::fromLatin1(fixture("cover.png").toHex()));
}

// A 2.4 tag keeps its version, in contrast to 2.2. One field is added and one replaced, which
// tests both positions a written frame can take.
TEST(Id3v2Write, Version24TagStays24AndKeepsItsFramesByteForByte)
{
    REQUIRE_MUTAGEN();
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("id3v2/v24.mp3"));
    const QByteArray before = testsupport::readAll(path);
    TId3v2TagFile t;
    t.EncodeType = ctUTF16WithBOM;
    t.SetFileName(path);
    t.setAlbum(QStringLiteral("Альбом"));
    t.setText(QStringLiteral("new lyrics"));
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    const QByteArray after = testsupport::readAll(path);
    EXPECT_EQ(audioOf(after), audioOf(before));
    EXPECT_EQ(after[3], '\4');

    // The frames read come back unchanged and in order, the edited lyrics in
    // place of the old ones, the new album (UTF-8, 7-bit size) at the end.
    auto framesOf24 = [](const QByteArray &file) {
        std::vector<QByteArray> frames;
        for (int pos = 10; pos + 10 <= tagLength(file) && file[pos] != 0;) {
            const int size = int(id3v2::SyncSafe(reinterpret_cast<const uchar *>(file.constData() + pos + 4)));
            frames.push_back(file.mid(pos, 10 + size));
            pos += 10 + size;
        }
        return frames;
    };
    const auto oldFrames = framesOf24(before);
    const auto newFrames = framesOf24(after);
    // One more than before: the lyrics replace a frame that was there, while this fixture had no
    // album.
    ASSERT_EQ(newFrames.size(), oldFrames.size() + 1);
    for (size_t i = 0; i < oldFrames.size(); ++i) {
        if (oldFrames[i].startsWith("USLT"))
            EXPECT_TRUE(newFrames[i].startsWith("USLT"));
        else
            EXPECT_EQ(newFrames[i], oldFrames[i]) << oldFrames[i].left(4).constData();
    }
    const QByteArray album = QStringLiteral("Альбом").toUtf8();
    // UTF-8 is expected although UTF-16 was asked for above. The six Cyrillic letters take 12
    // bytes, so with the encoding byte the body is 13 bytes long.
    EXPECT_EQ(newFrames.back(), frame24("TALB", QByteArray(1, '\3') + album));

    const QJsonObject m = mutagenRead(path);
    const QJsonObject f = m[QStringLiteral("frames")].toObject();
    EXPECT_EQ(m[QStringLiteral("version")].toString(), QStringLiteral("4.0"));
    auto text = [&](const char *key) { return f[QLatin1String(key)].toObject()[QStringLiteral("text")].toString(); };
    EXPECT_EQ(text("TIT2"), QStringLiteral("Четыре"));
    EXPECT_EQ(text("TPE1"), QStringLiteral("One/Two"));
    EXPECT_EQ(text("TALB"), QStringLiteral("Альбом"));
    // The year has to stay in its 2.4 frame with the full date. year() shows just "2004", so a
    // save that wrote the field back from that value would lose month and day.
    EXPECT_FALSE(f.contains(QStringLiteral("TYER")));
    EXPECT_EQ(text("TDRC"), QStringLiteral("2004-05-06"));
    EXPECT_EQ(text("USLT::eng"), QStringLiteral("new lyrics"));
    EXPECT_EQ(text("TXXX:REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.5 dB"));
    EXPECT_EQ(text("COMM:note:deu"), QStringLiteral("described comment"));
    // mutagen puts the data of a private frame into the key, one character per byte. The value is
    // hexadecimal. FF 00 and FF E0 are sequences that unsynchronisation changes, so adding or
    // removing its zeros once too often would alter them.
    EXPECT_EQ(f[QStringLiteral("PRIV:com.example:\u00ff\x00\u00ff\u00e0")].toObject()[QStringLiteral("data")].toString(),
              QStringLiteral("ff00ffe0"));
    EXPECT_EQ(f[QStringLiteral("APIC:Vorderseite")].toObject()[QStringLiteral("data")].toString(),
              QString::fromLatin1(fixture("cover.png").toHex()));
    // Our own reader sees the same.
    TId3v2TagFile again;
    again.SetFileName(path);
    EXPECT_EQ(again.title(), QStringLiteral("Четыре"));
    EXPECT_EQ(again.year(), QStringLiteral("2004"));
    EXPECT_EQ(again.comment(), QStringLiteral("described comment"));
}

// An unknown frame is copied in its unsynchronised form, not undone and encoded again. The frame's
// flags then have to tell a reader that the extra zeros are there, and mutagen must get the
// original three data bytes back.
TEST(Id3v2Write, Version24UnsynchronisedFramesAreKeptAsTheyStand)
{
    REQUIRE_MUTAGEN();
    ScratchDir dir;
    // The FF E0 pair makes unsynchronising necessary: a zero goes between the two bytes, so the
    // stored frame is longer than these 6.
    const QByteArray priv = QByteArray("me\0\xFF\xE0\xFF", 6);
    const QByteArray unsynced = unsynchronise(priv);
    const struct {
        const char *name;
        QByteArray frame;
        // Flags for the tag header as first written. With 0x80 the whole tag is declared
        // unsynchronised while the frame itself carries no flag. After the save it is the other
        // way round: 0 in the header and 0x02 on the frame.
        uint8_t tagFlags;
        QByteArray written;   // the frame after the save
    } cases[] = {
        {"frame unsynchronised, with its data length",
         frame24("PRIV", syncSafe(uint32_t(priv.size())) + unsynced, 0, 0x03), 0,
         frame24("PRIV", syncSafe(uint32_t(priv.size())) + unsynced, 0, 0x03)},
        // The tag is written without the tag-wide flag: the frame says it.
        {"whole tag unsynchronised", frame24("PRIV", unsynced), 0x80, frame24("PRIV", unsynced, 0, 0x02)},
    };
    for (const auto &c : cases) {
        const QString path = dir.path(QStringLiteral("u.mp3"));
        testsupport::writeAll(path, tag(4, c.frame + frame24("TIT2", latin1Body("t")), 0, c.tagFlags)
                                        + fixture("plain.mp3"));
        TId3v2TagFile t;
        t.SetFileName(path);
        t.setTitle(QStringLiteral("changed"));
        ASSERT_TRUE(t.SaveTag()) << c.name;
        const QByteArray after = testsupport::readAll(path);
        // Version 4, revision 0 and no tag flags, also in the case that started with 0x80.
        EXPECT_EQ(after.mid(3, 3), QByteArray("\4\0\0", 3)) << c.name;
        // The private frame came first and has to stay first, directly behind the 10-byte header,
        // although the title after it changed.
        EXPECT_EQ(after.mid(10, c.written.size()), c.written) << c.name;
        const QJsonObject f = mutagenRead(path)[QStringLiteral("frames")].toObject();
        EXPECT_EQ(f[QStringLiteral("TIT2")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("changed"))
            << c.name;
        EXPECT_EQ(f[QStringLiteral("PRIV:me:\u00ff\u00e0\u00ff")].toObject()[QStringLiteral("data")].toString(),
                  QStringLiteral("ffe0ff")) << c.name;
    }
}

// Two ways for a tag to vanish: an explicit RemoveTag(), which also takes frames the class does
// not map to fields, and a save that finds no frame left to write.
TEST(Id3v2Write, ClearingEverythingRemovesTheTag)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("id3v2/v23.mp3"));
    TId3v2TagFile t;
    t.SetFileName(path);
    TTag2 empty;
    t.setTagRecord(empty);
    // Deletes at index 0 until the list is empty, since the remaining pictures move down. The
    // fatal check ends the test if a deletion fails; otherwise the count would never reach zero
    // and the loop would not end.
    while (t.ImagesCount() > 0)
        ASSERT_EQ(t.DeletePicture(0), 0);
    // Unknown frames remain, so the tag stays; remove them explicitly.
    ASSERT_TRUE(t.RemoveTag()) << t.Error().toStdString();
    EXPECT_EQ(testsupport::readAll(path), fixture("plain.mp3"));
    // No tag is the wanted result here, so Valid() is false with an empty error, while reading an
    // untagged file does set an error text.
    EXPECT_FALSE(t.Valid());
    EXPECT_TRUE(t.Error().isEmpty());

    // A tag holding only mapped fields disappears when they are all cleared.
    testsupport::writeAll(path, tag(3, frame23("TIT2", latin1Body("x")), 100) + fixture("plain.mp3"));
    // The same object is used for another file content. Calling SetFileName again reads the file
    // anew and replaces what was left from the removed tag.
    t.SetFileName(path);
    t.setTitle(QString());
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    // The 100 bytes of padding go as well; the file is the bare audio again.
    EXPECT_EQ(testsupport::readAll(path), fixture("plain.mp3"));
}

// The picture calls write to the file themselves: mutagen sees the changes below without a
// SaveTag() in between. The first argument is the position in the list.
TEST(Id3v2Write, PicturesAddDeleteAndExport)
{
    REQUIRE_MUTAGEN();
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("id3v2/plain.mp3"));
    const QString png = dir.copyFixture(QStringLiteral("id3v2/cover.png"));
    TId3v2TagFile t;
    t.SetFileName(path);
    // Position 1 does not exist in an empty list, so nothing is added. Position 0 is accepted, as
    // it is the end of the list.
    EXPECT_FALSE(t.AddPicture(1, png));
    EXPECT_EQ(t.Error(), QStringLiteral("Error Addind image"));
    ASSERT_TRUE(t.AddPicture(0, png, "cover")) << t.Error().toStdString();
    // Inserting at 0 again pushes the PNG to index 1, which is why the JPEG is expected first
    // below.
    ASSERT_TRUE(t.AddPictureData(0, fixture("cover.jpg")));
    ASSERT_EQ(t.ImagesCount(), 2);
    // The type is expected as "image/jpg", not the registered "image/jpeg"; changing it would
    // alter what gets written into files.
    EXPECT_EQ(t.Pictures()[0].MimeType, QStringLiteral("image/jpg"));
    EXPECT_EQ(t.Pictures()[1].MimeType, QStringLiteral("image/png"));

    const QString out = dir.path(QStringLiteral("out.png"));
    ASSERT_TRUE(t.SavePictureToFile(1, out));
    EXPECT_EQ(testsupport::readAll(out), fixture("cover.png"));
    EXPECT_FALSE(t.SavePictureToFile(5, out));
    // The failed export does not keep the earlier content: the picture saved there a moment ago is
    // gone.
    EXPECT_TRUE(testsupport::readAll(out).isEmpty());

    QJsonObject f = mutagenRead(path)[QStringLiteral("frames")].toObject();
    EXPECT_EQ(f[QStringLiteral("APIC:cover")].toObject()[QStringLiteral("data")].toString(),
              QString::fromLatin1(fixture("cover.png").toHex()));

    // With two pictures the valid indices are 0 and 1. A bad index gives -1 and sets the error;
    // success gives 0.
    EXPECT_EQ(t.DeletePicture(2), -1);
    EXPECT_EQ(t.Error(), QStringLiteral("Delete image"));
    EXPECT_EQ(t.DeletePicture(1), 0);
    ASSERT_EQ(t.ImagesCount(), 1);
    f = mutagenRead(path)[QStringLiteral("frames")].toObject();
    EXPECT_FALSE(f.contains(QStringLiteral("APIC:cover")));
    EXPECT_EQ(t.DeletePicture(0), 0);
    // Deleting the last picture leaves no frames, so the whole tag goes and the file equals the
    // untagged fixture.
    EXPECT_EQ(testsupport::readAll(path), fixture("plain.mp3"));
}

// A rewrite produces a new file in place of the old one, so permissions do not carry over by
// themselves. The test sets an unusual combination and checks it afterwards, together with the
// list of files in the folder.
TEST(Id3v2Write, RewriteKeepsPermissionsAndLeavesNoTemporaryFile)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("id3v2/v23.mp3"));
    const QStringList before = filesIn(dir.path());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    TId3v2TagFile t;
    t.SetFileName(path);
    t.setComment(QString(3000, QLatin1Char('c')));  // too big for the old tag
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    // On Unix, Qt reports the rights of the current user in addition to those of the owner. These
    // extra bits are masked out, leaving owner and group to compare.
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(filesIn(dir.path()), before);
    TId3v2TagFile again;
    again.SetFileName(path);
    EXPECT_EQ(again.comment(), QString(3000, QLatin1Char('c')));
}

// Two failures: the file is gone when the save begins, and the folder refuses the new file that a
// rewrite needs. In both, SaveTag returns false and sets an error.
TEST(Id3v2Write, FailedRewriteLeavesTheOriginalUntouched)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("id3v2/v23.mp3"));
    TId3v2TagFile t;
    QStringList reports;
    t.onReport = [&](const QString &m) { reports << m; };
    t.SetFileName(path);
    // The file disappears between reading and saving.
    const QByteArray original = testsupport::readAll(path);
    QFile::remove(path);
    t.setTitle(QStringLiteral("x"));
    EXPECT_FALSE(t.SaveTag());
    EXPECT_EQ(t.Error(), QStringLiteral("File does not exist!"));

    // The folder cannot take a new file: the save fails, nothing changes,
    // nothing is left behind, and the user gets the message.
    const QString sub = dir.path(QStringLiteral("locked"));
    QDir().mkdir(sub);
    const QString locked = sub + QStringLiteral("/a.mp3");
    testsupport::writeAll(locked, original);
    TId3v2TagFile l;
    l.onReport = [&](const QString &m) { reports << m; };
    l.SetFileName(locked);
    // Without the long comment the save could be done in place, which needs no new file, and the
    // locked folder would not get in the way.
    l.setComment(QString(3000, QLatin1Char('c')));  // needs a full rewrite
    // Locked after the file has been created and read, since nothing can be added later. As it is
    // declared after dir, it is destroyed first, so the folder is open again by the time the
    // scratch directory goes.
    FolderLock lock(sub);
    if (!lock.locked)
        GTEST_SKIP() << "cannot make a folder unwritable here";
    EXPECT_FALSE(l.SaveTag());
    EXPECT_FALSE(l.Error().isEmpty());
    EXPECT_EQ(testsupport::readAll(locked), original);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(sub).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.mp3")});
    EXPECT_EQ(l.comment(), QStringLiteral("plain comment"));  // shows what the file holds
}

// A compressed frame is both decoded into a picture and kept as raw bytes. Writing both forms
// would double it, so the number of APIC frames is checked after an edit to another field.
TEST(Id3v2Write, CompressedPictureIsReadAndWrittenOnce)
{
    REQUIRE_MUTAGEN();
    ScratchDir dir;
    const QByteArray png = fixture("cover.png");
    // Encoding 0, the MIME type with its zero, picture type 3 and an empty description: 1 + 10 + 1
    // + 1 = 13 bytes before the image.
    const QByteArray apic = QByteArray("\0image/png\0\x03\0", 13) + png;
    const QByteArray packed = qCompress(apic).mid(4);  // zlib stream without Qt's length prefix
    const QString path = dir.path(QStringLiteral("c.mp3"));
    // Flag 0x80 marks the 2.3 frame as compressed, and the four bytes in front of the stream give
    // the size after unpacking, which is that of the whole body and not just of the image.
    testsupport::writeAll(path, tag(3, frame23("APIC", be32(uint32_t(apic.size())) + packed, 0, 0x80)
                                           + frame23("TIT2", latin1Body("t")), 50)
                                    + fixture("plain.mp3"));
    TId3v2TagFile t;
    t.SetFileName(path);
    ASSERT_EQ(t.ImagesCount(), 1);
    EXPECT_EQ(t.Pictures()[0].Data, png);
    t.setTitle(QStringLiteral("new"));
    ASSERT_TRUE(t.SaveTag());
    const auto frames = framesOf23(testsupport::readAll(path));
    // Exactly one: neither lost nor written a second time from the decoded picture list.
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const auto &f) { return f.first == "APIC"; }), 1);
    const QJsonObject f = mutagenRead(path)[QStringLiteral("frames")].toObject();
    EXPECT_EQ(f[QStringLiteral("APIC:")].toObject()[QStringLiteral("data")].toString(), QString::fromLatin1(png.toHex()));
}

// An edited comment keeps its description and language; a new lyrics frame
// is in English. Text the ANSI code page cannot hold is written as Unicode
// (UTF-16 in 2.3, UTF-8 in 2.4) even when ANSI is asked for.
TEST(Id3v2Write, EditedFramesKeepDescriptionAndLanguageAndNeverLoseLetters)
{
    ScratchDir dir;
    // The description in UTF-16: byte order mark, four letters of two bytes and a two-byte
    // terminator, 2 + 8 + 2 = 12. When the text needs Unicode the description has to change with
    // it, since one encoding byte covers both. The text then has a byte order mark of its own.
    const QByteArray utf16Note = QByteArray("\xFF\xFEn\0o\0t\0e\0\0\0", 12);
    const QByteArray utf16Text = QByteArray("\xFF\xFE\x1D\x04\x3E\x04\x32\x04\x3E\x04", 10);  // "Ново"
    const struct {
        const char *name;
        int version;
        QString comment;
        QByteArray commBody;   // the comment frame's body after the save
    } cases[] = {
        {"2.3, ANSI text", 3, QStringLiteral("Über"), QByteArray("\0deunote\0\xDC" "ber", 13)},
        {"2.3, Cyrillic text", 3, QStringLiteral("Ново"), QByteArray("\1deu", 4) + utf16Note + utf16Text},
        {"2.4, Cyrillic text", 4, QStringLiteral("Ново"),
         QByteArray("\3deunote\0", 9) + QStringLiteral("Ново").toUtf8()},
    };
    for (const auto &c : cases) {
        const QByteArray comm = QByteArray("\0deunote\0old", 12);
        const QByteArray frames = c.version == 3 ? frame23("COMM", comm) : frame24("COMM", comm);
        const QString path = dir.path(QStringLiteral("c.mp3"));
        testsupport::writeAll(path, tag(c.version, frames, 100) + fixture("plain.mp3"));
        TId3v2TagFile t;
        t.EncodeType = ctAnsi;
        t.SetFileName(path);
        ASSERT_EQ(t.comment(), QStringLiteral("old")) << c.name;
        t.setComment(c.comment);
        t.setText(QStringLiteral("la"));
        ASSERT_TRUE(t.SaveTag()) << c.name;
        // framesOf23 works for the 2.4 case too, because the frames are shorter than 128 bytes,
        // and below that a 7-bit size and a plain one have the same bytes.
        const auto written = framesOf23(testsupport::readAll(path));
        ASSERT_EQ(written.size(), 2u) << c.name;
        EXPECT_EQ(written[0].second.mid(10), c.commBody) << c.name;
        // The new lyrics come after the existing comment, with an empty description. Their
        // language is "eng" and not the "deu" of the comment. "la" fits the code page, so encoding
        // 0 is used even where the comment became Unicode.
        EXPECT_EQ(written[1].second.mid(10), QByteArray("\0eng\0la", 7)) << c.name;
        TId3v2TagFile again;
        again.SetFileName(path);
        EXPECT_EQ(again.comment(), c.comment) << c.name;
        EXPECT_EQ(again.VersionHigh(), c.version) << c.name;
    }
}

// A tag's untouched genre, track and year are written back as they stand,
// whatever the field holds; an edited track keeps its total.
TEST(Id3v2Write, UntouchedFieldsStayAsReadAndTheTrackKeepsItsTotal)
{
    // "(17)" would become "(17)Rock" if it were written from the genre ID, and the date would
    // shrink to "1999" if it were written from the year. The TDRC frame also belongs to 2.4, yet
    // has to stay as it is in this 2.3 tag.
    ScratchDir dir;
    const QByteArray frames = frame23("TCON", latin1Body("(17)")) + frame23("TRCK", latin1Body("3/12"))
        + frame23("TDRC", latin1Body("1999-05-01")) + frame23("TIT2", latin1Body("t"));
    const QString path = dir.path(QStringLiteral("g.mp3"));
    testsupport::writeAll(path, tag(3, frames, 100) + fixture("plain.mp3"));
    TId3v2TagFile t;
    t.SetFileName(path);
    t.setTitle(QStringLiteral("u"));
    ASSERT_TRUE(t.SaveTag());
    auto written = framesOf23(testsupport::readAll(path));
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].second, frame23("TCON", latin1Body("(17)")));
    EXPECT_EQ(written[1].second, frame23("TRCK", latin1Body("3/12")));
    EXPECT_EQ(written[2].second, frame23("TDRC", latin1Body("1999-05-01")));

    const struct {
        // The number replaces what stands before the slash: 4 turns "3/12" into "4/12", and 12
        // gives "12/12", so the length of the number does not matter. 0 removes the track together
        // with its total.
        int number;
        const char *expected;   // TRCK afterwards; empty: no frame
    } tracks[] = {{4, "4/12"}, {12, "12/12"}, {0, ""}};
    for (const auto &c : tracks) {
        // Each case starts again from the original frames. SetFileName then drops the state left
        // by the previous save, so the total always comes from "3/12".
        testsupport::writeAll(path, tag(3, frames, 100) + fixture("plain.mp3"));
        t.SetFileName(path);
        t.setTrackNumber(c.number);
        ASSERT_TRUE(t.SaveTag());
        EXPECT_EQ(t.track(), QLatin1String(c.expected));
        written = framesOf23(testsupport::readAll(path));
        ASSERT_EQ(written.size(), c.number > 0 ? 4u : 3u);
        if (c.number > 0) {
            // The edited frame keeps its place as the second one instead of moving to the end.
            EXPECT_EQ(written[1].second, frame23("TRCK", latin1Body(c.expected)));
        }
    }
}
