/*
 * Shows the pictures of a row one at a time and lets the user add, delete, export, step through
 * and enlarge them. ShowRow keeps a copy of the encoded bytes, and Decode turns them into an image
 * on a worker thread, whose finished signal fills the view and the caption. Each decode takes a
 * new generation number, so a late result for an earlier picture is dropped. Edits are made on the
 * row and handed to the host's save queue, and ShowAfterSave redraws from the row once the save is
 * over.
 */
#include "app/unPicturePanel.h"

#include "app/unFullImagePreview.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unPanelHost.h"
#include "app/unPictureSave.h"
#include "app/unPictureView.h"
#include "list/unStoredPictures.h"
#include "list/unVelmoraClasses.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// The ID3v2 picture types (0 other ... 20 publisher logo) have one entry
// each in the language table.
constexpr int kPictureTypeCount = 21;

} // namespace

TPicturePanel::TPicturePanel(TPanelHost &host, QObject *parent) : QObject(parent), host_(host)
{
    ToolBar = new QToolBar(QStringLiteral("Picture"));
    ToolBar->setObjectName(QStringLiteral("tbrPicture"));
    NewButton = AddPanelButton(ToolBar, QStringLiteral("btnNewPicture"), QStringLiteral("New"));
    DeleteButton = AddPanelButton(ToolBar, QStringLiteral("btnDeletePicture"), QStringLiteral("Delete"));
    SaveButton = AddPanelButton(ToolBar, QStringLiteral("btnSavePicture"), QStringLiteral("Save"));
    PrevButton = AddPanelButton(ToolBar, QStringLiteral("btnPrevPicture"), QStringLiteral("Prev"));
    NextButton = AddPanelButton(ToolBar, QStringLiteral("btnNextPicture"), QStringLiteral("Next"));
    View = new TPictureView;
    View->setObjectName(QStringLiteral("Image"));
    View->setMinimumSize(120, 120);
    // With the Ignored policy the picture's own size does not push the panel's layout; the view
    // takes whatever space it is given, down to the minimum above.
    View->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Info = new QLabel;
    Info->setObjectName(QStringLiteral("lblPictureInfo"));
    Info->setAlignment(Qt::AlignCenter);
    Info->setWordWrap(true);
    Content = new QWidget;
    auto *layout = new QVBoxLayout(Content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View, 1);
    layout->addWidget(Info);

    connect(NewButton, &QAction::triggered, this, [this] { AddPicture(); });
    connect(DeleteButton, &QAction::triggered, this, [this] { DeletePicture(); });
    connect(SaveButton, &QAction::triggered, this, [this] { ExportPicture(); });
    connect(PrevButton, &QAction::triggered, this, [this] { Step(-1); });
    connect(NextButton, &QAction::triggered, this, [this] { Step(+1); });
    connect(View, &TPictureView::Clicked, this, [this] { OpenPreview(); });
}

TPicturePanel::~TPicturePanel()
{
    // A QThread must not be destroyed while it runs, so the panel goes only after its workers have
    // ended.
    WaitForDecodes();
}

void TPicturePanel::WaitForDecodes()
{
    ++generation_;
    for (QThread *worker : workers_) {
        // Cuts off the finished handler before waiting, because this loop takes over its work:
        // deleting the thread and resetting the list and the count.
        worker->disconnect(this);
        worker->wait();
        delete worker;
    }
    workers_.clear();
    decodesRunning_ = 0;
}

// A row without pictures, or an index for which the row has no stream, leaves the shown picture in
// place and refreshes only the buttons. To empty the panel, call Blank.
void TPicturePanel::ShowRow(TMusicTagExplorerItemData *row, int index)
{
    if (row && row->IsMusic() && row->PicturesCount() > 0) {
        if (const QByteArray *stream = row->GetImage(index)) {
            // A copy of the row's stream (implicitly shared, so cheap): the
            // row's own is replaced when the file is saved and re-read.
            shown_ = *stream;
            shownIndex_ = index;
            shownCount_ = row->PicturesCount();
            shownType_ = row->PictureType(index);
            // The size is unknown until the decode ends, so the first caption leaves it out and
            // the finished handler adds it.
            shownSize_ = QSize();
            UpdateInfo();
            Decode();
        }
    }
    UpdateButtons(row);
}

void TPicturePanel::Decode()
{
    // Large covers decode on a worker; only the newest request is shown.
    const quint64 generation = ++generation_;
    // The worker writes the image and the handler reads it only after the thread has finished, so
    // it needs no lock.
    auto result = std::make_shared<QImage>();
    // The worker holds its own reference to the bytes, so shown_ may be replaced while it decodes.
    const QByteArray bytes = shown_;
    QThread *worker = QThread::create([bytes, result] { *result = QImage::fromData(bytes); });
    workers_.push_back(worker);
    ++decodesRunning_;
    // With the panel as context the handler runs on the panel's thread, where workers_ and the
    // counter can be changed without a lock.
    connect(worker, &QThread::finished, this, [this, worker, generation, result] {
        std::erase(workers_, worker);
        worker->deleteLater();
        --decodesRunning_;
        if (generation == generation_) {
            View->SetImage(*result);
            // Bytes that cannot be decoded give a null image of size 0 x 0, which UpdateInfo
            // leaves out.
            shownSize_ = result->size();
            UpdateInfo();
        }
    });
    worker->start();
}

// Leaves the buttons alone; ShowAfterSave updates them right after this call.
void TPicturePanel::Blank()
{
    ++generation_;   // a decode still running is not shown
    shown_.clear();
    // -1 stands for no picture: DeletePicture refuses it and Prev stays disabled.
    shownIndex_ = -1;
    shownCount_ = 0;
    shownType_ = -1;
    shownSize_ = QSize();
    View->Clear();
    UpdateInfo();
}

void TPicturePanel::UpdateInfo()
{
    if (!Shown()) {
        Info->clear();
        return;
    }
    // Without a language table the texts fall back to English, as the
    // window's other captions do; a type without its entry is left out.
    auto filled = [](int entry, const char *fallback, int first, int second) {
        QString text = LangString(entry);
        if (text.isEmpty())
            text = QString::fromLatin1(fallback);
        return text.arg(first).arg(second);
    };
    QStringList parts;
    // Indexes count from 0 and the caption from 1, so index 0 of three pictures reads "1 of 3".
    parts << filled(LangIndex::PicturePositionText, "%1 of %2", shownIndex_ + 1, shownCount_);
    if (shownType_ >= 0 && shownType_ < kPictureTypeCount)
        parts << LangString(LangIndex::PictureTypeFirst + shownType_);
    if (!shownSize_.isEmpty())
        parts << filled(LangIndex::PictureSizeText, "%1 x %2 pixels", shownSize_.width(), shownSize_.height());
    // A null string equals an empty one, so missing texts go here and leave no stray separator.
    parts.removeAll(QString());
    Info->setText(parts.join(QStringLiteral(" \u00B7 ")));
}

void TPicturePanel::UpdateButtons(TMusicTagExplorerItemData *focused)
{
    const bool editable = focused && focused->IsMusic() && focused->CanEditPictures();
    const int count = editable ? focused->PicturesCount() : 0;
    // Picture numbers change with a save: the next edit waits for it.
    const bool settled = !host_.SavesPending();
    NewButton->setEnabled(editable && settled);
    DeleteButton->setEnabled(editable && settled && count > 0);
    // Export and stepping change nothing in the row, so they do not wait for pending saves.
    SaveButton->setEnabled(editable && count > 0 && Shown());
    PrevButton->setEnabled(editable && shownIndex_ > 0);
    // With three pictures Next is enabled at index 0 and 1 but not at 2. Step does no range check
    // of its own and relies on these limits.
    NextButton->setEnabled(editable && shownIndex_ < count - 1);
}

void TPicturePanel::AddPicture()
{
    TMusicTagExplorerItemData *row = host_.FocusedRow();
    if (!row || host_.SavesPending())
        return;
    const QString path = host_.AskFileName(TFileDialogKind::OpenPicture);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // A file that is no picture changes nothing.
    if (QImage(path).isNull()) {
        host_.ShowError(LangString(LangIndex::NotAPictureMessage).arg(QDir::toNativeSeparators(path)));
        return;
    }
    // A failed load is reported and ends here, so nothing is queued for saving.
    const TTagWriteResult loaded = row->LoadPictureFile(path);
    if (!loaded.Ok) {
        host_.ShowFailure(LangString(LangIndex::SaveFailedText).arg(QFileInfo(row->FilePath()).fileName(), loaded.Error));
        return;
    }
    SaveAndShow(row);
}

void TPicturePanel::DeletePicture()
{
    TMusicTagExplorerItemData *row = host_.FocusedRow();
    if (!row || host_.SavesPending() || shownIndex_ < 0)
        return;
    // This only marks the picture in the row; the file changes when the queued save runs.
    row->MarkPictureDeleted(shownIndex_);
    SaveAndShow(row);
}

void TPicturePanel::SaveAndShow(TMusicTagExplorerItemData *row)
{
    // The callback holds a plain pointer to the panel, so the panel must outlive the queued save.
    host_.SaveRowEdits(row, [this](TMusicTagExplorerItemData *saved) { ShowAfterSave(saved); });
    host_.PanelChanged();
}

void TPicturePanel::ShowAfterSave(TMusicTagExplorerItemData *saved)
{
    // The focus may have moved on while the file was written.
    if (!saved || host_.FocusedRow() != saved)
        return;
    if (saved->PicturesCount() > 0) {
        // Starts again at the first picture, since the old index may be gone: deleting index 2 of
        // three leaves only 0 and 1.
        ShowRow(saved, 0);
        return;
    }
    // ShowRow would keep the old picture for a row that has none left, so deleting the last one
    // needs Blank.
    Blank();
    UpdateButtons(saved);
}

void TPicturePanel::ExportPicture()
{
    if (!Shown())
        return;
    const QString chosen = host_.AskFileName(TFileDialogKind::SavePicture);
    if (chosen.isEmpty())
        return;
    // The picture as the file stores it; the shown one is drawn as a BMP.
    const TMusicTagExplorerItemData *row = host_.FocusedRow();
    QByteArray picture = row ? StoredPictures::OfItem(*row, shownIndex_) : QByteArray();
    // Without a focused row or a stored picture, the bytes on display are written instead.
    if (picture.isEmpty())
        picture = shown_;
    // The final name depends on the picture's bytes as well as the chosen name, so both messages
    // show this path.
    const QString path = TPictureSave::FileName(chosen, picture);
    if (TPictureSave::Write(path, picture))
        host_.ShowStatusHint(LangString(LangIndex::PictureWrittenText).arg(QDir::toNativeSeparators(path)));
    else
        host_.ShowFailure(LangString(LangIndex::PictureNotWrittenText).arg(QDir::toNativeSeparators(path)));
}

void TPicturePanel::Step(int by)
{
    if (TMusicTagExplorerItemData *row = host_.FocusedRow())
        ShowRow(row, shownIndex_ + by);
}

void TPicturePanel::OpenPreview()
{
    if (!Shown())
        return;
    // The local copy keeps the bytes valid for the whole call, even if shown_ is replaced
    // meanwhile.
    const QByteArray picture = shown_;
    // During a decode the view may still hold the previous picture, so the preview gets an empty
    // image with the new bytes.
    Preview()->ShowPreview(&picture, Decoding() ? QImage() : View->Image());
}

TfmFullImagePreview *TPicturePanel::Preview()
{
    if (!preview_)
        preview_ = new TfmFullImagePreview(host_.PanelWindow());
    return preview_;
}

void TPicturePanel::ApplyTexts()
{
    using namespace LangIndex;
    ApplyLanguageText(NewButton, NewPictureCaption, NewPictureHint);
    ApplyLanguageText(DeleteButton, DeletePictureCaption, DeletePictureHint);
    ApplyLanguageText(SaveButton, SavePictureCaption, SavePictureHint);
    ApplyLanguageText(PrevButton, PrevPictureCaption, PrevPictureHint);
    ApplyLanguageText(NextButton, NextPictureCaption, NextPictureHint);
    const QString title = LangString(PicturePanelCaption);
    if (!title.isEmpty())
        ToolBar->setWindowTitle(title);
    // The caption is built from language texts too, so it is made anew for the picture on display.
    UpdateInfo();
}
