/*
 * Builds the About dialog and fills it with texts from the language table. The constructor creates
 * the widgets and then calls ApplyTexts, which can run again after a language change because it
 * writes into the existing widgets. The program name and the library list are set once, as they do
 * not depend on the language. A click on the help link is passed on as a signal.
 */
#include "app/unAboutForm.h"

#include "app/unApplication.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <taglib/taglib.h>
#include <zlib.h>

// FFmpeg and LAME load only when audio is decoded or encoded; their
// versions here are the ones this program was built against.
extern "C" {
#include <libavutil/ffversion.h>
}

namespace {


// An empty table entry gives the built-in English text, so a caption or button is not left blank.
QString textOr(int entry, const QString &fallback)
{
    const QString text = LangString(entry);
    return text.isEmpty() ? fallback : text;
}

} // namespace

TfmAbout::TfmAbout(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmAbout"));
    auto *layout = new QVBoxLayout(this);
    lblProgram = new QLabel(QStringLiteral("Velmora"));
    QFont big = lblProgram->font();
    // Scales the label's own font, so the heading keeps its proportion to the normal text: 10
    // points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblProgram->setFont(big);
    lblVersion = new QLabel;
    lblDescription = new QLabel;
    lblDescription->setWordWrap(true);
    lblLibrariesCaption = new QLabel;
    lblLibraries = new QLabel(LibraryVersions().join(QLatin1Char('\n')));
    lblLibraries->setObjectName(QStringLiteral("lblLibraries"));
    lblLibraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblLicenceCaption = new QLabel;
    lblLicence = new QLabel;
    lblLicence->setWordWrap(true);
    lblHelp = new QLabel;
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setTextFormat(Qt::RichText);
    lblHelp->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link's target is dropped; whoever shows the dialog connects to HelpRequested and decides
    // what to open.
    connect(lblHelp, &QLabel::linkActivated, this, [this] { emit HelpRequested(); });
    btnClose = new QPushButton;
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    for (QLabel *caption : {lblLibrariesCaption, lblLicenceCaption}) {
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
    }
    layout->addWidget(lblProgram);
    layout->addWidget(lblVersion);
    layout->addWidget(lblDescription);
    layout->addSpacing(8);
    layout->addWidget(lblLibrariesCaption);
    layout->addWidget(lblLibraries);
    layout->addSpacing(8);
    layout->addWidget(lblLicenceCaption);
    layout->addWidget(lblLicence);
    layout->addSpacing(8);
    layout->addWidget(lblHelp);
    layout->addWidget(btnClose, 0, Qt::AlignRight);
    setMinimumWidth(380);
    // Runs last, since it writes to labels and a button that must exist by then.
    ApplyTexts();
}

void TfmAbout::ApplyTexts()
{
    setWindowTitle(textOr(LangIndex::AboutFormCaption, QStringLiteral("About")));
    // Both values go in with one arg call, so a percent sign inside the first is not taken for a
    // place to fill.
    lblVersion->setText(textOr(LangIndex::AboutVersionLabel, QStringLiteral("Version %1, %2"))
                            .arg(ProgramVersion(), BuildText()));
    lblDescription->setText(LangString(LangIndex::AboutDescription));
    lblLibrariesCaption->setText(textOr(LangIndex::AboutLibrariesLabel, QStringLiteral("Libraries")));
    lblLicenceCaption->setText(textOr(LangIndex::AboutLicenceLabel, QStringLiteral("Licence")));
    lblLicence->setText(LangString(LangIndex::AboutLicenceText));
    // The label shows rich text, so the translated word is escaped; an angle bracket in it would
    // otherwise be read as markup.
    lblHelp->setText(QStringLiteral("<a href=\"help\">%1</a>")
                         .arg(textOr(LangIndex::AboutHelpLink, QStringLiteral("Help")).toHtmlEscaped()));
    btnClose->setText(textOr(LangIndex::AboutCloseCaption, QStringLiteral("Close")));
}

QString TfmAbout::BuildText()
{
    const QString date = LanguageLocale().toString(BuildDate(), QLocale::LongFormat);
    return textOr(LangIndex::BuildDateText, QStringLiteral("built on %1")).arg(date);
}

QStringList TfmAbout::LibraryVersions()
{
    // Qt and zlib are asked at run time, so their numbers follow the loaded libraries. The TagLib
    // number is fixed by its headers at build time, and LAME is listed without one.
    return {
        QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())),
        QStringLiteral("FFmpeg %1").arg(QStringLiteral(FFMPEG_VERSION)),
        QStringLiteral("LAME (libmp3lame)"),
        QStringLiteral("TagLib %1.%2.%3").arg(TAGLIB_MAJOR_VERSION).arg(TAGLIB_MINOR_VERSION).arg(TAGLIB_PATCH_VERSION),
        QStringLiteral("zlib %1").arg(QString::fromLatin1(zlibVersion())),
    };
}
