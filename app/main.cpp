#include "app/unMainForm.h"
#include "app/unTrayIcon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    // The desktop entry the launcher's progress signal names.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(TTrayIcon::ProgramIcon());

    Tfm fm;
    fm.ShowAtStart();
    return app.exec();
}
