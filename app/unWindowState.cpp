/*
 * Loads and saves the main window's values in the registry key named by the caller, and makes the
 * derived values stored with them: a day count, a user id and a system version text. The functions
 * keep no state between calls; each one that touches the registry opens its key from keyPath.
 * Start fills a TWindowStartState and records the facts of this run, and Finish stores the state
 * the window ends with. The layout functions work on the subkeys for toolbars and the lyrics
 * panel.
 */
#include "app/unWindowState.h"

#include "platform/unPlatform.h"
#include "platform/unRegistry.h"
#include "util/unStringUtils.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cstring>

namespace {

// Written by Finish both as "Build" and as "ProgramInternalVersion", so the two values stay equal.
const QString kBuild = QStringLiteral("1100");
const QString kProgramVersion = QStringLiteral("1.1");
const QString kToolbarsKey = QStringLiteral("Toolbars");
const QString kLyricsPanelKey = QStringLiteral("Toolbars\\TBXPanelLyrics");
const QString kLayoutValue = QStringLiteral("Layout");

// Adds the leading backslash only where it is missing, so callers may pass the key path in either
// form. With subKey, "A\B" and "Toolbars" give "\A\B\Toolbars".
QString absoluteKey(const QString &key)
{
    return key.startsWith(QLatin1Char('\\')) ? key : QLatin1Char('\\') + key;
}

QString subKey(const QString &keyPath, const QString &name)
{
    return absoluteKey(keyPath) + QLatin1Char('\\') + name;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

TWindowStartState TWindowState::Start(const QString &keyPath, const QString &execPath)
{
    // The values are read before the key is opened for writing, so the caller gets a usable state,
    // from stored values or defaults, even when that opening fails. A user id generated in such a
    // run is not stored.
    TWindowStartState state;
    const TRegistryIniFile ini(keyPath);
    const QString section;
    state.Bounds = QRect(int(ini.ReadInteger(section, QStringLiteral("Left"), 0)),
                         int(ini.ReadInteger(section, QStringLiteral("Top"), 0)),
                         int(ini.ReadInteger(section, QStringLiteral("Width"), 1024)),
                         int(ini.ReadInteger(section, QStringLiteral("Height"), 735)));
    state.Maximized = ini.ReadBool(section, QStringLiteral("Maximized"), true);
    state.Language = ini.ReadString(section, QStringLiteral("Language"), QStringLiteral("English"));
    // The default of ReadString covers a missing value; this covers one stored as empty text.
    if (state.Language.isEmpty())
        state.Language = QStringLiteral("English");
    // Only a missing id is generated; a stored one, even empty, is kept.
    const bool haveUserId = ini.ValueExists(section, QStringLiteral("UserID"));
    state.UserID = haveUserId ? ini.ReadString(section, QStringLiteral("UserID"), QString()) : GenerateUserId();
    state.CheckInterval = int(ini.ReadInteger(section, QStringLiteral("CheckInterval"), 20));

    TRegistry registry;
    if (!registry.OpenKey(absoluteKey(keyPath), true))
        return state;
    registry.WriteString(QStringLiteral("ExecPath"), execPath);
    // Written only while missing, so later starts keep the date of the first one.
    if (!registry.ValueExists(QStringLiteral("DateFirstStart")))
        registry.WriteBinary(QStringLiteral("DateFirstStart"), DayCountBytes(QDateTime::currentDateTime()));
    registry.WriteString(QStringLiteral("UserID"), state.UserID);
    registry.Flush();
    return state;
}

bool TWindowState::Finish(const QString &keyPath, const QString &execPath, const TWindowFinishState &state)
{
    const TRegistryIniFile ini(keyPath);
    // Read up front because "Clear" is written back only when it was set; otherwise the value is
    // left as it is.
    const bool clear = ini.ReadBool(QString(), QStringLiteral("Clear"), false);

    TRegistry registry;
    if (!registry.OpenKey(absoluteKey(keyPath), true))
        return false;
    if (clear)
        registry.WriteString(QStringLiteral("Clear"), boolText(false));
    // A maximized window keeps the normal bounds stored by an earlier run.
    if (!state.Maximized) {
        // Left, Top, Width and Height go together: Start reads them back as one rectangle, so
        // writing only some of them would mix the bounds of two runs.
        registry.WriteString(QStringLiteral("Left"), QString::number(state.Bounds.left()));
        registry.WriteString(QStringLiteral("Top"), QString::number(state.Bounds.top()));
        registry.WriteString(QStringLiteral("Width"), QString::number(state.Bounds.width()));
        registry.WriteString(QStringLiteral("Height"), QString::number(state.Bounds.height()));
    }
    registry.WriteString(QStringLiteral("Maximized"), boolText(state.Maximized));
    registry.WriteString(QStringLiteral("ExecPath"), execPath);
    registry.WriteString(QStringLiteral("Build"), kBuild);
    registry.WriteString(QStringLiteral("ProgramVersion"), kProgramVersion);
    registry.WriteString(QStringLiteral("ProgramInternalVersion"), kBuild);
    registry.WriteString(QStringLiteral("Language"), state.Language);
    registry.WriteString(QStringLiteral("Windows"), WindowsVersionText());
    const TCpuInfo cpu = TUserStringUtils::GetCpuInfo();
    registry.WriteString(QStringLiteral("ProcessorName"), cpu.Name);
    registry.WriteString(QStringLiteral("ProcessorVendor"), cpu.Vendor);
    registry.WriteString(QStringLiteral("ProcessorFrequency"), QString::number(cpu.FrequencyMHz));
    registry.WriteString(QStringLiteral("flFirst"), boolText(true));
    return registry.Flush();
}

// A key that cannot be opened and a value that cannot be read both give an empty array, so the
// caller has one case to check for "no layout".
QByteArray TWindowState::ReadLayout(const QString &keyPath)
{
    TRegistry registry;
    if (!registry.OpenKeyReadOnly(subKey(keyPath, kToolbarsKey)))
        return {};
    return registry.ReadBinary(kLayoutValue).value_or(QByteArray());
}

bool TWindowState::ReadLyricsVisible(const QString &keyPath)
{
    return TRegistryIniFile(keyPath).ReadBool(kLyricsPanelKey, QStringLiteral("Visible"), false);
}

bool TWindowState::WriteLayout(const QString &keyPath, const QByteArray &layout, bool lyricsVisible)
{
    // Two keys: one store write each.
    TRegistry registry;
    // The lyrics panel's key comes first. If the Toolbars key then fails to open, the result is
    // false although "Visible" was already written.
    if (!registry.OpenKey(subKey(keyPath, kLyricsPanelKey), true))
        return false;
    registry.WriteString(QStringLiteral("Visible"), boolText(lyricsVisible));
    if (!registry.OpenKey(subKey(keyPath, kToolbarsKey), true))
        return false;
    registry.WriteBinary(kLayoutValue, layout);
    return registry.Flush();
}

double TWindowState::DayCount(const QDateTime &localTime)
{
    const QDate date = localTime.date();
    // Day 0 is 1899-12-30, so noon on 1900-01-01 gives 2 + 43200000 / 86400000 = 2.5.
    const double days = double(QDate(1899, 12, 30).daysTo(date));
    return days + double(localTime.time().msecsSinceStartOfDay()) / 86400000.0;
}

QByteArray TWindowState::DayCountBytes(const QDateTime &localTime)
{
    const double days = DayCount(localTime);
    QByteArray bytes(sizeof(double), '\0');
    // Copies the double in the machine's own byte order: 2.5 becomes 00 00 00 00 00 00 04 40.
    std::memcpy(bytes.data(), &days, sizeof(double));   // little-endian machines
    return bytes;
}

QString TWindowState::GenerateUserId()
{
    // The random part is 0 to 99, so serial 1234 with 7 gives the text "123407" to hash. The seed
    // has 32 bits: serials above 42949672 wrap around. Two calls on one machine can differ, which
    // is why Start keeps a stored id.
    const uint32_t seed = platform::SystemVolumeSerial() * 100u + QRandomGenerator::global()->bounded(100u);
    const QByteArray text = platform::ToAnsi(QString::number(seed));
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QString TWindowState::FormatVersionText(const QString &platform, int major, int minor, int build,
                                        const QString &servicePack)
{
    // Minor is padded to two digits and build to three; longer numbers are not cut. "NT", 10, 0,
    // 19045 and no service pack give "Windows NT 10.00.19045", where trimmed() removes the space
    // left by the missing last part.
    return QStringLiteral("Windows %1 %2.%3.%4 %5")
        .arg(platform)
        .arg(major)
        .arg(minor, 2, 10, QLatin1Char('0'))
        .arg(build, 3, 10, QLatin1Char('0'))
        .arg(servicePack)
        .trimmed();
}

QString TWindowState::WindowsVersionText()
{
    // The kernel's release, e.g. "6.1.0-18-amd64" or "10.0.19045".
    const QRegularExpressionMatch numbers =
        QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?")).match(QSysInfo::kernelVersion());
    // A group that did not match is captured as empty text and converts to 0, so a release such as
    // "6.1-rc" yields 6, 1, 0.
    const int major = numbers.captured(1).toInt();
    const int minor = numbers.captured(2).toInt();
    const int build = numbers.captured(3).toInt();
#ifdef Q_OS_WIN
    const QString platformName = QStringLiteral("NT");
    const QString servicePack;
#else
    QString platformName = QSysInfo::kernelType();
    // The check is needed because indexing an empty string is not allowed.
    if (!platformName.isEmpty())
        platformName[0] = platformName[0].toUpper();
    const QString servicePack = QSysInfo::prettyProductName();
#endif
    return FormatVersionText(platformName, major, minor, build, servicePack);
}
