/*
 * Shows one picture at a time in a modal window whose inside is exactly the picture's size.
 * ShowPreview finds or decodes the image, sizes and titles the window, places it and then blocks
 * until it is closed. A click on the picture and the release of Esc both end in accept(), and the
 * result of the dialog is not used. The object can be shown again; it remembers that it has been
 * shown before and from then on centres itself.
 */
#include "app/unFullImagePreview.h"

#include "app/unPictureView.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

// The flags are listed in full so that the window has a caption, a system menu and a close button
// but no maximize button; its size is set from the picture and is not for the user to change.
TfmFullImagePreview::TfmFullImagePreview(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmFullImagePreview"));
    ImagePreview = new TPictureView;
    ImagePreview->setObjectName(QStringLiteral("ImagePreview"));
    auto *layout = new QVBoxLayout(this);
    // Default margins would leave the view smaller than the window's inside, and a window fixed to
    // the picture's size would then be too small to show all of the picture.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ImagePreview);
    connect(ImagePreview, &TPictureView::Clicked, this, &QDialog::accept);
}

// The stream pointer is read only before the window opens and is not kept. It must be non-null
// even when a decoded image is handed in, because it is tested first and null ends the call.
void TfmFullImagePreview::ShowPreview(const QByteArray *stream, const QImage &decoded)
{
    if (!stream)
        return;
    // A usable decoded image saves decoding the bytes again. Empty or unreadable bytes give a null
    // image, which the next check turns into a silent return, leaving the previous size, title and
    // picture untouched.
    const QImage picture = decoded.isNull() ? QImage::fromData(*stream) : decoded;
    if (picture.isNull())
        return;
    // The picture fills the window's inside exactly; the frame and caption
    // are the window system's.
    setFixedSize(picture.size());
    ImagePreview->SetImage(picture);
    setWindowTitle(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height()));
    // The first showing leaves the position to Qt and the window system; later ones are placed
    // here, since the picture's size may have changed in between.
    if (centreNextTime_) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // size() already equals the picture's size because setFixedSize ran above. With a free
            // screen area of 1920 by 1040 at the origin, the centre is (959, 519), so an 800 by
            // 600 picture puts the top left corner at (560, 220). The available geometry leaves
            // out taskbars and the like.
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // exec() returns only when the window has closed, so the flag below changes after the first
    // completed showing; the early returns above do not set it.
    exec();
    centreNextTime_ = true;
}

// QDialog's own handler would reject the dialog as soon as Esc goes down, so the press is accepted
// and kept from it. Other keys still reach the base class.
void TfmFullImagePreview::keyPressEvent(QKeyEvent *event)
{
    // Esc closes on release, not here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Does the closing that keyPressEvent held back. By then the key is up, so no release of it is
// left over for the window that becomes active next.
void TfmFullImagePreview::keyReleaseEvent(QKeyEvent *event)
{
    // On some platforms a held key sends repeated release events; ignoring those makes the window
    // wait for the real one.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}
