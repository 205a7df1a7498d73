/*
 * Shows the outcome of an update check in a dialog and lets the user start another, change the
 * check period or open two web addresses. The constructor builds the widgets without texts;
 * UpdateCheckDialog then copies texts, stored values and state out of the shared TUpdateVersion
 * and can run again at any time. A press on the check button goes to the component, whose
 * StateChanged signal leads back to UpdateCheckDialog while the dialog is visible. The component
 * is held by reference, so it must outlive the dialog.
 */
#include "update/unUpdateVersionForm.h"

#include "update/unUpdateVersion.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Takes the place of the latest version and the check time when nothing is stored or the state is
// an error.
const QString kUnknown = QStringLiteral("???");

QString statusStyle(const char *colour)
{
    return QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(QLatin1String(colour));
}

} // namespace

TfmCheckNewVersion::TfmCheckNewVersion(TUpdateVersion &component, QWidget *parent)
    : QDialog(parent), component_(component)
{
    setObjectName(QStringLiteral("fmCheckNewVersion"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The widgets start without a parent; the layout installed on the dialog further down adopts
    // them, so they are deleted with it.
    labProgramName = new QLabel;
    labInstalledVersion = new QLabel;
    labLatestVersion = new QLabel;
    labLastChecked = new QLabel;
    labStatus = new QLabel;
    labStatus->setObjectName(QStringLiteral("labStatus"));
    labStatus->setWordWrap(true);
    labCheckPeriod = new QLabel;
    cbCheckPeriod = new QComboBox;
    cbCheckPeriod->setObjectName(QStringLiteral("cbCheckPeriod"));
    labReasons = new QLabel;
    memReasons = new QPlainTextEdit;
    memReasons->setReadOnly(true);
    labHistory = new QLabel;
    memHistory = new QPlainTextEdit;
    memHistory->setReadOnly(true);

    btnOk = new QPushButton;
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnVisitWebSite = new QPushButton;
    btnVisitWebSite->setObjectName(QStringLiteral("btnVisitWebSite"));
    btnDownload = new QPushButton;
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnCheckNow = new QPushButton;
    btnCheckNow->setObjectName(QStringLiteral("btnCheckNow"));

    auto *facts = new QVBoxLayout;
    facts->addWidget(labProgramName);
    facts->addWidget(labInstalledVersion);
    facts->addWidget(labLatestVersion);
    facts->addWidget(labLastChecked);
    facts->addSpacing(6);
    facts->addWidget(labStatus);

    auto *period = new QHBoxLayout;
    period->addWidget(labCheckPeriod);
    period->addWidget(cbCheckPeriod, 1);
    period->addWidget(btnCheckNow);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnVisitWebSite);
    buttons->addWidget(btnDownload);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(facts);
    layout->addLayout(period);
    layout->addWidget(labReasons);
    layout->addWidget(memReasons, 1);
    layout->addWidget(labHistory);
    layout->addWidget(memHistory, 1);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnVisitWebSite, &QPushButton::clicked, this, [this] { openAddress(component_.SitePath); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { openAddress(component_.DownloadPath); });
    connect(btnCheckNow, &QPushButton::clicked, this, [this] { btnCheckNowClick(); });
    connect(cbCheckPeriod, &QComboBox::activated, this, [this](int index) { cbCheckPeriodChange(index); });
    // A hidden dialog skips the refresh, so code that shows it has to call UpdateCheckDialog
    // itself.
    connect(&component_, &TUpdateVersion::StateChanged, this, [this] {
        if (isVisible())
            UpdateCheckDialog();
    });
}

void TfmCheckNewVersion::UpdateCheckDialog()
{
    const TLanguageStrings &t = component_.LanguageStrings;
    const TStoredCheckState &stored = component_.Stored();
    // Read once, so that the texts, buttons and boxes of one refresh all describe the same state.
    const int state = component_.Version();

    setWindowTitle(t.FormCaption);
    btnOk->setText(t.ButtonOk);
    btnVisitWebSite->setText(t.ButtonVisitWebSite);
    btnDownload->setText(t.ButtonDownloadNewVersion);
    btnCheckNow->setText(t.ButtonCheckNewVersion);
    labCheckPeriod->setText(t.LabelCheckForNewVersion);
    labReasons->setText(t.LabelReasonsForUpdate);
    labHistory->setText(t.LabelProgramHistory);

    // Language texts lose trailing blanks, so the blank after a label is
    // added here.
    auto line = [](const QString &label, const QString &value) { return label.trimmed() + QLatin1Char(' ') + value; };
    labProgramName->setText(line(t.LabelProgramName, component_.ProgramName));
    labInstalledVersion->setText(
        line(t.LabelInstalledVersion, component_.CurrentVersion + QStringLiteral(". ") + component_.CurrentBuild));

    QString latest = stored.LatestCheckVersion.isEmpty() ? kUnknown : stored.LatestCheckVersion;
    // DateCheck may be unset and is dereferenced only when it holds a value.
    QString checked = stored.DateCheck ? QLocale().toString(*stored.DateCheck, QLocale::ShortFormat) : kUnknown;
    if (state == CheckState::Error)
        latest = checked = kUnknown;
    labLatestVersion->setText(line(t.LabelLatestVersion, latest));
    labLastChecked->setText(line(t.LabelLastCheckedData, checked));

    btnCheckNow->setEnabled(state != CheckState::Running && component_.HasVersionAddress());
    btnVisitWebSite->setEnabled(!component_.SitePath.trimmed().isEmpty());
    btnDownload->setEnabled(!component_.DownloadPath.trimmed().isEmpty());

    QString status;
    const char *colour = "black";
    // A missing address outranks the state, as the check button is disabled then too. A state not
    // listed below leaves the status empty and black.
    if (!component_.HasVersionAddress()) {
        status = t.NoUpdateAddress;
        colour = "red";
    } else {
        switch (state) {
        case CheckState::Error: status = component_.ErrorText(); colour = "red"; break;
        case CheckState::OptionalUpdate: status = t.HaveNewInternalBuild; colour = "green"; break;
        case CheckState::CriticalUpdate: status = t.HaveOldVersion; colour = "red"; break;
        case CheckState::Latest: status = t.HaveLatestVersion; colour = "green"; break;
        case CheckState::Running: status = t.UpdateInProgress; colour = "blue"; break;
        default: break;
        }
    }
    labStatus->setText(status);
    labStatus->setStyleSheet(statusStyle(colour));

    // Refilling moves the current index. While the flag is set cbCheckPeriodChange returns at
    // once, so a refill is not stored as the user's choice.
    filling_ = true;
    cbCheckPeriod->clear();
    for (const TSingleCheckPeriodShow &item : component_.CheckPeriodList.Items)
        cbCheckPeriod->addItem(item.Caption, item.DaysCount);
    // Rows were added in the order of Items, so an index into Items is also a row here;
    // cbCheckPeriodChange relies on the same match.
    cbCheckPeriod->setCurrentIndex(component_.CheckPeriodList.IndexOfDays(component_.CheckPeriod));
    filling_ = false;

    memReasons->setPlainText(component_.ReasonsText());
    memHistory->setPlainText(component_.WhatsNewText());
    showDetails(state == CheckState::OptionalUpdate || state == CheckState::CriticalUpdate);
}

void TfmCheckNewVersion::showDetails(bool show)
{
    // isVisibleTo answers whether the box would show if the dialog did, so it also works before
    // the dialog is on screen.
    const bool wasShown = memReasons->isVisibleTo(this);
    labReasons->setVisible(show);
    memReasons->setVisible(show);
    labHistory->setVisible(show);
    memHistory->setVisible(show);
    // A refresh that changes nothing keeps the size and place the user gave the window. Before the
    // first show the layout below always runs.
    if (show == wasShown && isVisible())
        return;
    // Without the two boxes the dialog shrinks to its facts and stays
    // centred vertically on the desktop.
    resize(520, show ? 480 : 10);
    adjustSize();
    if (show)
        resize(qMax(width(), 520), qMax(height(), 480));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // On a 1920 by 1040 area at the origin the centre is (959, 519), so a 520 by 480 dialog
        // goes to (699, 279).
        move(area.center().x() - width() / 2, area.center().y() - height() / 2);
    }
}

// Refreshes at once and again after 100 ms. The timer is bound to this dialog and is dropped if
// the dialog is destroyed earlier.
void TfmCheckNewVersion::btnCheckNowClick()
{
    component_.CheckNow();
    // The check runs in the background; show its running state at once.
    QTimer::singleShot(100, this, [this] { UpdateCheckDialog(); });
    UpdateCheckDialog();
}

void TfmCheckNewVersion::cbCheckPeriodChange(int index)
{
    if (filling_)
        return;
    const QList<TSingleCheckPeriodShow> &items = component_.CheckPeriodList.Items;
    // An index outside the list, such as -1, passes on a period of one day.
    component_.SetCheckPeriod(index >= 0 && index < items.size() ? items[index].DaysCount : 1);
}

void TfmCheckNewVersion::openAddress(const QString &address)
{
    // Blanks around the address are cut first. An address that IsFetchableUrl refuses is ignored
    // without a message.
    const QUrl url(address.trimmed());
    if (IsFetchableUrl(url))
        QDesktopServices::openUrl(url);
}
