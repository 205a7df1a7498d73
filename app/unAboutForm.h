#pragma once
// The About window: program name, version and build, licence, the
// libraries in use with their versions, and a link to the help.
#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget *parent = nullptr);

    // Re-reads the texts from the language table.
    void ApplyTexts();
    // "Qt 6.4.2", "FFmpeg 5.1.4", ... of the libraries this build runs with.
    static QStringList LibraryVersions();
    // "built on <date>", the build date in the current language's locale.
    static QString BuildText();

    QLabel *lblProgram = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QLabel *lblLibrariesCaption = nullptr;
    QLabel *lblLibraries = nullptr;
    QLabel *lblLicenceCaption = nullptr;
    QLabel *lblLicence = nullptr;
    QLabel *lblHelp = nullptr;
    QPushButton *btnClose = nullptr;

signals:
    void HelpRequested();
};
