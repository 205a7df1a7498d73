/*
 * Ties a text box and its tool bar to the lyrics of one music file. ShowRow fills Memo, notes the
 * file in rowPath_ and clears the document's modified flag; Commit later uses both to decide
 * whether the text may go back to the focused row. Cut, Paste and loss of focus lead to Commit,
 * while opening a file sets the row's lyrics directly; both ways end in Save, which passes the row
 * to the host. Detach ends the reaction to focus, clipboard and text box signals.
 */
#include "app/unLyricsPanel.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unPanelHost.h"
#include "app/unPasteGuard.h"
#include "list/unVelmoraClasses.h"
#include "util/unFilesUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QToolBar>

namespace {

// Larger files are no lyrics; reading them would only stall the window.
constexpr qint64 kMaxLyricsFileSize = 16 * 1024 * 1024;

} // namespace

TLyricsPanel::TLyricsPanel(TPanelHost &host, QObject *parent) : QObject(parent), host_(host)
{
    // ToolBar and Memo are created without a parent, so this object does not become their owner
    // through Qt's parent tree.
    ToolBar = new QToolBar(QStringLiteral("Lyrics"));
    ToolBar->setObjectName(QStringLiteral("tbrLyrics"));
    OpenButton = AddPanelButton(ToolBar, QStringLiteral("btnOpenLyrics"), QStringLiteral("Open"));
    SaveButton = AddPanelButton(ToolBar, QStringLiteral("btnSaveLyrics"), QStringLiteral("Save"));
    CutAction = AddPanelButton(ToolBar, QStringLiteral("actCutText"), QStringLiteral("Cut"));
    CopyAction = AddPanelButton(ToolBar, QStringLiteral("actCopyText"), QStringLiteral("Copy"));
    PasteAction = AddPanelButton(ToolBar, QStringLiteral("actPasteText"), QStringLiteral("Paste"));
    Memo = new QPlainTextEdit;
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    connect(OpenButton, &QAction::triggered, this, [this] { OpenLyricsFile(); });
    connect(SaveButton, &QAction::triggered, this, [this] { SaveLyricsFile(); });
    connect(CutAction, &QAction::triggered, this, [this] { Cut(); });
    // Copying leaves the text as it is, so unlike Cut and Paste it needs no Commit.
    connect(CopyAction, &QAction::triggered, this, [this] {
        Memo->copy();
        host_.PanelChanged();
    });
    connect(PasteAction, &QAction::triggered, this, [this] { Paste(); });
    // Leaving the text writes the lyrics.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
        if (old == Memo && !detached_)
            Commit();
    });
    // UpdateButtons enables Paste by the clipboard's content, so the host hears of each change,
    // including those made by other programs.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { host_.PanelChanged(); });
    connect(Memo, &QPlainTextEdit::copyAvailable, this, [this] { host_.PanelChanged(); });
}

void TLyricsPanel::Detach()
{
    // The flag also stops direct calls of Commit, which cutting the connections alone would not
    // do.
    detached_ = true;
    qApp->disconnect(this);
    QApplication::clipboard()->disconnect(this);
    Memo->disconnect(this);
}

// Replaces the text without saving it, so a pending edit has to go through Commit first. A null
// row or one that is not music empties the box and rowPath_.
void TLyricsPanel::ShowRow(TMusicTagExplorerItemData *row)
{
    const bool music = row && row->IsMusic();
    rowPath_ = music ? row->FilePath() : QString();
    const QString text = music ? row->GetLyrics() : QString();
    // Setting the text anew would reset the cursor and the undo history, so an equal text is left
    // alone.
    if (Memo->toPlainText() != text)
        Memo->setPlainText(text);
    Memo->document()->setModified(false);
}

void TLyricsPanel::Commit()
{
    // Only a text the user changed is written: the box hands lyrics back
    // with its own line ends and spaces, which are no edit of the file's.
    if (detached_ || !Memo->document()->isModified())
        return;
    TMusicTagExplorerItemData *row = host_.FocusedRow();
    // The text belongs to the file it was shown for; should the focus have
    // moved on without the panel following, it is not written elsewhere.
    if (!row || !row->IsMusic() || row->FilePath() != rowPath_)
        return;
    // Cleared before saving, so a second Commit set off meanwhile, such as by a change of focus,
    // finds nothing to write.
    Memo->document()->setModified(false);
    row->SetLyrics(Memo->toPlainText());
    Save(row);
}

void TLyricsPanel::Save(TMusicTagExplorerItemData *row)
{
    host_.SaveRowEdits(row, {});
}

void TLyricsPanel::UpdateButtons(TMusicTagExplorerItemData *selected)
{
    const bool music = selected && selected->IsMusic();
    // Cut and Copy follow the lyrics stored in the row, not the text or selection in Memo.
    const bool hasLyrics = music && !selected->GetLyrics().isEmpty();
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    OpenButton->setEnabled(music);
    SaveButton->setEnabled(music);
    CutAction->setEnabled(hasLyrics);
    CopyAction->setEnabled(hasLyrics);
    // mimeData can return null, hence the test before hasText.
    PasteAction->setEnabled(music && clipboard && clipboard->hasText());
}

void TLyricsPanel::OpenLyricsFile()
{
    TMusicTagExplorerItemData *row = host_.SelectedRow();
    if (!row)
        return;
    const QString path = host_.AskFileName(TFileDialogKind::OpenLyrics);
    if (path.isEmpty())
        return;
    QFile file(path);
    // Opened here only to test access and size, then closed, since ReadTextFile takes the path. A
    // file of exactly 16 MiB still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLyricsFileSize) {
        host_.ShowError(LangString(LangIndex::LyricsUnreadableMessage).arg(QDir::toNativeSeparators(path)));
        return;
    }
    file.close();
    const QString text = TFilesUtils::ReadTextFile(path, true);
    Memo->setPlainText(text);
    // The text is stored below, so a cleared flag keeps Commit from writing it again. Setting
    // rowPath_ lets later edits in Memo pass Commit's check for this row.
    Memo->document()->setModified(false);
    rowPath_ = row->FilePath();
    // Stores the text as read rather than Memo's copy, whose line ends the box may have changed.
    row->SetLyrics(text);
    Save(row);
    host_.PanelChanged();
}

void TLyricsPanel::SaveLyricsFile()
{
    // Writes out the lyrics held by the row; typing in Memo counts only once Commit has stored it.
    TMusicTagExplorerItemData *row = host_.FocusedRow();
    if (!row || !row->IsMusic())
        return;
    const QString path = host_.AskFileName(TFileDialogKind::SaveLyrics);
    if (path.isEmpty())
        return;
    // UTF-16 little-endian with its byte-order mark.
    if (TFilesUtils::WriteTextFile(path, row->GetLyrics(), true))
        host_.ShowStatusHint(LangString(LangIndex::LyricsWrittenText).arg(QDir::toNativeSeparators(path)));
    else
        host_.ShowFailure(LangString(LangIndex::LyricsNotWrittenText).arg(QDir::toNativeSeparators(path)));
}

void TLyricsPanel::Cut()
{
    Memo->cut();
    // Stores the cut at once instead of waiting for Memo to lose focus. If nothing was selected
    // and no edit is pending, the modified flag is unset and Commit returns.
    Commit();
    host_.PanelChanged();
}

void TLyricsPanel::Paste()
{
    // Leaves before Memo changes, so neither a commit nor a notice to the host follows.
    if (!TPasteGuard::ClipboardHasData(QClipboard::Clipboard))
        return;
    Memo->paste();
    Commit();
    host_.PanelChanged();
}

void TLyricsPanel::ApplyTexts()
{
    using namespace LangIndex;
    // The actions keep their own copy of each text, so this has to run again after another
    // language is loaded.
    ApplyLanguageText(OpenButton, OpenLyricsCaption, OpenLyricsHint);
    ApplyLanguageText(SaveButton, SaveLyricsCaption, SaveLyricsHint);
    ApplyLanguageText(CutAction, CutLyricsCaption, CutLyricsHint);
    ApplyLanguageText(CopyAction, CopyLyricsCaption, CopyLyricsHint);
    ApplyLanguageText(PasteAction, PasteLyricsCaption, PasteLyricsHint);
    const QString title = LangString(LyricsPanelCaption);
    // With an empty entry the title stays as it was, at first the "Lyrics" given in the
    // constructor.
    if (!title.isEmpty())
        ToolBar->setWindowTitle(title);
}
