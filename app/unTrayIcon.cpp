#include "app/unTrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// Text cut to a number of characters without splitting a surrogate pair.
QString limited(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    QString cut = text.left(length);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

QSystemTrayIcon::MessageIcon messageIcon(int kind)
{
    switch (kind) {
    case BalloonIcon::Information: return QSystemTrayIcon::Information;
    case BalloonIcon::Warning: return QSystemTrayIcon::Warning;
    case BalloonIcon::Error: return QSystemTrayIcon::Critical;
    default: return QSystemTrayIcon::NoIcon;
    }
}

// The same picture as desktop/velmora.svg: a note on a rounded square with
// a magnifying glass.
QPixmap drawnIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QLinearGradient background(0, 0, 0, 64);
    background.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
    background.setColorAt(1, QColor(0x1a, 0x3f, 0x6e));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(20, 44), 8, 6);
    p.drawRect(QRectF(25, 14, 4, 30));
    QPainterPath flag;
    flag.moveTo(25, 14);
    flag.cubicTo(34, 16, 40, 22, 38, 32);
    flag.cubicTo(36, 26, 32, 23, 29, 22);
    flag.closeSubpath();
    p.drawPath(flag);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xff, 0xc8, 0x3d), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(43, 40), 9, 9);
    p.drawLine(QPointF(49.5, 46.5), QPointF(57, 54));
    return pixmap;
}

} // namespace

QIcon TTrayIcon::ProgramIcon()
{
    const QIcon application = QApplication::windowIcon();
    if (!application.isNull() && !application.availableSizes().isEmpty())
        return application;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawnIcon(size));
    return icon;
}

TTrayIcon::TTrayIcon(QWidget *owner, QMenu *popupMenu) : QObject(owner), owner_(owner)
{
    icon_ = new QSystemTrayIcon(ProgramIcon(), this);
    if (popupMenu)
        icon_->setContextMenu(popupMenu);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        activated(int(reason));
    });
    connect(icon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (OnTrayActivate)
            OnTrayActivate();
    });
}

TTrayIcon::~TTrayIcon()
{
    RemoveTrayIcon();
}

void TTrayIcon::activated(int reason)
{
    if (reason == QSystemTrayIcon::DoubleClick && OnTrayActivate)
        OnTrayActivate();
}

void TTrayIcon::ShowTrayIcon()
{
    if (added_)
        return;
    icon_->setToolTip(ShowTooltip ? tip_ : QString());
    // Without a notification area the icon would never appear: it counts as
    // not added, and the removal later does nothing.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    icon_->show();
    added_ = icon_->isVisible();
}

void TTrayIcon::RemoveTrayIcon()
{
    if (!added_)
        return;
    icon_->hide();
    added_ = false;
}

void TTrayIcon::SetTip(const QString &text)
{
    const QString tip = limited(text, MaxTipLength);
    if (tip == tip_)
        return;
    tip_ = tip;
    if (ShowTooltip)
        icon_->setToolTip(tip_);
}

void TTrayIcon::ShowBalloon(const QString &title, const QString &text, int kind)
{
    HideBalloon();
    balloonTitle_ = limited(title, MaxBalloonTitle);
    balloonText_ = limited(text, MaxBalloonText);
    if (added_)
        icon_->showMessage(balloonTitle_, balloonText_, messageIcon(kind), BalloonTimeout);
}

void TTrayIcon::HideBalloon()
{
    if (added_ && !balloonText_.isEmpty())
        icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    balloonText_.clear();
    balloonTitle_.clear();
}

void TTrayIcon::HideToTray()
{
    if (!applicationVisible_ || !owner_)
        return;
    owner_->hide();
    applicationVisible_ = false;
}

void TTrayIcon::RestoreFromTray()
{
    if (applicationVisible_ || !owner_)
        return;
    owner_->setWindowState(owner_->windowState() & ~Qt::WindowMinimized);
    owner_->show();
    owner_->raise();
    owner_->activateWindow();
    applicationVisible_ = true;
}

void TTrayIcon::HideWindow(QWidget *form)
{
    if (form)
        form->hide();
}

void TTrayIcon::RestoreWithWindow(QWidget *form)
{
    if (owner_) {
        owner_->setWindowState(owner_->windowState() & ~Qt::WindowMinimized);
        owner_->show();
    }
    if (form) {
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        form->show();
        form->raise();
        form->activateWindow();
    }
    applicationVisible_ = true;
}
