#pragma once
// "Program options": the dialog in which the user edits the settings of the
// options object. Four pages (General, Internet, Player, Interface), each
// control bound to one option. Every opening loads the controls from the
// options; OK stores them and writes the options, any other way of closing
// discards the edits.
#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TColorBox;
class TProgramOptions;

class TfmOptions : public QDialog {
    Q_OBJECT
public:
    // The dialog edits these options (the program-wide object by default).
    explicit TfmOptions(TProgramOptions *options = nullptr, QWidget *parent = nullptr);

    // The one dialog of the program, created on first use and kept.
    static TfmOptions &Instance(QWidget *parent = nullptr);

    // Texts from the language table, then the dialog shown modally; answers
    // true when the user closed it with OK.
    bool ShowOptions();

    void LocalizeOptions();
    void LoadControls();
    void StoreControls();
    void UpdatePlayerControls();
    // OK: controls into the options, the options written, the dialog closed.
    void btnSaveClick();

    TProgramOptions &Options() const { return *options_; }

    // Pages.
    QTabWidget *pc = nullptr;
    QWidget *tsGeneral = nullptr;
    QWidget *tsInternet = nullptr;
    QWidget *tsPlayer = nullptr;
    QWidget *tsInterface = nullptr;

    // General.
    QCheckBox *cbShowHints = nullptr;
    QCheckBox *cbDownloadImages = nullptr;
    QCheckBox *cbKeepPictureFormat = nullptr;
    QLabel *labGeneratorType = nullptr;
    QComboBox *cbGeneratorType = nullptr;
    QLabel *labTagEncoding = nullptr;
    QComboBox *cbTagEncoding = nullptr;
    QLabel *labId3v2Version = nullptr;
    QComboBox *cbId3v2Version = nullptr;   // 2.3, 2.4: the version of new ID3v2 tags
    QGroupBox *rbMinimization = nullptr;
    QRadioButton *rbMinimizationItems[3] = {};
    QButtonGroup *rbMinimizationGroup = nullptr;

    // Internet.
    QLabel *labTimeout = nullptr;
    QSpinBox *edTimeout = nullptr;
    QGroupBox *gbProxy = nullptr;
    QCheckBox *cbUseProxy = nullptr;
    QLabel *labServer = nullptr;
    QLineEdit *edServer = nullptr;
    QLabel *labPort = nullptr;
    QSpinBox *edPort = nullptr;
    QLabel *labUsername = nullptr;
    QLineEdit *edUsername = nullptr;
    QLabel *labPassword = nullptr;
    QLineEdit *edPassword = nullptr;
    QGroupBox *gbIdentify = nullptr;
    QLabel *labIdentifyHost = nullptr;
    QLineEdit *edIdentifyHost = nullptr;
    QLabel *labIdentifyKey = nullptr;
    QLineEdit *edIdentifyKey = nullptr;

    // Player.
    QGroupBox *gbPlayFileWith = nullptr;
    QRadioButton *rbInternalPlayer = nullptr;
    QRadioButton *rbWinamp = nullptr;
    QRadioButton *rbWindowsPlayer = nullptr;
    QRadioButton *rbUserPlayer = nullptr;
    QLabel *labPathToWinamp = nullptr;
    QLineEdit *edPathToWinamp = nullptr;
    QPushButton *btnSelectPathToWinamp = nullptr;
    QLabel *labPathToUserPlayer = nullptr;
    QLineEdit *edPathToUserPlayer = nullptr;
    QPushButton *btnSelectPathToUserPlayer = nullptr;
    QLabel *labUserPlayerDescription = nullptr;

    // Interface.
    QGroupBox *gbColors = nullptr;
    QLabel *labFilesWithTagsColor = nullptr;
    TColorBox *cbWithTagColor = nullptr;
    QLabel *labFilesWithoutTagsColor = nullptr;
    TColorBox *cbWithoutTagColor = nullptr;

    // Bottom panel.
    QPushButton *btnSave = nullptr;
    QPushButton *btnCancel = nullptr;

    // The identification service values as the controls hold them after
    // StoreControls; written with the options by btnSaveClick.
    QString IdentifyHost;
    QString IdentifyApiKey;

    // Filter of the user player's file dialog (set by LocalizeOptions).
    QString UserPlayerFilter;
    // Title of the Winamp (remote player) choice dialog.
    QString WinampDialogTitle;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildGeneralPage();
    void BuildInternetPage();
    void BuildPlayerPage();
    void BuildInterfacePage();
    void btnSelectPathToWinampClick();
    void btnSelectPathToUserPlayerClick();

    TProgramOptions *options_ = nullptr;
};
