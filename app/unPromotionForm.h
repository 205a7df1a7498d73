#pragma once
// The window shown at closing with news of the maker's other programs. It
// exists only with content (a text set in the settings) and offers to
// stop showing it.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TfmPromotion : public QDialog {
    Q_OBJECT
public:
    TfmPromotion(const QString &text, bool hasAddress, QWidget *parent = nullptr);

    bool ShowAgain() const;

    QLabel *lblText = nullptr;
    QCheckBox *chkShowAgain = nullptr;
    QPushButton *btnVisit = nullptr;
    QPushButton *btnClose = nullptr;

signals:
    void VisitRequested();
};
