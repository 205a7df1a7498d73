#pragma once
// The program's icon in the notification area: shown while the program is
// minimised to the tray, with a tooltip holding the current progress, balloon
// notices and a popup menu. Where the desktop has no notification area
// nothing is shown and every call still works.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace BalloonIcon {
enum : int { None = 0, Information = 1, Warning = 2, Error = 3, User = 4 };
}

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTipLength = 127;      // characters of the system code page
    static constexpr int MaxBalloonText = 255;
    static constexpr int MaxBalloonTitle = 63;
    static constexpr int BalloonTimeout = 10000;  // milliseconds

    // owner: the main window, hidden and restored by the tray operations.
    TTrayIcon(QWidget *owner, QMenu *popupMenu);
    ~TTrayIcon() override;

    void ShowTrayIcon();
    void RemoveTrayIcon();
    bool Added() const { return added_; }

    void SetTip(const QString &text);
    QString Tip() const { return tip_; }
    bool ShowTooltip = true;

    void ShowBalloon(const QString &title, const QString &text, int kind);
    void HideBalloon();
    // The last balloon shown (title and text as cut to their limits).
    QString BalloonTitle() const { return balloonTitle_; }
    QString BalloonText() const { return balloonText_; }

    void HideToTray();
    void RestoreFromTray();
    void HideWindow(QWidget *form);
    void RestoreWithWindow(QWidget *form);
    bool ApplicationVisible() const { return applicationVisible_; }

    // A click or double click on the icon, or a click on the balloon.
    std::function<void()> OnTrayActivate;

    QSystemTrayIcon *Icon() const { return icon_; }

    // The program's icon: the application's window icon, else a drawn one.
    static QIcon ProgramIcon();

private:
    void activated(int reason);

    QPointer<QWidget> owner_;
    QSystemTrayIcon *icon_ = nullptr;
    QString tip_;
    QString balloonTitle_;
    QString balloonText_;
    bool added_ = false;
    bool applicationVisible_ = true;
};
