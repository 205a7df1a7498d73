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

// The same picture as desktop/velmora.svg (drawn, as no SVG reader may be
// installed): a record with a tag tied to it.
QPixmap drawnIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    QLinearGradient disc(QPointF(8, 14), QPointF(108, 114));
    disc.setColorAt(0, QColor(0x3d, 0x5a, 0x98));
    disc.setColorAt(1, QColor(0x1d, 0x2b, 0x4f));
    const QPointF centre(58, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(centre, 50, 50);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x5b, 0x77, 0xb5), 2));
    p.drawEllipse(centre, 38, 38);
    p.drawEllipse(centre, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xb1, 0x34));
    p.drawEllipse(centre, 14, 14);
    p.setBrush(QColor(0x1d, 0x2b, 0x4f));
    p.drawEllipse(centre, 3, 3);

    p.translate(96, 88);
    p.rotate(-30);
    p.translate(-96, -88);
    QPainterPath tag;
    tag.moveTo(78, 74);
    tag.lineTo(110, 74);
    tag.arcTo(QRectF(104, 74, 12, 12), 90, -90);
    tag.lineTo(116, 100);
    tag.arcTo(QRectF(104, 94, 12, 12), 0, -90);
    tag.lineTo(78, 106);
    tag.lineTo(66, 90);
    tag.closeSubpath();
    p.setPen(QPen(QColor(0x2b, 0x2b, 0x2b), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xf4, 0xf1, 0xea));
    p.drawPath(tag);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2b, 0x2b));
    p.drawEllipse(QPointF(76, 90), 3.5, 3.5);
    p.drawRoundedRect(QRectF(86, 84, 22, 3.5), 1.5, 1.5);
    p.drawRoundedRect(QRectF(86, 93, 15, 3.5), 1.5, 1.5);
    return pixmap;
}

} // namespace

QIcon TTrayIcon::ProgramIcon()
{
    const QIcon application = QApplication::windowIcon();
    if (!application.isNull() && !application.availableSizes().isEmpty())
        return application;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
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
    // Trays that talk D-Bus (KDE, GNOME's app indicators) report every click
    // as Trigger and never a double click; older trays send both for a
    // double click, and the second call finds the window restored already.
    const bool click = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
    if (click && OnTrayActivate)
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
    // Qt offers no way to take a shown message back: an empty message with
    // no time-out becomes a blank desktop notification that never expires.
    // The balloon goes away by its own time-out.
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
