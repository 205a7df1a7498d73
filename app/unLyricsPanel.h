#pragma once
// The lyrics panel: the focused file's lyrics as editable text, written
// into the file when the text loses the focus, loaded from and saved to
// text files, and the clipboard commands. It reaches the window only
// through TPanelHost.
#include <QObject>
#include <QString>

class QAction;
class QPlainTextEdit;
class QToolBar;
class TMusicTagExplorerItemData;
class TPanelHost;

class TLyricsPanel : public QObject {
public:
    TLyricsPanel(TPanelHost &host, QObject *parent);

    // Shows the row's lyrics (none for no row or a file that is no music);
    // what the box holds then is the file's text, not an edit.
    void ShowRow(TMusicTagExplorerItemData *row);
    // Writes the box's text into the focused row's file when the user
    // changed it since it was shown.
    void Commit();
    void UpdateButtons(TMusicTagExplorerItemData *selected);
    void ApplyTexts();
    // Stops following focus and clipboard changes: the window is closing,
    // and no text is written after that.
    void Detach();

    QToolBar *ToolBar = nullptr;
    QAction *OpenButton = nullptr;
    QAction *SaveButton = nullptr;
    QAction *CutAction = nullptr;
    QAction *CopyAction = nullptr;
    QAction *PasteAction = nullptr;
    QPlainTextEdit *Memo = nullptr;

private:
    void OpenLyricsFile();
    void SaveLyricsFile();
    void Cut();
    void Paste();
    void Save(TMusicTagExplorerItemData *row);

    TPanelHost &host_;
    QString rowPath_;   // the file the text belongs to
    bool detached_ = false;
};
