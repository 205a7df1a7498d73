#pragma once
// What a side panel of the main window needs of the window: the rows it
// works on, the one path through which rows are saved, file dialogs and the
// status line. The window implements it; a panel sees nothing else of the
// window, so a panel can be read, and tested, on its own.
#include <QString>

#include <functional>

class QAction;
class QToolBar;
class QWidget;
class TMusicTagExplorerItemData;

enum class TFileDialogKind { OpenPicture, SavePicture, OpenLyrics, SaveLyrics, ExportCsv, ExportM3u };

class TPanelHost {
public:
    // The row with the keyboard focus (its data made when missing), and the
    // selected row the panels' commands act on; none when there is no row.
    virtual TMusicTagExplorerItemData *FocusedRow() = 0;
    virtual TMusicTagExplorerItemData *SelectedRow() = 0;
    // Hands the row's pending edits to the window's save queue; a failed
    // save is reported to the user there. `afterSave` runs on the window's
    // thread once the row holds what the file holds again (with none when
    // the row has gone meanwhile).
    using TAfterSave = std::function<void(TMusicTagExplorerItemData *saved)>;
    virtual void SaveRowEdits(TMusicTagExplorerItemData *row, TAfterSave afterSave) = 0;
    // True while saves are queued or running: picture numbers may change.
    virtual bool SavesPending() const = 0;
    // The window that the panel's own windows belong to.
    virtual QWidget *PanelWindow() = 0;
    // A file name chosen by the user; empty when cancelled.
    virtual QString AskFileName(TFileDialogKind kind) = 0;
    virtual void ShowError(const QString &text) = 0;
    virtual void ShowStatusHint(const QString &text) = 0;
    virtual void ShowFailure(const QString &text) = 0;
    // Something the window's commands depend on changed in the panel.
    virtual void PanelChanged() = 0;

protected:
    ~TPanelHost() = default;
};

// A button of a panel's toolbar, named for the window's tests and state.
QAction *AddPanelButton(QToolBar *bar, const QString &name, const QString &text);
