// Registry-backed options: defaults, round trips, the load guard, the
// protected proxy password, the supported-file test and the column set.
#include "support/TestSupport.h"

#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::ScratchDir;

namespace {

// Every option as text, in load order, so whole option sets compare at once.
struct OptionView {
    // The mistyped-value test also uses this text as the registry value name, so it has to be the
    // stored spelling: "ID3v2Version" for the field Id3v2Version, "ProxyServer" for Proxy.Server.
    const char *name;
    // Takes the base class, so the same getters serve plain TProgramOptions and
    // TProgramOptionsTags objects.
    std::function<QString(const TProgramOptions &)> text;
};

// The sequence is part of the test data. The mistyped-value test expects entries before the bad
// one to be loaded and the rest to keep defaults, so a new option belongs at the position where
// the load reads it, not simply at the end.
const std::vector<OptionView> &LoadOrder()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // returned reference.
    static const std::vector<OptionView> views = {
        {"MinimizationType", [](const TProgramOptions &o) { return QString::number(o.MinimizationType); }},
        {"CurrentLanguage", [](const TProgramOptions &o) { return o.CurrentLanguage; }},
        {"SavedFolderPath", [](const TProgramOptions &o) { return o.SavedFolderPath; }},
        {"UsedAudioPlayer", [](const TProgramOptions &o) { return QString::number(o.UsedAudioPlayer); }},
        {"WinampFolderPath", [](const TProgramOptions &o) { return o.WinampFolderPath; }},
        {"UserPlayerPath", [](const TProgramOptions &o) { return o.UserPlayerPath; }},
        {"NeedShowHints", [](const TProgramOptions &o) { return QString::number(o.NeedShowHints); }},
        {"GeneratorType", [](const TProgramOptions &o) { return QString::number(o.GeneratorType); }},
        {"UseProxy", [](const TProgramOptions &o) { return QString::number(o.Proxy.UseProxy); }},
        {"ProxyServer", [](const TProgramOptions &o) { return o.Proxy.Server; }},
        {"ProxyPort", [](const TProgramOptions &o) { return QString::number(o.Proxy.Port); }},
        {"ProxyLogin", [](const TProgramOptions &o) { return o.Proxy.Login; }},
        {"ProxyPassword", [](const TProgramOptions &o) { return o.Proxy.Password; }},
        {"Timeout", [](const TProgramOptions &o) { return QString::number(o.Timeout); }},
        {"WithTagsColor", [](const TProgramOptions &o) { return QString::number(o.WithTagsColor); }},
        {"WithoutTagsColor", [](const TProgramOptions &o) { return QString::number(o.WithoutTagsColor); }},
        {"TagEncoding", [](const TProgramOptions &o) { return QString::number(o.TagEncoding); }},
        {"FilterByTags", [](const TProgramOptions &o) { return QString::number(o.FilterByTags); }},
        {"DownloadImagesFromEchoPrint",
         [](const TProgramOptions &o) { return QString::number(o.DownloadImagesFromEchoPrint); }},
        {"KeepPictureFormat", [](const TProgramOptions &o) { return QString::number(o.KeepPictureFormat); }},
        {"ID3v2Version", [](const TProgramOptions &o) { return QString::number(o.Id3v2Version); }},
        {"UndoJournalLimitMB", [](const TProgramOptions &o) { return QString::number(o.UndoJournalLimitMB); }},
    };
    return views;
}

// Entry i of the result belongs to entry i of LoadOrder(), which lets tests mix entries of two
// snapshots by index. With the test values, entry 13 reads "Timeout=25000".
QStringList Snapshot(const TProgramOptions &o)
{
    QStringList result;
    // The name in front of the value makes a failed list comparison show which option differs.
    for (const OptionView &v : LoadOrder())
        result << QString::fromLatin1(v.name) + QLatin1Char('=') + v.text(o);
    return result;
}

// Plain ASCII on purpose of the search: ClearForms builds its hex forms from one byte per
// character, which matches the UTF-8 bytes only for ASCII text.
const QString kSecret = QStringLiteral("Pa55-w0rd!Secret");

// A value for every option that differs from its default.
void SetNonDefaults(TProgramOptions &o)
{
    // Several tests tell a loaded option from an untouched one by its value alone, so a value
    // equal to the default would hide a load that never happened.
    o.MinimizationType = MinimizationKind::TrayAndTaskbar;
    o.CurrentLanguage = QStringLiteral("German");
    // The accented letters check that text outside ASCII survives the registry file.
    o.SavedFolderPath = QStringLiteral("/srv/music/Jazz \u00e9t\u00e9");
    o.UsedAudioPlayer = AudioPlayerKind::UserProgram;
    // Backslashes here, and quotes with a %1 placeholder in the next path, have to come back
    // unescaped and unchanged.
    o.WinampFolderPath = QStringLiteral("C:\\Program Files\\Winamp");
    o.UserPlayerPath = QStringLiteral("\"/usr/bin/mpv\" --no-video \"%1\"");
    o.NeedShowHints = false;
    o.GeneratorType = GeneratorKind::Internal;
    o.Proxy.UseProxy = true;
    o.Proxy.Server = QStringLiteral("proxy.example.org");
    o.Proxy.Port = 8080;
    o.Proxy.Login = QStringLiteral("jane");
    o.Proxy.Password = kSecret;
    o.Timeout = 25000;
    o.WithTagsColor = 0x123456;
    o.WithoutTagsColor = 0x00ABCDEF;
    o.TagEncoding = TagEncodingKind::Ansi;
    o.FilterByTags = true;
    o.DownloadImagesFromEchoPrint = false;
    o.KeepPictureFormat = false;
    // Has to be version 4: 3 is the default, and other numbers are read back as 3.
    o.Id3v2Version = Id3v2VersionKind::V24;
    // Has to lie within the journal's bounds, because a value outside them is changed on load and
    // the round trip would not match.
    o.UndoJournalLimitMB = 7;
}

// Gets the defaults by constructing real options over an empty registry instead of repeating the
// numbers here, so a changed default needs no edit in the tests that compare with it.
QStringList DefaultSnapshot()
{
    // Must be declared before the options object, whose constructor already reads the registry.
    ScratchDir other;   // an empty registry of its own
    TProgramOptionsTags fresh;
    return Snapshot(fresh);
}

// Reads the file behind the scratch registry. The same file name is used the other way round by
// the mistyped-value test, which writes these bytes back to seed a new registry.
QByteArray RegistryFileBytes(const ScratchDir &scratch)
{
    return testsupport::readAll(scratch.path(QStringLiteral("registry.reg")));
}

// The forms in which a text could show up in a registry export file.
QList<QByteArray> ClearForms(const QString &text)
{
    // The first form is the text as it would stand in a quoted string value; the others cover raw
    // UTF-16 and comma-separated hex bytes.
    QList<QByteArray> forms{text.toUtf8()};
    QByteArray utf16;
    QByteArray hexUtf8;
    QByteArray hexUtf16;
    // For 'P' (0x50) this appends the bytes 50 00 to the UTF-16 form, "50," to the UTF-8 hex form
    // and "50,00," to the UTF-16 hex form.
    for (QChar c : text) {
        // Low byte first, the byte order of registry strings.
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        // Padding to two digits keeps a byte below 0x10 as "0a" rather than "a", the way hex bytes
        // are written in an export.
        hexUtf8 += QByteArray::number(c.unicode() & 0xFF, 16).rightJustified(2, '0') + ',';
        // The high byte is written as a fixed 00, which is right for characters below 0x100.
        hexUtf16 += QByteArray::number(c.unicode() & 0xFF, 16).rightJustified(2, '0') + ",00,";
    }
    // Drops the comma after the last byte. A value that ends with the secret has no comma there,
    // and the form with one would not be found.
    hexUtf8.chop(1);
    hexUtf16.chop(1);
    // Hex digits may be written in either case, so both are searched; QByteArray::number gives
    // lower case.
    forms << utf16 << hexUtf8 << hexUtf16 << hexUtf8.toUpper() << hexUtf16.toUpper();
    return forms;
}

// The secret must not be empty: an empty byte array is contained in any other, so the check would
// fail whatever the file holds.
void ExpectNotInClear(const QByteArray &file, const QString &secret)
{
    for (const QByteArray &form : ClearForms(secret))
        EXPECT_FALSE(file.contains(form)) << "found in clear: " << form.constData();
}

} // namespace

// Constructing the options is enough to create the program's key; no Store is called here.
TEST(Options, FreshUserGetsDefaultsAndTheKey)
{
    ScratchDir scratch;
    {
        // The probe runs first, so that the key found at the end can only have been made by the
        // options constructor. Its own scope closes it before the options are built.
        TRegistry probe;
        ASSERT_FALSE(probe.KeyExists(ProgramRegistryKey));
    }
    TProgramOptionsTags options;
    EXPECT_EQ(options.MinimizationType, 0);
    EXPECT_EQ(options.CurrentLanguage, QString());
    EXPECT_EQ(options.SavedFolderPath, TProgramOptions::DefaultMusicFolder());
    EXPECT_EQ(options.UsedAudioPlayer, 0);
    EXPECT_EQ(options.WinampFolderPath, QString());   // no Winamp here
    EXPECT_EQ(options.UserPlayerPath, QString());
    EXPECT_TRUE(options.NeedShowHints);
    EXPECT_EQ(options.GeneratorType, 1);
    EXPECT_FALSE(options.Proxy.UseProxy);
    EXPECT_EQ(options.Proxy.Server, QString());
    // The port and the timeout have defaults other than zero, so an empty registry must not be
    // read as zeros.
    EXPECT_EQ(options.Proxy.Port, 3128);
    EXPECT_EQ(options.Proxy.Login, QString());
    EXPECT_EQ(options.Proxy.Password, QString());
    EXPECT_EQ(options.Timeout, 10000);
    EXPECT_EQ(options.WithTagsColor, 0xD7FFD7);
    // Red is in the lowest byte: 0xD9D9FF is red FF, green D9, blue D9, a light red and not a
    // light blue.
    EXPECT_EQ(options.WithoutTagsColor, 0xD9D9FF);
    EXPECT_EQ(options.TagEncoding, 1);
    EXPECT_FALSE(options.FilterByTags);
    EXPECT_TRUE(options.DownloadImagesFromEchoPrint);
    EXPECT_TRUE(options.KeepPictureFormat);   // added JPEG and PNG pictures stay as they are

    TRegistry probe;
    EXPECT_TRUE(probe.KeyExists(ProgramRegistryKey));
}

TEST(Options, DefaultColoursAreLightGreenAndLightRed)
{
    // Stored colours have red in the low byte while QRgb has it in the third, so the conversion
    // swaps the two outer bytes. Light green is the same either way round; the light red on the
    // next line shows the swap.
    EXPECT_EQ(TProgramOptions::ColorToRgb(TProgramOptions::DefaultWithTagsColor), qRgb(0xD7, 0xFF, 0xD7));
    EXPECT_EQ(TProgramOptions::ColorToRgb(TProgramOptions::DefaultWithoutTagsColor), qRgb(0xFF, 0xD9, 0xD9));
    // Red 12, green 34, blue 56 becomes blue 56, green 34, red 12, so the three distinct bytes
    // prove the order.
    EXPECT_EQ(TProgramOptions::RgbToColor(qRgb(0x12, 0x34, 0x56)), 0x563412);
}

TEST(Options, EveryOptionSurvivesStoreAndRestart)
{
    ScratchDir scratch;
    QStringList expected;
    {
        // The block destroys the first object before the second is built, so the values can reach
        // the second one only through the registry.
        TProgramOptionsTags options;
        SetNonDefaults(options);
        expected = Snapshot(options);
        ASSERT_TRUE(options.Store());
    }
    TProgramOptionsTags reloaded;
    EXPECT_EQ(Snapshot(reloaded), expected);
    // Makes sure the comparison above was not merely one set of defaults against another.
    EXPECT_NE(expected, DefaultSnapshot());
}

// The undo journal's limit: kept within bounds, and read from the settings
// by programs that have no options object (the command-line program).
TEST(Options, UndoJournalLimitIsBoundedAndReadWithoutAnOptionsObject)
{
    ScratchDir scratch;
    // With no global options object, the static UndoJournalLimitBytes has to find the limit in the
    // registry itself.
    ASSERT_EQ(ProgramOptions(), nullptr);
    // Nothing is stored yet, so this is the default of 50 MB, 52428800 bytes.
    EXPECT_EQ(TProgramOptions::UndoJournalLimitBytes(), 50LL * 1024 * 1024);
    // Zero and negative limits are raised to 1, 12 is kept, and a huge one is cut to the maximum.
    // The passes share one registry, and each overwrites the value of the one before.
    for (const auto &[stored, expected] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{12, 12},
                                           std::pair{2000000000, TProgramOptions::MaxUndoJournalLimitMB}}) {
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(ProgramRegistryKey, true));
            // The cast stores -5 as 0xFFFFFFFB. The load has to take it as a signed number again,
            // otherwise it would count as huge and end at the maximum instead of 1.
            ASSERT_TRUE(reg.WriteDWord(QStringLiteral("UndoJournalLimitMB"), uint32_t(stored)));
        }
        TProgramOptionsTags loaded;
        EXPECT_EQ(loaded.UndoJournalLimitMB, expected) << stored;
        // Both ways of reading must apply the same bounds. The product is formed in 64 bits
        // because 2048 MB would already overflow an int.
        EXPECT_EQ(TProgramOptions::UndoJournalLimitBytes(), qint64(expected) * 1024 * 1024) << stored;
    }
}

TEST(Options, PlainProgramOptionsDoNotSaveTheTagSearchSettings)
{
    ScratchDir scratch;
    {
        // The base class, not TProgramOptionsTags. SetNonDefaults fills the tag search fields in
        // it too, so their absence below comes from what its Store writes.
        TProgramOptions options;
        SetNonDefaults(options);
        ASSERT_TRUE(options.Store());
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(ProgramRegistryKey));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("GeneratorType")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("FilterByTags")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("DownloadImagesFromEchoPrint")));
    // Shows that Store did write to this key, so the missing values above are not just the sign of
    // an empty key.
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("TagEncoding")));
}

TEST(Options, ValuesAreStoredWithTheirRegistryTypes)
{
    ScratchDir scratch;
    {
        TProgramOptionsTags options;
        SetNonDefaults(options);
        ASSERT_TRUE(options.Store());
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(ProgramRegistryKey));
    // Booleans and the one-byte options are stored as 32-bit numbers like the rest. The type
    // matters because the load stops at a value of another type.
    for (const char *name : {"MinimizationType", "UsedAudioPlayer", "GeneratorType", "ProxyPort", "Timeout",
                             "WithTagsColor", "WithoutTagsColor", "TagEncoding", "NeedShowHints", "UseProxy",
                             "FilterByTags", "DownloadImagesFromEchoPrint", "ID3v2Version"})
        EXPECT_EQ(reg.GetDataType(QString::fromLatin1(name)), TRegistryValueType::DWord) << name;
    // The proxy password is left out of this list; its stored form has tests of its own.
    for (const char *name : {"CurrentLanguage", "SavedFolderPath", "WinampFolderPath", "UserPlayerPath",
                             "ProxyServer", "ProxyLogin"})
        EXPECT_EQ(reg.GetDataType(QString::fromLatin1(name)), TRegistryValueType::String) << name;
    EXPECT_EQ(reg.ReadDWord(QStringLiteral("Timeout")), 25000u);
    EXPECT_EQ(reg.ReadDWord(QStringLiteral("FilterByTags")), 1u);
    EXPECT_EQ(reg.ReadString(QStringLiteral("ProxyServer")), QStringLiteral("proxy.example.org"));
}

// A value of the wrong registry type stops the load there: the options read
// before it are loaded, it and all after it keep their defaults.
TEST(Options, MistypedValueEndsTheLoadAndLaterOptionsKeepDefaults)
{
    // The expected list for a pass is pieced together from these defaults and the stored set,
    // split at the bad option.
    const QStringList defaults = DefaultSnapshot();
    QStringList stored;
    QByteArray storedRegistry;
    QByteArray storedKey;   // protects the stored proxy password
    {
        // Fills one registry and keeps its two files in memory. They are read before the block
        // ends, while this scratch directory still exists.
        ScratchDir first;
        TProgramOptionsTags options;
        SetNonDefaults(options);
        stored = Snapshot(options);
        ASSERT_TRUE(options.Store());
        storedRegistry = RegistryFileBytes(first);
        storedKey = testsupport::readAll(first.path(QStringLiteral("secret.key")));
    }
    const std::vector<OptionView> &order = LoadOrder();
    // One pass for each option, starting from a fresh copy of the stored files, so that only a
    // single value is mistyped at a time.
    for (size_t bad = 0; bad < order.size(); ++bad) {
        ScratchDir scratch;
        ASSERT_TRUE(testsupport::writeAll(scratch.path(QStringLiteral("registry.reg")), storedRegistry));
        // The password can be unprotected only with the key it was stored with. Without this file
        // it would not come back in the passes where the bad option comes after it.
        ASSERT_TRUE(testsupport::writeAll(scratch.path(QStringLiteral("secret.key")), storedKey));
        const QString name = QString::fromLatin1(order[bad].name);
        {
            TRegistry reg;
            // Opening without creating the key also checks that the copied registry file was
            // picked up.
            ASSERT_TRUE(reg.OpenKey(ProgramRegistryKey, false));
            // Asked before the value is deleted, since the old type decides which wrong type to
            // write.
            const TRegistryValueType type = reg.GetDataType(name);
            ASSERT_TRUE(reg.DeleteValue(name));
            // Text where a number is expected, a number where text is.
            if (type == TRegistryValueType::DWord)
                ASSERT_TRUE(reg.WriteString(name, QStringLiteral("12")));
            else
                ASSERT_TRUE(reg.WriteDWord(name, 12));
        }
        TProgramOptionsTags reloaded;
        const QStringList got = Snapshot(reloaded);
        for (size_t i = 0; i < order.size(); ++i) {
            // With Timeout (index 13) mistyped, entries 0 to 12, up to the proxy password, must
            // have the stored values, and from "Timeout=10000" on the defaults.
            const QString &want = i < bad ? stored[int(i)] : defaults[int(i)];
            EXPECT_EQ(got[int(i)], want) << "mistyped " << order[bad].name;
        }
    }
}

// The upper 24 bits are dropped without a range check: 0x102 loads as 2, 0xFFFFFF03 as 3 and 0x1FF
// as 0xFF.
TEST(Options, OneByteOptionsTakeTheLowByte)
{
    ScratchDir scratch;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ProgramRegistryKey, true));
        reg.WriteDWord(QStringLiteral("MinimizationType"), 0x102);
        reg.WriteDWord(QStringLiteral("UsedAudioPlayer"), 0xFFFFFF03u);
        reg.WriteDWord(QStringLiteral("GeneratorType"), 0x100);
        reg.WriteDWord(QStringLiteral("TagEncoding"), 0x1FF);
        reg.WriteDWord(QStringLiteral("ProxyPort"), 0x10050);   // a full 32-bit option
    }
    TProgramOptionsTags options;
    EXPECT_EQ(options.MinimizationType, 2);
    EXPECT_EQ(options.UsedAudioPlayer, 3);
    // Zero shows that 0x100 was read and cut, because a skipped value would have left the default
    // of 1.
    EXPECT_EQ(options.GeneratorType, 0);
    EXPECT_EQ(options.TagEncoding, 0xFF);
    EXPECT_EQ(options.Proxy.Port, 0x10050);
}

// A tag is written as 2.3 or 2.4; any other stored version reads as 2.3.
TEST(Options, TheId3v2VersionIsThreeOrFour)
{
    const struct {
        uint32_t stored;
        int loaded;
    } cases[] = {{3, 3}, {4, 4}, {0, 3}, {2, 3}, {5, 3}, {0x104, 4}};
    // The stored 0x104 shows the order of the steps: it is first cut to its low byte 4 and then
    // tested, so it counts as version 2.4. Tested whole, it would have become 3.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        ScratchDir scratch;
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(ProgramRegistryKey, true));
            reg.WriteDWord(QStringLiteral("ID3v2Version"), c.stored);
        }
        TProgramOptionsTags options;
        EXPECT_EQ(options.Id3v2Version, c.loaded);
    }
    // The scratch directories of the loop are gone, so the default is checked on an empty registry
    // of its own.
    ScratchDir empty;
    EXPECT_EQ(TProgramOptionsTags().Id3v2Version, 3);
}

TEST(Options, ChangesReachTheRegistryOnlyThroughStore)
{
    ScratchDir scratch;
    TProgramOptionsTags options;
    options.FilterByTags = true;
    {
        // A second object loads from the registry when it is built, so it shows what is stored and
        // not what the first object holds in memory.
        TProgramOptionsTags other;
        EXPECT_FALSE(other.FilterByTags);
    }
    ASSERT_TRUE(options.Store());
    TProgramOptionsTags other;
    EXPECT_TRUE(other.FilterByTags);
}

TEST(Options, OwnGeneratorStoredSelectsItAtNextStart)
{
    ScratchDir scratch;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ProgramRegistryKey, true));
        // The only value in the key. The load goes past the six options before it although they
        // are missing; a missing value leaves the default, while a mistyped one ends the load.
        ASSERT_TRUE(reg.WriteDWord(QStringLiteral("GeneratorType"), 0));
    }
    TProgramOptionsTags options;
    EXPECT_EQ(options.GeneratorType, GeneratorKind::Internal);
    // The network settings are taken from the loaded options, here with the default timeout.
    EXPECT_EQ(options.NetworkOptions().Timeout, 10000);
}

TEST(Options, WinampFolderComesFromItsRegistryKey)
{
    ScratchDir scratch;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Winamp"), true));
        // The folder is in the key's value without a name.
        ASSERT_TRUE(reg.WriteString(QString(), QStringLiteral("C:\\Apps\\Winamp")));
    }
    EXPECT_EQ(TProgramOptions::WinampInstallFolder(), QStringLiteral("C:\\Apps\\Winamp"));
    TProgramOptionsTags options;
    // No WinampFolderPath is stored for the program itself, so the folder found for Winamp serves
    // as the default.
    EXPECT_EQ(options.WinampFolderPath, QStringLiteral("C:\\Apps\\Winamp"));
}

TEST(OptionsProxyPassword, NeverStoredInClearAndReadBack)
{
    ScratchDir scratch;
    {
        TProgramOptionsTags options;
        SetNonDefaults(options);
        ASSERT_TRUE(options.Store());
    }
    const QByteArray file = RegistryFileBytes(scratch);
    // Confirms that a password value was written at all; otherwise the search for the secret would
    // pass on a file without one.
    ASSERT_TRUE(file.contains("ProxyPassword"));
    ExpectNotInClear(file, kSecret);

    TProgramOptionsTags reloaded;
    EXPECT_EQ(reloaded.Proxy.Password, kSecret);
    // The network settings have to carry the readable password, not the protected bytes.
    EXPECT_EQ(reloaded.NetworkOptions().Proxy.Password, kSecret);
}

TEST(OptionsProxyPassword, PlainLegacyValueIsAcceptedAndProtectedOnNextStore)
{
    ScratchDir scratch;
    const QString legacy = QStringLiteral("legacy-Plain-42");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ProgramRegistryKey, true));
        // Written as a plain string, where Store writes protected data, so the load has to accept
        // both forms.
        ASSERT_TRUE(reg.WriteString(QStringLiteral("ProxyPassword"), legacy));
        ASSERT_TRUE(reg.WriteDWord(QStringLiteral("Timeout"), 777));
    }
    {
        TProgramOptionsTags options;
        EXPECT_EQ(options.Proxy.Password, legacy);
        // Timeout is read after the password, so its value shows that the plain string did not end
        // the load.
        EXPECT_EQ(options.Timeout, 777);
        ASSERT_TRUE(options.Store());
    }
    // The store must replace the old string, not leave it beside the protected value.
    ExpectNotInClear(RegistryFileBytes(scratch), legacy);
    TProgramOptionsTags reloaded;
    EXPECT_EQ(reloaded.Proxy.Password, legacy);
}

TEST(OptionsProxyPassword, ForeignProtectedBytesGiveAnEmptyPasswordAndTheLoadGoesOn)
{
    ScratchDir scratch;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ProgramRegistryKey, true));
        // The value has an accepted type but content that cannot be unprotected. That costs only
        // the password, whereas a wrong type would stop the load. The length of 20 is the two
        // control bytes plus 18 characters.
        ASSERT_TRUE(reg.WriteBinary(QStringLiteral("ProxyPassword"), QByteArray("\x01\x02not-protected-here", 20)));
        ASSERT_TRUE(reg.WriteDWord(QStringLiteral("Timeout"), 4321));
    }
    TProgramOptionsTags options;
    EXPECT_EQ(options.Proxy.Password, QString());
    EXPECT_EQ(options.Timeout, 4321);
}

TEST(OptionsProxyPassword, EmptyPasswordRoundTrips)
{
    ScratchDir scratch;
    {
        TProgramOptionsTags options;
        options.Proxy.Password.clear();
        // Read after the password, so finding 1234 again proves that the stored empty password did
        // not stop the load.
        options.Timeout = 1234;
        ASSERT_TRUE(options.Store());
    }
    TProgramOptionsTags reloaded;
    EXPECT_EQ(reloaded.Proxy.Password, QString());
    EXPECT_EQ(reloaded.Timeout, 1234);
}

TEST(Options, SupportedMusicFilesByExtensionInAnyCase)
{
    struct Case {
        const char *name;
        bool supported;
    };
    // Only the text after the last dot of the file name counts: "x.mp3.txt" is refused, a dot in a
    // folder name does no harm, and "mp3" alone has no extension.
    const Case cases[] = {
        {"a.mp3", true},       {"A.MP3", true},      {"x.aac", true},   {"x.m4a", true},
        {"x.mp4", true},       {"x.wma", true},      {"x.wav", true},   {"x.ogg", true},
        {"x.Flac", true},      {"x.mpc", true},      {"x.ape", true},   {"/music/dir.d/t.mp3", true},
        {"x.m4b", true},       {"x.opus", true},     {"x.oga", true},   {"x.wv", true},
        {"x.aif", true},       {"x.AIFF", true},     {"x.aifc", true},  {"x.txt", false},     {"x.zip", false},  {"x.lng", false},
        {"x.jpg", false},      {"noextension", false}, {"mp3", false},  {"x.mp3.txt", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TProgramOptions::IsSupportedMusicFile(QString::fromUtf8(c.name)), c.supported) << c.name;
}

TEST(OptionsColumns, FirstStartHasTheGridColumnSet)
{
    ScratchDir scratch;
    TProgramOptionsTags options;
    TGridEasyListViewColumns &columns = options.Columns();
    struct Want {
        const char *name;
        int width;
        bool visible;
        bool inMenu;
    };
    // The row number is also the column's index and its first position. FileName is the one column
    // kept out of the menu.
    const Want want[] = {
        {"FileName", 300, true, false}, {"Title", 150, true, true},    {"Author", 150, true, true},
        {"Album", 150, false, true},    {"Number", 75, false, true},   {"Genre", 100, false, true},
        {"Year", 75, false, true},      {"Duration", 100, true, true}, {"FileSize", 100, true, true},
        {"Bitrate", 75, true, true},    {"Frequency", 75, true, true}, {"AlbumArtist", 150, false, true},
        {"Disc", 75, false, true},      {"Composer", 150, false, true}, {"Comment", 200, false, true},
    };
    // Must stop the test on a mismatch, because the loop below uses the column pointers without a
    // null check.
    ASSERT_EQ(columns.Count(), int(std::size(want)));
    for (int i = 0; i < int(std::size(want)); ++i) {
        const TSingleColumn *c = columns.GetColumns(i);
        EXPECT_EQ(c->ColumnName, QString::fromLatin1(want[i].name));
        EXPECT_EQ(c->ColumnWidth, want[i].width) << want[i].name;
        EXPECT_EQ(c->ColumnVisible, want[i].visible) << want[i].name;
        EXPECT_EQ(c->ShowInMenu, want[i].inMenu) << want[i].name;
        EXPECT_EQ(c->ColumnPosition, i);
    }
    // One past the last index answers null instead of failing.
    EXPECT_EQ(columns.GetColumns(int(std::size(want))), nullptr);
    // Names are matched without regard to case; index 8 is FileSize in the table above.
    EXPECT_EQ(columns.GetColumnByName(QStringLiteral("fileSIZE")), columns.GetColumns(8));
    const QList<TSingleColumn *> menu = columns.MenuColumns();
    EXPECT_EQ(menu.size(), int(std::size(want)) - 1);
    EXPECT_FALSE(menu.contains(columns.GetColumns(0)));
    // Adding a name that exists answers the existing column unchanged.
    EXPECT_EQ(columns.AddColumn(QStringLiteral("TITLE"), 1, false, false), columns.GetColumns(1));
    // The width 1 passed to AddColumn was ignored.
    EXPECT_EQ(columns.GetColumns(1)->ColumnWidth, 150);
}

TEST(OptionsColumns, LayoutIsSavedWithTheOptionsAsIniText)
{
    ScratchDir scratch;
    {
        TProgramOptionsTags options;
        TGridEasyListViewColumns &columns = options.Columns();
        int changes = 0;
        // The handler gets the changed column itself, here the one at index 3.
        columns.OnColumnsChanged = [&](TCustomEasyColumnManager &, TSingleColumn &c) {
            ++changes;
            EXPECT_EQ(c.ColumnName, QStringLiteral("Album"));
        };
        // Album starts hidden, so the toggle makes it visible.
        columns.ToggleColumn(3);
        EXPECT_EQ(changes, 1);
        // Both lists go by column index and may be shorter than the column set; columns beyond
        // their end keep what they had.
        columns.StoreWidths({310, 160});
        // Title moves to position 2 and Author to position 1, while their indexes stay the same.
        columns.StorePositions({0, 2, 1});
        ASSERT_TRUE(options.Store());
    }
    // Each column has a sub-key named after it, read here as an ini section with its values as
    // text.
    TRegistryIniFile ini(ProgramRegistryKey + QStringLiteral("\\Grid columns"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Album"), QStringLiteral("Visible"), QString()), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("FileName"), QStringLiteral("Width"), QString()), QStringLiteral("310"));

    TProgramOptionsTags reloaded;
    TGridEasyListViewColumns &columns = reloaded.Columns();
    EXPECT_TRUE(columns.GetColumns(3)->ColumnVisible);
    EXPECT_EQ(columns.GetColumns(0)->ColumnWidth, 310);
    EXPECT_EQ(columns.GetColumns(1)->ColumnWidth, 160);
    // Author got a new position but no new width, so it still has the width it was added with.
    EXPECT_EQ(columns.GetColumns(2)->ColumnWidth, 150);
    EXPECT_EQ(columns.GetColumns(1)->ColumnPosition, 2);
    EXPECT_EQ(columns.GetColumns(2)->ColumnPosition, 1);
    EXPECT_EQ(columns.GetColumns(3)->ColumnPosition, 3);
}

TEST(OptionsColumns, SubKeyWithOnlyVisibleGetsTheReadDefaults)
{
    ScratchDir scratch;
    {
        TRegistryIniFile ini(ProgramRegistryKey + QStringLiteral("\\Grid columns"));
        ASSERT_TRUE(ini.WriteBool(QStringLiteral("Genre"), QStringLiteral("Visible"), true));
    }
    TProgramOptionsTags options;
    const TSingleColumn *genre = options.Columns().GetColumnByName(QStringLiteral("Genre"));
    // Once a column's sub-key exists, values missing in it are read as 50 for the width and -1 for
    // the position. Genre's initial width of 100 is not used.
    EXPECT_EQ(genre->ColumnWidth, 50);
    EXPECT_EQ(genre->ColumnPosition, -1);
    EXPECT_TRUE(genre->ColumnVisible);
    // A column without a sub-key keeps the values it was added with.
    const TSingleColumn *year = options.Columns().GetColumnByName(QStringLiteral("Year"));
    EXPECT_EQ(year->ColumnWidth, 75);
    EXPECT_FALSE(year->ColumnVisible);
}

TEST(OptionsColumns, CaptionComesFromTheHandler)
{
    ScratchDir scratch;
    TProgramOptionsTags options;
    TGridEasyListViewColumns &columns = options.Columns();
    // Without a handler the caption is the column's name.
    EXPECT_EQ(columns.GetColumnCaption(2), QStringLiteral("Author"));
    columns.OnGetColumnCaption = [](const TCustomEasyColumnManager &, int index, QString &caption) {
        if (index == 2)
            caption = QStringLiteral("Artist");
    };
    EXPECT_EQ(columns.GetColumnCaption(2), QStringLiteral("Artist"));
    // The handler leaves the caption alone for other indexes, and the column name stands.
    EXPECT_EQ(columns.GetColumnCaption(1), QStringLiteral("Title"));
    // An index outside the set gives an empty caption, with the handler installed as well.
    EXPECT_EQ(columns.GetColumnCaption(42), QString());
}
