#include "app/unApplication.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unMainForm.h"
#include "audio/unProcessExit.h"
#include "app/unStartupReport.h"
#include "platform/unRegistry.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    int code = 0;
    {
        QElapsedTimer sinceMain;
        sinceMain.start();
        QApplication app(argc, argv);
        SetUpApplicationIdentity();

        Tfm fm;
        TStartupReport::WatchIfAsked(&fm, sinceMain);
        fm.ShowAtStart();
        // "velmora FILE|FOLDER" (the desktop entry's %F): the first one counts.
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1)
            fm.OpenStartPath(arguments.at(1));
        // Settings that cannot be read are named once: the session runs on
        // defaults and keeps no change rather than overwrite them.
        const QString settingsProblem = TRegistry::StorageProblem();
        if (!settingsProblem.isEmpty())
            QMessageBox::warning(&fm, QApplication::applicationDisplayName(),
                                 LangString(LangIndex::SettingsUnreadableMessage) + QStringLiteral("\n\n")
                                     + settingsProblem);
        code = app.exec();
    }
    // The window and the application are closed and everything is written.
    ExitWithoutLibraryTeardown(code);
}
