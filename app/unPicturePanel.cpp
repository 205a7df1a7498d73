// The main window's picture panel: the focused file's cover pictures,
// stepping through them, adding, deleting and exporting them, and the
// full-size preview.
#include "app/unMainForm.h"

#include "app/unFullImagePreview.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unPictureSave.h"
#include "app/unPictureView.h"
#include "list/unStoredPictures.h"
#include "list/unVelmoraClasses.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QThread>
#include <QTreeView>

void Tfm::ShowItemPicture(const QModelIndex &row, int index)
{
    TMusicTagExplorerItemData *data = row.isValid() ? GetItemData(row) : nullptr;
    if (data && data->IsMusic() && data->PicturesCount() > 0) {
        if (const QByteArray *stream = data->GetImage(index)) {
            // A copy of the row's stream (implicitly shared, so cheap): the
            // row's own is replaced when the file is saved and re-read.
            shownPicture_ = *stream;
            shownPictureIndex_ = index;
            shownPictureCount_ = data->PicturesCount();
            shownPictureType_ = data->PictureType(index);
            shownPictureSize_ = QSize();
            UpdatePictureInfo();
            DecodeShownPicture();
        }
    }
    UpdatePictureButtons(data);
}

void Tfm::DecodeShownPicture()
{
    // Large covers decode on a worker; only the newest request is shown.
    const quint64 generation = ++pictureGeneration_;
    auto result = std::make_shared<QImage>();
    const QByteArray bytes = shownPicture_;
    QThread *worker = QThread::create([bytes, result] { *result = QImage::fromData(bytes); });
    workers_.push_back(worker);
    ++pictureDecodeRunning_;
    connect(worker, &QThread::finished, this, [this, worker, generation, result] {
        std::erase(workers_, worker);
        worker->deleteLater();
        --pictureDecodeRunning_;
        if (generation == pictureGeneration_) {
            pictureView_->SetImage(*result);
            shownPictureSize_ = result->size();
            UpdatePictureInfo();
        }
    });
    worker->start();
}

void Tfm::BlankPicture()
{
    ++pictureGeneration_;   // a decode still running is not shown
    shownPicture_.clear();
    shownPictureIndex_ = -1;
    shownPictureCount_ = 0;
    shownPictureType_ = -1;
    shownPictureSize_ = QSize();
    pictureView_->Clear();
    UpdatePictureInfo();
}

namespace {
// The ID3v2 picture types (0 other ... 20 publisher logo) have one entry
// each in the language table.
constexpr int kPictureTypeCount = 21;
} // namespace

void Tfm::UpdatePictureInfo()
{
    if (!lblPictureInfo)
        return;
    if (!PictureShown()) {
        lblPictureInfo->clear();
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
    parts << filled(LangIndex::PicturePositionText, "%1 of %2", shownPictureIndex_ + 1, shownPictureCount_);
    if (shownPictureType_ >= 0 && shownPictureType_ < kPictureTypeCount)
        parts << LangString(LangIndex::PictureTypeFirst + shownPictureType_);
    if (!shownPictureSize_.isEmpty())
        parts << filled(LangIndex::PictureSizeText, "%1 x %2 pixels", shownPictureSize_.width(),
                        shownPictureSize_.height());
    parts.removeAll(QString());
    lblPictureInfo->setText(parts.join(QStringLiteral(" \u00B7 ")));
}

void Tfm::UpdatePictureButtons(TMusicTagExplorerItemData *data)
{
    const bool editable = data && data->IsMusic() && data->CanEditPictures();
    const int count = editable ? data->PicturesCount() : 0;
    // Picture numbers change with a save: the next edit waits for it.
    const bool settled = !SavesPending();
    btnNewPicture->setEnabled(editable && settled);
    btnDeletePicture->setEnabled(editable && settled && count > 0);
    btnSavePicture->setEnabled(editable && count > 0 && PictureShown());
    btnPrevPicture->setEnabled(editable && shownPictureIndex_ > 0);
    btnNextPicture->setEnabled(editable && shownPictureIndex_ < count - 1);
}

void Tfm::btnNewPictureClick()
{
    TMusicTagExplorerItemData *data = FocusedItemData();
    if (!data || SavesPending())
        return;
    const QString path = ChooseFile(TFileDialogKind::OpenPicture);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // A file that is no picture changes nothing.
    if (QImage(path).isNull()) {
        ShowErrorMessage(LangString(LangIndex::NotAPictureMessage).arg(QDir::toNativeSeparators(path)));
        return;
    }
    const TTagWriteResult loaded = data->LoadPictureFile(path);
    if (!loaded.Ok) {
        ReportSaveFailure(data, loaded);
        return;
    }
    SaveRow(data, [this](TMusicTagExplorerItemData *saved, const TTagWriteResult &result) {
        ReportSaveFailure(saved, result);
        ShowSavedPicture(saved);
    });
    UpdateCommands();
}

void Tfm::btnDeletePictureClick()
{
    TMusicTagExplorerItemData *data = FocusedItemData();
    if (!data || SavesPending() || shownPictureIndex_ < 0)
        return;
    data->MarkPictureDeleted(shownPictureIndex_);
    SaveRow(data, [this](TMusicTagExplorerItemData *saved, const TTagWriteResult &result) {
        ReportSaveFailure(saved, result);
        ShowSavedPicture(saved);
    });
    UpdateCommands();
}

void Tfm::ReportSaveFailure(TMusicTagExplorerItemData *saved, const TTagWriteResult &result)
{
    if (!result.Ok && saved)
        ReportFailure(LangString(LangIndex::SaveFailedText).arg(QFileInfo(saved->FilePath()).fileName(), result.Error));
}

void Tfm::ShowSavedPicture(TMusicTagExplorerItemData *saved)
{
    const QModelIndex row = elvMusicFiles->currentIndex();
    if (!saved || !row.isValid() || GetItemData(row) != saved)
        return;
    if (saved->PicturesCount() > 0) {
        ShowItemPicture(row, 0);
        return;
    }
    BlankPicture();
    UpdatePictureButtons(saved);
}

void Tfm::btnSavePictureClick()
{
    if (!PictureShown())
        return;
    const QString chosen = ChooseFile(TFileDialogKind::SavePicture);
    if (chosen.isEmpty())
        return;
    // The picture as the file stores it; the shown one is drawn as a BMP.
    const TMusicTagExplorerItemData *data = FocusedItemData();
    QByteArray picture = data ? StoredPictures::OfItem(*data, shownPictureIndex_) : QByteArray();
    if (picture.isEmpty())
        picture = shownPicture_;
    const QString path = TPictureSave::FileName(chosen, picture);
    if (TPictureSave::Write(path, picture))
        DisplayStatusHint(LangString(LangIndex::PictureWrittenText).arg(QDir::toNativeSeparators(path)));
    else
        ReportFailure(LangString(LangIndex::PictureNotWrittenText).arg(QDir::toNativeSeparators(path)));
}

void Tfm::btnPrevPictureClick()
{
    const QModelIndex row = elvMusicFiles->currentIndex();
    if (row.isValid())
        ShowItemPicture(row, shownPictureIndex_ - 1);
}

void Tfm::btnNextPictureClick()
{
    const QModelIndex row = elvMusicFiles->currentIndex();
    if (row.isValid())
        ShowItemPicture(row, shownPictureIndex_ + 1);
}

void Tfm::ImageClick()
{
    if (!PictureShown())
        return;
    const QByteArray picture = shownPicture_;
    FullImagePreview()->ShowPreview(&picture, PictureDecoding() ? QImage() : pictureView_->Image());
}

TfmFullImagePreview *Tfm::FullImagePreview()
{
    if (!preview_)
        preview_ = new TfmFullImagePreview(this);
    return preview_;
}
