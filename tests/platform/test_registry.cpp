/*
 * Drives the registry classes against a text file in the .reg export format that lies in each
 * test's scratch folder. TRegistry and TRegistryIniFile make the changes, while TRegistryStore
 * gives the file's path and parses or serializes its text, so the tests can check both the objects
 * and the bytes on disk. Changes stay with the open key until it is closed, flushed or its object
 * is destroyed, so a test has to do one of these before it looks at the file. The later tests
 * cover damaged files, writers killed in mid-work and a file without read permission.
 */
#include "platform/unRegistry.h"
#include "platform/unRegistryStore.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {
// Has no leading backslash, so it counts from the root while no key is open and from the open key
// otherwise.
const QString kKey = QStringLiteral("Software\\Orvanta\\Velmora");

QString registryFile()
{
    return TRegistryStore::filePath();
}
}

TEST(Registry, EveryValueTypeRoundTripsThroughTheFile)
{
    ScratchDir dir;
    // Holds what a quoted value cannot carry as it stands: a quote, a backslash and a line break,
    // with two non-ASCII letters besides. The block below ends the writing object's life, which
    // puts its changes into the file before that is read.
    const QString tricky = QString::fromUtf8("quote \" back\\slash \xC3\xA4\xE2\x82\xAC line\nbreak");
    {
        TRegistry reg;
        // With false a missing key is an error; with true it is created.
        ASSERT_FALSE(reg.OpenKey(kKey, false));
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        EXPECT_TRUE(reg.WriteString(QStringLiteral("Text"), tricky));
        EXPECT_TRUE(reg.WriteString(QStringLiteral("Empty"), QString()));
        // Above the signed 32-bit range, so a detour through a signed int would show up.
        EXPECT_TRUE(reg.WriteDWord(QStringLiteral("Count"), 0xFFFFFFFEu));
        EXPECT_TRUE(reg.WriteQWord(QStringLiteral("Big"), 0x0123456789ABCDEFull));
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end.
        EXPECT_TRUE(reg.WriteBinary(QStringLiteral("Date"), QByteArray("\x00\x01\xFF", 3)));
        EXPECT_TRUE(reg.WriteString(QStringLiteral("text"), QStringLiteral("replaced")));   // names ignore case
        // Puts the tricky text back after the line above replaced it under another spelling of the
        // name; the read as TEXT below expects it.
        EXPECT_TRUE(reg.WriteString(QStringLiteral("Text"), tricky));
    }
    const QByteArray file = readAll(registryFile());
    EXPECT_TRUE(file.startsWith("Windows Registry Editor Version 5.00\n"));
    EXPECT_TRUE(file.contains("[HKEY_CURRENT_USER\\Software\\Orvanta\\Velmora]"));
    EXPECT_TRUE(file.contains("\"Count\"=dword:fffffffe"));
    // A 64-bit value is stored as its eight bytes with the lowest first, so 0x0123456789ABCDEF
    // begins with ef.
    EXPECT_TRUE(file.contains("\"Big\"=hex(b):ef,cd,ab,89,67,45,23,01"));
    EXPECT_TRUE(file.contains("\"Date\"=hex:00,01,ff"));

    // A fresh parse of the file (as another process would see it).
    auto tree = TRegistryStore::parse(file);
    ASSERT_TRUE(tree.has_value());
    // Parsing and writing again must give the same bytes, so loading and saving alone never alters
    // the file.
    EXPECT_EQ(TRegistryStore::serialize(*tree), file);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadString(QStringLiteral("TEXT")), tricky);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Empty")), QString());
    EXPECT_EQ(reg.ReadDWord(QStringLiteral("Count")), 0xFFFFFFFEu);
    EXPECT_EQ(reg.ReadQWord(QStringLiteral("Big")), 0x0123456789ABCDEFull);
    EXPECT_EQ(reg.ReadBinary(QStringLiteral("Date")), QByteArray("\x00\x01\xFF", 3));
    EXPECT_FALSE(reg.ReadDWord(QStringLiteral("Text")).has_value());   // wrong type is missing
    EXPECT_EQ(reg.ReadIntegerDef(QStringLiteral("Missing"), 7), 7);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Big")), TRegistryValueType::QWord);
    EXPECT_FALSE(reg.WriteString(QStringLiteral("x"), QStringLiteral("read-only")));

    // A name that could not stand on its line of the file is refused
    // rather than written into a file that would no longer parse.
    TRegistry writer;
    // A line break would split the value's line, and a closing bracket would end the key's header
    // line early. The leading backslash makes the second path count from the root although kKey is
    // open.
    ASSERT_TRUE(writer.OpenKey(kKey, false));
    EXPECT_FALSE(writer.WriteString(QStringLiteral("two\nlines"), QStringLiteral("v")));
    EXPECT_FALSE(writer.OpenKey(QStringLiteral("\\Software\\bad]key"), true));
}

TEST(Registry, KeysSubKeysDeleteAndLocalMachine)
{
    ScratchDir dir;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey + QStringLiteral("\\Grid columns"), true));
    ASSERT_TRUE(reg.WriteString(QStringLiteral("a"), QStringLiteral("1")));
    // Kept with the open key until it is closed; the object itself sees it.
    EXPECT_EQ(reg.ReadString(QStringLiteral("a")), QStringLiteral("1"));
    // A second object sees only what has been stored, so the new key does not exist for it until
    // CloseKey below.
    EXPECT_FALSE(TRegistry().KeyExists(kKey + QStringLiteral("\\Grid columns")));
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(kKey, false));   // exists through its sub-key
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Grid columns")});
    // Relative to the open key, as the platform's registry object does it.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("grid COLUMNS")));
    ASSERT_TRUE(reg.WriteString(QStringLiteral("v"), QStringLiteral("x")));
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("v")));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("v")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("v")));
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("Grid columns")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Grid columns")));
    // Deleting a key that is already gone answers false.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("Grid columns")));

    // The machine root holds nothing here and takes nothing: even OpenKey with create set to true
    // fails.
    TRegistry machine(TRegistryRoot::LocalMachine);
    EXPECT_FALSE(machine.OpenKeyReadOnly(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion")));
    EXPECT_FALSE(machine.OpenKey(kKey, true));
    EXPECT_FALSE(machine.KeyExists(kKey));
}

TEST(Registry, IniStyleValuesAreDecimalTextWithDefaults)
{
    ScratchDir dir;
    // An empty section name means the key given here, and any other section is a sub-key of it.
    TRegistryIniFile ini(kKey);
    EXPECT_TRUE(ini.WriteInteger(QString(), QStringLiteral("Left"), -12));
    EXPECT_TRUE(ini.WriteBool(QStringLiteral("Grid columns"), QStringLiteral("Visible"), true));
    EXPECT_TRUE(ini.WriteString(QStringLiteral("Grid columns"), QStringLiteral("Width"), QStringLiteral("wide")));

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Left")), QStringLiteral("-12"));
    // The leading backslash is needed since reg still has kKey open; without it the path would be
    // looked up below that key.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\") + kKey + QStringLiteral("\\Grid columns")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Visible")), QStringLiteral("1"));

    EXPECT_EQ(ini.ReadInteger(QString(), QStringLiteral("Left"), 0), -12);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Grid columns"), QStringLiteral("Visible"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Grid columns"), QStringLiteral("Width"), 80), 80);   // does not convert
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Nowhere"), QStringLiteral("Width"), 80), 80);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Nowhere"), QStringLiteral("x"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_TRUE(ini.EraseSection(QStringLiteral("Grid columns")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Grid columns"), QStringLiteral("Visible")));
}

TEST(Registry, DamagedFileIsKeptAsideAndDefaultsApply)
{
    ScratchDir dir;
    // Each text breaks a different rule of the format. The garbage entry states its length, 4
    // bytes and 7 letters, to keep the leading zero byte. The last literal is split before b, as b
    // is a hex digit and would otherwise join the \x13 escape.
    const struct { const char *name; QByteArray text; } damaged[] = {
        {"no header", "[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"\n"},
        {"bad value", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=dword:xyz\n"},
        {"value before key", "Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n"},
        {"open quote", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"b\n"},
        {"other hive", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\S]\n"},
        {"binary garbage", QByteArray("\x00\xFF\xFE\x01garbage", 11)},
        // A control character cannot stand in a quoted name, escaped or not.
        {"escaped control", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\\\x13" "b\"=\"1\"\n"},
    };
    for (const auto &d : damaged) {
        ASSERT_TRUE(writeAll(registryFile(), d.text));
        TRegistryIniFile ini(kKey);
        // The first read meets the damaged file, moves it aside and answers the default.
        EXPECT_EQ(ini.ReadInteger(QString(), QStringLiteral("Left"), 5), 5) << d.name;
        EXPECT_FALSE(QFileInfo::exists(registryFile())) << d.name;
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("registry.reg.damaged-*")});
        ASSERT_FALSE(aside.isEmpty()) << d.name;
        EXPECT_EQ(readAll(dir.path(aside.last())), d.text) << d.name;
        // The copies are removed so that the next round's check can only find its own.
        for (const QString &f : aside)
            QFile::remove(dir.path(f));
        // And the program goes on writing a sound file.
        EXPECT_TRUE(ini.WriteInteger(QString(), QStringLiteral("Left"), 3));
        EXPECT_EQ(ini.ReadInteger(QString(), QStringLiteral("Left"), 5), 3);
        QFile::remove(registryFile());
    }
}

TEST(Registry, HandWrittenExportWithWrappedHexParses)
{
    // Covers what other writers of the format produce: a byte order mark, CRLF line ends, a
    // comment, the @ default value and hex data wrapped with a backslash. The hex(1) bytes are a
    // UTF-16 little-endian string: 41,00 is A, 0a,00 a line break, 42,00 B, and 00,00 the
    // terminator.
    const QByteArray text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "; a comment\r\n"
        "[HKEY_CURRENT_USER\\Software\\Orvanta\\Velmora]\r\n"
        "@=\"default\"\r\n"
        "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
        "\"Multi\"=hex(1):41,00,0a,00,42,00,00,00\r\n";
    auto tree = TRegistryStore::parse(text);
    ASSERT_TRUE(tree.has_value());
    const TRegistryKeyData &key = tree->first();
    ASSERT_EQ(key.Values.size(), 3u);
    // The @ value is stored under the empty name.
    EXPECT_EQ(key.find(QString())->Text, QStringLiteral("default"));
    EXPECT_EQ(key.find(QStringLiteral("blob"))->Bytes, QByteArray("\x01\x02\x03\x04"));
    EXPECT_EQ(key.find(QStringLiteral("Multi"))->Text, QStringLiteral("A\nB"));
}

// A writer killed at any moment leaves either the old or the new file.
TEST(Registry, KilledWritersNeverLeaveABrokenFile)
{
    // The test starts its own program twice per round, and this variable sends those children into
    // the endless writing loop.
    if (qEnvironmentVariableIsSet("VELMORA_REGISTRY_WRITER_CHILD")) {
        TRegistry reg;
        if (!reg.OpenKey(kKey, true))
            return;
        // Counter changes in each pass, while i % 50 limits the payload names to 50, so the file
        // keeps being rewritten without growing forever.
        for (uint32_t i = 0;; ++i) {
            reg.WriteDWord(QStringLiteral("Counter"), i);
            reg.WriteString(QStringLiteral("Payload %1").arg(i % 50), QString(200, QLatin1Char('x')));
            reg.Flush();
        }
    }
    ScratchDir dir;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_REGISTRY_WRITER_CHILD"), QStringLiteral("1"));
    // Both children must write the file this process checks.
    env.insert(QStringLiteral("VELMORA_REGISTRY_FILE"), registryFile());
    int roundsWithData = 0;
    for (int round = 0; round < 6; ++round) {
        QProcess a, b;   // two writers at once, each killed mid-stream
        for (QProcess *p : {&a, &b}) {
            p->setProcessEnvironment(env);
            p->start(self, {QStringLiteral("--gtest_filter=Registry.KilledWritersNeverLeaveABrokenFile")});
            ASSERT_TRUE(p->waitForStarted());
        }
        // Let the writers get going (start-up time varies with the load of
        // the machine), then kill them at some moment in their work.
        const QByteArray before = readAll(registryFile());
        // From the second round on the file already exists, so a change in content, not its
        // presence, shows that a writer is at work. The wait gives up after about 30 seconds.
        for (int waited = 0; waited < 30000 && readAll(registryFile()) == before; waited += 20)
            QThread::msleep(20);
        // Gives a different moment each round: 7, 30, 53 and so on up to 122 ms.
        QThread::msleep(7 + 23 * round);
        a.kill();
        b.kill();
        a.waitForFinished();
        b.waitForFinished();
        const QByteArray file = readAll(registryFile());
        if (file.isEmpty())
            continue;   // killed before the first write
        EXPECT_TRUE(TRegistryStore::parse(file).has_value()) << "round " << round;
        ++roundsWithData;
    }
    // Without this the test could pass with every round skipped.
    EXPECT_GT(roundsWithData, 0);
    // A copy set aside would mean that one of the writers had met a broken file.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("registry.reg.damaged-*")}).isEmpty());
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKeyReadOnly(kKey));
}

// A settings file the user may not read: named once with its path and the
// reason, defaults apply, and no change overwrites what is in it.
TEST(Registry, UnreadableFileIsNamedAndNeverOverwritten)
{
    ScratchDir dir;
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kKey, true));
        ASSERT_TRUE(registry.WriteDWord(QStringLiteral("Timeout"), 5000));
    }
    const QByteArray before = readAll(registryFile());
    EXPECT_TRUE(TRegistry::StorageProblem().isEmpty());

    // Not readable for the user: as root, act as another user for a while.
    const bool root = ::geteuid() == 0;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // Written again so the store cannot answer from what it read before.
    QThread::msleep(20);
    ASSERT_TRUE(writeAll(registryFile(), before));
    // As root, mode 0600 shuts out the user id taken on below; otherwise 0200 takes the owner's
    // own read right away.
    ASSERT_EQ(::chmod(QFile::encodeName(registryFile()).constData(), root ? 0600 : 0200), 0);
    if (root)
        ASSERT_EQ(::seteuid(65534), 0);
    const QString problem = TRegistry::StorageProblem();
    bool written = false;
    {
        // Flush is part of the condition because a write alone may only be held with the open key.
        // The results are checked further down, once the user id and the file mode are restored.
        TRegistry registry;
        written = registry.OpenKey(kKey, true) && registry.WriteDWord(QStringLiteral("Timeout"), 7000)
                  && registry.Flush();
    }
    if (root)
        ASSERT_EQ(::seteuid(0), 0);
    ::chmod(QFile::encodeName(registryFile()).constData(), 0600);

    EXPECT_TRUE(problem.contains(registryFile())) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("denied"), Qt::CaseInsensitive)) << problem.toStdString();
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(registryFile()), before);
    // The problem is judged anew, so it is gone once the file can be read.
    EXPECT_TRUE(TRegistry::StorageProblem().isEmpty());
}
