// The options dialog offscreen: every control round-trips its option
// through LoadControls, StoreControls, Store and a fresh load; closing
// without OK discards; the player page shows only the paths that apply;
// the texts come from the language table; secrets never reach the registry
// file in clear.
#include "support/TestSupport.h"

#include "app/unColorBox.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unOptions.h"
#include "identify/IdentifySettings.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::ScratchDir;

namespace {

// Widgets need a QApplication, and a process may have only one, so it is created on the first call
// and shared by the tests.
QApplication *app()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // be static and not locals of one call.
    static int argc = 1;
    static char name[] = "test_optionsdialog";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

// One complete set of option values.
struct TOptionValues {
    // The sets below are filled by position. Neighbouring fields often share a type, so reordering
    // the members would swap values without a compiler error.
    bool ShowHints, DownloadImages, KeepPictureFormat;
    // These numbers are also control indexes: the combo box entries, the minimization button and
    // the place in the player button array.
    uint8_t Generator, Encoding, Minimization, Player;
    int Timeout;
    bool UseProxy;
    QString Server;
    int Port;
    QString Login, Password, WinampPath, UserPlayerPath;
    // Kept in Qt's colour order; the helpers convert on the way to and from the options, which
    // have red in the low byte.
    QRgb WithTags, WithoutTags;
    // These two are not part of TProgramOptions. They are stored and loaded through
    // TIdentifySettings.
    QString Host, ApiKey;
    uint8_t Id3v2Version;
};

// Differs from kSecond in each field, so a control that is not loaded or not stored shows up
// whichever set is expected. The password has a letter outside ASCII.
const TOptionValues kFirst{false, false, true, 0, 0, 2, 1, 25000, true, QStringLiteral("proxy.lan"), 8080,
                           QStringLiteral("ann"), QStringLiteral("s3cr\u00E9t-pass"), QStringLiteral("/usr/bin/vlc"),
                           QStringLiteral("/opt/player \"%1\""), qRgb(0xFF, 0xFF, 0x00), qRgb(0x12, 0x34, 0x56),
                           QStringLiteral("https://id.example.org:8443/api"), QStringLiteral("KEY-ONE-7781"), 4};
// The empty Winamp path checks that an emptied field replaces the stored path rather than leaving
// the old one.
const TOptionValues kSecond{true, true, false, 1, 1, 1, 3, 3000, false, QStringLiteral("10.0.0.9"), 3129,
                            QStringLiteral("bob"), QStringLiteral("other-pass"), QString(), QStringLiteral("/bin/true"),
                            qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0), QStringLiteral("http://127.0.0.1:9"),
                            QStringLiteral("KEY-TWO-0042"), 3};

// Host and ApiKey have no place here; a test that needs them stored calls
// TIdentifySettings::StoreInstallation as well.
void putIntoOptions(TProgramOptions &o, const TOptionValues &v)
{
    o.NeedShowHints = v.ShowHints;
    o.DownloadImagesFromEchoPrint = v.DownloadImages;
    o.KeepPictureFormat = v.KeepPictureFormat;
    o.GeneratorType = v.Generator;
    o.TagEncoding = v.Encoding;
    o.Id3v2Version = v.Id3v2Version;
    o.MinimizationType = v.Minimization;
    o.UsedAudioPlayer = v.Player;
    o.Timeout = v.Timeout;
    // Filled by position, in the order switch, server, port, login, password.
    o.Proxy = {v.UseProxy, v.Server, v.Port, v.Login, v.Password};
    o.WinampFolderPath = v.WinampPath;
    o.UserPlayerPath = v.UserPlayerPath;
    // Yellow, FF FF 00 as red, green, blue, becomes 0x00FFFF because red moves to the low byte.
    o.WithTagsColor = TProgramOptions::RgbToColor(v.WithTags);
    o.WithoutTagsColor = TProgramOptions::RgbToColor(v.WithoutTags);
}

// Acts like a user's edits: the options object is not touched until the dialog's OK button is
// clicked.
void putIntoControls(TfmOptions &d, const TOptionValues &v)
{
    d.cbShowHints->setChecked(v.ShowHints);
    d.cbDownloadImages->setChecked(v.DownloadImages);
    d.cbKeepPictureFormat->setChecked(v.KeepPictureFormat);
    d.cbGeneratorType->setCurrentIndex(v.Generator);
    d.cbTagEncoding->setCurrentIndex(v.Encoding);
    // The box lists version 2.3 at index 0 and 2.4 at index 1, so the version number cannot serve
    // as the index.
    d.cbId3v2Version->setCurrentIndex(v.Id3v2Version == 4 ? 1 : 0);
    d.rbMinimizationItems[v.Minimization]->setChecked(true);
    // The order has to follow the stored player number: 1 is Winamp and 3 the user's own program.
    QRadioButton *players[] = {d.rbInternalPlayer, d.rbWinamp, d.rbWindowsPlayer, d.rbUserPlayer};
    players[v.Player]->setChecked(true);
    // A spin box limits what it is given to its range, so the timeouts and ports in the sets have
    // to lie inside it.
    d.edTimeout->setValue(v.Timeout);
    d.cbUseProxy->setChecked(v.UseProxy);
    d.edServer->setText(v.Server);
    d.edPort->setValue(v.Port);
    d.edUsername->setText(v.Login);
    d.edPassword->setText(v.Password);
    d.edPathToWinamp->setText(v.WinampPath);
    d.edPathToUserPlayer->setText(v.UserPlayerPath);
    d.cbWithTagColor->SetSelected(QColor(v.WithTags));
    d.cbWithoutTagColor->SetSelected(QColor(v.WithoutTags));
    d.edIdentifyHost->setText(v.Host);
    d.edIdentifyKey->setText(v.ApiKey);
}

// Covers the same controls as putIntoControls; a control added to one belongs in the other too.
void expectControls(const TfmOptions &d, const TOptionValues &v)
{
    EXPECT_EQ(d.cbShowHints->isChecked(), v.ShowHints);
    EXPECT_EQ(d.cbDownloadImages->isChecked(), v.DownloadImages);
    EXPECT_EQ(d.cbKeepPictureFormat->isChecked(), v.KeepPictureFormat);
    EXPECT_EQ(d.cbGeneratorType->currentIndex(), v.Generator);
    EXPECT_EQ(d.cbTagEncoding->currentIndex(), v.Encoding);
    EXPECT_EQ(d.cbId3v2Version->currentIndex(), v.Id3v2Version == 4 ? 1 : 0);
    // The ids in the button group equal the stored minimization numbers, which are also the
    // indexes of rbMinimizationItems.
    EXPECT_EQ(d.rbMinimizationGroup->checkedId(), v.Minimization);
    const QRadioButton *players[] = {d.rbInternalPlayer, d.rbWinamp, d.rbWindowsPlayer, d.rbUserPlayer};
    EXPECT_TRUE(players[v.Player]->isChecked());
    EXPECT_EQ(d.edTimeout->value(), v.Timeout);
    EXPECT_EQ(d.cbUseProxy->isChecked(), v.UseProxy);
    EXPECT_EQ(d.edServer->text(), v.Server);
    EXPECT_EQ(d.edPort->value(), v.Port);
    EXPECT_EQ(d.edUsername->text(), v.Login);
    EXPECT_EQ(d.edPassword->text(), v.Password);
    EXPECT_EQ(d.edPathToWinamp->text(), v.WinampPath);
    EXPECT_EQ(d.edPathToUserPlayer->text(), v.UserPlayerPath);
    // Both sides are opaque colours, so comparing the full value including alpha is exact.
    EXPECT_EQ(d.cbWithTagColor->Selected().rgb(), v.WithTags);
    EXPECT_EQ(d.cbWithoutTagColor->Selected().rgb(), v.WithoutTags);
    EXPECT_EQ(d.edIdentifyHost->text(), v.Host);
    EXPECT_EQ(d.edIdentifyKey->text(), v.ApiKey);
}

// Leaves out Host and ApiKey, which expectIdentify checks.
void expectOptions(const TProgramOptions &o, const TOptionValues &v)
{
    EXPECT_EQ(o.NeedShowHints, v.ShowHints);
    EXPECT_EQ(o.DownloadImagesFromEchoPrint, v.DownloadImages);
    EXPECT_EQ(o.KeepPictureFormat, v.KeepPictureFormat);
    EXPECT_EQ(o.GeneratorType, v.Generator);
    EXPECT_EQ(o.TagEncoding, v.Encoding);
    EXPECT_EQ(o.Id3v2Version, v.Id3v2Version);
    EXPECT_EQ(o.MinimizationType, v.Minimization);
    EXPECT_EQ(o.UsedAudioPlayer, v.Player);
    EXPECT_EQ(o.Timeout, v.Timeout);
    EXPECT_EQ(o.Proxy.UseProxy, v.UseProxy);
    EXPECT_EQ(o.Proxy.Server, v.Server);
    EXPECT_EQ(o.Proxy.Port, v.Port);
    EXPECT_EQ(o.Proxy.Login, v.Login);
    EXPECT_EQ(o.Proxy.Password, v.Password);
    EXPECT_EQ(o.WinampFolderPath, v.WinampPath);
    EXPECT_EQ(o.UserPlayerPath, v.UserPlayerPath);
    // Converted back to Qt's order, the reverse of what putIntoOptions does.
    EXPECT_EQ(TProgramOptions::ColorToRgb(o.WithTagsColor), v.WithTags);
    EXPECT_EQ(TProgramOptions::ColorToRgb(o.WithoutTagsColor), v.WithoutTags);
}

void expectIdentify(const TOptionValues &v)
{
    // A new object that loads from the stored settings, so it shows what was saved and not what
    // the dialog has in memory.
    TIdentifySettings identify;
    identify.LoadInstallation();
    EXPECT_EQ(identify.ServiceHost, v.Host);
    EXPECT_EQ(identify.ApiKey, v.ApiKey);
}

class OptionsDialog : public ::testing::Test {
protected:
    // Declared first and so initialised first: the application exists before a test body creates a
    // widget.
    QApplication *application = app();
    // GoogleTest builds a new fixture for each test, so one test's stored options do not reach the
    // next.
    ScratchDir scratch;

    QByteArray registryFile() const { return testsupport::readAll(scratch.path(QStringLiteral("registry.reg"))); }
};

} // namespace

TEST_F(OptionsDialog, EveryControlRoundTripsItsOption)
{
    TProgramOptionsTags options;
    putIntoOptions(options, kFirst);
    ASSERT_TRUE(options.Store());
    // Stored separately, because options.Store() does not know the identification host and key.
    ASSERT_TRUE(TIdentifySettings::StoreInstallation(kFirst.Host, kFirst.ApiKey));

    // The dialog works on the caller's object through this pointer, so the options are declared
    // before it and outlive it.
    TfmOptions dialog(&options);
    dialog.LoadControls();
    expectControls(dialog, kFirst);

    // These edits are there to be lost: the reload on showing must overwrite them.
    putIntoControls(dialog, kSecond);
    dialog.show();   // showing reloads from the options ...
    expectControls(dialog, kFirst);
    // Filled in again, since showing the dialog has just put the first set back.
    putIntoControls(dialog, kSecond);
    dialog.btnSave->click();   // ... and OK stores the controls
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK updates the options object passed in; the fresh load below then proves that the registry
    // was written too.
    expectOptions(options, kSecond);

    TProgramOptionsTags fresh;
    expectOptions(fresh, kSecond);
    expectIdentify(kSecond);

    // And back again through a second opening.
    TfmOptions again(&fresh);
    // No LoadControls call here: showing the dialog has to be enough to fill it.
    again.show();
    expectControls(again, kSecond);
    putIntoControls(again, kFirst);
    again.btnSave->click();
    // The temporary object loads from the registry, so this checks the stored values and not the
    // object the dialog changed.
    expectOptions(TProgramOptionsTags(), kFirst);
    expectIdentify(kFirst);

    // Secrets are in the registry file only in protected form.
    const QByteArray file = registryFile();
    // An empty file would pass the search below without proving anything.
    EXPECT_FALSE(file.isEmpty());
    // The first set was stored last, but the second set was stored before it and must not have
    // left a readable copy either.
    for (const QString &secret : {kFirst.Password, kSecond.Password, kFirst.ApiKey, kSecond.ApiKey})
        EXPECT_FALSE(file.contains(secret.toUtf8())) << secret.toStdString();
}

TEST_F(OptionsDialog, ClosingWithoutOkDiscards)
{
    TProgramOptionsTags options;
    putIntoOptions(options, kFirst);
    ASSERT_TRUE(options.Store());
    // The whole file is compared later, so a store of unchanged values that altered the file would
    // also be noticed.
    const QByteArray before = registryFile();

    TfmOptions dialog(&options);
    // The unary plus turns the lambdas into plain function pointers. Each lambda has a type of its
    // own, and the list needs one common type.
    for (auto close : {+[](TfmOptions &d) { d.btnCancel->click(); }, +[](TfmOptions &d) { d.close(); },
                       +[](TfmOptions &d) { QTest::keyClick(&d, Qt::Key_Escape); }}) {
        // The same dialog is used for the three ways of closing, so it also has to come back
        // correctly after being dismissed.
        dialog.show();
        putIntoControls(dialog, kSecond);
        close(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        expectOptions(options, kFirst);
        // Byte for byte the same: a discarded dialog must not write at all.
        EXPECT_EQ(registryFile(), before);
        // The next opening shows the options, not the discarded edits.
        dialog.show();
        // The first set by position, but with an empty host and key: this test never stores them,
        // so the dialog must not show the edits from the second set.
        expectControls(dialog, {kFirst.ShowHints, kFirst.DownloadImages, kFirst.KeepPictureFormat, kFirst.Generator,
                                kFirst.Encoding, kFirst.Minimization, kFirst.Player, kFirst.Timeout, kFirst.UseProxy,
                                kFirst.Server, kFirst.Port, kFirst.Login, kFirst.Password, kFirst.WinampPath,
                                kFirst.UserPlayerPath, kFirst.WithTags, kFirst.WithoutTags, QString(), QString(),
                                kFirst.Id3v2Version});
        // Hides the dialog again so that the next pass starts with a real opening, which reloads
        // the controls.
        dialog.reject();
    }
}

TEST_F(OptionsDialog, PlayerPageShowsOnlyThePathsThatApply)
{
    TProgramOptionsTags options;
    TfmOptions dialog(&options);
    // isVisible() is true only if the parents are shown too, so without this the paths would count
    // as hidden for each player.
    dialog.show();
    // For the same reason the player page has to be the current tab.
    dialog.pc->setCurrentWidget(dialog.tsPlayer);
    struct Case {
        // A pointer to member lets the table name a button without tying it to a dialog object.
        QRadioButton *TfmOptions::*Button;
        bool Winamp, User;
    };
    // Only Winamp and the user's own program need a path; the other two players show neither
    // group.
    const Case cases[] = {{&TfmOptions::rbInternalPlayer, false, false},
                          {&TfmOptions::rbWinamp, true, false},
                          {&TfmOptions::rbWindowsPlayer, false, false},
                          {&TfmOptions::rbUserPlayer, false, true}};
    for (const Case &c : cases) {
        (dialog.*c.Button)->click();
        SCOPED_TRACE((dialog.*c.Button)->text().toStdString());
        // The casts give the label, the edit field and the button one common type, which the list
        // needs.
        for (QWidget *w : {static_cast<QWidget *>(dialog.labPathToWinamp), static_cast<QWidget *>(dialog.edPathToWinamp),
                           static_cast<QWidget *>(dialog.btnSelectPathToWinamp)})
            EXPECT_EQ(w->isVisible(), c.Winamp);
        for (QWidget *w : {static_cast<QWidget *>(dialog.labPathToUserPlayer),
                           static_cast<QWidget *>(dialog.edPathToUserPlayer),
                           static_cast<QWidget *>(dialog.btnSelectPathToUserPlayer),
                           static_cast<QWidget *>(dialog.labUserPlayerDescription)})
            EXPECT_EQ(w->isVisible(), c.User);
    }
}

TEST_F(OptionsDialog, ShapeAndTextsFromTheLanguageTable)
{
    // No options are stored, so the dialog is looked at in its default state.
    TProgramOptionsTags options;
    TfmOptions dialog(&options);
    EXPECT_EQ(dialog.size(), QSize(594, 423));
    EXPECT_EQ(dialog.pc->currentWidget(), dialog.tsInterface);
    // Both secrets are masked on screen, the key as well as the proxy password.
    EXPECT_EQ(dialog.edPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.edIdentifyKey->echoMode(), QLineEdit::Password);

    // The language table is one shared object for the whole process, so it is emptied before
    // loading and again at the end to keep German texts out of other tests.
    TLanguageTable &table = TLanguageTable::Instance();
    table.Clear();
    ASSERT_TRUE(table.LoadFile(testsupport::binPath(QStringLiteral("German.lng"))));
    // The dialog was built before the German table was loaded, so its texts have to be set again.
    dialog.LocalizeOptions();
    EXPECT_EQ(dialog.windowTitle(), LangString(LangIndex::OptionsFormCaption));
    // The shown texts are copied when this array is built, so it must come after LocalizeOptions.
    const std::pair<QString, int> texts[] = {
        {dialog.pc->tabText(0), LangIndex::GeneralPageCaption},
        {dialog.pc->tabText(1), LangIndex::InternetPageCaption},
        {dialog.pc->tabText(2), LangIndex::PlayerPageCaption},
        {dialog.pc->tabText(3), LangIndex::InterfacePageCaption},
        {dialog.cbShowHints->text(), LangIndex::ShowHintsCaption},
        {dialog.cbShowHints->toolTip(), LangIndex::ShowHintsHint},
        {dialog.cbKeepPictureFormat->text(), LangIndex::KeepPictureFormatCaption},
        {dialog.cbGeneratorType->itemText(1), LangIndex::GeneratorEnmfp},
        {dialog.labId3v2Version->text(), LangIndex::Id3v2VersionLabel},
        {dialog.cbId3v2Version->itemText(1), LangIndex::Id3v2Version24},
        {dialog.rbMinimization->title(), LangIndex::MinimizationCaption},
        {dialog.rbMinimizationItems[2]->text(), LangIndex::MinimizationTrayAndTaskbar},
        {dialog.labPassword->text(), LangIndex::ProxyPasswordLabel},
        {dialog.edTimeout->toolTip(), LangIndex::TimeoutHint},
        {dialog.gbIdentify->title(), LangIndex::IdentifyGroupCaption},
        {dialog.labFilesWithTagsColor->text(), LangIndex::WithTagsColorLabel},
        {dialog.labFilesWithoutTagsColor->text(), LangIndex::WithoutTagsColorLabel},
        {dialog.cbWithTagColor->toolTip(), LangIndex::WithTagsColorHint},
        {dialog.cbDownloadImages->toolTip(), LangIndex::DownloadImagesHint},
        {dialog.rbUserPlayer->text(), LangIndex::UserPlayerCaption},
        {dialog.btnSave->text(), LangIndex::OptionsOkCaption},
        {dialog.btnCancel->text(), LangIndex::OptionsCancelCaption},
    };
    for (const auto &[shown, entry] : texts) {
        // An entry missing from the table would give an empty text on both sides, and the
        // comparison below would pass.
        EXPECT_FALSE(LangString(entry).isEmpty()) << entry;
        EXPECT_EQ(shown, LangString(entry)) << entry;
    }
    // The last line carries an example command of this system.
#ifdef Q_OS_WIN
    const QString example = QStringLiteral("\"C:\\Program Files\\Player\\player.exe\" /play \"%1\"");
#else
    // The %1 in the example is meant to be shown to the user; arg() does not look for placeholders
    // in the text it has just inserted.
    const QString example = QStringLiteral("/usr/bin/vlc --play-and-exit \"%1\"");
#endif
    // The description is three table entries on separate lines, with the example command put into
    // the third.
    EXPECT_EQ(dialog.labUserPlayerDescription->text(),
              LangString(75) + QLatin1Char('\n') + LangString(76) + QLatin1Char('\n') + LangString(77).arg(example));
    // Only the start is compared, because the file patterns that follow in the brackets are not
    // this test's concern.
    EXPECT_TRUE(dialog.UserPlayerFilter.startsWith(LangString(LangIndex::ProgramsFilterName) + QStringLiteral(" (")));
    table.Clear();
}

TEST_F(OptionsDialog, ColourBoxKnowsStandardDefaultAndPickedColours)
{
    // Needs no dialog, but as a widget it needs the application that the fixture creates.
    TColorBox box;
    box.SetDefaultColor(QColor(0xD7, 0xFF, 0xD7));
    box.SetSelected(QColor(Qt::yellow));
    EXPECT_EQ(box.currentText(), QStringLiteral("Yellow"));
    box.SetSelected(QColor(0xD7, 0xFF, 0xD7));
    EXPECT_EQ(box.currentText(), QStringLiteral("Default"));
    // Counted before a colour outside the list is chosen, to see that it adds exactly one item.
    const int items = box.count();
    box.SetSelected(QColor(0x12, 0x34, 0x56));
    // A colour that is neither a standard one nor the default is named by its hex value.
    EXPECT_EQ(box.currentText(), QStringLiteral("#123456"));
    EXPECT_EQ(box.count(), items + 1);
    box.SetSelected(QColor(0x65, 0x43, 0x21));   // one picked-colour item only
    // The second picked colour replaced the first one's item, so the list does not grow with each
    // choice.
    EXPECT_EQ(box.count(), items + 1);

    // "Custom..." asks the colour dialog; a cancelled dialog keeps the colour.
    QColor answer(0x01, 0x02, 0x03);
    // Stands in for the modal colour dialog, which would wait for a user. It captures answer by
    // reference, so changing the variable later changes what the next pick returns.
    box.PickColor = [&](const QColor &) { return answer; };
    QList<QColor> changes;
    // Connected only now, so the SetSelected calls above are not counted.
    QObject::connect(&box, &TColorBox::ColorChanged, [&](const QColor &c) { changes << c; });
    // "Custom..." is the last item. Setting the index from code does not emit activated(), which
    // Qt sends for a user's choice, so the test emits it itself.
    box.setCurrentIndex(box.count() - 1);
    emit box.activated(box.count() - 1);
    EXPECT_EQ(box.Selected(), answer);
    // An invalid colour is what Qt's colour dialog returns when it is cancelled.
    answer = QColor();
    box.setCurrentIndex(box.count() - 1);
    emit box.activated(box.count() - 1);
    // The earlier pick is selected again although the current item had been moved to "Custom...".
    EXPECT_EQ(box.Selected(), QColor(0x01, 0x02, 0x03));
    // One signal for the accepted pick and none for the cancelled one.
    ASSERT_EQ(changes.size(), 1);
}
