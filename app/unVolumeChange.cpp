/*
 * Builds the volume pop-up and turns slider moves and arrow-key releases into volume callbacks.
 * The slider runs opposite to the volume, and both the mouse and the keys end in its valueChanged
 * signal, so tbrVolumeChange is the one place that calls OnVolumeChanged. ShowVolume installs the
 * application-wide event filter and hiding removes it, so the keys act on the volume only while
 * the window shows.
 */
#include "app/unVolumeChange.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int KeyStep = 10;

} // namespace

TfmVolumeChange::TfmVolumeChange(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fmVolumeChange"));
    setFixedSize(ClientWidth, ClientHeight);

    pnlClient = new QFrame(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    pnlClient->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The panel, never the slider, holds the keyboard focus, so the arrow
    // keys reach the hook instead of moving the slider a second time.
    pnlClient->setFocusPolicy(Qt::StrongFocus);

    imgSpeaker = new QLabel(pnlClient);
    imgSpeaker->setObjectName(QStringLiteral("imgSpeaker"));
    imgSpeaker->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(24, 24));
    imgSpeaker->setAlignment(Qt::AlignCenter);

    tbrVolume = new QSlider(Qt::Vertical, pnlClient);
    tbrVolume->setObjectName(QStringLiteral("tbrVolume"));
    tbrVolume->setRange(0, 100);
    tbrVolume->setSingleStep(50);
    tbrVolume->setPageStep(10);
    tbrVolume->setTickInterval(50);
    tbrVolume->setTickPosition(QSlider::TicksBothSides);
    // Position 0 at the top: the top is the loudest.
    tbrVolume->setInvertedAppearance(true);
    tbrVolume->setInvertedControls(true);
    tbrVolume->setFocusPolicy(Qt::NoFocus);
    connect(tbrVolume, &QSlider::valueChanged, this, &TfmVolumeChange::tbrVolumeChange);

    auto *panelLayout = new QVBoxLayout(pnlClient);
    panelLayout->addWidget(imgSpeaker);
    panelLayout->addWidget(tbrVolume, 1, Qt::AlignHCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlClient);
}

TfmVolumeChange::~TfmVolumeChange()
{
    DetachHook();
}

void TfmVolumeChange::ShowVolume(int volume)
{
    volume_ = std::clamp(volume, 0, 100);
    {
        // Without the blocker, setValue would reach tbrVolumeChange and report the caller's own
        // volume back to it. Volume 30 becomes position 70.
        const QSignalBlocker quiet(tbrVolume);
        tbrVolume->setValue(100 - volume_);
    }
    AttachHook();
    show();
    raise();
    activateWindow();
    pnlClient->setFocus();
}

int TfmVolumeChange::Volume() const
{
    return 100 - tbrVolume->value();
}

QPoint TfmVolumeChange::PlaceAt(const QPoint &cursor, const QSize &size, const QRect &screen)
{
    // Uses x + width because QRect::right() is one pixel less. On a 1920x1080 screen at 0,0 a
    // 108x217 window for a pointer at (1900, 1000) opens at (1807, 858): 1915 - 108 and 1075 -
    // 217.
    const int right = screen.x() + screen.width() - ScreenMargin;
    const int bottom = screen.y() + screen.height() - ScreenMargin;
    return QPoint(std::min(cursor.x(), right - size.width()), std::min(cursor.y(), bottom - size.height()));
}

void TfmVolumeChange::tbrVolumeChange(int position)
{
    volume_ = 100 - position;
    if (OnVolumeChanged)
        OnVolumeChanged(this, volume_);
}

void TfmVolumeChange::AttachHook()
{
    // ShowVolume may run while the window already shows; the flag keeps the filter installed once.
    if (hooked_)
        return;
    qApp->installEventFilter(this);
    hooked_ = true;
}

void TfmVolumeChange::DetachHook()
{
    if (!hooked_)
        return;
    qApp->removeEventFilter(this);
    hooked_ = false;
}

bool TfmVolumeChange::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the delivery, so the same key release does not travel on to a further
    // receiver and count twice.
    if (hooked_ && AppEventsMessage(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TfmVolumeChange::AppEventsMessage(QEvent *event)
{
    if (event->type() != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down)
        return false;
    // A held key repeats its presses; only letting go of it is a step.
    if (key->isAutoRepeat())
        return true;
    // Up lowers the position. The clamp covers volumes that are not multiples of ten: at volume 95
    // the position 5 goes to 0, not -5, and the volume becomes 100.
    if (key->key() == Qt::Key_Up) {
        if (Volume() < 100)
            tbrVolume->setValue(std::max(0, tbrVolume->value() - KeyStep));
    } else if (Volume() > 0) {
        tbrVolume->setValue(std::min(100, tbrVolume->value() + KeyStep));
    }
    return true;
}

void TfmVolumeChange::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange arrives on gaining activation as well as on losing it; isActiveWindow tells
    // the two apart.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
}

void TfmVolumeChange::hideEvent(QHideEvent *event)
{
    // Runs however the window came to be hidden, by changeEvent or by a caller, so the arrow keys
    // go back to the rest of the program.
    DetachHook();
    QWidget::hideEvent(event);
}
