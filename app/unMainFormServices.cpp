// Services of the main window that its panels share: saving a row without
// blocking the window, the file dialogs and messages, status hints, help
// and About.
#include "app/unMainForm.h"

#include "app/unAboutForm.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unPromotionForm.h"
#include "app/unRowSaveQueue.h"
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
#include <QTreeView>
#include <QUrl>

namespace {

// Addresses from the settings open in the browser only as web pages.
bool isWebAddress(const QString &address)
{
    const QUrl url(address);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

TMusicTagExplorerItemData *Tfm::FocusedItemData()
{
    const QModelIndex current = elvMusicFiles->currentIndex();
    return current.isValid() ? GetItemData(current) : nullptr;
}

bool Tfm::SaveRow(TMusicTagExplorerItemData *data,
                  std::function<void(TMusicTagExplorerItemData *data, const TTagWriteResult &result)> done)
{
    return saveQueue_->Save(data, std::move(done));
}

bool Tfm::SavesPending() const
{
    return saveQueue_->Busy();
}

TMusicTagExplorerItemData *Tfm::ShownRowData(const QString &path) const
{
    const int row = musicModel_->FindRowByPath(path);
    return row >= 0 ? musicModel_->Row(row).Data.get() : nullptr;
}

QString Tfm::DefaultChooseFile(TFileDialogKind kind)
{
    QFileDialog dialog(this);
    switch (kind) {
    case TFileDialogKind::OpenPicture:
        dialog.setWindowTitle(LangString(LangIndex::OpenPictureTitle));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({LangString(LangIndex::PicturesFilterName)
                                   + QStringLiteral(" (*.jpg *.jpeg *.png *.bmp *.gif *.webp)"),
                               QStringLiteral("All Files (*)")});
        break;
    case TFileDialogKind::SavePicture:
        dialog.setWindowTitle(LangString(LangIndex::SavePictureTitle));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({LangString(LangIndex::PicturesFilterName)
                                   + QStringLiteral(" (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tiff)"),
                               QStringLiteral("All Files (*)")});
        break;
    case TFileDialogKind::OpenLyrics:
        dialog.setWindowTitle(LangString(LangIndex::OpenLyricsTitle));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("Rich Text Format (*.rtf)"),
                               QStringLiteral("All Files (*)")});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        break;
    case TFileDialogKind::SaveLyrics:
        dialog.setWindowTitle(LangString(LangIndex::SaveLyricsTitle));
        dialog.setAcceptMode(QFileDialog::AcceptSave);   // asks before overwriting
        dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        break;
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void Tfm::ReportFailure(const QString &text)
{
    // Failures of the panels' file operations show in the status bar.
    sbrHintText->setText(text);
}

void Tfm::DisplayStatusHint(const QString &hint)
{
    // Panel 0 shows the long part of a hint "short|long".
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    sbrHintText->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
}

namespace {

// Tooltips of the program's windows follow the options' show-hints switch;
// the status bar shows the hints either way.
class THintFilter : public QObject {
public:
    using QObject::QObject;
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
    qApp->installEventFilter(new THintFilter(this));
}

bool Tfm::event(QEvent *event)
{
    // Hints of menu items and toolbar buttons go to panel 0, not over the
    // status bar's panels.
    if (event->type() == QEvent::StatusTip) {
        DisplayStatusHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

QString Tfm::HelpFilePath() const
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/index.html"));
    return QFileInfo::exists(path) ? path : QString();
}

void Tfm::actHelpExecute()
{
    // The manual installed beside the program; the maker's page only when
    // the manual is missing and an address is set.
    const QString manual = HelpFilePath();
    if (!manual.isEmpty()) {
        OpenUrl(QUrl::fromLocalFile(manual));
        return;
    }
    const QString site = links_.WebAddress;
    if (isWebAddress(site)) {
        QUrl page(site.endsWith(QLatin1Char('/')) ? site : site + QLatin1Char('/'));
        page.setPath(page.path() + QStringLiteral("cgi-bin/visits"));
        page.setQuery(QStringLiteral("prog=velmora_help&lang=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(currentLanguage_))));
        OpenUrl(page);
        return;
    }
    ShowErrorMessage(LangString(LangIndex::HelpMissingMessage)
                         .arg(QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/index.html")))));
}

TfmAbout *Tfm::AboutWindow()
{
    if (!about_)
        about_ = new TfmAbout(this);
    return about_;
}

void Tfm::mnAboutClick()
{
    AboutWindow()->exec();
}

// --- focused row, promotions ----------------------------------------------------

void Tfm::ShowFocusedItem(const QModelIndex &current)
{
    TMusicTagExplorerItemData *data = current.isValid() ? GetItemData(current) : nullptr;
    const bool music = data && data->IsMusic();
    playFilePath_ = music ? data->FilePath() : QString();
    // The picture of the row left behind is forgotten.
    BlankPicture();
    if (music)
        ShowItemPicture(current, 0);
    ShowItemLyrics(data);
}

void Tfm::ShowPromotions()
{
    links_ = TMakerLinks::Read(ProgramRegistryKey);
    QList<int> withTarget;
    for (int i = 0; i < 5; ++i) {
        btnPromo[i]->setVisible(false);
        if (isWebAddress(links_.PromoAddress[i]))
            withTarget << i;
        connect(btnPromo[i], &QAction::triggered, this, [this, i] {
            if (isWebAddress(links_.PromoAddress[i]))
                OpenUrl(QUrl(links_.PromoAddress[i]));
        });
    }
    if (!withTarget.isEmpty())
        btnPromo[withTarget[QRandomGenerator::global()->bounded(int(withTarget.size()))]]->setVisible(true);

    btnAdvancedTagEditor->setVisible(!links_.TagEditorPath.isEmpty() || isWebAddress(links_.TagEditorDownloadAddress));
    connect(btnAdvancedTagEditor, &QAction::triggered, this, [this] {
        const QFileInfo program(links_.TagEditorPath);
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
    TfmPromotion window(links_.PromoWindowText, isWebAddress(links_.PromoWindowAddress), this);
    connect(&window, &TfmPromotion::VisitRequested, this, [this] { OpenUrl(QUrl(links_.PromoWindowAddress)); });
    window.exec();
    if (!window.ShowAgain())
        TMakerLinks::WriteShowAgain(ProgramRegistryKey, false);
}
