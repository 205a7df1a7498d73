/*
 * Builds and runs the options dialog, whose four pages are made in code with built-in English
 * captions. ShowOptions puts the current language's texts over them and runs the dialog; each
 * showing first loads the controls from the shared options object. OK copies the controls back,
 * stores the options and the identification settings, and closes, while Cancel just closes. The
 * identification address and key are not part of the options object and take their own way in and
 * out. Several lists and button groups use their row or id as the stored value, so the order of
 * their items is part of the settings format.
 */
#include "app/unOptions.h"

#include "app/unColorBox.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "identify/IdentifySettings.h"
#include "settings/unOptionsClasses.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Where the remote-controlled player is an MPRIS player rather than Winamp,
// its choice names a program to start instead of Winamp's folder.
#ifdef Q_OS_WIN
constexpr bool kRemotePlayerIsWinamp = true;
// Appended to the filter's translated name in LocalizeOptions, hence the leading space.
const QString kProgramPattern = QStringLiteral(" (*.exe)");
#else
constexpr bool kRemotePlayerIsWinamp = false;
const QString kProgramPattern = QStringLiteral(" (*)");
#endif

const QString kBrowseCaption = QStringLiteral("\u00B7\u00B7\u00B7");

// The user player's example command, in the form this system's command
// rules read (the program's full path first, then its parameters).
#ifdef Q_OS_WIN
const QString kUserPlayerExample = QStringLiteral("\"C:\\Program Files\\Player\\player.exe\" /play \"%1\"");
#else
// The "%1" here is text for the user to read: it marks the place of the file in the command.
const QString kUserPlayerExample = QStringLiteral("/usr/bin/vlc --play-and-exit \"%1\"");
#endif

// The example line of the user player's description; a language file whose
// line names no place for the command keeps its own text.
QString exampleLine(const QString &text)
{
    // The example brings its own "%1", which survives because a single arg() call does not look at
    // the text it has just put in.
    return text.contains(QLatin1String("%1")) ? text.arg(kUserPlayerExample) : text;
}

// Sets a text from the language table; an empty entry keeps the text the
// control has.
void setText(QAbstractButton *control, int entry)
{
    const QString text = LangString(entry);
    if (!text.isEmpty())
        control->setText(text);
}
void setText(QLabel *control, int entry)
{
    const QString text = LangString(entry);
    if (!text.isEmpty())
        control->setText(text);
}
void setTitle(QGroupBox *control, int entry)
{
    const QString text = LangString(entry);
    if (!text.isEmpty())
        control->setTitle(text);
}
void setHint(QWidget *control, int entry)
{
    const QString text = LangString(entry);
    if (!text.isEmpty())
        control->setToolTip(text);
}
// Renames the rows of a list in order; it neither adds nor removes any, so the selection and the
// meaning of the row numbers stay.
void setItems(QComboBox *control, std::initializer_list<int> entries)
{
    int row = 0;
    for (int entry : entries) {
        const QString text = LangString(entry);
        if (!text.isEmpty() && row < control->count())
            control->setItemText(row, text);
        // The row advances for an empty text too, which keeps the later entries in place: an empty
        // first entry leaves "ANSI" in row 0 and the second still goes to row 1.
        ++row;
    }
}

QPushButton *browseButton()
{
    auto *button = new QPushButton(kBrowseCaption);
    button->setFixedWidth(32);
    return button;
}

} // namespace

// A null options pointer stands for the program-wide options. The object is not owned and must
// outlive the dialog, which writes to it on OK.
TfmOptions::TfmOptions(TProgramOptions *options, QWidget *parent)
    : QDialog(parent), options_(options ? options : ProgramOptions())
{
    // Checked in debug builds only, yet all loading and storing below relies on a pointer that is
    // not null.
    Q_ASSERT(options_);
    setObjectName(QStringLiteral("fmOptions"));
    setWindowTitle(QStringLiteral("Program options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(594, 423);

    pc = new QTabWidget;
    pc->setObjectName(QStringLiteral("pc"));
    // The tabs stand in the order of these calls. Each method needs pc and sets the page pointer
    // that LocalizeOptions uses later.
    BuildGeneralPage();
    BuildInternetPage();
    BuildPlayerPage();
    BuildInterfacePage();
    // Chosen here and not at each showing, so a dialog that is used again opens on the page the
    // user left.
    pc->setCurrentWidget(tsInterface);

    btnSave = new QPushButton(QStringLiteral("OK"));
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    // Nothing is undone on Cancel: the controls keep the edits, and showEvent overwrites them at
    // the next showing.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnSave);
    bottom->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pc, 1);
    layout->addLayout(bottom);
}

TfmOptions &TfmOptions::Instance(QWidget *parent)
{
    // Owned by the application (through the parent window); made again only
    // when that owner went away.
    static QPointer<TfmOptions> instance;
    if (!instance)
        instance = new TfmOptions(nullptr, parent);
    return *instance;
}

void TfmOptions::BuildGeneralPage()
{
    tsGeneral = new QWidget;
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    pc->addTab(tsGeneral, QStringLiteral("General"));

    cbShowHints = new QCheckBox(QStringLiteral("Show hints"));
    cbDownloadImages = new QCheckBox(QStringLiteral("Download cover pictures"));
    cbKeepPictureFormat = new QCheckBox(QStringLiteral("Keep the format of added pictures"));
    labGeneratorType = new QLabel(QStringLiteral("Code generator:"));
    cbGeneratorType = new QComboBox;
    // The row number is stored as GeneratorType, so a new entry belongs at the end.
    cbGeneratorType->addItems({QStringLiteral("Echo Print"), QStringLiteral("ENMFP")});
    labGeneratorType->setBuddy(cbGeneratorType);
    labTagEncoding = new QLabel(QStringLiteral("Tag encoding:"));
    cbTagEncoding = new QComboBox;
    // Rows 0 and 1 are stored as the encoding value itself; changing their order would change what
    // saved settings mean.
    cbTagEncoding->addItems({QStringLiteral("ANSI"), QStringLiteral("Unicode")});
    labTagEncoding->setBuddy(cbTagEncoding);
    labId3v2Version = new QLabel(QStringLiteral("ID3v2 version of new tags:"));
    cbId3v2Version = new QComboBox;
    // Row 1 stands for version 2.4 and row 0 for 2.3, as LoadControls and StoreControls both
    // expect.
    cbId3v2Version->addItems({QStringLiteral("2.3"), QStringLiteral("2.4")});
    labId3v2Version->setBuddy(cbId3v2Version);

    rbMinimization = new QGroupBox(QStringLiteral("Minimization"));
    rbMinimizationGroup = new QButtonGroup(this);
    auto *minimization = new QVBoxLayout(rbMinimization);
    const char *items[] = {"Tray", "Taskbar", "Tray and taskbar"};
    for (int i = 0; i < 3; ++i) {
        rbMinimizationItems[i] = new QRadioButton(QString::fromLatin1(items[i]));
        // The ids 0, 1 and 2 are the stored MinimizationType. LoadControls finds the button by its
        // id and StoreControls reads the id back.
        rbMinimizationGroup->addButton(rbMinimizationItems[i], i);
        minimization->addWidget(rbMinimizationItems[i]);
    }

    auto *lists = new QFormLayout;
    lists->addRow(labGeneratorType, cbGeneratorType);
    lists->addRow(labTagEncoding, cbTagEncoding);
    lists->addRow(labId3v2Version, cbId3v2Version);
    auto *layout = new QVBoxLayout(tsGeneral);
    layout->addWidget(cbShowHints);
    layout->addWidget(cbDownloadImages);
    layout->addWidget(cbKeepPictureFormat);
    layout->addLayout(lists);
    layout->addWidget(rbMinimization);
    layout->addStretch(1);
}

void TfmOptions::BuildInternetPage()
{
    tsInternet = new QWidget;
    tsInternet->setObjectName(QStringLiteral("tsInternet"));
    pc->addTab(tsInternet, QStringLiteral("Internet"));

    labTimeout = new QLabel(QStringLiteral("Timeout (ms):"));
    edTimeout = new QSpinBox;
    // A spin box pulls values into its range, so a stored timeout of 200000 shows as 100000 and is
    // saved that way on OK.
    edTimeout->setRange(0, 100000);
    edTimeout->setSingleStep(1000);
    labTimeout->setBuddy(edTimeout);

    gbProxy = new QGroupBox(QStringLiteral("Proxy server"));
    cbUseProxy = new QCheckBox(QStringLiteral("Use a proxy server"));
    labServer = new QLabel(QStringLiteral("Server:"));
    edServer = new QLineEdit;
    labPort = new QLabel(QStringLiteral("Port:"));
    edPort = new QSpinBox;
    // The limit is the highest TCP port number.
    edPort->setRange(0, 65535);
    edPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    labUsername = new QLabel(QStringLiteral("User name:"));
    edUsername = new QLineEdit;
    labPassword = new QLabel(QStringLiteral("Password:"));
    edPassword = new QLineEdit;
    edPassword->setEchoMode(QLineEdit::Password);
    // One "*" per character, whatever the style's own mask character is.
    edPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    labServer->setBuddy(edServer);
    labPort->setBuddy(edPort);
    labUsername->setBuddy(edUsername);
    labPassword->setBuddy(edPassword);

    auto *proxy = new QGridLayout(gbProxy);
    proxy->addWidget(cbUseProxy, 0, 0, 1, 4);
    proxy->addWidget(labServer, 1, 0);
    proxy->addWidget(edServer, 1, 1);
    proxy->addWidget(labPort, 1, 2);
    proxy->addWidget(edPort, 1, 3);
    proxy->addWidget(labUsername, 2, 0);
    proxy->addWidget(edUsername, 2, 1);
    proxy->addWidget(labPassword, 2, 2);
    proxy->addWidget(edPassword, 2, 3);
    proxy->setColumnStretch(1, 3);
    proxy->setColumnStretch(3, 2);

    gbIdentify = new QGroupBox(QStringLiteral("Song identification service"));
    labIdentifyHost = new QLabel(QStringLiteral("Service address:"));
    edIdentifyHost = new QLineEdit;
    // The placeholder is only displayed; an untouched field still gives an empty text.
    edIdentifyHost->setPlaceholderText(QStringLiteral("https://"));
    labIdentifyKey = new QLabel(QStringLiteral("API key:"));
    edIdentifyKey = new QLineEdit;
    edIdentifyKey->setEchoMode(QLineEdit::Password);
    // The same mask as for the proxy password, so both hidden fields look alike.
    edIdentifyKey->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    labIdentifyHost->setBuddy(edIdentifyHost);
    labIdentifyKey->setBuddy(edIdentifyKey);
    auto *identify = new QFormLayout(gbIdentify);
    identify->addRow(labIdentifyHost, edIdentifyHost);
    identify->addRow(labIdentifyKey, edIdentifyKey);

    auto *timeout = new QHBoxLayout;
    timeout->addWidget(labTimeout);
    timeout->addWidget(edTimeout);
    timeout->addStretch(1);
    auto *layout = new QVBoxLayout(tsInternet);
    layout->addLayout(timeout);
    layout->addWidget(gbProxy);
    layout->addWidget(gbIdentify);
    layout->addStretch(1);
}

void TfmOptions::BuildPlayerPage()
{
    tsPlayer = new QWidget;
    tsPlayer->setObjectName(QStringLiteral("tsPlayer"));
    pc->addTab(tsPlayer, QStringLiteral("Player"));

    gbPlayFileWith = new QGroupBox(QStringLiteral("Play files with"));
    rbInternalPlayer = new QRadioButton(QStringLiteral("Internal player"));
    rbWinamp = new QRadioButton(kRemotePlayerIsWinamp ? QStringLiteral("Winamp") : QStringLiteral("Media player (MPRIS)"));
    rbWindowsPlayer = new QRadioButton(QStringLiteral("System player"));
    rbUserPlayer = new QRadioButton(QStringLiteral("User player"));
    auto *players = new QGridLayout(gbPlayFileWith);
    players->addWidget(rbInternalPlayer, 0, 0);
    players->addWidget(rbWinamp, 0, 1);
    players->addWidget(rbWindowsPlayer, 1, 0);
    players->addWidget(rbUserPlayer, 1, 1);
    // A switch sends toggled from the button that goes off and from the one that goes on, and the
    // last call sees the final state. The path controls are made further down, so no button may be
    // checked before this method ends.
    for (QRadioButton *button : {rbInternalPlayer, rbWinamp, rbWindowsPlayer, rbUserPlayer})
        connect(button, &QRadioButton::toggled, this, [this] { UpdatePlayerControls(); });

    labPathToWinamp = new QLabel(kRemotePlayerIsWinamp ? QStringLiteral("Path to Winamp:")
                                                       : QStringLiteral("Player to start:"));
    edPathToWinamp = new QLineEdit;
    btnSelectPathToWinamp = browseButton();
    labPathToWinamp->setBuddy(edPathToWinamp);
    connect(btnSelectPathToWinamp, &QPushButton::clicked, this, [this] { btnSelectPathToWinampClick(); });

    labPathToUserPlayer = new QLabel(QStringLiteral("Path to the player:"));
    edPathToUserPlayer = new QLineEdit;
    btnSelectPathToUserPlayer = browseButton();
    labPathToUserPlayer->setBuddy(edPathToUserPlayer);
    // Left empty here; LocalizeOptions fills it.
    labUserPlayerDescription = new QLabel;
    labUserPlayerDescription->setWordWrap(true);
    labUserPlayerDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(btnSelectPathToUserPlayer, &QPushButton::clicked, this, [this] { btnSelectPathToUserPlayerClick(); });

    auto *paths = new QGridLayout;
    paths->addWidget(labPathToWinamp, 0, 0, 1, 2);
    paths->addWidget(edPathToWinamp, 1, 0);
    paths->addWidget(btnSelectPathToWinamp, 1, 1);
    paths->addWidget(labPathToUserPlayer, 2, 0, 1, 2);
    paths->addWidget(edPathToUserPlayer, 3, 0);
    paths->addWidget(btnSelectPathToUserPlayer, 3, 1);
    paths->addWidget(labUserPlayerDescription, 4, 0, 1, 2);

    auto *layout = new QVBoxLayout(tsPlayer);
    layout->addWidget(gbPlayFileWith);
    layout->addLayout(paths);
    layout->addStretch(1);
}

void TfmOptions::BuildInterfacePage()
{
    tsInterface = new QWidget;
    tsInterface->setObjectName(QStringLiteral("tsInterface"));
    pc->addTab(tsInterface, QStringLiteral("Interface"));

    gbColors = new QGroupBox(QStringLiteral("Colours"));
    labFilesWithTagsColor = new QLabel(QStringLiteral("Files with tags:"));
    cbWithTagColor = new TColorBox;
    cbWithTagColor->setObjectName(QStringLiteral("cbWithTagColor"));
    // Stored colours have a form of their own, so each one passes through ColorToRgb on its way
    // into a box and through RgbToColor on its way back in StoreControls.
    cbWithTagColor->SetDefaultColor(QColor(TProgramOptions::ColorToRgb(TProgramOptions::DefaultWithTagsColor)));
    labFilesWithoutTagsColor = new QLabel(QStringLiteral("Files without tags:"));
    cbWithoutTagColor = new TColorBox;
    cbWithoutTagColor->setObjectName(QStringLiteral("cbWithoutTagColor"));
    cbWithoutTagColor->SetDefaultColor(
        QColor(TProgramOptions::ColorToRgb(TProgramOptions::DefaultWithoutTagsColor)));
    labFilesWithTagsColor->setBuddy(cbWithTagColor);
    labFilesWithoutTagsColor->setBuddy(cbWithoutTagColor);

    auto *colors = new QFormLayout(gbColors);
    colors->addRow(labFilesWithTagsColor, cbWithTagColor);
    colors->addRow(labFilesWithoutTagsColor, cbWithoutTagColor);
    auto *layout = new QVBoxLayout(tsInterface);
    layout->addWidget(gbColors);
    layout->addStretch(1);
}

// The texts are set before each run, so a language changed since the last one shows. True means
// that the user pressed OK and the options have been stored.
bool TfmOptions::ShowOptions()
{
    LocalizeOptions();
    return exec() == QDialog::Accepted;
}

// Runs at each showing, so edits left from a cancelled run disappear. UpdatePlayerControls is
// called directly because checking a button that is already checked sends no toggled signal.
void TfmOptions::showEvent(QShowEvent *event)
{
    LoadControls();
    UpdatePlayerControls();
    QDialog::showEvent(event);
}

// May be run again at any time: it changes texts, not values. Through the helpers an empty entry
// leaves the text in place, which is the built-in English one or that of the language before.
void TfmOptions::LocalizeOptions()
{
    using namespace LangIndex;
    const QString caption = LangString(OptionsFormCaption);
    if (!caption.isEmpty())
        setWindowTitle(caption);
    auto setTab = [this](QWidget *page, int entry) {
        const QString text = LangString(entry);
        // The tab is found by its page and not by a fixed number, so the pages can be moved
        // without touching this code.
        if (!text.isEmpty())
            pc->setTabText(pc->indexOf(page), text);
    };

    // Player page. Where an MPRIS player stands for Winamp, its own texts.
    setText(rbInternalPlayer, InternalPlayerCaption);
    setHint(rbInternalPlayer, InternalPlayerCaption);
    setText(rbWinamp, kRemotePlayerIsWinamp ? WinampPlayerCaption : RemotePlayerCaption);
    setHint(rbWinamp, kRemotePlayerIsWinamp ? WinampPlayerCaption : RemotePlayerHint);
    setText(rbWindowsPlayer, SystemPlayerCaption);
    setHint(rbWindowsPlayer, SystemPlayerCaption);
    setText(rbUserPlayer, UserPlayerCaption);
    setHint(rbUserPlayer, UserPlayerCaption);
    setText(labPathToWinamp, kRemotePlayerIsWinamp ? PathToWinampLabel : PathToRemotePlayerLabel);
    setTitle(gbPlayFileWith, PlayFileWithCaption);
    // One hint serves the field and its button, and also becomes the title of the file dialog
    // below.
    const int winampHint = kRemotePlayerIsWinamp ? PathToWinampHint : PathToRemotePlayerHint;
    setHint(edPathToWinamp, winampHint);
    setHint(btnSelectPathToWinamp, winampHint);
    WinampDialogTitle = LangString(winampHint);
    // With the name "Programs" this gives "Programs (*.exe)" on Windows and "Programs (*)"
    // elsewhere. Both browse methods use it, so it must be set before either button is pressed.
    UserPlayerFilter = LangString(ProgramsFilterName) + kProgramPattern;
    setTab(tsPlayer, PlayerPageCaption);
    setText(labPathToUserPlayer, PathToUserPlayerLabel);
    setHint(edPathToUserPlayer, PathToUserPlayerHint);
    setHint(btnSelectPathToUserPlayer, PathToUserPlayerHint);
    // Three entries form three lines, and the last one gets the example command. This text is set
    // directly, so an empty entry leaves an empty line here.
    labUserPlayerDescription->setText(LangString(UserPlayerDescription1) + QLatin1Char('\n')
                                      + LangString(UserPlayerDescription2) + QLatin1Char('\n')
                                      + exampleLine(LangString(UserPlayerDescription3)));

    // General page.
    setTab(tsGeneral, GeneralPageCaption);
    setTitle(rbMinimization, MinimizationCaption);
    setHint(rbMinimization, MinimizationHint);
    // The index is the button's id, so each caption must describe the choice stored under that
    // number.
    setText(rbMinimizationItems[0], MinimizationTray);
    setText(rbMinimizationItems[1], MinimizationTaskbar);
    setText(rbMinimizationItems[2], MinimizationTrayAndTaskbar);
    setText(cbShowHints, ShowHintsCaption);
    setHint(cbShowHints, ShowHintsHint);
    setText(labGeneratorType, GeneratorTypeLabel);
    setItems(cbGeneratorType, {GeneratorEchoPrint, GeneratorEnmfp});
    setHint(cbGeneratorType, GeneratorTypeHint);
    setText(cbDownloadImages, DownloadImagesCaption);
    setHint(cbDownloadImages, DownloadImagesHint);
    setText(cbKeepPictureFormat, KeepPictureFormatCaption);
    setHint(cbKeepPictureFormat, KeepPictureFormatHint);
    setText(labTagEncoding, TagEncodingLabel);
    setHint(cbTagEncoding, TagEncodingHint);
    setItems(cbTagEncoding, {TagEncodingAnsi, TagEncodingUnicode});
    setText(labId3v2Version, Id3v2VersionLabel);
    setHint(cbId3v2Version, Id3v2VersionHint);
    setItems(cbId3v2Version, {Id3v2Version23, Id3v2Version24});

    // Internet page.
    setTab(tsInternet, InternetPageCaption);
    setTitle(gbProxy, ProxyGroupCaption);
    setText(cbUseProxy, UseProxyCaption);
    setHint(cbUseProxy, UseProxyHint);
    setText(labServer, ProxyServerLabel);
    setHint(edServer, ProxyServerHint);
    setText(labPort, ProxyPortLabel);
    setHint(edPort, ProxyPortHint);
    setText(labUsername, ProxyUserLabel);
    setHint(edUsername, ProxyUserHint);
    setText(labPassword, ProxyPasswordLabel);
    setHint(edPassword, ProxyPasswordHint);
    setText(labTimeout, TimeoutLabel);
    setHint(edTimeout, TimeoutHint);
    setTitle(gbIdentify, IdentifyGroupCaption);
    setText(labIdentifyHost, IdentifyHostLabel);
    setHint(edIdentifyHost, IdentifyHostHint);
    setText(labIdentifyKey, IdentifyKeyLabel);
    setHint(edIdentifyKey, IdentifyKeyHint);

    // Interface page.
    setTab(tsInterface, InterfacePageCaption);
    setTitle(gbColors, ColorsGroupCaption);
    setText(labFilesWithTagsColor, WithTagsColorLabel);
    setText(labFilesWithoutTagsColor, WithoutTagsColorLabel);
    setHint(cbWithTagColor, WithTagsColorHint);
    setHint(cbWithoutTagColor, WithoutTagsColorHint);
    cbWithTagColor->SetItemTexts(LangString(ColorDefaultItem), LangString(ColorCustomItem));
    cbWithoutTagColor->SetItemTexts(LangString(ColorDefaultItem), LangString(ColorCustomItem));
    // The names are consecutive entries of the language table: colour i is read from
    // ColorNameFirst + i. The table must therefore hold NamedColorCount names in the order the
    // colour box uses.
    QStringList colorNames;
    for (int i = 0; i < TColorBox::NamedColorCount; ++i)
        colorNames << LangString(ColorNameFirst + i);
    cbWithTagColor->SetColorNames(colorNames);
    cbWithoutTagColor->SetColorNames(colorNames);

    setText(btnSave, OptionsOkCaption);
    setHint(btnSave, OptionsOkHint);
    setText(btnCancel, OptionsCancelCaption);
}

// Fills the controls from the options and from the stored identification settings. Values that
// have no matching control are mostly left unselected, which StoreControls takes as a sign to keep
// what is stored.
void TfmOptions::LoadControls()
{
    const TProgramOptions &o = *options_;
    cbShowHints->setChecked(o.NeedShowHints);
    cbDownloadImages->setChecked(o.DownloadImagesFromEchoPrint);
    cbKeepPictureFormat->setChecked(o.KeepPictureFormat);
    // A value outside the list selects nothing. With two rows a stored 5 gives -1, and
    // StoreControls then leaves the 5 alone.
    cbGeneratorType->setCurrentIndex(o.GeneratorType < cbGeneratorType->count() ? o.GeneratorType : -1);
    // Another stored encoding leaves the list as it was.
    if (o.TagEncoding == TagEncodingKind::Ansi || o.TagEncoding == TagEncodingKind::Unicode)
        cbTagEncoding->setCurrentIndex(o.TagEncoding);
    // Whatever is not version 2.4 shows as 2.3, and OK stores it as 2.3.
    cbId3v2Version->setCurrentIndex(o.Id3v2Version == Id3v2VersionKind::V24 ? 1 : 0);
    // button() returns null for an id no button has; the group then stays as it is.
    if (QAbstractButton *item = rbMinimizationGroup->button(o.MinimizationType))
        item->setChecked(true);

    edTimeout->setValue(o.Timeout);
    cbUseProxy->setChecked(o.Proxy.UseProxy);
    edServer->setText(o.Proxy.Server);
    edPort->setValue(o.Proxy.Port);
    edUsername->setText(o.Proxy.Login);
    edPassword->setText(o.Proxy.Password);
    // These two values do not live in the options object. They are read afresh here and also
    // copied to the members that btnSaveClick hands over for storing.
    TIdentifySettings identify;
    identify.LoadInstallation();
    edIdentifyHost->setText(identify.ServiceHost);
    edIdentifyKey->setText(identify.ApiKey);
    IdentifyHost = identify.ServiceHost;
    IdentifyApiKey = identify.ApiKey;

    // The index is the stored player number, so this order must match the AudioPlayerKind values
    // that StoreControls writes by name.
    QRadioButton *players[] = {rbInternalPlayer, rbWinamp, rbWindowsPlayer, rbUserPlayer};
    // Four buttons allow the numbers 0 to 3; a larger one would read past the array.
    if (o.UsedAudioPlayer < std::size(players))
        players[o.UsedAudioPlayer]->setChecked(true);
    edPathToWinamp->setText(o.WinampFolderPath);
    edPathToUserPlayer->setText(o.UserPlayerPath);

    cbWithTagColor->SetSelected(QColor(TProgramOptions::ColorToRgb(o.WithTagsColor)));
    cbWithoutTagColor->SetSelected(QColor(TProgramOptions::ColorToRgb(o.WithoutTagsColor)));
}

// The counterpart of LoadControls. It changes the options object in memory and the two
// identification members; writing them to storage is left to btnSaveClick.
void TfmOptions::StoreControls()
{
    TProgramOptions &o = *options_;
    o.NeedShowHints = cbShowHints->isChecked();
    o.DownloadImagesFromEchoPrint = cbDownloadImages->isChecked();
    o.KeepPictureFormat = cbKeepPictureFormat->isChecked();
    // No selection means that the stored value has no row here, so it is kept.
    if (cbGeneratorType->currentIndex() >= 0)
        o.GeneratorType = uint8_t(cbGeneratorType->currentIndex());
    if (cbTagEncoding->currentIndex() == 0 || cbTagEncoding->currentIndex() == 1)
        o.TagEncoding = uint8_t(cbTagEncoding->currentIndex());
    o.Id3v2Version = cbId3v2Version->currentIndex() == 1 ? Id3v2VersionKind::V24 : Id3v2VersionKind::V23;
    // checkedId() is -1 when no button is checked, and that must not be cast to the unsigned
    // stored type, where it would become 255.
    if (rbMinimizationGroup->checkedId() >= 0)
        o.MinimizationType = uint8_t(rbMinimizationGroup->checkedId());

    o.Timeout = edTimeout->value();
    o.Proxy.UseProxy = cbUseProxy->isChecked();
    o.Proxy.Server = edServer->text();
    o.Proxy.Port = edPort->value();
    o.Proxy.Login = edUsername->text();
    o.Proxy.Password = edPassword->text();
    // Spaces around a pasted address or key are cut off. The proxy fields above are stored exactly
    // as typed.
    IdentifyHost = edIdentifyHost->text().trimmed();
    IdentifyApiKey = edIdentifyKey->text().trimmed();

    // When no button is checked none of the branches applies, and the stored player stays.
    if (rbInternalPlayer->isChecked())
        o.UsedAudioPlayer = AudioPlayerKind::Internal;
    else if (rbWinamp->isChecked())
        o.UsedAudioPlayer = AudioPlayerKind::Winamp;
    else if (rbWindowsPlayer->isChecked())
        o.UsedAudioPlayer = AudioPlayerKind::SystemPlayer;
    else if (rbUserPlayer->isChecked())
        o.UsedAudioPlayer = AudioPlayerKind::UserProgram;
    o.WinampFolderPath = edPathToWinamp->text();
    o.UserPlayerPath = edPathToUserPlayer->text();

    o.WithTagsColor = TProgramOptions::RgbToColor(cbWithTagColor->Selected().rgb());
    o.WithoutTagsColor = TProgramOptions::RgbToColor(cbWithoutTagColor->Selected().rgb());
}

// The order matters: the controls go into memory, then Store() writes them out, and accept() comes
// last because it ends the exec() in ShowOptions with a positive result.
void TfmOptions::btnSaveClick()
{
    StoreControls();
    options_->Store();
    TIdentifySettings::StoreInstallation(IdentifyHost, IdentifyApiKey);
    accept();
}

// Shows the path controls of the chosen player and hides the others. The four buttons share a
// parent and exclude each other, so at most one of the two sets is visible; for the internal and
// the system player both are hidden.
void TfmOptions::UpdatePlayerControls()
{
    const bool winamp = rbWinamp->isChecked();
    labPathToWinamp->setVisible(winamp);
    edPathToWinamp->setVisible(winamp);
    btnSelectPathToWinamp->setVisible(winamp);
    const bool user = rbUserPlayer->isChecked();
    labPathToUserPlayer->setVisible(user);
    edPathToUserPlayer->setVisible(user);
    btnSelectPathToUserPlayer->setVisible(user);
    labUserPlayerDescription->setVisible(user);
}

// Chooses a folder when the player is Winamp and a program file otherwise. Cancelling leaves the
// field unchanged in both cases, and the result reaches the options only through OK.
void TfmOptions::btnSelectPathToWinampClick()
{
    const QString current = edPathToWinamp->text();
    if (kRemotePlayerIsWinamp) {
        // The dialog starts in the entered folder only if it exists; an empty start leaves the
        // place to the dialog.
        const QString start = QFileInfo(current).isDir() ? current : QString();
        const QString folder = QFileDialog::getExistingDirectory(this, WinampDialogTitle, start);
        if (!folder.isEmpty())
            edPathToWinamp->setText(QDir::toNativeSeparators(folder));
        return;
    }
    // An MPRIS player is started by its program.
    const QString start = QFileInfo::exists(current) ? current : QString();
    // An empty result means cancelled. The path is shown with the separators of the system, as in
    // the folder case.
    const QString file = QFileDialog::getOpenFileName(this, WinampDialogTitle, start, UserPlayerFilter);
    if (!file.isEmpty() && QFileInfo::exists(file))
        edPathToWinamp->setText(QDir::toNativeSeparators(file));
}

void TfmOptions::btnSelectPathToUserPlayerClick()
{
    const QString current = edPathToUserPlayer->text();
    // The field can hold a whole command with parameters, which is not the name of a file. The
    // dialog then opens without a starting file.
    const QString start = QFileInfo(current).isFile() ? current : QString();
    QFileDialog dialog(this, QString(), start, UserPlayerFilter);
    dialog.setObjectName(QStringLiteral("odUserPlayer"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Keeps the user from renaming, deleting or creating files inside the dialog.
    dialog.setOption(QFileDialog::ReadOnly, true);
    // Marks the current program in the dialog; an empty start fails the test and nothing is
    // marked.
    if (QFileInfo(start).isFile())
        dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    // The chosen path replaces the whole field, so parameters typed after an earlier program have
    // to be entered again.
    if (QFileInfo::exists(file))
        edPathToUserPlayer->setText(QDir::toNativeSeparators(file));
}
