#pragma once
// The volume pop-up behind the main window's Volume button: a small
// borderless window, always on top, with a vertical slider whose top is the
// loudest. Up and Down (on key release, anywhere in the program while the
// window shows) move the volume by 10. It hides as soon as it loses
// activation, so a click anywhere else closes it.
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QSlider;

class TfmVolumeChange : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 108;
    static constexpr int ClientHeight = 217;
    // Distance kept from the screen's right and bottom edges.
    static constexpr int ScreenMargin = 5;

    explicit TfmVolumeChange(QWidget *parent = nullptr);
    ~TfmVolumeChange() override;

    // Remembers the volume (0..100), sets the slider without firing a
    // change and shows the window where the caller placed it.
    void ShowVolume(int volume);
    int Volume() const;

    // Where a window of the given size opens for a pointer at cursor: at the
    // pointer, moved left or up to stay ScreenMargin inside the screen's
    // right and bottom edges.
    static QPoint PlaceAt(const QPoint &cursor, const QSize &size, const QRect &screen);

    std::function<void(TfmVolumeChange *sender, int volume)> OnVolumeChanged;

    QFrame *pnlClient = nullptr;
    QLabel *imgSpeaker = nullptr;
    QSlider *tbrVolume = nullptr;   // position = 100 - volume

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tbrVolumeChange(int position);
    void AttachHook();
    void DetachHook();
    // Up and Down on key release; answers whether the key was handled.
    bool AppEventsMessage(QEvent *event);

    int volume_ = 100;
    bool hooked_ = false;
};
