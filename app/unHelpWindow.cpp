/*
 * Shows local HTML pages in a text browser and decides for each clicked link where it goes.
 * ShowManual loads a page, takes the window title from it and brings the window forward without
 * blocking the caller. A click travels from the browser's anchorClicked signal to linkClicked,
 * which either loads the target in the same browser or hands it to the replaceable OpenExternal
 * function.
 */
#include "app/unHelpWindow.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

TfmHelp::TfmHelp(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmHelp"));
    // The flags are changed here, before the first show, because changing window flags hides a
    // window that is already visible.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    browser_ = new QTextBrowser;
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    // Pages of the manual load here; anything else is decided in linkClicked.
    browser_->setOpenLinks(false);
    // With link opening switched off the browser does not navigate by itself but still emits this
    // signal, so linkClicked has to load every page that should appear.
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { linkClicked(url); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addWidget(buttons);
    resize(760, 620);
    // Set in the constructor so that the window works as it is, while its owner can put another
    // function in place at any later time.
    OpenExternal = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

void TfmHelp::ShowManual(const QString &path)
{
    // The page must be loaded before the title is read, because documentTitle() belongs to the
    // document now in the browser. A page without a title falls back to the fixed name. Links
    // followed later do not change the window title.
    browser_->setSource(QUrl::fromLocalFile(path));
    setWindowTitle(browser_->documentTitle().isEmpty() ? QStringLiteral("Velmora") : browser_->documentTitle());
    show();
    // show() does nothing for a window that is already open, so raising and activating are what
    // bring it forward on a second call.
    raise();
    activateWindow();
}

void TfmHelp::linkClicked(const QUrl &url)
{
    // Links may be written relative to the page they stand on. From a page index.html in the
    // manual's folder, "options.html" becomes the file of that name in the same folder, and
    // "#play" becomes index.html with that anchor. A link with its own scheme, such as https or
    // mailto, stays as it is.
    const QUrl target = browser_->source().resolved(url);
    // The first test looks at the resolved target, the second at the link as written. The second
    // matters when the current source is not a local file, for instance when it is empty: a
    // relative link then stays in the browser instead of going to the desktop.
    if (target.isLocalFile() || url.isRelative()) {
        browser_->setSource(target);
        return;
    }
    // Calling an empty std::function throws, so clearing the hook simply makes outside links do
    // nothing. The answer of the call is not used here.
    if (OpenExternal)
        OpenExternal(target);
}
