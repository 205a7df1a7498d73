// The main window's Search Tags command (button, menu item, F2), the tray
// icon and the way back from the tray.
#include "app/unMainForm.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unProgressBarManager.h"
#include "app/unProgressForm.h"
#include "app/unTagSearchRun.h"
#include "app/unTrayIcon.h"
#include "batch/unUndoJournal.h"
#include "identify/IdentifySettings.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"
#include "platform/unTaskbarProgress.h"
#include "settings/unOptionsClasses.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>

namespace {

// The table is read on each call, so the text follows the current language. The fallback is read
// as Latin-1 and must keep to that character set.
QString textOr(int entry, const char *fallback)
{
    const QString text = LangString(entry);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

} // namespace

void Tfm::CreateTrayIcon()
{
    PopupMenuShellIcon = new QMenu(this);
    PopupMenuShellIcon->setObjectName(QStringLiteral("PopupMenuShellIcon"));
    QAction *activate = PopupMenuShellIcon->addAction(QStringLiteral("Activate"));
    connect(activate, &QAction::triggered, this, [this] { TrayActivate(); });
    // The caption is set anew each time the menu opens, so a language loaded after the icon was
    // made still reaches it.
    connect(PopupMenuShellIcon, &QMenu::aboutToShow, this, [activate] {
        activate->setText(textOr(LangIndex::TrayActivateCaption, "Activate"));
    });
    TrayIcon = new TTrayIcon(this, PopupMenuShellIcon);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->OnTrayActivate = [this] { TrayActivate(); };
    // The host gets functions for the minimization type and the search flag, so it reads their
    // current values and not those of this moment.
    SetProgressHost({this, TrayIcon, [this] { return int(options_->MinimizationType); },
                     [this] { return SearchInProgress; }});
}

// The leading :: picks the free function; without it the method would call itself without end.
void Tfm::TrayActivate()
{
    ::TrayActivate();
}

void Tfm::btnSearchTagsClick()
{
    // RunTagSearch sets this flag and the Finished handler clears it, so a second click, menu call
    // or F2 during a run does nothing.
    if (SearchInProgress)
        return;
    if (CountSelectedMusic() > 0) {
        const TIdentifySettings settings = TIdentifySettings::FromOptions(*options_);
        if (settings.ServiceHost.trimmed().isEmpty()) {
            QMessageBox::information(this, windowTitle(),
                                     textOr(LangIndex::NoIdentifyServiceMessage,
                                            "No identification service is set. Enter its address on the \"%1\" "
                                            "page of the program options.")
                                         .arg(textOr(LangIndex::InternetPageCaption, "Internet")));
        } else {
            RunTagSearch(settings);
        }
    } else {
        QMessageBox::information(this, windowTitle(), LangString(LangIndex::NoMusicSelectedMessage));
    }
    elvMusicFiles->setFocus();
}

void Tfm::RunTagSearch(const TIdentifySettings &settings)
{
    // An edit under way in the list is committed when its editor loses
    // the focus.
    QWidget *focused = QApplication::focusWidget();
    // This must come before the rows are collected and the window is disabled, so that the open
    // edit ends before the search gets its rows.
    if (focused && focused != elvMusicFiles && elvMusicFiles->isAncestorOf(focused))
        elvMusicFiles->setFocus();

    std::vector<TMusicTagExplorerItemData *> rows;
    for (const QModelIndex &index : elvMusicFiles->selectionModel()->selectedRows())
        rows.push_back(GetItemData(index));

    // The window takes no input while the run holds bare pointers to the rows' data. The Finished
    // handler undoes this line and the next.
    setEnabled(false);
    SearchInProgress = true;
    TTaskbarProgress::Instance().SetWindow(quintptr(winId()));
    tagSearchRun_ = new TTagSearchRun(std::move(rows), options_->DownloadImagesFromEchoPrint, settings,
                                      TProgressBarManager::Instance(), TrayIcon, this);
    // The batch is a member because it must outlive this method: the saves end later, and
    // EndSearchUndoBatchWhenDone closes it.
    searchUndoBatch_ = std::make_unique<TUndoBatch>(TUndoJournal::Shared(),
                                                    textOr(LangIndex::SearchProgressCaption, "Search Tags"));
    tagSearchRun_->SaveRow = [this](TMusicTagExplorerItemData *data, std::function<void(const QString &)> failed) {
        // Counted before the call, so the number is already right if the callback comes early. A
        // row the queue refuses is taken off again below.
        ++searchSavesPending_;
        const bool queued = SaveRow(data, [this, failed](TMusicTagExplorerItemData *saved, const TTagWriteResult &result) {
            // The row's own last error is preferred; the result's message serves when the row is
            // gone or has no error text.
            if (!result.Ok && failed)
                failed(saved && !saved->LastError().isEmpty() ? saved->LastError() : result.Message());
            // The focused row shows what its file now holds.
            const QModelIndex current = elvMusicFiles->currentIndex();
            if (saved && current.isValid() && GetItemData(current) == saved)
                elvMusicFilesItemFocusChanged(current);
            --searchSavesPending_;
            EndSearchUndoBatchWhenDone();
        });
        if (!queued)
            --searchSavesPending_;
    };
    tagSearchRun_->OnNotice = [this](const QString &text) { sbrHintText->setText(text); };
    tagSearchRun_->OnServiceFailure = [this](const QString &text) {
        QMessageBox::warning(this, windowTitle(), text);
    };
    connect(tagSearchRun_, &TTagSearchRun::Finished, this, [this] {
        setEnabled(true);
        SearchInProgress = false;
        // The object is still sending its signal here, so it is deleted later. The pointer is
        // cleared before EndSearchUndoBatchWhenDone, which takes a set pointer as a run under way.
        tagSearchRun_->deleteLater();
        tagSearchRun_ = nullptr;
        EndSearchUndoBatchWhenDone();
        elvMusicFiles->setFocus();
        // The close waits for the event loop, so this handler has returned before the window
        // starts to close.
        if (closeAfterSearch_)
            QTimer::singleShot(0, this, [this] { close(); });
    });
    // Started last, once the callbacks and the Finished connection are in place.
    tagSearchRun_->Start();
}

void Tfm::EndSearchUndoBatchWhenDone()
{
    // Both ends are awaited. If the run finishes with 2 saves pending the batch stays open; the
    // callbacks count 2, 1, 0 and the last one closes it.
    if (!tagSearchRun_ && searchSavesPending_ <= 0)
        searchUndoBatch_.reset();
}
