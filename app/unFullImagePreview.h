#pragma once
// A picture at its full size in a window of its own: the caption gives the
// picture's width and height; Esc or a click on the picture closes it.
#include <QByteArray>
#include <QDialog>
#include <QImage>

class TPictureView;

class TfmFullImagePreview : public QDialog {
    Q_OBJECT
public:
    explicit TfmFullImagePreview(QWidget *parent = nullptr);

    // Shows the picture modally; without a picture it does nothing.
    // A picture already decoded from the stream may be handed in.
    void ShowPreview(const QByteArray *stream, const QImage &decoded = QImage());

    TPictureView *ImagePreview = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool centreNextTime_ = false;
};
