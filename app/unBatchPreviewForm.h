#pragma once
// The dialog of a pattern command (tags from file names, renaming files,
// case conversion, find and replace, track numbers): the command's options
// above, the preview below (old -> new, one line per value or file), Apply
// and Cancel. The plan on screen is the plan that Apply hands over: what is
// done is exactly what was shown. A rename plan with a problem, or a plan
// that changes nothing, cannot be applied.
#include "batch/unFieldEdits.h"
#include "batch/unRenamePlan.h"

#include <QDialog>
#include <QVector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

enum class TBatchCommand { TagsFromNames, RenameFiles, CaseConversion, FindReplace, NumberTracks };

class TfmBatchPreview : public QDialog {
    Q_OBJECT
public:
    // rows: the selected music rows in list order; they must outlive the dialog.
    TfmBatchPreview(TBatchCommand command, TRowList rows, QWidget *parent = nullptr);

    TBatchCommand Command() const { return command_; }
    // The plan the preview shows (one of the two, after the command).
    const QVector<TFieldChange> &FieldPlan() const { return fieldPlan_; }
    const QVector<TRenameStep> &RenamePlan() const { return renamePlan_; }
    bool CanApply() const;
    // The command's name without its accelerator mark, for the undo journal.
    QString Label() const;

    // Options; each exists only for the commands that use it.
    QLineEdit *edtPattern = nullptr;
    QComboBox *cbxCase = nullptr;
    QLineEdit *edtFind = nullptr;
    QLineEdit *edtReplace = nullptr;
    QCheckBox *chkMatchCase = nullptr;
    QSpinBox *spnFirst = nullptr;
    QVector<QCheckBox *> chkFields;   // case conversion and find/replace
    QTableWidget *grdPreview = nullptr;
    QLabel *lblSummary = nullptr;
    QPushButton *btnApply = nullptr;

    // Plans again from the options and shows the new preview.
    void Replan();

private:
    void buildOptions(class QFormLayout *form);
    QStringList chosenFields() const;
    void showFieldPlan();
    void showRenamePlan();

    TBatchCommand command_;
    TRowList rows_;
    QVector<TFieldChange> fieldPlan_;
    QVector<TRenameStep> renamePlan_;
};
