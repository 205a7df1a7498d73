/*
 * Scales the image to the label's contents at every paint, so a resize needs no stored scaled
 * copy, and turns a left click into a signal.
 */
#include "app/unPictureView.h"

#include <QMouseEvent>
#include <QPainter>

TPictureView::TPictureView(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void TPictureView::SetImage(const QImage &image)
{
    image_ = image;
    update();
}

void TPictureView::Clear()
{
    image_ = QImage();
    update();
}

void TPictureView::paintEvent(QPaintEvent *event)
{
    if (image_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    // A 400 x 200 image in a 100 x 100 area becomes 100 x 50; a smaller image is enlarged.
    const QSize fitted = image_.size().scaled(contentsRect().size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(contentsRect().center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

void TPictureView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing the button outside the control abandons the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
    QLabel::mouseReleaseEvent(event);
}
