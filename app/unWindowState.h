#pragma once
// The main window's own values in the program key: what it reads at start,
// what it writes back when it goes away, and the toolbar and panel layout
// under "Toolbars". Integers and Booleans are decimal strings ("1"/"0"),
// read back with the default when the text does not convert;
// "DateFirstStart" is the one binary value (an 8-byte day count).
//
// Start and Finish write the registry once each, WriteLayout twice (two
// keys): the values go through one open key whose writes reach the store
// together.
#include <QByteArray>
#include <QDateTime>
#include <QRect>
#include <QString>

#include <cstdint>

struct TWindowStartState {
    QRect Bounds{0, 0, 1024, 735};   // normal bounds
    bool Maximized = true;
    QString Language = QStringLiteral("English");
    QString UserID;
    int CheckInterval = 20;
};

struct TWindowFinishState {
    QRect Bounds;            // normal bounds; not written when Maximized
    bool Maximized = false;
    QString Language;
};

class TWindowState {
public:
    // Writes "ExecPath", "DateFirstStart" when missing and "UserID" (a
    // generated one when the value is missing); reads the rest.
    static TWindowStartState Start(const QString &keyPath, const QString &execPath);
    // Resets "Clear", writes the geometry, "Maximized" and the program facts.
    static bool Finish(const QString &keyPath, const QString &execPath, const TWindowFinishState &state);

    // Toolbar and panel layout (bytes of QMainWindow::saveState) and the
    // lyrics panel's "Visible" (default false).
    static QByteArray ReadLayout(const QString &keyPath);
    static bool ReadLyricsVisible(const QString &keyPath);
    static bool WriteLayout(const QString &keyPath, const QByteArray &layout, bool lyricsVisible);

    // A local wall-clock date and time as a day count: days since 1899-12-30
    // of its calendar date plus the fraction of the day, with no time-zone
    // arithmetic, little-endian double.
    static double DayCount(const QDateTime &localTime);
    static QByteArray DayCountBytes(const QDateTime &localTime);

    // A new user id: MD5 (lower-case hex) of the decimal text of the system
    // volume's serial times 100 plus a random number below 100.
    static QString GenerateUserId();

    // "Windows %s %d.%.2d.%.3d %s" filled with the system's platform name,
    // major, minor and build numbers and its service-pack text. Elsewhere
    // than on Windows: the kernel name ("Linux"), the kernel release's
    // numbers and the distribution's name.
    static QString WindowsVersionText();
    static QString FormatVersionText(const QString &platform, int major, int minor, int build,
                                     const QString &servicePack);
};
