/*
 * Shows what a batch command would do to the selected rows and lets the user apply or cancel it.
 * The constructor builds the options for the one command, then the table, summary and buttons, and
 * makes the first plan. From then on a change of an option leads back to Replan, which computes a
 * new plan, redraws the table and switches the Apply button. Nothing here writes to a file: the
 * caller reads the finished plan after the dialog is accepted. Rename plans and field plans are
 * kept apart, and the command decides which of them is filled.
 */
#include "app/unBatchPreviewForm.h"

#include "app/unApplication.h"
#include "app/unBatchTexts.h"
#include "app/unLangIndexes.h"
#include "app/unTagPanelFields.h"
#include "batch/unTagValues.h"
#include "list/unVelmoraClasses.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The starting pattern for both directions, reading tags out of names and building names out of
// tags.
const QString kDefaultPattern = QStringLiteral("%artist% - %title%");

// The fields case conversion and find/replace offer: the panel's text
// fields, the track number left out.
bool isTextField(const QString &key)
{
    // The year is left out as well as the track number, so neither gets a check box.
    return key != QLatin1String("track") && key != QLatin1String("year");
}

// Makes a read-only cell: the flags leave out editing but keep selection. The caller hands it to
// the table with setItem, and the table then owns it.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// A key the tag panel does not know is shown as it is, so the row still says which field changes.
QString fieldCaption(const QString &key)
{
    const TTagPanelField *field = FindTagPanelField(key);
    return field ? TagPanelFieldCaption(*field) : key;
}

} // namespace

// The order matters: Replan reads the option widgets and writes to the table, the summary and the
// Apply button, so it is called once they are all there.
TfmBatchPreview::TfmBatchPreview(TBatchCommand command, TRowList rows, QWidget *parent)
    : QDialog(parent), command_(command), rows_(std::move(rows))
{
    setObjectName(QStringLiteral("fmBatchPreview"));
    setWindowTitle(Label());
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    buildOptions(form);
    layout->addLayout(form);

    grdPreview = new QTableWidget;
    grdPreview->setObjectName(QStringLiteral("grdPreview"));
    grdPreview->verticalHeader()->hide();
    grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPreview->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPreview->horizontalHeader()->setStretchLastSection(true);
    grdPreview->setMinimumSize(720, 280);
    layout->addWidget(grdPreview, 1);

    lblSummary = new QLabel;
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    layout->addWidget(lblSummary);

    auto *buttons = new QDialogButtonBox;
    btnApply = buttons->addButton(BatchText(LangIndex::PreviewApplyCaption, "&Apply"), QDialogButtonBox::AcceptRole);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    buttons->addButton(BatchText(LangIndex::PreviewCancelCaption, "Cancel"), QDialogButtonBox::RejectRole);
    // An accept button does not close the dialog by itself. The plan is checked again here, so the
    // dialog cannot be accepted with a plan that must not be applied, even if the signal comes
    // while the button's state is out of step.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (CanApply())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    Replan();
}

// Starts from the menu caption so that the menu, the window title and the undo entry use the same
// words. The accelerator mark and the trailing dots are cut: "&Rename files from tags..." becomes
// "Rename files from tags".
QString TfmBatchPreview::Label() const
{
    using namespace LangIndex;
    QString text;
    switch (command_) {
    case TBatchCommand::TagsFromNames: text = BatchText(TagsFromNamesCaption, "Tags from file names..."); break;
    case TBatchCommand::RenameFiles: text = BatchText(RenameFilesCaption, "Rename files from tags..."); break;
    case TBatchCommand::CaseConversion: text = BatchText(CaseConversionCaption, "Case conversion..."); break;
    case TBatchCommand::FindReplace: text = BatchText(FindReplaceCaption, "Find and replace..."); break;
    case TBatchCommand::NumberTracks: text = BatchText(NumberTracksCaption, "Number tracks..."); break;
    }
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    return text;
}

void TfmBatchPreview::buildOptions(QFormLayout *form)
{
    using namespace LangIndex;
    // Connects an option's change signal to Replan and drops the signal's arguments. Give a widget
    // its starting value before connecting it: the table does not exist yet while the options are
    // built, and an early signal would make Replan use a null pointer.
    auto replanOn = [this](auto *widget, auto signal) { connect(widget, signal, this, [this] { Replan(); }); };
    switch (command_) {
    case TBatchCommand::TagsFromNames:
    case TBatchCommand::RenameFiles: {
        edtPattern = new QLineEdit(kDefaultPattern);
        edtPattern->setObjectName(QStringLiteral("edtPattern"));
        edtPattern->setToolTip(BatchText(PatternHint, "%artist%, %title%, %album%, %track%, %year%, %genre%; / separates folders"));
        form->addRow(BatchText(PatternLabel, "Pattern:"), edtPattern);
        auto *hint = new QLabel(edtPattern->toolTip());
        hint->setWordWrap(true);
        form->addRow(QString(), hint);
        replanOn(edtPattern, &QLineEdit::textChanged);
        break;
    }
    case TBatchCommand::CaseConversion:
    case TBatchCommand::FindReplace: {
        auto *fields = new QWidget;
        auto *row = new QHBoxLayout(fields);
        row->setContentsMargins(0, 0, 0, 0);
        // The boxes follow the order of the tag panel's fields, and chosenFields returns the keys
        // in that same order.
        for (const TTagPanelField &field : TagPanelFields()) {
            if (!isTextField(field.Key))
                continue;
            auto *box = new QCheckBox(TagPanelFieldCaption(field));
            box->setObjectName(QStringLiteral("chkField_") + field.Key);
            // The key travels with the box, so chosenFields does not depend on the translated
            // caption.
            box->setProperty("fieldKey", field.Key);
            // The url field starts unchecked, so links are changed only when the user asks for it;
            // the other text fields start checked.
            box->setChecked(field.Key != QLatin1String("url"));
            chkFields.push_back(box);
            row->addWidget(box);
            replanOn(box, &QCheckBox::toggled);
        }
        row->addStretch(1);
        form->addRow(BatchText(FieldsLabel, "Fields:"), fields);
        if (command_ == TBatchCommand::CaseConversion) {
            cbxCase = new QComboBox;
            cbxCase->setObjectName(QStringLiteral("cbxCase"));
            // The mode is stored as item data and Replan reads it from there, so the entries can
            // be reordered or translated freely.
            cbxCase->addItem(BatchText(CaseTitleText, "Title Case"), int(TCaseMode::Title));
            cbxCase->addItem(BatchText(CaseUpperText, "UPPER CASE"), int(TCaseMode::Upper));
            cbxCase->addItem(BatchText(CaseLowerText, "lower case"), int(TCaseMode::Lower));
            form->addRow(BatchText(CaseModeLabel, "Change to:"), cbxCase);
            replanOn(cbxCase, &QComboBox::currentIndexChanged);
        } else {
            edtFind = new QLineEdit;
            edtFind->setObjectName(QStringLiteral("edtFind"));
            edtReplace = new QLineEdit;
            edtReplace->setObjectName(QStringLiteral("edtReplace"));
            chkMatchCase = new QCheckBox(BatchText(MatchCaseCaption, "Match case"));
            chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
            form->addRow(BatchText(FindLabel, "Find:"), edtFind);
            form->addRow(BatchText(ReplaceLabel, "Replace with:"), edtReplace);
            form->addRow(QString(), chkMatchCase);
            replanOn(edtFind, &QLineEdit::textChanged);
            replanOn(edtReplace, &QLineEdit::textChanged);
            replanOn(chkMatchCase, &QCheckBox::toggled);
        }
        break;
    }
    case TBatchCommand::NumberTracks:
        spnFirst = new QSpinBox;
        spnFirst->setObjectName(QStringLiteral("spnFirst"));
        // A new spin box holds 0, so this range lifts the value to 1. That change happens before
        // the signal is connected and does not start a plan.
        spnFirst->setRange(1, 9999);
        form->addRow(BatchText(FirstNumberLabel, "First number:"), spnFirst);
        replanOn(spnFirst, &QSpinBox::valueChanged);
        break;
    }
}

// Returns an empty list when no box is checked.
QStringList TfmBatchPreview::chosenFields() const
{
    QStringList fields;
    for (QCheckBox *box : chkFields)
        if (box->isChecked())
            fields << box->property("fieldKey").toString();
    return fields;
}

void TfmBatchPreview::Replan()
{
    // Both plans are emptied first, so a command that plans nothing leaves no old result behind
    // for the preview or the caller.
    fieldPlan_.clear();
    renamePlan_.clear();
    switch (command_) {
    case TBatchCommand::TagsFromNames:
        fieldPlan_ = PlanTagsFromFileNames(rows_, edtPattern->text());
        break;
    case TBatchCommand::RenameFiles: {
        // The rename planner gets pairs of path and tag values instead of rows, in list order.
        QVector<QPair<QString, TTagValues>> files;
        for (const TMusicTagExplorerItemData *row : rows_)
            files.push_back({row->FilePath(), TagValuesOfRow(*row)});
        renamePlan_ = PlanRenames(files, edtPattern->text());
        break;
    }
    case TBatchCommand::CaseConversion:
        fieldPlan_ = PlanCaseConversion(rows_, chosenFields(), TCaseMode(cbxCase->currentData().toInt()));
        break;
    case TBatchCommand::FindReplace:
        // With an empty search text there is nothing to look for; the plan stays empty, the
        // summary says that nothing would change, and Apply is disabled.
        if (!edtFind->text().isEmpty())
            fieldPlan_ = PlanFindReplace(rows_, chosenFields(), edtFind->text(), edtReplace->text(),
                                         chkMatchCase->isChecked());
        break;
    case TBatchCommand::NumberTracks:
        fieldPlan_ = PlanTrackNumbers(rows_, spnFirst->value());
        break;
    }
    if (command_ == TBatchCommand::RenameFiles)
        showRenamePlan();
    else
        showFieldPlan();
    btnApply->setEnabled(CanApply());
}

// A field plan can be applied as soon as it holds one change. A rename plan may also hold files
// that keep their name, so its size says nothing: of three files with two named correctly already,
// the third makes the plan worth applying; with all three correct the answer is false.
bool TfmBatchPreview::CanApply() const
{
    if (command_ != TBatchCommand::RenameFiles)
        return !fieldPlan_.isEmpty();
    // One problem blocks the whole plan, including the steps that have none.
    if (!PlanIsClean(renamePlan_))
        return false;
    for (const TRenameStep &step : renamePlan_)
        if (step.NewPath != step.OldPath)
            return true;
    return false;
}

void TfmBatchPreview::showFieldPlan()
{
    using namespace LangIndex;
    // Clearing removes the headers along with the cells but keeps the table's size, so columns,
    // headers and row count are set again afterwards.
    grdPreview->clear();
    grdPreview->setColumnCount(4);
    grdPreview->setHorizontalHeaderLabels({BatchText(PreviewFileColumn, "File"), BatchText(PreviewFieldColumn, "Field"),
                                           BatchText(PreviewOldColumn, "Old"), BatchText(PreviewNewColumn, "New")});
    // One row stands for one value, not one file: two changed fields in each of three files give
    // six rows and "6 changes".
    grdPreview->setRowCount(fieldPlan_.size());
    for (int i = 0; i < fieldPlan_.size(); ++i) {
        const TFieldChange &change = fieldPlan_[i];
        grdPreview->setItem(i, 0, cell(QFileInfo(change.FilePath).fileName()));
        // The cell shows the bare file name; the full path in the tooltip tells apart files of the
        // same name in different folders.
        grdPreview->item(i, 0)->setToolTip(QDir::toNativeSeparators(change.FilePath));
        grdPreview->setItem(i, 1, cell(fieldCaption(change.Field)));
        grdPreview->setItem(i, 2, cell(change.OldValue));
        grdPreview->setItem(i, 3, cell(change.NewValue));
    }
    grdPreview->resizeColumnsToContents();
    lblSummary->setText(fieldPlan_.isEmpty() ? BatchText(PreviewNothingText, "Nothing would change.")
                                             : BatchCountText(fieldPlan_.size(), PreviewCountOneText, "%1 change",
                                                              PreviewCountText, "%1 changes"));
}

void TfmBatchPreview::showRenamePlan()
{
    using namespace LangIndex;
    grdPreview->clear();
    grdPreview->setColumnCount(3);
    grdPreview->setHorizontalHeaderLabels({BatchText(PreviewOldColumn, "Old"), BatchText(PreviewNewColumn, "New"),
                                           BatchText(PreviewProblemColumn, "Problem")});
    grdPreview->setRowCount(renamePlan_.size());
    int changes = 0;
    for (int i = 0; i < renamePlan_.size(); ++i) {
        const TRenameStep &step = renamePlan_[i];
        const QString folder = QFileInfo(step.OldPath).absolutePath();
        const bool same = step.NewPath == step.OldPath;
        // Adds 1 for a path that differs and 0 for one that stays, so the summary leaves unchanged
        // files out of its count.
        changes += !same;
        grdPreview->setItem(i, 0, cell(QFileInfo(step.OldPath).fileName()));
        // A new path below the file's folder is shown from there.
        QString shown = QDir(folder).relativeFilePath(step.NewPath);
        // A target outside the file's folder would start with dots: from /music/a.mp3 to
        // /other/b.mp3 the relative path is ../other/b.mp3, and the full path is shown instead.
        if (shown.startsWith(QStringLiteral("..")))
            shown = step.NewPath;
        grdPreview->setItem(i, 1, cell(same ? BatchText(PreviewUnchangedText, "unchanged") : QDir::toNativeSeparators(shown)));
        grdPreview->setItem(i, 2, cell(step.Problem));
        // Colours the whole row, which works only after its three cells have been set; item()
        // returns null for an empty cell.
        if (!step.Problem.isEmpty())
            for (int c = 0; c < 3; ++c)
                grdPreview->item(i, c)->setForeground(Qt::red);
    }
    grdPreview->resizeColumnsToContents();
    // Problems are reported before the count, in the order CanApply checks them, so the text
    // explains why Apply is disabled.
    if (!PlanIsClean(renamePlan_))
        lblSummary->setText(BatchText(PreviewProblemsText, "Nothing is done until the problems shown are solved."));
    else if (changes == 0)
        lblSummary->setText(BatchText(PreviewNothingText, "Nothing would change."));
    else
        lblSummary->setText(BatchCountText(changes, PreviewCountOneText, "%1 change", PreviewCountText, "%1 changes"));
}
