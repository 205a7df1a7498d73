#pragma once
// Qt 6.4 takes the first entry of the clipboard's format list without
// looking whether there is one: pasting clipboard data that offers no
// format at all (an empty X clipboard or selection, a program that owns the
// clipboard and offers nothing) crashes a text box. The guard drops such a
// paste for every text box of the program, by key, by middle click and by
// drop; a paste of real data goes on as usual.
#include <QClipboard>
#include <QObject>

class QApplication;

class TPasteGuard : public QObject {
public:
    // Once per application; later calls do nothing.
    static void Install(QApplication *application);
    // The clipboard (or the selection) offers at least one format.
    static bool ClipboardHasData(QClipboard::Mode mode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
