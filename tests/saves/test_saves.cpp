// Saves are all-or-nothing and honest: a kill at any step of a save leaves the
// old file or the new one whole; read-only files are refused in every format;
// mode, owner, group and extended attributes survive; a full disk names its
// cause; copies left by a killed save go at the next one; pictures that a
// format cannot hold, or that are too big, refuse the save before anything
// is written.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "list/unFolderLoader.h"
#include "list/unVelmoraClasses.h"
#include "platform/unFileReplace.h"
#include "settings/unOptionsClasses.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <csignal>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

using testsupport::ScratchDir;

namespace {

// Every format the item model writes, with a small fixture of each.
const char *const kFixtures[] = {"itemmodel/plain.mp3", "itemmodel/plain.wav", "itemmodel/plain.flac",
                                 "itemmodel/plain.ogg", "itemmodel/plain.m4a", "itemmodel/plain.wma",
                                 "itemmodel/plain.mpc", "itemmodel/plain.aac", "ape/new_3990.ape"};

QString cliPath() { return testsupport::binPath(QStringLiteral("velmora-cli")); }

testsupport::ProcessResult cli(const QStringList &args)
{
    return testsupport::run(cliPath(), args);
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Hidden copies of saves beside the files of a folder.
QStringList copiesIn(const QString &folder)
{
    QStringList copies;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (TFileReplacement::IsCopyName(name))
            copies << name;
    return copies;
}

// A child process whose run is shaped before it starts (limits, signals,
// user); answers like testsupport::run.
testsupport::ProcessResult runShaped(const QString &program, const QStringList &args,
                                     const std::function<void()> &inChild)
{
    QProcess process;
    process.setChildProcessModifier(inChild);
    process.start(program, args);
    testsupport::ProcessResult result;
    result.started = process.waitForStarted(30000);
    if (!result.started)
        return result;
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool isRoot() { return ::geteuid() == 0; }

// The system call a traced program was killed in: the last one its strace
// log names ("1234 rename(...").
QString lastCall(const QString &log)
{
    const QList<QByteArray> lines = testsupport::readAll(log).split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray text = line->trimmed();
        const int space = text.indexOf(' '), paren = text.indexOf('(');
        if (paren > space && space > 0 && !text.contains("+++"))
            return QString::fromLatin1(text.mid(space + 1, paren - space - 1));
    }
    return QString();
}

bool killedAtRename(const QString &log)
{
    return lastCall(log).startsWith(QLatin1String("rename"));
}

// A program stopped by strace cannot also be stopped by the leak checker at
// its exit; the kill tests run their children without it.
void withoutLeakCheck()
{
    QByteArray options = qgetenv("ASAN_OPTIONS");
    if (!options.contains("detect_leaks"))
        qputenv("ASAN_OPTIONS", options.isEmpty() ? QByteArray("detect_leaks=0") : options + ":detect_leaks=0");
}

} // namespace

// The CLI's write of an MP3 (and a WAV) with a new title and a picture is
// killed at each step that writes, renames or syncs in turn: afterwards the
// file is always either the old one or exactly what a whole save gives,
// never a mix (the new title without the picture, a stale ID3v1 copy).
TEST(Saves, KillAtAnyStepOfASaveWithAPictureLeavesOldOrNewWhole)
{
    if (!testsupport::haveProgram(QStringLiteral("strace")))
        GTEST_SKIP() << "strace is needed to stop the save at a chosen step";
    withoutLeakCheck();
    const QString cover = testsupport::dataPath(QStringLiteral("itemmodel/cover2.jpg"));
    const QStringList edit = {QStringLiteral("--title"), QStringLiteral("New Title"), QStringLiteral("--album"),
                              QStringLiteral("New Album"), QStringLiteral("--add-picture"), cover};
    const QString calls = QStringLiteral("write,pwrite64,writev,copy_file_range,sendfile,ftruncate,fsync,"
                                         "fdatasync,fchmod,fchown,fsetxattr,linkat,rename,renameat,renameat2");
    for (const char *fixture : {"itemmodel/tagged.mp3", "itemmodel/plain.wav"}) {
        SCOPED_TRACE(fixture);
        ScratchDir scratch;
        const QString name = QFileInfo(QString::fromLatin1(fixture)).fileName();
        const QString reference = scratch.copyFixture(QString::fromLatin1(fixture), QStringLiteral("reference-") + name);
        const QByteArray before = testsupport::readAll(reference);
        ASSERT_EQ(cli(QStringList{QStringLiteral("write"), reference} + edit).exitCode, 0);
        const QByteArray after = testsupport::readAll(reference);
        ASSERT_NE(before, after);

        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        const QStringList files = QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
        ScratchDir logs;
        int killed = 0;
        for (int step = 1; step <= 80; ++step) {
            SCOPED_TRACE(step);
            testsupport::writeAll(path, before);
            const QString log = logs.path(QStringLiteral("strace.log"));
            const auto r = testsupport::run(QStringLiteral("strace"),
                QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), log,
                            QStringLiteral("-e"), QStringLiteral("trace=") + calls, QStringLiteral("-e"),
                            QStringLiteral("inject=%1:signal=KILL:when=%2").arg(calls).arg(step), cliPath(),
                            QStringLiteral("write"), path} + edit);
            const QByteArray now = testsupport::readAll(path);
            EXPECT_TRUE(now == before || now == after) << "a kill left a mixed file";
            if (r.exitCode == 0)
                break;   // the save ran past its last step
            ++killed;
            // The copy has no name until just before its rename: only a kill
            // at the rename itself can leave one (for the next save to take).
            const QStringList left = QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
            if (killedAtRename(log))
                EXPECT_LE(left.size(), files.size() + 1) << left.join(' ').toStdString();
            else
                EXPECT_EQ(left, files) << "killed in " << lastCall(log).toStdString();
            for (const QString &name : copiesIn(scratch.path()))
                QFile::remove(scratch.path(name));
        }
        // strace counts each call on its own: step N stops the Nth use of
        // every call in the list, so a save that writes twice is stopped at
        // two steps, each of which hits every call it makes.
        EXPECT_GE(killed, 2);
        // The copies the kills left are gone after the next save.
        testsupport::writeAll(path, before);
        ASSERT_EQ(cli(QStringList{QStringLiteral("write"), path} + edit).exitCode, 0);
        EXPECT_EQ(testsupport::readAll(path), after);
        EXPECT_TRUE(copiesIn(scratch.path()).isEmpty()) << copiesIn(scratch.path()).join(' ').toStdString();
    }
}

// A save killed while it writes its copy leaves no file behind: the copy
// has no name yet. Where unnamed files cannot be named (no /proc, as on a
// file system without O_TMPFILE), the copy is named from the start and the
// kill leaves it for the next save, as below.
TEST(Saves, AKilledSaveLeavesNoFileBehind)
{
    if (!testsupport::haveProgram(QStringLiteral("strace")))
        GTEST_SKIP() << "strace is needed to stop the save at a chosen step";
    withoutLeakCheck();
    for (const char *fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        ScratchDir scratch;
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        const QByteArray before = testsupport::readAll(path);
        const auto r = testsupport::run(QStringLiteral("strace"),
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
             QStringLiteral("-e"), QStringLiteral("trace=fsync"), QStringLiteral("-e"),
             QStringLiteral("inject=fsync:signal=KILL:when=1"), cliPath(), QStringLiteral("write"), path,
             QStringLiteral("--title"), QStringLiteral("Killed")});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(testsupport::readAll(path), before);
        EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QFileInfo(path).fileName()});
    }
}

// Without /proc the unnamed copy could not be named: the save makes a named
// hidden copy instead, and a kill leaves that copy for the next save.
TEST(Saves, WithoutProcASaveFallsBackToANamedCopy)
{
    if (!isRoot() || !testsupport::haveProgram(QStringLiteral("unshare"))
        || !testsupport::haveProgram(QStringLiteral("strace")))
        GTEST_SKIP() << "needs root, unshare and strace to hide /proc from a save";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime reads /proc itself at exit and fails the
    // program when it is gone, whatever the save did.
    GTEST_SKIP() << "a sanitized program cannot run without /proc";
#endif
    withoutLeakCheck();
    ScratchDir scratch;
    const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.m4a"));
    const QByteArray before = testsupport::readAll(path);
    const auto probe = testsupport::run(QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
         QStringLiteral("-c"), QStringLiteral("mount -t tmpfs none /proc")});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "no private mount namespace here: " << probe.err.constData();
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    auto hidden = [&](const QString &command, const QStringList &args) {
        return testsupport::run(QStringLiteral("unshare"),
            QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                        QStringLiteral("sh"), QStringLiteral("-c"), command} + args);
    };
    const auto r = hidden(QStringLiteral("mount -t tmpfs none /proc && exec \"$@\""),
                          {QStringLiteral("sh"), strace, QStringLiteral("-f"), QStringLiteral("-qq"),
                           QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                           QStringLiteral("trace=fsync"), QStringLiteral("-e"),
                           QStringLiteral("inject=fsync:signal=KILL:when=1"), cliPath(), QStringLiteral("write"), path,
                           QStringLiteral("--title"), QStringLiteral("Killed")});
    // strace starts in the namespace after /proc went; the kill comes at
    // the first sync of the copy.
    EXPECT_NE(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(testsupport::readAll(path), before);
    EXPECT_EQ(copiesIn(scratch.path()).size(), 1);

    // A whole save without /proc works and takes the stale copy along.
    const auto saved = hidden(QStringLiteral("mount -t tmpfs none /proc && exec \"$@\""),
                              {QStringLiteral("sh"), cliPath(), QStringLiteral("write"), path, QStringLiteral("--title"),
                               QStringLiteral("Saved")});
    EXPECT_EQ(saved.exitCode, 0) << saved.err.constData();
    EXPECT_EQ(oracle::read(path)[QStringLiteral("title")].toString(), QStringLiteral("Saved"));
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QFileInfo(path).fileName()});
}

// A named copy left by a killed save (as above) goes at the next save of
// the file, and listing the folder takes it too. A copy that a running save
// holds is left alone.
TEST(Saves, CopiesLeftByAKilledSaveGoAtTheNextSave)
{
    ScratchDir scratch;
    const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.m4a"));
    testsupport::writeAll(scratch.path(QStringLiteral(".plain.m4a.velmora-AbC123")), "stale");
    // A copy of another file, held by a save still running (this process).
    const QString held = scratch.path(QStringLiteral(".other.m4a.velmora-Held01"));
    testsupport::writeAll(held, "in use");
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Names that only look alike are someone else's.
    testsupport::writeAll(scratch.path(QStringLiteral(".plain.m4a.backup")), "user's");

    TMusicTagExplorerItemData item(path);
    item.SetTitle(QStringLiteral("Next"));
    ASSERT_TRUE(item.Save().Ok) << item.LastError().toStdString();
    EXPECT_EQ(copiesIn(scratch.path()), QStringList{QStringLiteral(".other.m4a.velmora-Held01")});
    EXPECT_EQ(TFileReplacement::RemoveStaleCopiesInFolder(scratch.path()), 0);
    ::close(fd);
    // Listing the folder clears what no save holds any more.
    TFolderLoader loader;
    loader.Start(scratch.path());
    for (int i = 0; i < 500 && !copiesIn(scratch.path()).isEmpty(); ++i)
        QThread::msleep(10);
    loader.Stop();
    EXPECT_TRUE(copiesIn(scratch.path()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(scratch.path(QStringLiteral(".plain.m4a.backup"))));
}

// Pictures are converted in memory: a save with a picture leaves nothing in
// the temporary folder.
TEST(Saves, PictureSavesLeaveNothingInTheTemporaryFolder)
{
    ScratchDir scratch;
    const QString temp = scratch.path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    for (const char *fixture : {"itemmodel/plain.m4a", "itemmodel/plain.wma", "itemmodel/plain.mp3"}) {
        SCOPED_TRACE(fixture);
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
        process.setProcessEnvironment(env);
        process.start(cliPath(), {QStringLiteral("write"), path, QStringLiteral("--add-picture"),
                                  testsupport::dataPath(QStringLiteral("itemmodel/cover.png"))});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

// One rule in every format: a file marked read-only is refused with the
// system's reason and stays as it was, mode included (also for root).
TEST(Saves, ReadOnlyFilesAreRefusedInEveryFormat)
{
    ScratchDir scratch;
    for (const char *fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const QByteArray before = testsupport::readAll(path);
        const auto r = cli({QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("Refused")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("Permission denied")) << r.err.constData();
        EXPECT_EQ(testsupport::readAll(path), before);
        EXPECT_EQ(statOf(path).st_mode & 07777, 0444u);
    }
    EXPECT_TRUE(copiesIn(scratch.path()).isEmpty());
}

// A user who may write the file but not its folder is refused in every
// format (FLAC too, which once wrote into its padding in place).
TEST(Saves, FilesInAFolderTheUserMayNotWriteAreRefused)
{
    if (!isRoot() || !testsupport::haveProgram(QStringLiteral("setpriv")))
        GTEST_SKIP() << "needs root to run the program as another user";
    ScratchDir scratch;
    ::chmod(QFile::encodeName(scratch.path()).constData(), 0755);
    for (const char *fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        const QByteArray before = testsupport::readAll(path);
        const auto r = testsupport::run(QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
             cliPath(), QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("Refused")});
        EXPECT_EQ(r.exitCode, 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains("Permission denied")) << r.err.constData();
        EXPECT_EQ(testsupport::readAll(path), before);
    }
}

// Saving keeps the file's mode in every format, and as root a file of
// another owner keeps its owner, group, mode 600 and extended attributes.
TEST(Saves, SavesKeepModeOwnerGroupAndExtendedAttributes)
{
    ScratchDir scratch;
    for (const char *fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        const QByteArray native = QFile::encodeName(path);
        ASSERT_EQ(::chmod(native.constData(), 0640), 0);
        const bool owned = isRoot() && ::chown(native.constData(), 65534, 65534) == 0;
        if (owned)
            ASSERT_EQ(::chmod(native.constData(), 0600), 0);
        const bool xattrs = ::setxattr(native.constData(), "user.velmora.test", "kept", 4, 0) == 0;

        TMusicTagExplorerItemData item(path);
        ASSERT_TRUE(item.IsMusic());
        item.SetTitle(QStringLiteral("Kept"));
        ASSERT_TRUE(item.Save().Ok) << item.LastError().toStdString();
        EXPECT_EQ(item.Title, QStringLiteral("Kept"));

        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_mode & 07777, owned ? 0600u : 0640u);
        if (owned) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        if (xattrs) {
            char value[16] = {};
            EXPECT_EQ(::getxattr(native.constData(), "user.velmora.test", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
    }
    EXPECT_TRUE(copiesIn(scratch.path()).isEmpty());
}

// A full disk: the save fails with the system's reason in the CLI message
// and the window's error text, the file stays byte-identical and no copy is
// left. A small file system when one can be mounted, and always a file size
// limit on the writing process.
TEST(Saves, AFullDiskNamesItsCauseAndKeepsTheFile)
{
    ScratchDir scratch;
    const QString mountPoint = scratch.path(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray mountNative = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", mountNative.constData(), "tmpfs", 0, "size=256k") == 0) {
        for (const char *fixture : {"itemmodel/plain.mp3", "itemmodel/plain.m4a", "itemmodel/plain.flac"}) {
            SCOPED_TRACE(fixture);
            const QString path = mountPoint + QLatin1Char('/') + QFileInfo(QString::fromLatin1(fixture)).fileName();
            ASSERT_TRUE(QFile::copy(testsupport::dataPath(QString::fromLatin1(fixture)), path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            // Fill what is left.
            QFile filler(mountPoint + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            filler.close();
            const QByteArray before = testsupport::readAll(path);

            const auto r = cli({QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("No room")});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.constData();
            EXPECT_EQ(testsupport::readAll(path), before);

            TMusicTagExplorerItemData item(path);
            item.SetTitle(QStringLiteral("No room"));
            EXPECT_FALSE(item.Save().Ok);
            EXPECT_TRUE(item.LastError().contains(QStringLiteral("No space left on device")))
                << item.LastError().toStdString();
            EXPECT_EQ(testsupport::readAll(path), before);
            EXPECT_TRUE(copiesIn(mountPoint).isEmpty());
            QFile::remove(mountPoint + QStringLiteral("/filler"));
            QFile::remove(path);
        }
        ::umount(mountNative.constData());
    }

    for (const char *fixture : {"itemmodel/plain.mp3", "itemmodel/plain.wma", "itemmodel/plain.ogg"}) {
        SCOPED_TRACE(fixture);
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        const QByteArray before = testsupport::readAll(path);
        const rlim_t limit = rlim_t(before.size() / 2);
        const auto r = runShaped(cliPath(), {QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("Too big")},
                                 [limit] {
                                     std::signal(SIGXFSZ, SIG_IGN);
                                     const struct rlimit l{limit, limit};
                                     ::setrlimit(RLIMIT_FSIZE, &l);
                                 });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("File too large")) << r.err.constData();
        EXPECT_EQ(testsupport::readAll(path), before);
        EXPECT_TRUE(copiesIn(scratch.path()).isEmpty());
    }
}

// Pictures are refused, not dropped, where the format's writer cannot hold
// them; nothing is written then.
TEST(Saves, PicturesIntoFormatsThatCannotHoldThemAreRefused)
{
    ScratchDir scratch;
    for (const char *fixture : {"itemmodel/plain.mpc", "itemmodel/plain.aac", "ape/new_3990.ape"}) {
        SCOPED_TRACE(fixture);
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture));
        const QByteArray before = testsupport::readAll(path);
        const auto r = cli({QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("With cover"),
                            QStringLiteral("--add-picture"), testsupport::dataPath(QStringLiteral("itemmodel/cover2.jpg"))});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("Pictures cannot be saved")) << r.err.constData();
        EXPECT_EQ(testsupport::readAll(path), before);
    }
}

// A WMA picture that no re-encoding brings under the format's limit refuses
// the whole save: the new title is not written either.
TEST(Saves, APictureTooBigForWmaRefusesTheWholeSave)
{
    ScratchDir scratch;
    const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.wma"));
    const QByteArray before = testsupport::readAll(path);
    // Noise does not compress.
    QImage noise(600, 600, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random->generate());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
    const QString picture = scratch.path(QStringLiteral("noise.png"));
    testsupport::writeAll(picture, png);

    const auto r = cli({QStringLiteral("write"), path, QStringLiteral("--title"), QStringLiteral("Not written"),
                        QStringLiteral("--add-picture"), picture});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("too big")) << r.err.constData();
    EXPECT_EQ(testsupport::readAll(path), before);
}

// An added JPEG or PNG is stored as the same bytes by default (a file and a
// downloaded stream alike); with the option to keep formats off, as a BMP.
TEST(Saves, AddedPicturesKeepTheirFormatUnlessTheOptionIsOff)
{
    ScratchDir scratch;
    const struct {
        const char *picture;
        std::optional<bool> keep;   // none: the options' defaults
        bool fromFile;
    } cases[] = {
        {"itemmodel/cover2.jpg", std::nullopt, true}, {"itemmodel/cover.png", std::nullopt, false},
        {"itemmodel/cover2.jpg", true, false},        {"itemmodel/cover.png", true, true},
        {"itemmodel/cover2.jpg", false, true},        {"itemmodel/cover.png", false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.picture) + (c.keep ? (*c.keep ? " kept" : " converted") : " default")
                     + (c.fromFile ? " from a file" : " from a stream"));
        const QString picture = testsupport::dataPath(QString::fromLatin1(c.picture));
        const QByteArray pictureBytes = testsupport::readAll(picture);
        TProgramOptionsTags options;
        if (c.keep)
            options.KeepPictureFormat = *c.keep;
        else
            options.SetDefaults();
        SetProgramOptions(&options);
        const bool kept = c.keep.value_or(true);
        const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"),
                                                 QStringLiteral("picture%1.mp3").arg(n++));
        TMusicTagExplorerItemData item(path);
        if (c.fromFile) {
            ASSERT_TRUE(item.SetPictureFromFile(picture).Ok) << item.LastError().toStdString();
        } else {
            item.AddPictureStream(pictureBytes);
            ASSERT_TRUE(item.Save().Ok) << item.LastError().toStdString();
        }
        SetProgramOptions(nullptr);
        const QString stored = oracle::py(QStringLiteral(
            "import sys\nfrom mutagen.id3 import ID3\np = ID3(sys.argv[1]).getall('APIC')\n"
            "print(len(p), p[0].mime, p[0].data.hex())"), {path});
        const QStringList parts = stored.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 3) << stored.toStdString();
        EXPECT_EQ(parts[0], QStringLiteral("1"));
        if (kept) {
            // The ID3 writer names a JPEG "image/jpg"; readers take either.
            const bool png = QByteArray(c.picture).endsWith(".png");
            EXPECT_TRUE(png ? parts[1] == QLatin1String("image/png") : parts[1].startsWith(QLatin1String("image/jp")))
                << parts[1].toStdString();
            EXPECT_EQ(parts[2].toLatin1(), pictureBytes.toHex());
        } else {
            EXPECT_EQ(parts[1], QStringLiteral("image/bmp"));
            EXPECT_TRUE(QByteArray::fromHex(parts[2].toLatin1()).startsWith("BM"));
        }
    }
}

// The command line adds a picture as it is, with the options' defaults.
TEST(Saves, CliAddsAJpegAsItIs)
{
    ScratchDir scratch;
    const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"));
    const QString jpeg = testsupport::dataPath(QStringLiteral("itemmodel/cover2.jpg"));
    ASSERT_EQ(cli({QStringLiteral("write"), path, QStringLiteral("--add-picture"), jpeg}).exitCode, 0);
    EXPECT_TRUE(testsupport::readAll(path).contains(testsupport::readAll(jpeg)));
    EXPECT_FALSE(testsupport::readAll(path).contains("image/bmp"));
}

// ffmpeg repeats the title and artist as extended attributes ("title", a
// second "Author"); after a save every copy carries the new value, so other
// players show what was saved.
TEST(Saves, WmaDuplicatesOfAMappedFieldTakeTheNewValue)
{
    ScratchDir scratch;
    const QString path = scratch.copyFixture(QStringLiteral("wma/plain.wma"));
    TMusicTagExplorerItemData item(path);
    item.SetTitle(QStringLiteral("New Title"));
    item.SetArtist(QStringLiteral("New Artist"));
    ASSERT_TRUE(item.Save().Ok) << item.LastError().toStdString();

    const auto r = testsupport::run(oracle::python(), {QStringLiteral("-c"), QStringLiteral(
        "import sys, mutagen.asf\n"
        "t = mutagen.asf.ASF(sys.argv[1]).tags\n"
        "for k in t.keys():\n"
        "    if k.lower() in ('title', 'author'):\n"
        "        for v in t[k]: print(k.lower() + '=' + str(v))\n"), path});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
        EXPECT_TRUE(line == QLatin1String("title=New Title") || line == QLatin1String("author=New Artist"))
            << line.toStdString();
}

// The M4A save edits the file in memory and writes it once; the bytes are
// exactly those of TagLib saving the same items into a copy of the file.
TEST(Saves, M4aSaveGivesTheBytesOfTagLibsOwnSave)
{
    ScratchDir scratch;
    for (const char *fixture : {"itemmodel/plain.m4a", "mp4/tagged.m4a", "mp4/stereo.m4a"}) {
        SCOPED_TRACE(fixture);
        const QString path = scratch.copyFixture(QString::fromLatin1(fixture), QStringLiteral("ours.m4a"));
        const QString peer = scratch.copyFixture(QString::fromLatin1(fixture), QStringLiteral("peer.m4a"));
        TMusicTagExplorerItemData item(path);
        item.SetTitle(QString(5000, QLatin1Char('t')));   // more than any padding holds
        item.SetArtist(QStringLiteral("Artist"));
        item.AddPictureStream(testsupport::readAll(testsupport::dataPath(QStringLiteral("itemmodel/cover.png"))));
        ASSERT_TRUE(item.Save().Ok) << item.LastError().toStdString();

        QByteArray ours = QFile::encodeName(path), theirs = QFile::encodeName(peer);
        TagLib::MP4::File saved(ours.constData(), false);
        ASSERT_TRUE(saved.isValid());
        const TagLib::MP4::ItemMap items = saved.tag()->itemMap();
        {
            TagLib::MP4::File copy(theirs.constData(), false);
            ASSERT_TRUE(copy.isValid());
            for (const auto &item : copy.tag()->itemMap())
                if (!items.contains(item.first))
                    copy.tag()->removeItem(item.first);
            for (const auto &item : items)
                copy.tag()->setItem(item.first, item.second);
            ASSERT_TRUE(copy.save());
        }
        EXPECT_EQ(testsupport::readAll(path), testsupport::readAll(peer));
    }
}

// The ID3v2 version option names the version of a tag the file does not
// have yet; a tag the file has keeps its version whatever the option says.
TEST(Saves, NewId3v2TagsTakeTheOptionsVersionExistingTagsKeepTheirs)
{
    ScratchDir scratch;
    const struct {
        int stored;     // the version of the file's tag; 0 for none
        uint8_t option;
        int written;
    } cases[] = {
        {0, Id3v2VersionKind::V23, 3}, {0, Id3v2VersionKind::V24, 4},
        {3, Id3v2VersionKind::V24, 3}, {4, Id3v2VersionKind::V23, 4},
    };
    const QString title = QStringLiteral("\u041d\u043e\u0432\u044b\u0439 \u65b0");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", option " << int(c.option));
        const QString path = scratch.copyFixture(QStringLiteral("itemmodel/plain.mp3"),
                                                 QStringLiteral("version%1.mp3").arg(n++));
        if (c.stored) {
            oracle::py(QStringLiteral("import sys\nfrom mutagen.id3 import ID3, TALB\nt = ID3()\n"
                                      "t.add(TALB(encoding=1, text='Album'))\n"
                                      "t.save(sys.argv[1], v2_version=int(sys.argv[2]))"),
                       {path, QString::number(c.stored)});
        }
        const QByteArray audioBefore = oracle::audioMd5(path);
        TProgramOptionsTags options;
        options.SetDefaults();
        options.Id3v2Version = c.option;
        SetProgramOptions(&options);
        TMusicTagExplorerItemData item(path);
        item.SetTitle(title);
        const TTagWriteResult saved = item.Save();
        SetProgramOptions(nullptr);
        ASSERT_TRUE(saved.Ok) << saved.Message().toStdString();
        const QString seen = oracle::py(QStringLiteral(
            "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
            "print(t.version[1], t['TIT2'].text[0], t['TALB'].text[0] if 'TALB' in t else '-')"), {path});
        EXPECT_EQ(seen, QStringLiteral("%1 %2 %3").arg(c.written).arg(title, c.stored ? QStringLiteral("Album")
                                                                                          : QStringLiteral("-")));
        EXPECT_EQ(oracle::audioMd5(path), audioBefore);
    }
}
