/*
 * Builds one labelled edit line per entry of the field table and keeps the lines in step with the
 * selected rows. ShowRows turns each row into tag values, and showValue compares them field by
 * field to choose between the common value and the "keep" mark. In the other direction an edit
 * line's editingFinished goes through lineEdited, which decides whether the user really changed
 * something before FieldChanged is sent. The modified flag of the edit lines and Kept carry the
 * state between the two directions.
 */
#include "app/unTagPanel.h"

#include "app/unBatchTexts.h"
#include "app/unLangIndexes.h"
#include "app/unTagPanelFields.h"
#include "batch/unTagValues.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TTagPanel::TTagPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TagPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    lblCount = new QLabel;
    lblCount->setObjectName(QStringLiteral("lblTagPanelCount"));
    layout->addWidget(lblCount);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const TTagPanelField &field : TagPanelFields()) {
        TLine line;
        line.Key = field.Key;
        line.Label = new QLabel;
        line.Edit = new QLineEdit;
        line.Edit->setObjectName(QStringLiteral("edtTag_") + field.Key);
        line.Label->setBuddy(line.Edit);
        form->addRow(line.Label, line.Edit);
        lines_.push_back(line);
    }
    layout->addLayout(form);
    layout->addStretch(1);
    // The handlers hold an index, not a reference: a reference taken while the vector was still
    // growing would dangle after a reallocation.
    for (size_t i = 0; i < lines_.size(); ++i)
        connect(lines_[i].Edit, &QLineEdit::editingFinished, this, [this, i] { lineEdited(lines_[i]); });
    ApplyTexts();
    ShowRows({});
}

void TTagPanel::ShowRows(const std::vector<const TMusicTagExplorerItemData *> &rows)
{
    rowCount_ = int(rows.size());
    std::vector<TTagValues> values;
    values.reserve(rows.size());
    for (const TMusicTagExplorerItemData *row : rows)
        values.push_back(TagValuesOfRow(*row));
    for (TLine &line : lines_)
        showValue(line, values);
    setEnabled(!rows.empty());
    showCount();
}

void TTagPanel::showValue(TLine &line, const std::vector<TTagValues> &rows)
{
    // A value being typed is not overwritten by rows read meanwhile.
    if (line.Edit->isModified() && line.Edit->hasFocus())
        return;
    QString common = rows.empty() ? QString() : rows.front().value(line.Key);
    line.Kept = false;
    // Titles "A", "A" leave Kept false and show "A"; "A", "B" set Kept and show an empty line with
    // the placeholder. With no rows the loop does not run, so the line is empty and not marked as
    // kept.
    for (const TTagValues &row : rows) {
        if (row.value(line.Key) != common) {
            line.Kept = true;
            common.clear();
            break;
        }
    }
    line.Edit->setText(common);
    line.Edit->setModified(false);
    line.Edit->setPlaceholderText(line.Kept ? BatchText(LangIndex::TagPanelKeepText, "<keep>") : QString());
    line.Edit->setToolTip(line.Kept ? BatchText(LangIndex::TagPanelKeepHint,
                                                "The selected files hold different values; a value typed "
                                                "here is given to all of them")
                                    : QString());
}

void TTagPanel::lineEdited(TLine &line)
{
    // QLineEdit sends editingFinished on Return and on loss of focus, also when nothing was typed.
    // Clearing the flag below makes the focus loss after a Return pass without a second
    // FieldChanged.
    if (!line.Edit->isModified())
        return;
    line.Edit->setModified(false);
    // An empty line over differing values still means "keep".
    if (line.Kept && line.Edit->text().isEmpty())
        return;
    emit FieldChanged(line.Key, line.Edit->text());
}

QLineEdit *TTagPanel::FieldEdit(const QString &key) const
{
    for (const TLine &line : lines_)
        if (line.Key == key)
            return line.Edit;
    return nullptr;
}

bool TTagPanel::IsKept(const QString &key) const
{
    for (const TLine &line : lines_)
        if (line.Key == key)
            return line.Kept;
    return false;
}

void TTagPanel::ApplyTexts()
{
    for (TLine &line : lines_) {
        // The lookup cannot give null here, because the keys of the lines were taken from the same
        // table in the constructor.
        line.Label->setText(TagPanelFieldCaption(*FindTagPanelField(line.Key)) + QLatin1Char(':'));
        if (line.Kept)
            line.Edit->setPlaceholderText(BatchText(LangIndex::TagPanelKeepText, "<keep>"));
    }
    showCount();
}

void TTagPanel::showCount()
{
    lblCount->setText(BatchCountText(rowCount_, LangIndex::TagPanelCountOneText, "%1 file selected",
                                     LangIndex::TagPanelCountText, "%1 files selected"));
}
