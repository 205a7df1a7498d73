#pragma once
// A window for panels under test: one row of a real file, saved through
// the row itself as the window's save queue does, and the dialogs answered
// by the test.
#include "app/unPanelHost.h"
#include "list/unVelmoraClasses.h"

#include <QApplication>
#include <QStringList>

#include <memory>

// Made before any widget of a test.
struct WithApplication {
    WithApplication()
    {
        static int argc = 1;
        static char name[] = "test_panels";
        static char *argv[] = {name, nullptr};
        static QApplication *app = new QApplication(argc, argv);
        (void)app;
    }
};

class TOneRowHost : public TPanelHost {
public:
    explicit TOneRowHost(const QString &path) : row(std::make_unique<TMusicTagExplorerItemData>(path)) {}

    TMusicTagExplorerItemData *FocusedRow() override { return row.get(); }
    TMusicTagExplorerItemData *SelectedRow() override { return row.get(); }
    void SaveRowEdits(TMusicTagExplorerItemData *saved, TAfterSave afterSave) override
    {
        ++saves;
        lastSaveOk = saved->Save().Ok;
        if (afterSave)
            afterSave(saved);
    }
    bool SavesPending() const override { return false; }
    QWidget *PanelWindow() override { return nullptr; }
    QString AskFileName(TFileDialogKind kind) override
    {
        lastDialog = kind;
        return answer;
    }
    void ShowError(const QString &text) override { errors << text; }
    void ShowStatusHint(const QString &text) override { hints << text; }
    void ShowFailure(const QString &text) override { errors << text; }
    void PanelChanged() override { ++changes; }

    std::unique_ptr<TMusicTagExplorerItemData> row;
    int saves = 0;
    bool lastSaveOk = false;
    int changes = 0;
    QString answer;
    TFileDialogKind lastDialog = TFileDialogKind::OpenPicture;
    QStringList errors, hints;
};

