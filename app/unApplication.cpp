#include "app/unApplication.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unTrayIcon.h"

#include <QApplication>

QString ProgramCaption()
{
    return QStringLiteral("Velmora 1.1");
}

void SetUpApplicationIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(ProgramCaption());
    // The desktop entry the launcher's progress signal names.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(TTrayIcon::ProgramIcon());
}

QString ProgramVersion()
{
    return QStringLiteral(VELMORA_VERSION);
}

QDate BuildDate()
{
    // The compiler's date ("Dec 17 2026", the day padded with a blank);
    // reproducible builds set it from SOURCE_DATE_EPOCH.
    const QString text = QString::fromLatin1(__DATE__).simplified();
    return QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
}

QLocale LanguageLocale()
{
    const QString name = LangString(LangIndex::LocaleName).trimmed();
    if (name.isEmpty())
        return QLocale::system();
    const QLocale locale(name);
    return locale.language() == QLocale::C ? QLocale::system() : locale;
}
