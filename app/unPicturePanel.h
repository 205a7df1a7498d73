#pragma once
// The picture panel: the focused file's pictures one at a time with their
// number, type and size, stepping through them, adding, deleting and
// exporting them, and the full-size preview. Pictures decode on a worker.
// It reaches the window only through TPanelHost.
#include <QByteArray>
#include <QObject>
#include <QSize>

#include <vector>

class QAction;
class QLabel;
class QThread;
class QToolBar;
class QWidget;
class TMusicTagExplorerItemData;
class TPanelHost;
class TPictureView;
class TfmFullImagePreview;

class TPicturePanel : public QObject {
public:
    TPicturePanel(TPanelHost &host, QObject *parent);
    ~TPicturePanel() override;
    // Waits for decodes still running; none of them is shown after that.
    void WaitForDecodes();

    // Shows the row's picture at the index (nothing for a row without one).
    void ShowRow(TMusicTagExplorerItemData *row, int index);
    // Empties the panel and forgets the shown picture.
    void Blank();
    void UpdateButtons(TMusicTagExplorerItemData *focused);
    void ApplyTexts();

    int ShownIndex() const { return shownIndex_; }
    bool Shown() const { return !shown_.isEmpty(); }
    QByteArray ShownPicture() const { return shown_; }
    bool Decoding() const { return decodesRunning_ > 0; }
    TfmFullImagePreview *Preview();

    QToolBar *ToolBar = nullptr;
    QAction *NewButton = nullptr;
    QAction *DeleteButton = nullptr;
    QAction *SaveButton = nullptr;
    QAction *PrevButton = nullptr;
    QAction *NextButton = nullptr;
    TPictureView *View = nullptr;
    QLabel *Info = nullptr;      // "2 of 3", the picture's type and pixel size
    QWidget *Content = nullptr;  // the view above the info line

private:
    void AddPicture();
    void DeletePicture();
    void ExportPicture();
    void Step(int by);
    void OpenPreview();
    void Decode();
    void UpdateInfo();
    void SaveAndShow(TMusicTagExplorerItemData *row);
    void ShowAfterSave(TMusicTagExplorerItemData *saved);

    TPanelHost &host_;
    QByteArray shown_;        // a copy of the row's stream
    int shownIndex_ = -1;
    int shownCount_ = 0;
    int shownType_ = -1;
    QSize shownSize_;         // known once the picture has decoded
    quint64 generation_ = 0;  // decodes of older pictures are dropped
    int decodesRunning_ = 0;
    std::vector<QThread *> workers_;
    TfmFullImagePreview *preview_ = nullptr;
};
