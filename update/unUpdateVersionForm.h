#pragma once
// The version dialog: program, installed and latest version, when the last
// check ran, the result of the check, the reasons to update and the
// program's history when a newer build exists, the check period, and the
// buttons to visit the web site, download, and check now.
#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TUpdateVersion;

class TfmCheckNewVersion : public QDialog {
    Q_OBJECT
public:
    explicit TfmCheckNewVersion(TUpdateVersion &component, QWidget *parent = nullptr);

    // Fills every text from the component's texts, stored values and state.
    void UpdateCheckDialog();

    QLabel *labProgramName = nullptr;
    QLabel *labInstalledVersion = nullptr;
    QLabel *labLatestVersion = nullptr;
    QLabel *labLastChecked = nullptr;
    QLabel *labStatus = nullptr;
    QLabel *labCheckPeriod = nullptr;
    QComboBox *cbCheckPeriod = nullptr;
    QLabel *labReasons = nullptr;
    QPlainTextEdit *memReasons = nullptr;
    QLabel *labHistory = nullptr;
    QPlainTextEdit *memHistory = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnVisitWebSite = nullptr;
    QPushButton *btnDownload = nullptr;
    QPushButton *btnCheckNow = nullptr;

private:
    void btnCheckNowClick();
    void cbCheckPeriodChange(int index);
    void openAddress(const QString &address);
    void showDetails(bool show);

    TUpdateVersion &component_;
    bool filling_ = false;
};
