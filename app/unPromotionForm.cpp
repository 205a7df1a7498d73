/*
 * Shows a message with a visit button, a close button and a check box whose state ShowAgain
 * reports. The dialog opens no address itself: it emits VisitRequested and stays open until it is
 * closed.
 */
#include "app/unPromotionForm.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString textOr(int entry, const QString &fallback)
{
    const QString text = LangString(entry);
    return text.isEmpty() ? fallback : text;
}

} // namespace

TfmPromotion::TfmPromotion(const QString &text, bool hasAddress, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmPromotion"));
    setWindowTitle(textOr(LangIndex::PromoFormCaption, QStringLiteral("Velmora")));
    auto *layout = new QVBoxLayout(this);
    // Made without a parent, like the controls below; the layout hands them to the dialog, which
    // then deletes them.
    lblText = new QLabel(text);
    // Markup in the message is shown as typed rather than interpreted.
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    chkShowAgain = new QCheckBox(textOr(LangIndex::PromoShowAgainCaption, QStringLiteral("Show this again")));
    // ShowAgain stays true unless the user clears the box.
    chkShowAgain->setChecked(true);
    btnVisit = new QPushButton(textOr(LangIndex::PromoVisitSiteCaption, QStringLiteral("Visit the site")));
    // Without an address the button is hidden but still exists, so btnVisit can be used either
    // way.
    btnVisit->setVisible(hasAddress);
    btnClose = new QPushButton(textOr(LangIndex::PromoCloseCaption, QStringLiteral("Close")));
    btnClose->setDefault(true);
    connect(btnVisit, &QPushButton::clicked, this, [this] { emit VisitRequested(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkShowAgain);
    buttons->addStretch(1);
    buttons->addWidget(btnVisit);
    buttons->addWidget(btnClose);
    layout->addWidget(lblText);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

bool TfmPromotion::ShowAgain() const
{
    return chkShowAgain->isChecked();
}
