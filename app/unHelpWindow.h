#pragma once
// The local manual shown in a window of the program, for desktops where no
// browser opens it. Links inside the manual are followed here; addresses
// outside it go to the desktop, as a browser would be asked.
#include <QDialog>
#include <QUrl>

#include <functional>

class QTextBrowser;

class TfmHelp : public QDialog {
    Q_OBJECT
public:
    explicit TfmHelp(QWidget *parent = nullptr);

    // Shows the page (a local HTML file) and brings the window to the front.
    void ShowManual(const QString &path);
    QTextBrowser *Browser() const { return browser_; }

    // Opens an address that is not part of the manual; answers false when
    // nothing could open it.
    std::function<bool(const QUrl &url)> OpenExternal;

private:
    void linkClicked(const QUrl &url);

    QTextBrowser *browser_ = nullptr;
};
