#pragma once
// The in-place editor of a list view: a controller, not a control. It owns
// hidden editor controls parented to the list's viewport, lays the one of
// the requested kind over a cell, handles the keys inside it and reports a
// committed value through OnEditChange. Rows are indexes of the list view's
// own model (column 0 of the row).
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

#include <functional>
#include <set>

class QAbstractItemView;
class QItemSelection;
class QKeyEvent;

enum TEditingType { etEdit = 0, etTime = 1, etCombo = 2, etSpinEdit = 3 };

// A whole-number box that reports steps of its buttons (and of the mouse
// wheel) before it takes them, so the editor can keep its own value.
class TInplaceSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override;
signals:
    void Stepping(int steps);
};

class TEasyExplorerViewInplaceEditor : public QObject {
    Q_OBJECT
public:
    using TEditChangeEvent = std::function<void(const QModelIndex &row, int column, const QString &text)>;
    using TCanEditEvent = std::function<void(const QModelIndex &row, int column, bool &allowed)>;
    using TGetEditTextEvent = std::function<void(const QModelIndex &row, int column, QString &text)>;

    // Controls that are given are used (and owned) instead of new ones.
    explicit TEasyExplorerViewInplaceEditor(QAbstractItemView *list, QLineEdit *textEditor = nullptr,
                                            TInplaceSpinEdit *spinEditor = nullptr,
                                            QTimeEdit *timeEditor = nullptr, QComboBox *comboEditor = nullptr);
    ~TEasyExplorerViewInplaceEditor() override;

    bool CanEditCell(const QModelIndex &row, int column) const;
    // Opens the editor of the kind over the cell; nothing happens when that
    // cell is already being edited with that kind.
    void BeginEdit(const QModelIndex &row, int column, TEditingType kind);
    // Hides the editor and, unless cancelled, commits its value.
    void EndEdit();
    // Reports the value for the cell when it may be edited, then resets.
    void CommitEdit(const QModelIndex &row, int column, const QString &text);

    bool IsEditing() const { return EditItem.isValid(); }
    // Lays the open editor over its cell again after rows or columns moved.
    void PlaceEditor();
    // The value of the open editor as text.
    QString EditorValue() const;
    QWidget *EditorControl(TEditingType kind) const;

    QLineEdit *TextEditor() const { return textEditor_; }
    TInplaceSpinEdit *SpinEditor() const { return spinEditor_; }
    QTimeEdit *TimeEditor() const { return timeEditor_; }
    QComboBox *ComboEditor() const { return comboEditor_; }

    std::set<int> EditColumns;
    bool Cancelled = false;
    TEditChangeEvent OnEditChange;
    TCanEditEvent OnCanEdit;
    TGetEditTextEvent OnGetEditText;   // unassigned: the cell's Qt::EditRole value
    double SpinValue = 0;
    bool SpinEmptied = false;   // the number was typed away: the value is none
    bool ShowPending = false;
    QPersistentModelIndex EditItem;
    int EditColumn = -1;
    TEditingType EditKind = etTime;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ListSelectionChanged();
    void ShowPendingControl();
    void HideControls();
    void SetInitialText(TEditingType kind, const QString &text);
    bool HandleKey(QKeyEvent *key);
    void MoveEditor(int delta);
    void ClearFocusedColumn();
    void Repaint();
    bool IsControl(QObject *object) const;

    QPointer<QAbstractItemView> list_;
    // Owned; children of the list's viewport, so the list may free them
    // first (each one clears its pointer when it goes).
    QLineEdit *textEditor_ = nullptr;
    TInplaceSpinEdit *spinEditor_ = nullptr;
    QTimeEdit *timeEditor_ = nullptr;
    QComboBox *comboEditor_ = nullptr;
    bool exitDetached_ = false;
};
