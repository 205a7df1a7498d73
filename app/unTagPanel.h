#pragma once
// The tag panel: the tag fields of the selected rows, one line each. A
// value all of them share is shown as it is; values that differ show the
// "keep" mark, an empty line that leaves each file's own value. A field
// the user changes is handed on (FieldChanged) for every selected file;
// the panel itself saves nothing.
#include "batch/unTagValues.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class TMusicTagExplorerItemData;

class TTagPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTagPanel(QWidget *parent = nullptr);

    // Shows the fields of the rows (music files only); none empties and
    // disables the panel.
    void ShowRows(const std::vector<const TMusicTagExplorerItemData *> &rows);
    int RowCount() const { return rowCount_; }
    // The line of the field's key; none for an unknown key.
    QLineEdit *FieldEdit(const QString &key) const;
    // True when the selected files hold different values of the field.
    bool IsKept(const QString &key) const;
    void ApplyTexts();

    QLabel *lblCount = nullptr;   // "3 files selected"

signals:
    // The user gave the field a value for every selected file.
    void FieldChanged(const QString &key, const QString &value);

private:
    struct TLine {
        QString Key;
        QLabel *Label = nullptr;
        QLineEdit *Edit = nullptr;
        bool Kept = false;
    };
    void showValue(TLine &line, const std::vector<TTagValues> &rows);
    void lineEdited(TLine &line);
    void showCount();

    std::vector<TLine> lines_;
    int rowCount_ = 0;
};
