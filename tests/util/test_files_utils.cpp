/*
 * Runs the TFilesUtils helpers against fixed tables and real files: type codes from extensions,
 * path text, text files with byte order marks, folder searches and temporary names. Tests that
 * write files do so in a ScratchDir and compare what the helpers return or leave there. Two pieces
 * of state are process-wide: TRunControl::StopRequested, which a search reads and resets, and
 * XDG_DATA_HOME, which decides where temporary files go. The last test also starts this same
 * program twice and gathers the names both children print.
 */
#include "util/unFilesUtils.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace testsupport;

TEST(FileTypes, TableCodesAndUnknowns)
{
    // Code 0 means no known type. Case is ignored and only the text after the last dot counts, so
    // "archive.tar.gz" is looked up as "gz" and gives 0. In "dir.mp3/file" the dot belongs to the
    // folder, so that gives 0 too.
    const struct { const char *name; int code; } cases[] = {
        {"song.mp3", 1}, {"SONG.MP3", 1}, {"a.aac", 2}, {"b.M4a", 3}, {"c.jpeg", 5}, {"c.jpg", 5},
        {"v.mp4", 9}, {"w.wma", 17}, {"x.wav", 18}, {"o.ogg", 19}, {"f.flac", 20}, {"m.mpc", 21},
        {"a.ape", 22}, {"b.m4b", 34}, {"s.xlsx", 52}, {"t.mp+", 57}, {"u.nfo", 60},
        {"p.wv", 33}, {"q.OPUS", 61}, {"r.oga", 62}, {"s.aif", 63}, {"s.aiff", 63}, {"s.AIFC", 63},
        {"archive.tar.gz", 0}, {"noextension", 0}, {"dir.mp3/file", 0}, {"trailingdot.", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TFilesUtils::GetFileType(QString::fromLatin1(c.name)), c.code) << c.name;
    // Outside ASCII the Unicode lower case decides: the Kelvin sign is a k.
    const struct { const char16_t *name; int code; } unicode[] = {
        {u"film.M\u212AV", 37}, {u"\u00E9t\u00E9.mp3", 1}, {u"x.mp\u00B3", 0}, {u"x.fl\u00C4c", 0},
        {u"x.longerthanany", 0},
    };
    for (const auto &c : unicode)
        EXPECT_EQ(TFilesUtils::GetFileType(QString::fromUtf16(c.name)), c.code) << QString::fromUtf16(c.name).toStdString();
    // A NUL inside the extension is part of it.
    EXPECT_EQ(TFilesUtils::FileTypeOfExtension(QStringView(u"\0mp3", 4)), 0);
    // The explicit length 4 keeps the trailing NUL in the view. A lookup that stopped at the NUL
    // would see plain "mp3" and wrongly answer 1.
    EXPECT_EQ(TFilesUtils::FileTypeOfExtension(QStringView(u"mp3\0", 4)), 0);
    // 11 belongs to no extension: it means "every file".
    for (const char *ext : {"all", "", "11", "wvc", "aifx"})
        EXPECT_EQ(TFilesUtils::FileTypeOfExtension(QString::fromLatin1(ext)), 0) << ext;
    // Each type code owns one bit, and code 63 must still get its own. Code 64 has to yield the
    // empty set, because shifting a 64-bit integer by 64 is undefined in C++.
    EXPECT_EQ(FileTypeBit(63), TFileTypeSet(1) << 63);
    EXPECT_EQ(FileTypeBit(64), TFileTypeSet(0));
}

TEST(Paths, TrailingSeparatorCleanAndExtension)
{
    // An empty path stays empty; adding a separator would turn it into "/", the root folder.
    EXPECT_EQ(TFilesUtils::AddTrailingBackslash(QString()), QString());
    EXPECT_EQ(TFilesUtils::AddTrailingBackslash(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
    EXPECT_EQ(TFilesUtils::AddTrailingBackslash(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
    // Quotes, wildcards, angle brackets, the bar and the colon are dropped, while slashes stay.
    // Blanks and dots at the end of a path part go as well: "d: e " becomes "d e" and "x.. "
    // becomes "x".
    EXPECT_EQ(TFilesUtils::CleanPath(QStringLiteral("/music/\"a*b?\"<c>|d: e /x.. ")), QStringLiteral("/music/abcd e/x"));
    EXPECT_EQ(TFilesUtils::EnsureExtension(QStringLiteral("lyrics"), QStringLiteral("txt")), QStringLiteral("lyrics.txt"));
    // The present extension is compared without regard to case, otherwise this would become
    // "lyrics.TXT.txt".
    EXPECT_EQ(TFilesUtils::EnsureExtension(QStringLiteral("lyrics.TXT"), QStringLiteral("txt")), QStringLiteral("lyrics.TXT"));
    EXPECT_EQ(TFilesUtils::ExtensionWithoutDot(QStringLiteral("/x/y.tar.gz")), QStringLiteral("gz"));
    // Only the name's own dot counts.
    const struct { const char *name, *extension; } extensions[] = {
        {"/x.d/song", ""}, {"x.d/", ""}, {"/x/.mp3", "mp3"}, {"song.", ""}, {"song", ""}, {"/a/b.c/d.FLAC", "FLAC"}, {"", ""}};
    for (const auto &e : extensions)
        EXPECT_EQ(TFilesUtils::ExtensionWithoutDot(QString::fromUtf8(e.name)), QString::fromUtf8(e.extension)) << e.name;
    // A path that does not exist gives an empty string, an existing one comes back unchanged.
    EXPECT_EQ(TFilesUtils::ShortPathName(QStringLiteral("/nonexistent/path")), QString());
    EXPECT_EQ(TFilesUtils::ShortPathName(QDir::tempPath()), QDir::tempPath());
}

TEST(TextFiles, ByteOrderMarksDecideTheEncoding)
{
    ScratchDir dir;
    const QString text = QString::fromUtf8("Zeile \xC3\xA4\xE2\x82\xAC\nline two");
    // Both arrays start with their mark, then the loop adds every UTF-16 unit low byte first to le
    // and high byte first to be. The euro sign U+20AC becomes AC 20 in le and 20 AC in be, so a
    // mixed-up byte order changes the text.
    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const struct { const char *name; QByteArray bytes; bool utf16, utf8; } files[] = {
        {"le.txt", le, true, false},
        {"be.txt", be, true, false},
        {"utf8.txt", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), false, true},
    };
    for (const auto &f : files) {
        const QString path = dir.path(QString::fromLatin1(f.name));
        ASSERT_TRUE(writeAll(path, f.bytes));
        EXPECT_EQ(TFilesUtils::HasUtf16Bom(path), f.utf16) << f.name;
        EXPECT_EQ(TFilesUtils::HasUtf8Bom(path), f.utf8) << f.name;
        EXPECT_EQ(TFilesUtils::ReadTextFile(path, true), text) << f.name;
    }
    // Without a mark, or without detection, the ANSI code page is used.
    const QString ansi = dir.path(QStringLiteral("ansi.txt"));
    // In Windows-1252 the byte E9 is an e with acute accent and 80 is the euro sign. Neither is
    // valid UTF-8 in this position, so a reader that assumed UTF-8 would fail the comparison.
    ASSERT_TRUE(writeAll(ansi, QByteArray("caf\xE9 \x80")));
    EXPECT_EQ(TFilesUtils::ReadTextFile(ansi, true), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_FALSE(TFilesUtils::HasUtf16Bom(ansi));
    EXPECT_EQ(TFilesUtils::ReadTextFile(dir.path(QStringLiteral("missing.txt")), true), QString());

    // Written as UTF-16 little-endian with a mark, into folders made on the way.
    const QString written = dir.path(QStringLiteral("new/sub/out.txt"));
    ASSERT_TRUE(TFilesUtils::WriteTextFile(written, text, true));
    // Comparing raw bytes checks the mark and the byte order, and also that the single line feed
    // was not widened to a carriage return and line feed.
    EXPECT_EQ(readAll(written), le);
    EXPECT_EQ(TFilesUtils::ReadTextFile(written, true), text);
}

TEST(FindFiles, TypeSetsRecursionAndStop)
{
    ScratchDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("sub/deeper"));
    QDir(dir.path()).mkpath(QStringLiteral(".hidden"));
    // The six files cover an upper-case extension, a type outside the music set, two levels of
    // subfolders and a hidden folder.
    for (const char *name : {"a.mp3", "b.flac", "c.txt", "sub/d.MP3", "sub/deeper/e.ogg", ".hidden/f.mp3"})
        writeAll(dir.path(QString::fromLatin1(name)), "x");

    const TFileTypeSet music = FileTypeBit(FileType::Mp3) | FileTypeBit(FileType::Flac) | FileTypeBit(FileType::Ogg);
    // Relative paths in a set make the comparison independent of the scratch folder's location and
    // of the order in which files are found.
    auto names = [&](const QStringList &paths) {
        QSet<QString> out;
        for (const QString &p : paths)
            out.insert(QDir(dir.path()).relativeFilePath(p));
        return out;
    };
    EXPECT_EQ(names(TFilesUtils::FindFiles(dir.path(), music, false)),
              (QSet<QString>{QStringLiteral("a.mp3"), QStringLiteral("b.flac")}));
    // ".hidden/f.mp3" has a wanted type but is missing here: a search by type does not enter
    // hidden folders.
    EXPECT_EQ(names(TFilesUtils::FindFiles(dir.path(), music, true)),
              (QSet<QString>{QStringLiteral("a.mp3"), QStringLiteral("b.flac"), QStringLiteral("sub/d.MP3"),
                             QStringLiteral("sub/deeper/e.ogg")}));
    // "Every file" includes hidden folders.
    EXPECT_EQ(TFilesUtils::FindFiles(dir.path(), FileTypeBit(FileType::AllFiles), true).size(), 6);

    // The flag is raised before the search begins, so the result must be empty although four files
    // match. The search must also clear it, or the next search would stop at once.
    TRunControl::StopRequested = true;
    EXPECT_TRUE(TFilesUtils::FindFiles(dir.path(), music, true).isEmpty());
    EXPECT_FALSE(TRunControl::StopRequested.load());   // the stop is consumed

    // Folder and extension are cut off, names differing only in case are merged, and the first
    // letter is made upper case, as "german" to "German" shows.
    EXPECT_EQ(TFilesUtils::UniqueBaseNames({QStringLiteral("/l/english.lng"), QStringLiteral("/m/English.lng"),
                                            QStringLiteral("/l/german.lng")}),
              (QStringList{QStringLiteral("English"), QStringLiteral("German")}));
    EXPECT_EQ(TFilesUtils::GetFileSize64(dir.path(QStringLiteral("a.mp3"))), 1);
    EXPECT_EQ(TFilesUtils::GetFileSize64(dir.path(QStringLiteral("none"))), 0);
}

TEST(TempFiles, NewExclusiveFilesInTheUserDataFolder)
{
    ScratchDir dir;
    // Sends the per-user data folder into the scratch folder, so no files land in the real one.
    // The variable holds for the whole process and is therefore removed at the end.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path(QStringLiteral("data"))));
    QSet<QString> seen;
    // The files stay on disk between rounds, so each new name has to avoid those already made. The
    // isFile check shows that a name comes back with its file already created, which is what
    // reserves it.
    for (int i = 0; i < 200; ++i) {
        const QString name = TFilesUtils::MakeTempFileName(QStringLiteral("Velmora"), QStringLiteral("jpeg"));
        ASSERT_FALSE(name.isEmpty());
        EXPECT_TRUE(name.startsWith(dir.path(QStringLiteral("data/Velmora/"))));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".jpeg")));
        EXPECT_TRUE(QFileInfo(name).isFile());
        EXPECT_FALSE(seen.contains(name));
        seen.insert(name);
    }
    // Only the read and write bits for other users are checked; group rights are left open.
    EXPECT_EQ(QFileInfo(dir.path(QStringLiteral("data/Velmora"))).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    qunsetenv("XDG_DATA_HOME");
}

// Two processes drawing names at the same time never get the same file.
TEST(TempFiles, TwoProcessesNeverShareAName)
{
    // With the variable set, this run is a child: it prints 300 names and returns. Without this
    // early return each child would start two more processes, without end.
    if (qEnvironmentVariableIsSet("VELMORA_TEMPNAME_CHILD")) {
        for (int i = 0; i < 300; ++i)
            printf("%s\n", qPrintable(TFilesUtils::MakeTempFileName(QString(), QStringLiteral(".tmp"))));
        return;
    }
    ScratchDir dir;
    // On Linux this link leads to the running executable, so the children run the same test
    // binary.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_TEMPNAME_CHILD"), QStringLiteral("1"));
    // Both children get the same data folder; with separate folders they could never collide and
    // the test would prove nothing.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path(QStringLiteral("shared")));
    QProcess a, b;
    // Both are started before either is waited for, so that their runs can overlap. The filter
    // limits each child to this one test.
    for (QProcess *p : {&a, &b}) {
        p->setProcessEnvironment(env);
        p->start(self, {QStringLiteral("--gtest_filter=TempFiles.TwoProcessesNeverShareAName")});
    }
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    QSet<QString> names;
    int total = 0;
    for (QProcess *p : {&a, &b}) {
        // The test framework writes its progress to the same output, so only lines ending in
        // ".tmp" count as names.
        for (const QByteArray &line : p->readAllStandardOutput().split('\n')) {
            if (!line.endsWith(".tmp"))
                continue;
            names.insert(QString::fromUtf8(line));
            ++total;
        }
    }
    // Two children with 300 names each make 600. This guards the next check, which would also pass
    // if a child had printed nothing; a name given out twice makes the set smaller than the total.
    EXPECT_EQ(total, 600);
    EXPECT_EQ(names.size(), total);
}
