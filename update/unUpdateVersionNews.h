#pragma once
// The news window: the visible messages on the left, the chosen message's
// page on the right. Pages are fetched from the message's address (http or
// https only) and shown as rich text without scripts; their links open in
// the default browser, never inside the program.
#include "update/unUpdateNews.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>

class QLabel;
class QListWidget;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class TUpdateVersion;

// A browser that loads nothing by itself: no pictures or style sheets from
// the network or the disk, no navigation.
class TNewsBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl &name) override;
};

class TfmProgramNews : public QDialog {
    Q_OBJECT
public:
    explicit TfmProgramNews(TUpdateVersion &component, QWidget *parent = nullptr);
    ~TfmProgramNews() override;

    // Lists the visible messages and opens the one with the id (the first
    // one when the id is not among them).
    void ShowNews(int id = -1);
    // The page text after the user-name blocks were applied; empty while
    // loading or after a failure.
    QString PageHtml() const { return pageHtml_; }
    int CurrentId() const { return currentId_; }

    // Largest page taken from the server.
    static constexpr qint64 MaxPageSize = 2 * 1024 * 1024;

    QListWidget *lstMessages = nullptr;
    QLabel *labHeadline = nullptr;
    TNewsBrowser *wbNews = nullptr;
    QPushButton *btnAdditionalInfo = nullptr;
    QPushButton *btnRemoveNews = nullptr;
    QPushButton *btnClose = nullptr;

signals:
    // A page finished loading (successfully or not).
    void PageLoaded();

private:
    void fillList();
    void openMessage(int id);
    void loadPage(const QUrl &url);
    void pageFinished(QNetworkReply *reply);
    void linkClicked(const QUrl &url);
    void btnAdditionalInfoClick();
    void btnRemoveNewsClick();
    const TProgramNewsMessage *current() const;

    TUpdateVersion &component_;
    QNetworkAccessManager *network_ = nullptr;
    QPointer<QNetworkReply> pending_;
    TProgramNewsList shown_;
    int currentId_ = -1;
    QString pageHtml_;
};
