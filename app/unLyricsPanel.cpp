// The main window's lyrics panel: the focused file's lyrics as editable
// text, written into the file when the text loses the focus, loaded from
// and saved to text files, and the clipboard commands.
#include "app/unMainForm.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unPasteGuard.h"
#include "list/unVelmoraClasses.h"
#include "util/unFilesUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTreeView>

namespace {

// Larger files are no lyrics; reading them would only stall the window.
constexpr qint64 kMaxLyricsFileSize = 16 * 1024 * 1024;

} // namespace

void Tfm::ShowItemLyrics(TMusicTagExplorerItemData *data)
{
    const bool music = data && data->IsMusic();
    lyricsItemPath_ = music ? data->FilePath() : QString();
    const QString text = music ? data->GetLyrics() : QString();
    if (Memo->toPlainText() != text)
        Memo->setPlainText(text);
    // What the box holds now is the file's text, not an edit.
    Memo->document()->setModified(false);
}

void Tfm::CommitLyrics()
{
    // Only a text the user changed is written: the box hands lyrics back
    // with its own line ends and spaces, which are no edit of the file's.
    if (!Memo->document()->isModified())
        return;
    TMusicTagExplorerItemData *data = FocusedItemData();
    // The text belongs to the file it was shown for; should the focus have
    // moved on without the panel following, it is not written elsewhere.
    if (!data || !data->IsMusic() || data->FilePath() != lyricsItemPath_)
        return;
    Memo->document()->setModified(false);
    data->SetLyrics(Memo->toPlainText());
    SaveLyrics(data);
}

void Tfm::SaveLyrics(TMusicTagExplorerItemData *data)
{
    SaveRow(data, [this](TMusicTagExplorerItemData *saved, const TTagWriteResult &result) {
        ReportSaveFailure(saved, result);
    });
}

void Tfm::UpdateLyricsButtons(TMusicTagExplorerItemData *data)
{
    const bool music = data && data->IsMusic();
    const bool hasLyrics = music && !data->GetLyrics().isEmpty();
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    btnOpenLyrics->setEnabled(music);
    btnSaveLyrics->setEnabled(music);
    actCutText->setEnabled(hasLyrics);
    actCopyText->setEnabled(hasLyrics);
    actPasteText->setEnabled(music && clipboard && clipboard->hasText());
}

void Tfm::btnOpenLyricsClick()
{
    TMusicTagExplorerItemData *data = SelectedItemData();
    if (!data)
        return;
    const QString path = ChooseFile(TFileDialogKind::OpenLyrics);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLyricsFileSize) {
        ShowErrorMessage(LangString(LangIndex::LyricsUnreadableMessage).arg(QDir::toNativeSeparators(path)));
        return;
    }
    file.close();
    const QString text = TFilesUtils::ReadTextFile(path, true);
    Memo->setPlainText(text);
    Memo->document()->setModified(false);
    lyricsItemPath_ = data->FilePath();
    data->SetLyrics(text);
    SaveLyrics(data);
    UpdateCommands();
}

void Tfm::btnSaveLyricsClick()
{
    TMusicTagExplorerItemData *data = FocusedItemData();
    if (!data || !data->IsMusic())
        return;
    const QString path = ChooseFile(TFileDialogKind::SaveLyrics);
    if (path.isEmpty())
        return;
    // UTF-16 little-endian with its byte-order mark.
    if (TFilesUtils::WriteTextFile(path, data->GetLyrics(), true))
        DisplayStatusHint(LangString(LangIndex::LyricsWrittenText).arg(QDir::toNativeSeparators(path)));
    else
        ReportFailure(LangString(LangIndex::LyricsNotWrittenText).arg(QDir::toNativeSeparators(path)));
}

void Tfm::actCutTextExecute()
{
    Memo->cut();
    CommitLyrics();
    UpdateCommands();
}

void Tfm::actCopyTextExecute()
{
    Memo->copy();
    UpdateCommands();
}

void Tfm::actPasteTextExecute()
{
    if (!TPasteGuard::ClipboardHasData(QClipboard::Clipboard))
        return;
    Memo->paste();
    CommitLyrics();
    UpdateCommands();
}
