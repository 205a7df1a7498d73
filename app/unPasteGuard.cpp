/*
 * Watches the events of the whole application and swallows a paste into a text box when its source
 * offers no formats. Install hangs one guard on the application; eventFilter then picks out paste
 * keys, middle-button releases and drops, and leaves other events to the base class.
 */
#include "app/unPasteGuard.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

bool hasFormats(const QMimeData *data)
{
    // Missing mime data counts as nothing to paste, just like an empty format list.
    return data && !data->formats().isEmpty();
}

bool isTextBox(const QObject *object)
{
    return qobject_cast<const QLineEdit *>(object) || qobject_cast<const QTextEdit *>(object)
           || qobject_cast<const QPlainTextEdit *>(object);
}

// Keys go to the text box itself; mouse and drops to its viewport.
bool belongsToTextBox(const QObject *watched)
{
    return isTextBox(watched) || (watched && isTextBox(watched->parent()));
}

} // namespace

void TPasteGuard::Install(QApplication *application)
{
    // The guard is a child of the application, and the pointer clears itself when both go, so a
    // later application can get its own guard.
    static QPointer<TPasteGuard> installed;
    if (!application || installed)
        return;
    installed = new TPasteGuard(application);
    application->installEventFilter(installed);
}

bool TPasteGuard::ClipboardHasData(QClipboard::Mode mode)
{
    return hasFormats(QGuiApplication::clipboard()->mimeData(mode));
}

bool TPasteGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Returning true ends the event before the box sees it; false lets the box paste.
        if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) && isTextBox(watched))
            return !ClipboardHasData(QClipboard::Clipboard);
        break;
    case QEvent::MouseButtonRelease:
        // The middle button pastes the selection where the system has one.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton && belongsToTextBox(watched)
            && QGuiApplication::clipboard()->supportsSelection())
            return !ClipboardHasData(QClipboard::Selection);
        break;
    case QEvent::Drop:
        if (belongsToTextBox(watched))
            return !hasFormats(static_cast<QDropEvent *>(event)->mimeData());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
