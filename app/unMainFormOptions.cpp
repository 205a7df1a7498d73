// The main window's options dialog, version check, program news and the
// web clients' proxy and time-out settings. Placeholders until the options
// dialog and the version check are wired in.
#include "app/unMainForm.h"

#include <QNetworkAccessManager>

void Tfm::mnOptionsClick()
{
    ApplyOptions();
}

void Tfm::mnCheckNewVersionClick()
{
}

void Tfm::mnProgramNewsClick()
{
}

void Tfm::ApplyOptions()
{
    ApplyPlayerOptions();
    ApplyProxy(wwwScript);
    ApplyProxy(wwwUpdate);
}

void Tfm::ApplyProxy(QNetworkAccessManager *)
{
}
