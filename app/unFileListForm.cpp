/*
 * Builds a dialog with a message above a scrolling list, one row for each string handed in. The
 * constructor does all the work: it creates the widgets, gives them to the layout and wires the
 * Close button to the dialog's reject. It does not show the window, which is left to the caller,
 * and the label and list stay reachable through public members.
 */
#include "app/unFileListForm.h"

#include "app/unApplication.h"
#include "app/unBatchTexts.h"
#include "app/unLangIndexes.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfmFileList::TfmFileList(const QString &text, const QStringList &lines, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmFileList"));
    setWindowTitle(ProgramCaption());
    // The layout is installed on the dialog first, so the widgets added to it below become the
    // dialog's children and are deleted with it. That is why they are created without a parent and
    // never deleted here.
    auto *layout = new QVBoxLayout(this);
    lblText = new QLabel(text);
    lblText->setObjectName(QStringLiteral("lblText"));
    // Without wrapping, a long message would stay on one line and force the whole dialog to that
    // width.
    lblText->setWordWrap(true);
    lstFiles = new QListWidget;
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->addItems(lines);
    // This is a floor, not a fixed width: the user can still widen the dialog for longer rows.
    lstFiles->setMinimumWidth(560);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(BatchText(LangIndex::CloseCaption, "Close"));
    // The standard Close button has the reject role, so a click arrives as rejected() and ends the
    // dialog the same way Esc does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(lblText);
    // Stretch 1 against the default 0 of the label and buttons gives the list the extra height
    // when the dialog grows.
    layout->addWidget(lstFiles, 1);
    layout->addWidget(buttons);
}
