/*
 * Puts an action on a panel's toolbar and gives it an object name.
 */
#include "app/unPanelHost.h"

#include <QAction>
#include <QToolBar>

QAction *AddPanelButton(QToolBar *bar, const QString &name, const QString &text)
{
    QAction *item = bar->addAction(text);
    item->setObjectName(name);
    return item;
}
