/*
 * Runs one cell edit at a time by laying one of four prepared controls over a list cell and
 * reporting its value as text. BeginEdit records the cell, fills and places the control and
 * selects the row; that selection change, or BeginEdit itself, then shows the control. Keys and
 * focus changes in the controls arrive through eventFilter, which leads on to CommitEdit,
 * MoveEditor or EndEdit. A valid EditItem is what marks an edit as open, and CommitEdit clears it
 * before calling OnEditChange, so calls that come back in from the handler or from a focus change
 * find nothing to commit.
 */
#include "list/unExplorerViewInplaceEditor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QTimeEdit>

#include <algorithm>
#include <cmath>

// Once something is connected to Stepping, the box leaves its value alone and the listener has to
// set it; an unconnected box steps like a plain QSpinBox.
void TInplaceSpinEdit::stepBy(int steps)
{
    // The owner steps its own value and sets the box from it.
    if (isSignalConnected(QMetaMethod::fromSignal(&TInplaceSpinEdit::Stepping)))
        emit Stepping(steps);
    else
        QSpinBox::stepBy(steps);
}

TEasyExplorerViewInplaceEditor::TEasyExplorerViewInplaceEditor(QAbstractItemView *list, QLineEdit *textEditor,
                                                               TInplaceSpinEdit *spinEditor, QTimeEdit *timeEditor,
                                                               QComboBox *comboEditor)
    : QObject(list), list_(list)
{
    QWidget *parent = list->viewport();
    textEditor_ = textEditor ? textEditor : new QLineEdit;
    spinEditor_ = spinEditor ? spinEditor : new TInplaceSpinEdit;
    timeEditor_ = timeEditor ? timeEditor : new QTimeEdit;
    comboEditor_ = comboEditor ? comboEditor : new QComboBox;

    spinEditor_->setSingleStep(1);
    // The lower limit must not lie above -1, or SetInitialText could not show its -1 for text that
    // is no number.
    spinEditor_->setRange(-2, 1000);
    // The buttons step the editor's own value, kept within the limits (it
    // may start below them, at -1); the box shows the result.
    connect(spinEditor_, &TInplaceSpinEdit::Stepping, this, [this](int steps) {
        // One step up from -1 gives 0; one step up from 1000 stays at 1000.
        SpinValue = std::clamp(SpinValue + steps, double(spinEditor_->minimum()), double(spinEditor_->maximum()));
        SpinEmptied = false;
        // Keeps the box from sending valueChanged for a value the editor itself puts in.
        const QSignalBlocker quiet(spinEditor_);
        spinEditor_->setValue(int(SpinValue));
    });
    timeEditor_->setDisplayFormat(QStringLiteral("mm:ss"));
    timeEditor_->setTime(QTime(0, 0));

    const QList<QWidget *> controls{textEditor_, spinEditor_, timeEditor_, comboEditor_};
    for (QWidget *control : controls) {
        control->setParent(parent);
        control->hide();
        control->installEventFilter(this);
        // The signal comes from the QObject destructor, when the control's own class is already
        // gone, so only addresses are compared. The cleared pointer makes EditorControl return
        // null from then on.
        connect(control, &QObject::destroyed, this, [this](QObject *gone) {
            if (gone == textEditor_) textEditor_ = nullptr;
            if (gone == spinEditor_) spinEditor_ = nullptr;
            if (gone == timeEditor_) timeEditor_ = nullptr;
            if (gone == comboEditor_) comboEditor_ = nullptr;
        });
    }
    // Connects to the selection model the list has at this moment, so the list needs its model
    // before the editor is created.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TEasyExplorerViewInplaceEditor::ListSelectionChanged);
}

TEasyExplorerViewInplaceEditor::~TEasyExplorerViewInplaceEditor()
{
    // The filter and the connections go before each delete, so that no event or signal of a dying
    // control reaches an editor that is itself being destroyed. Controls the list freed earlier
    // are null and skipped.
    exitDetached_ = true;
    for (QWidget *control : std::initializer_list<QWidget *>{textEditor_, spinEditor_, timeEditor_, comboEditor_}) {
        if (control) {
            control->removeEventFilter(this);
            control->disconnect(this);
            delete control;
        }
    }
}

QWidget *TEasyExplorerViewInplaceEditor::EditorControl(TEditingType kind) const
{
    switch (kind) {
    case etEdit: return textEditor_;
    case etSpinEdit: return spinEditor_;
    case etTime: return timeEditor_;
    case etCombo: return comboEditor_;
    }
    return nullptr;
}

bool TEasyExplorerViewInplaceEditor::IsControl(QObject *object) const
{
    return object && (object == textEditor_ || object == spinEditor_ || object == timeEditor_
                      || object == comboEditor_);
}

// EditColumns lists the columns that may be edited, so an empty set allows none. The handler
// starts from true and can only refuse. CommitEdit asks again, so a cell that became read-only
// during the edit is not reported.
bool TEasyExplorerViewInplaceEditor::CanEditCell(const QModelIndex &row, int column) const
{
    if (!row.isValid() || !EditColumns.count(column))
        return false;
    bool allowed = true;
    if (OnCanEdit)
        OnCanEdit(row.siblingAtColumn(0), column, allowed);
    return allowed;
}

void TEasyExplorerViewInplaceEditor::HideControls()
{
    for (TEditingType kind : {etEdit, etTime, etCombo, etSpinEdit})
        if (QWidget *control = EditorControl(kind))
            control->hide();
}

void TEasyExplorerViewInplaceEditor::Repaint()
{
    if (list_)
        list_->viewport()->update();
}

void TEasyExplorerViewInplaceEditor::SetInitialText(TEditingType kind, const QString &text)
{
    switch (kind) {
    case etEdit:
        textEditor_->setText(text);
        break;
    case etSpinEdit: {
        QString digits = text;
        digits.remove(QLatin1Char('%'));
        bool ok = false;
        // "45 %" gives 45; empty text, or text that is no whole number, gives -1.
        const int value = digits.trimmed().toInt(&ok);
        // The control shows the value within its limits; the editor keeps
        // the one it was given, so an unchanged -1 goes back as -1.
        const QSignalBlocker quiet(spinEditor_);
        // The text 1500 shows as 1000 while SpinValue stays 1500, and that is what EditorValue
        // returns until a step or a typed key replaces it.
        spinEditor_->setValue(ok ? value : -1);
        SpinValue = ok ? value : -1;
        SpinEmptied = false;
        break;
    }
    case etTime: {
        // Expects minutes and seconds: "3:25" becomes 205 seconds after midnight. Any other number
        // of parts sets 00:00.
        const QStringList parts = text.trimmed().split(QLatin1Char(':'));
        const int minutes = parts.size() == 2 ? parts[0].toInt() : 0;
        const int seconds = parts.size() == 2 ? parts[1].toInt() : 0;
        timeEditor_->setTime(QTime(0, 0).addSecs(minutes * 60 + seconds));
        break;
    }
    case etCombo: {
        // The first entry that matches without regard to case and outer spaces is chosen, and
        // nothing is added.
        const QString wanted = text.toLower().trimmed();
        for (int i = 0; i < comboEditor_->count(); ++i) {
            if (comboEditor_->itemText(i).toLower().trimmed() == wanted) {
                comboEditor_->setCurrentIndex(i);
                return;
            }
        }
        // No entry matches, so the text goes in before the first entry that does not sort below
        // it: "Jazz" lands at 1 between "Blues" and "Rock". It remains in the box for later edits.
        int at = 0;
        while (at < comboEditor_->count()
               && comboEditor_->itemText(at).compare(text, Qt::CaseInsensitive) < 0)
            ++at;
        comboEditor_->insertItem(at, text);
        comboEditor_->setCurrentIndex(at);
        break;
    }
    }
}

QString TEasyExplorerViewInplaceEditor::EditorValue() const
{
    if (!EditorControl(EditKind))
        return QString();
    switch (EditKind) {
    case etEdit:
        return textEditor_->text();
    case etSpinEdit:
        // An emptied box keeps its last number as its value: empty means none.
        if (SpinEmptied)
            return QString();
        // Returns the editor's own value, not the box's, which may have been cut to its limits.
        return QString::number(std::lround(SpinValue));
    case etTime: {
        // The text goes in as minutes and seconds but comes out as whole seconds: 03:25 gives
        // "205". Hours count because SetInitialText carries minutes over 59 into them: "75:30" is
        // held as 01:15:30 and gives "4530".
        const QTime time = timeEditor_->time();
        return QString::number(time.hour() * 3600 + time.minute() * 60 + time.second());
    }
    case etCombo:
        return comboEditor_->currentIndex() >= 0 ? comboEditor_->itemText(comboEditor_->currentIndex())
                                                 : comboEditor_->currentText();
    }
    return QString();
}

void TEasyExplorerViewInplaceEditor::BeginEdit(const QModelIndex &row, int column, TEditingType kind)
{
    if (!list_ || !list_->model())
        return;
    const QModelIndex rowIndex = row.siblingAtColumn(0);
    if (IsEditing() && QModelIndex(EditItem) == rowIndex && EditColumn == column && EditKind == kind)
        return;

    // The earlier state is restored, not simply true, so a caller that had switched updates off
    // keeps them off. The guard does this on every way out, including the early return and an
    // exception.
    const bool updates = list_->updatesEnabled();
    list_->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this, updates] {
        if (list_)
            list_->setUpdatesEnabled(updates);
    });
    try {
        // Must come before EditItem is set: hiding a control that has the focus makes it lose it,
        // and eventFilter then ends and commits the previous edit, which still needs its own cell.
        HideControls();
        if (!EditorControl(kind) || !CanEditCell(rowIndex, column))
            return;
        EditItem = rowIndex;
        EditColumn = column;
        EditKind = kind;

        const QModelIndex cell = rowIndex.siblingAtColumn(column);
        QString text;
        if (OnGetEditText)
            OnGetEditText(rowIndex, column, text);
        else
            text = cell.data(Qt::EditRole).toString();
        SetInitialText(kind, text);

        // The control lives in the viewport, whose coordinates the cell's
        // rectangle is given in.
        EditorControl(kind)->setGeometry(list_->visualRect(cell));

        QItemSelectionModel *selection = list_->selectionModel();
        // Done while ShowPending is still false, so this change shows nothing. The change made by
        // setCurrentIndex below does, through ListSelectionChanged.
        selection->clearSelection();
        ShowPending = true;
        selection->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The row was selected already: no selection change to show it.
        if (ShowPending)
            ShowPendingControl();
    } catch (...) {
        // An exception from a handler or the model stops here, and IsEditing answers false
        // afterwards.
        EditItem = QPersistentModelIndex();
        EditColumn = -1;
        ShowPending = false;
    }
}

void TEasyExplorerViewInplaceEditor::PlaceEditor()
{
    if (!IsEditing() || !list_ || EditColumn < 0)
        return;
    // EditItem is persistent and follows its row when rows move, so the rectangle is that of the
    // row's present place.
    if (QWidget *control = EditorControl(EditKind))
        control->setGeometry(list_->visualRect(EditItem.sibling(EditItem.row(), EditColumn)));
}

void TEasyExplorerViewInplaceEditor::ListSelectionChanged()
{
    if (ShowPending)
        ShowPendingControl();
}

void TEasyExplorerViewInplaceEditor::ShowPendingControl()
{
    // Cleared first, so the control is shown once per BeginEdit, whichever of the two callers
    // comes first.
    ShowPending = false;
    QWidget *control = EditorControl(EditKind);
    if (!control || !IsEditing())
        return;
    // The control has to be visible to take the focus, and the focus is what brings the keys to
    // eventFilter.
    control->show();
    control->raise();
    control->setFocus(Qt::OtherFocusReason);
    // Typing replaces the value.
    if (control == textEditor_)
        textEditor_->selectAll();
    else if (control == spinEditor_)
        spinEditor_->selectAll();
}

void TEasyExplorerViewInplaceEditor::EndEdit()
{
    // Hiding the focused control sends another FocusOut, which would start EndEdit a second time
    // inside this one. The guard lifts the block even if the commit handler throws.
    exitDetached_ = true;
    const auto attach = qScopeGuard([this] { exitDetached_ = false; });
    HideControls();
    // The value is read as an argument, before CommitEdit resets the spin state. If CommitEdit
    // caused the focus change that led here, EditItem is already invalid and nothing is reported
    // twice.
    if (!Cancelled && IsEditing())
        CommitEdit(EditItem, EditColumn, EditorValue());
    EditItem = QPersistentModelIndex();
    Cancelled = false;
    Repaint();
}

void TEasyExplorerViewInplaceEditor::CommitEdit(const QModelIndex &row, int column, const QString &text)
{
    // The edit is over before the value goes out: what the handler sets off
    // (a save, rows moving) may end edits again and must find none open.
    const QPersistentModelIndex target = row;
    EditItem = QPersistentModelIndex();
    // CanEditCell refuses an invalid row, so a call with QModelIndex() and -1 reports nothing and
    // only resets; Escape and Ctrl+A drop the edit that way. The target is persistent because the
    // handler may move or remove rows.
    if (OnEditChange && CanEditCell(target, column))
        OnEditChange(target, column, text);
    Repaint();
    EditColumn = -1;
    SpinValue = 0;
    SpinEmptied = false;
    // EditKind is not part of the reset, so it still tells which control to hide.
    QWidget *control = EditorControl(EditKind);
    // Hiding the focused control would hand the focus to whatever widget
    // comes next; the list keeps it.
    if (control && control->hasFocus() && list_)
        list_->setFocus(Qt::OtherFocusReason);
    if (control)
        control->hide();
}

void TEasyExplorerViewInplaceEditor::ClearFocusedColumn()
{
    if (!list_)
        return;
    const QModelIndex current = list_->currentIndex();
    // NoUpdate moves the current cell to column 0 and leaves the selection as it is.
    if (current.isValid() && current.column() != 0)
        list_->selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
}

void TEasyExplorerViewInplaceEditor::MoveEditor(int delta)
{
    const QModelIndex from = EditItem;
    const QAbstractItemModel *model = from.model();
    const int target = from.row() + delta;
    // At the first or last row nothing happens: the edit stays open and its value is not
    // committed.
    if (!model || target < 0 || target >= model->rowCount(from.parent()))
        return;
    // Committing may move or remove rows. The persistent index follows the neighbour, and when
    // that row is gone the move stops after the commit.
    const QPersistentModelIndex next = model->index(target, 0, from.parent());
    // Copied now because CommitEdit sets EditColumn back to -1.
    const int column = EditColumn;
    const TEditingType kind = EditKind;
    CommitEdit(from, column, EditorValue());
    CommitEdit(QModelIndex(), -1, QString());
    if (!next.isValid() || !list_)
        return;
    // Scrolling comes before BeginEdit, which takes the control's place from the cell's rectangle
    // on screen.
    list_->scrollTo(next.sibling(next.row(), column));
    BeginEdit(next, column, kind);
}

// True means the key is used up and eventFilter keeps it from the control; false lets the control
// have it, as with ordinary typing.
bool TEasyExplorerViewInplaceEditor::HandleKey(QKeyEvent *key)
{
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CommitEdit(EditItem, EditColumn, EditorValue());
        if (list_ && list_->isEnabled() && list_->isVisible())
            list_->setFocus(Qt::OtherFocusReason);
        break;
    case Qt::Key_Escape:
        // Set before the focus moves, so an EndEdit started by that move commits nothing; EndEdit
        // then clears the flag.
        Cancelled = true;
        CommitEdit(QModelIndex(), -1, QString());
        if (list_)
            list_->setFocus(Qt::OtherFocusReason);
        ClearFocusedColumn();
        break;
    // Up and Down are taken here for changing rows, so they neither step the number box nor change
    // the combo box's choice.
    case Qt::Key_Up:
        MoveEditor(-1);
        break;
    case Qt::Key_Down:
        MoveEditor(1);
        break;
    case Qt::Key_A:
        if (!ctrl)
            return false;
        // Ctrl+A applies to the list: the edit is dropped without a commit and all rows are
        // selected. A plain A was returned to the control above.
        Cancelled = true;
        CommitEdit(QModelIndex(), -1, QString());
        if (list_) {
            list_->setFocus(Qt::OtherFocusReason);
            ClearFocusedColumn();
            list_->selectAll();
        }
        break;
    default:
        return false;
    }
    Repaint();
    return true;
}

bool TEasyExplorerViewInplaceEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (!IsControl(watched) || !list_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (IsEditing() && HandleKey(static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::KeyRelease:
        if (spinEditor_ && watched == spinEditor_) {
            // After a move with Up or Down, the release can arrive in the box just opened for the
            // next row. Reading the box then would turn a SpinValue of 1500 into the 1000 it
            // shows.
            const int key = static_cast<QKeyEvent *>(event)->key();
            // The box puts its last number back when it loses the focus,
            // so an emptied text is noted as it is typed.
            if (key != Qt::Key_Up && key != Qt::Key_Down) {
                SpinValue = spinEditor_->value();
                SpinEmptied = spinEditor_->cleanText().trimmed().isEmpty();
            }
        }
        break;
    case QEvent::FocusOut: {
        // Leaving the control ends the edit; a pop-up or another window
        // taking over for a moment does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (!exitDetached_ && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            EndEdit();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
