/*
 * Lists the visible news messages and shows the page of the chosen one, fetched over the network.
 * ShowNews fills the list and selects a row; the row change leads to openMessage, which marks the
 * message read and starts loadPage, and pageFinished puts the answer into the browser. Three
 * members tie this together: shown_ mirrors the list rows, currentId_ names the open message or is
 * -1, and pending_ is the reply whose result still counts. The component is held by reference, so
 * it must outlive the window.
 */
#include "update/unUpdateVersionNews.h"

#include "update/unUpdateVersion.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

// The text document asks here for pictures and style sheets; an invalid QVariant tells it there
// are none. The page itself does not come this way, since pageFinished sets it as HTML.
QVariant TNewsBrowser::loadResource(int, const QUrl &)
{
    return QVariant();
}

TfmProgramNews::TfmProgramNews(TUpdateVersion &component, QWidget *parent)
    : QDialog(parent), component_(component)
{
    setObjectName(QStringLiteral("fmProgramNews"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(760, 520);

    network_ = new QNetworkAccessManager(this);
    lstMessages = new QListWidget;
    lstMessages->setObjectName(QStringLiteral("lstMessages"));
    labHeadline = new QLabel;
    labHeadline->setWordWrap(true);
    labHeadline->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    wbNews = new TNewsBrowser;
    wbNews->setObjectName(QStringLiteral("wbNews"));
    // With both switches off a click only emits anchorClicked, and linkClicked decides what
    // happens.
    wbNews->setOpenLinks(false);
    wbNews->setOpenExternalLinks(false);
    btnAdditionalInfo = new QPushButton;
    btnAdditionalInfo->setObjectName(QStringLiteral("btnAdditionalInfo"));
    btnRemoveNews = new QPushButton;
    btnRemoveNews->setObjectName(QStringLiteral("btnRemoveNews"));
    btnClose = new QPushButton;
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(labHeadline);
    pageLayout->addWidget(wbNews, 1);
    auto *splitter = new QSplitter;
    splitter->addWidget(lstMessages);
    splitter->addWidget(page);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 540});

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAdditionalInfo);
    buttons->addWidget(btnRemoveNews);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    connect(lstMessages, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < shown_.size())
            openMessage(shown_[row].ID);
    });
    connect(wbNews, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { linkClicked(url); });
    connect(btnAdditionalInfo, &QPushButton::clicked, this, [this] { btnAdditionalInfoClick(); });
    connect(btnRemoveNews, &QPushButton::clicked, this, [this] { btnRemoveNewsClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TfmProgramNews::~TfmProgramNews()
{
    // abort makes the reply emit finished, which runs pageFinished; at this point the members and
    // widgets it uses still exist.
    if (pending_)
        pending_->abort();
}

void TfmProgramNews::ShowNews(int id)
{
    const TLanguageStrings &t = component_.LanguageStrings;
    setWindowTitle(t.NewsCaption);
    btnAdditionalInfo->setText(t.ButtonAdditionalInfoCaption);
    btnRemoveNews->setText(t.ButtonRemoveNewsCaption);
    btnClose->setText(t.ButtonOk);
    fillList();
    // Row 0 is kept when no message has the id. With ids 3, 7 and 9, asking for 7 gives row 1.
    int row = 0;
    for (int i = 0; i < shown_.size(); ++i)
        if (shown_[i].ID == id)
            row = i;
    // setCurrentRow emits currentRowChanged only on a real change, so a row that is already
    // current must be opened directly.
    if (shown_.isEmpty())
        openMessage(-1);
    else if (lstMessages->currentRow() == row)
        openMessage(shown_[row].ID);
    else
        lstMessages->setCurrentRow(row);
    show();
    raise();
    activateWindow();
}

void TfmProgramNews::fillList()
{
    // shown_ is replaced before the list is, and in the same order, because the row handler uses
    // the row number as an index into it.
    shown_ = component_.VisibleNews();
    component_.MarkNewsShown(shown_);
    // Keeps row changes during the rebuild from reaching openMessage.
    const QSignalBlocker blocker(lstMessages);
    lstMessages->clear();
    for (const TProgramNewsMessage &message : shown_) {
        auto *item = new QListWidgetItem(message.HeadlineFor(component_.Language), lstMessages);
        QFont font = item->font();
        font.setBold(!message.WasReaded);
        item->setFont(font);
    }
}

const TProgramNewsMessage *TfmProgramNews::current() const
{
    for (const TProgramNewsMessage &message : shown_)
        if (message.ID == currentId_)
            return &message;
    return nullptr;
}

void TfmProgramNews::openMessage(int id)
{
    // Set before current() is called, which looks the message up by this id. An id that is not in
    // shown_, such as -1, empties the page and disables both message buttons.
    currentId_ = id;
    pageHtml_.clear();
    const TProgramNewsMessage *message = current();
    labHeadline->setText(message ? message->HeadlineFor(component_.Language) : QString());
    btnAdditionalInfo->setEnabled(message && IsFetchableUrl(QUrl(message->AdditionalUrlFor(component_.Language))));
    btnRemoveNews->setEnabled(message != nullptr);
    wbNews->clear();
    if (!message)
        return;
    component_.MarkNewsRead(id);
    if (QListWidgetItem *item = lstMessages->currentItem()) {
        QFont font = item->font();
        font.setBold(false);
        item->setFont(font);
    }
    loadPage(QUrl(message->MessageUrlFor(component_.Language).trimmed()));
}

void TfmProgramNews::loadPage(const QUrl &url)
{
    if (pending_)
        pending_->abort();
    if (!IsFetchableUrl(url)) {
        // Signalled here too, so a listener waiting for the end of loading is not left waiting
        // when nothing is fetched.
        emit PageLoaded();
        return;
    }
    wbNews->setPlainText(component_.LanguageStrings.NewsLoading + QStringLiteral("..."));
    QNetworkRequest request(url);
    request.setRawHeader("Connection", "Keep-Alive");
    // A timeout of zero or less falls back to 10000 ms.
    request.setTransferTimeout(component_.HttpSettings.Timeout > 0 ? component_.HttpSettings.Timeout : 10000);
    // Redirects from http to https are followed, those from https down to http are not.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network_->get(request);
    pending_ = reply;
    // Past MaxPageSize the abort makes the reply finish with an error, so the user sees the
    // failure text instead of part of a page.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxPageSize)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { pageFinished(reply); });
}

void TfmProgramNews::pageFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A reply that has been replaced must not overwrite the page of the newer one.
    if (reply != pending_)
        return;
    pending_ = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        pageHtml_ = ApplyUserNameBlocks(QString::fromUtf8(reply->readAll()), component_.UserName);
        wbNews->setHtml(pageHtml_);
    } else {
        wbNews->setPlainText(component_.LanguageStrings.InternetFailed);
    }
    emit PageLoaded();
}

void TfmProgramNews::linkClicked(const QUrl &url)
{
    // Relative links are taken against the page's own address.
    QUrl target = url;
    if (target.isRelative())
        if (const TProgramNewsMessage *message = current())
            target = QUrl(message->MessageUrlFor(component_.Language)).resolved(url);
    if (IsFetchableUrl(target))
        QDesktopServices::openUrl(target);
}

void TfmProgramNews::btnAdditionalInfoClick()
{
    if (const TProgramNewsMessage *message = current()) {
        const QUrl url(message->AdditionalUrlFor(component_.Language).trimmed());
        if (IsFetchableUrl(url))
            QDesktopServices::openUrl(url);
    }
}

void TfmProgramNews::btnRemoveNewsClick()
{
    if (currentId_ < 0)
        return;
    component_.RemoveNews(currentId_);
    fillList();
    if (shown_.isEmpty()) {
        openMessage(-1);
        // The component's own signal is emitted from here, so that its listeners receive the list
        // as it stands after the removal.
        emit component_.UpdateProgramNewsInterface(component_.News());
        return;
    }
    lstMessages->setCurrentRow(0);
    openMessage(shown_.first().ID);
    emit component_.UpdateProgramNewsInterface(component_.News());
}
