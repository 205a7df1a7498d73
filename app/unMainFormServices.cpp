// Services of the main window that its panels share: saving a row without
// blocking the window, the file dialogs and messages, status hints, help
// and About.
#include "app/unMainForm.h"

#include "app/unAboutForm.h"
#include "app/unHelpWindow.h"
#include "app/unBatchTexts.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unLyricsPanel.h"
#include "app/unPicturePanel.h"
#include "app/unPromotionForm.h"
#include "app/unRowSaveQueue.h"
#include "list/unExplorerViewInplaceEditor.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"
#include "settings/unOptionsClasses.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QThread>
#include <QToolBar>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

namespace {

// Addresses from the settings open in the browser only as web pages.
bool isWebAddress(const QString &address)
{
    // QUrl turns the scheme to lower case, so "HTTPS" passes too. A bare host name has no scheme
    // and fails, as do file paths and an empty setting.
    const QUrl url(address);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

TMusicTagExplorerItemData *Tfm::FocusedItemData()
{
    // Null when the list has no current row, so callers must test the result.
    const QModelIndex current = elvMusicFiles->currentIndex();
    return current.isValid() ? GetItemData(current) : nullptr;
}

// Hands the row to the save queue and returns whether the queue took it. The outcome comes through
// done, whose row pointer the callbacks here test for null before use.
bool Tfm::SaveRow(TMusicTagExplorerItemData *data,
                  std::function<void(TMusicTagExplorerItemData *data, const TTagWriteResult &result)> done)
{
    return saveQueue_->Save(data, std::move(done));
}

bool Tfm::SavesPending() const
{
    return saveQueue_->Busy();
}

// Null when no row of the list has this path. The model's row owns the data, so the pointer must
// not be kept beyond the row's life.
TMusicTagExplorerItemData *Tfm::ShownRowData(const QString &path) const
{
    const int row = musicModel_->FindRowByPath(path);
    return row >= 0 ? musicModel_->Row(row).Data.get() : nullptr;
}

// Sets up one dialog according to kind and returns the chosen path. An empty string means the user
// cancelled, and callers must treat it as no choice.
QString Tfm::DefaultChooseFile(TFileDialogKind kind)
{
    // A filter's name comes from the language table, its patterns do not.
    auto filter = [](int entry, const char *patterns) {
        // The name "Pictures" with the patterns "*.png *.gif" gives "Pictures (*.png *.gif)".
        // QFileDialog takes the patterns from the parentheses, so they must stay in this form.
        return LangString(entry) + QLatin1String(" (") + QLatin1String(patterns) + QLatin1Char(')');
    };
    const QString allFiles = filter(LangIndex::AllFilesFilterName, "*");
    QFileDialog dialog(this);
    switch (kind) {
    case TFileDialogKind::OpenPicture:
        dialog.setWindowTitle(LangString(LangIndex::OpenPictureTitle));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({filter(LangIndex::PicturesFilterName, "*.jpg *.jpeg *.png *.bmp *.gif *.webp"), allFiles});
        break;
    case TFileDialogKind::SavePicture:
        dialog.setWindowTitle(LangString(LangIndex::SavePictureTitle));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({filter(LangIndex::PicturesFilterName, "*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tiff"), allFiles});
        break;
    case TFileDialogKind::OpenLyrics:
        dialog.setWindowTitle(LangString(LangIndex::OpenLyricsTitle));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({filter(LangIndex::TextFilesFilterName, "*.txt"),
                               filter(LangIndex::RichTextFilterName, "*.rtf"), allFiles});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        break;
    case TFileDialogKind::SaveLyrics:
        dialog.setWindowTitle(LangString(LangIndex::SaveLyricsTitle));
        dialog.setAcceptMode(QFileDialog::AcceptSave);   // asks before overwriting
        dialog.setNameFilters({filter(LangIndex::TextFilesFilterName, "*.txt"), allFiles});
        // A name typed without an extension gets this one: "song" comes back as "song.txt".
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        break;
    case TFileDialogKind::ExportCsv:
    case TFileDialogKind::ExportM3u: {
        const bool csv = kind == TFileDialogKind::ExportCsv;
        // An ampersand that marks a shortcut letter in the caption is taken out, since a window
        // title would show it.
        dialog.setWindowTitle(BatchText(csv ? LangIndex::ExportCsvCaption : LangIndex::ExportM3uCaption, "")
                                  .remove(QLatin1Char('&')));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({csv ? filter(LangIndex::CsvFilterName, "*.csv") : filter(LangIndex::M3uFilterName, "*.m3u *.m3u8"),
                               allFiles});
        dialog.setDefaultSuffix(csv ? QStringLiteral("csv") : QStringLiteral("m3u"));
        break;
    }
    }
    // The list is tested as well, because first() must not be called on an empty one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void Tfm::ReportFailure(const QString &text)
{
    // Failures of the panels' file operations show in the status bar until
    // a later save works.
    sbrHintText->setText(text);
    // Remembered so that ShowSaveResult can tell this text from a later hint and clear nothing
    // else.
    shownSaveFailure_ = text;
}

void Tfm::mnEditCellClick()
{
    const QModelIndex current = elvMusicFiles->currentIndex();
    // Without a current cell or an editor there is nothing to edit.
    if (!current.isValid() || !inplaceEditor_)
        return;
    int column = current.column();
    // In a column that cannot be edited the command edits the title of the same row instead.
    if (!inplaceEditor_->EditColumns.count(column))
        column = MusicColumn::Title;
    // Number columns get the spin editor, the others the plain text editor.
    inplaceEditor_->BeginEdit(current, column, MusicColumn::IsNumber(column) ? etSpinEdit : etEdit);
    // The control can exist although BeginEdit opened nothing, so the focus moves only while an
    // edit is really under way.
    if (QWidget *control = inplaceEditor_->EditorControl(inplaceEditor_->EditKind);
        control && inplaceEditor_->IsEditing())
        control->setFocus(Qt::ShortcutFocusReason);
}

// Takes the failure text of a save, where an empty text means that it worked.
void Tfm::ShowSaveResult(const QString &failure)
{
    if (!failure.isEmpty()) {
        sbrHintText->setText(failure);
        shownSaveFailure_ = failure;
        return;
    }
    // The label is cleared only while it still shows the remembered failure. If a menu hint has
    // replaced it, the hint stays and just the memory of the failure goes.
    if (!shownSaveFailure_.isEmpty() && sbrHintText->text() == shownSaveFailure_)
        sbrHintText->clear();
    shownSaveFailure_.clear();
}

void Tfm::DisplayStatusHint(const QString &hint)
{
    // Panel 0 shows the long part of a hint "short|long".
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    // "Open|Opens a file" shows "Opens a file", and a hint without a bar is shown whole. An empty
    // hint clears the label.
    sbrHintText->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
}

namespace {

// Tooltips of the program's windows follow the options' show-hints switch;
// the status bar shows the hints either way.
class THintFilter : public QObject {
public:
    using QObject::QObject;
    // The options are read at each tooltip event, so a changed switch works at once. Returning
    // true swallows the event and the tooltip does not appear; without options the tooltips stay
    // on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            const TProgramOptions *options = ProgramOptions();
            if (options && !options->NeedShowHints)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void Tfm::InstallHintFilter()
{
    // On the application object the filter sees the events of all its windows, not just this one.
    // The main window owns it, and Qt drops it when it is destroyed. Another call would add
    // another filter.
    qApp->installEventFilter(new THintFilter(this));
}

bool Tfm::event(QEvent *event)
{
    // Hints of menu items and toolbar buttons go to panel 0, not over the
    // status bar's panels.
    if (event->type() == QEvent::StatusTip) {
        // Returning true keeps the event from QMainWindow, which would show the text as a status
        // bar message.
        DisplayStatusHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// Returns the path of a manual that exists, or an empty string. When the variable is set, only its
// folder is looked at, without falling back to the installed manual.
QString Tfm::HelpFilePath() const
{
    // VELMORA_HELP_DIR points tests at the manual of the source tree.
    const QString folder = qEnvironmentVariable("VELMORA_HELP_DIR");
    const QString path = folder.isEmpty()
                             ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/index.html"))
                             : QDir(folder).filePath(QStringLiteral("index.html"));
    return QFileInfo::exists(path) ? path : QString();
}

void Tfm::actHelpExecute()
{
    // The manual installed beside the program; the maker's page only when
    // the manual is missing and an address is set.
    // A desktop without a browser for it gets the manual in a window here.
    const QString manual = HelpFilePath();
    if (!manual.isEmpty()) {
        // OpenUrl reports whether the system took the address; the built-in window is the second
        // choice.
        if (!OpenUrl(QUrl::fromLocalFile(manual)))
            ShowManualInWindow(manual);
        return;
    }
    const QString site = links_.WebAddress;
    if (isWebAddress(site)) {
        // The slash is needed because the page's path is appended to the site's path. A site path
        // "/app" becomes "/app/" and then "/app/cgi-bin/visits"; without it the two would run
        // together.
        QUrl page(site.endsWith(QLatin1Char('/')) ? site : site + QLatin1Char('/'));
        page.setPath(page.path() + QStringLiteral("cgi-bin/visits"));
        // The language name is percent-encoded, so a space becomes "%20" and an ampersand in it
        // cannot start a new query item.
        page.setQuery(QStringLiteral("prog=velmora_help&lang=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(currentLanguage_))));
        if (!OpenUrl(page))
            ShowErrorMessage(LangString(LangIndex::NoBrowserMessage).arg(page.toString()));
        return;
    }
    // Neither a manual nor a web address is there, so the message names the place where the manual
    // is expected.
    ShowErrorMessage(LangString(LangIndex::HelpMissingMessage)
                         .arg(QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/index.html")))));
}

void Tfm::KeepPanelButtonsInSight()
{
    // The width comes from the buttons as they are now, so this has to run again after their
    // captions or icons change.
    for (QToolBar *bar : {tbrPicture, tbrLyrics}) {
        // The size hint holds every button in one row; the minimum would
        // allow the extension arrow.
        bar->setMinimumWidth(0);
        bar->updateGeometry();
        bar->setMinimumWidth(bar->sizeHint().width());
    }
}

void Tfm::ShowManualInWindow(const QString &path)
{
    // Made at first use and then kept, with the main window as owner. Links that leave the manual
    // go through OpenUrl like the window's own.
    if (!help_) {
        help_ = new TfmHelp(this);
        help_->OpenExternal = [this](const QUrl &url) { return OpenUrl(url); };
    }
    help_->ShowManual(path);
}

TfmAbout *Tfm::AboutWindow()
{
    // The connection belongs inside this block: made on each call, it would open the manual
    // several times for one request.
    if (!about_) {
        about_ = new TfmAbout(this);
        // The About box is modal: it closes first, so the manual can be used.
        connect(about_, &TfmAbout::HelpRequested, this, [this] {
            about_->accept();
            actHelpExecute();
        });
    }
    return about_;
}

void Tfm::mnAboutClick()
{
    AboutWindow()->exec();
}

// --- focused row, promotions ----------------------------------------------------

void Tfm::ShowFocusedItem(const QModelIndex &current)
{
    // An invalid index gives null data, which counts as no music and empties the play path.
    TMusicTagExplorerItemData *data = current.isValid() ? GetItemData(current) : nullptr;
    const bool music = data && data->IsMusic();
    playFilePath_ = music ? data->FilePath() : QString();
    // The picture of the row left behind is forgotten.
    picturePanel_->Blank();
    if (music)
        picturePanel_->ShowRow(data, 0);
    // Unlike the picture panel, the lyrics panel gets the row in every case, including null and
    // rows that are not music.
    lyricsPanel_->ShowRow(data);
}

void Tfm::ShowPromotions()
{
    // Meant to run once for a window: a second call would connect the buttons again and open each
    // page twice.
    links_ = TMakerLinks::Read(ProgramRegistryKey);
    QList<int> withTarget;
    for (int i = 0; i < 5; ++i) {
        btnPromo[i]->setVisible(false);
        if (isWebAddress(links_.PromoAddress[i]))
            withTarget << i;
        // The handler reads links_ at the click, not the address of this moment, and therefore
        // tests it again.
        connect(btnPromo[i], &QAction::triggered, this, [this, i] {
            if (isWebAddress(links_.PromoAddress[i]))
                OpenUrl(QUrl(links_.PromoAddress[i]));
        });
    }
    // One button at most is shown. With targets at 1 and 3 the list holds two entries, bounded(2)
    // draws 0 or 1, and a draw of 1 shows button 3.
    if (!withTarget.isEmpty())
        btnPromo[withTarget[QRandomGenerator::global()->bounded(int(withTarget.size()))]]->setVisible(true);

    // The button is offered when there is either a program to start or a page to get it from.
    btnAdvancedTagEditor->setVisible(!links_.TagEditorPath.isEmpty() || isWebAddress(links_.TagEditorDownloadAddress));
    connect(btnAdvancedTagEditor, &QAction::triggered, this, [this] {
        const QFileInfo program(links_.TagEditorPath);
        // A started program ends the handler. A missing path, a file that is not executable or a
        // failed start all fall through to the message and then to the download page.
        if (!links_.TagEditorPath.isEmpty() && program.isFile() && program.isExecutable()
            && QProcess::startDetached(program.absoluteFilePath(), {}))
            return;
        ShowErrorMessage(LangString(LangIndex::TagEditorMissingMessage));
        if (isWebAddress(links_.TagEditorDownloadAddress))
            OpenUrl(QUrl(links_.TagEditorDownloadAddress));
    });
}

void Tfm::ShowPromotionAtClose()
{
    // Never without content, and not once the user declined it.
    if (links_.PromoWindowText.isEmpty() || !links_.PromoWindowShowAgain || !isVisible())
        return;
    // The window lives on the stack and exec() blocks, so its check box can still be read
    // afterwards.
    TfmPromotion window(links_.PromoWindowText, isWebAddress(links_.PromoWindowAddress), this);
    connect(&window, &TfmPromotion::VisitRequested, this, [this] { OpenUrl(QUrl(links_.PromoWindowAddress)); });
    window.exec();
    // Only a refusal is written; otherwise the stored setting stays untouched.
    if (!window.ShowAgain())
        TMakerLinks::WriteShowAgain(ProgramRegistryKey, false);
}

void Tfm::CommitLyrics()
{
    lyricsPanel_->Commit();
}

// afterSave runs after a failed save too, once the failure has been reported. It is copied into
// the callback because the save can end after this method has returned.
void Tfm::SaveRowEdits(TMusicTagExplorerItemData *row, TAfterSave afterSave)
{
    SaveRow(row, [this, afterSave](TMusicTagExplorerItemData *saved, const TTagWriteResult &result) {
        ReportSaveFailure(saved, result);
        if (afterSave)
            afterSave(saved);
    });
}

void Tfm::ReportSaveFailure(TMusicTagExplorerItemData *saved, const TTagWriteResult &result)
{
    // The two-argument form of arg() fills both places in one pass, so a "%2" in a file name is
    // not taken for the place of the error. A save that worked leaves the label as it is.
    if (!result.Ok && saved)
        ReportFailure(LangString(LangIndex::SaveFailedText).arg(QFileInfo(saved->FilePath()).fileName(), result.Error));
}

// The picture panel holds the state of the shown picture; this method and the ones below only pass
// the question on, so the window has no copy to keep in step.
int Tfm::ShownPictureIndex() const
{
    return picturePanel_->ShownIndex();
}

bool Tfm::PictureShown() const
{
    return picturePanel_->Shown();
}

QByteArray Tfm::ShownPicture() const
{
    return picturePanel_->ShownPicture();
}

bool Tfm::PictureDecoding() const
{
    return picturePanel_->Decoding();
}

TfmFullImagePreview *Tfm::FullImagePreview()
{
    return picturePanel_->Preview();
}
