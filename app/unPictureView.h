#pragma once
// The picture panel's picture: drawn as large as the control allows with
// its proportions kept, centred; a click on it is reported.
#include <QImage>
#include <QLabel>

class TPictureView : public QLabel {
    Q_OBJECT
public:
    explicit TPictureView(QWidget *parent = nullptr);

    void SetImage(const QImage &image);
    void Clear();
    const QImage &Image() const { return image_; }

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage image_;
};
