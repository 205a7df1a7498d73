// The window's shell as a user meets it: the tray icon's clicks, the help
// when no browser opens it, the About box's version and build date, the
// window title, and the German texts of menus, dialogs and messages.
#include "support/RegistryValues.h"
#include "support/TestSupport.h"

#include "app/unAboutForm.h"
#include "app/unApplication.h"
#include "app/unColorBox.h"
#include "app/unHelpWindow.h"
#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unMainForm.h"
#include "app/unOptions.h"
#include "app/unPlayerMessages.h"
#include "app/unProgressBarManager.h"
#include "app/unTagSearchRun.h"
#include "app/unTrayIcon.h"
#include "list/unMusicListModel.h"
#include "settings/unOptionsClasses.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

using testsupport::ScratchDir;
using testsupport::storeString;

namespace {

// Creates the application on the first call and hands out the same one afterwards; it is never
// deleted. QApplication keeps references to argc and argv, which is why they are static and not
// locals that die with the call.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_shell";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        // Set before the application and any window exist, so that language files are read from
        // the source tree.
        qputenv("VELMORA_LANGUAGE_DIR", QFile::encodeName(testsupport::dataPath(QStringLiteral("../../lang"))));
        auto *application = new QApplication(argc, argv);
        SetUpApplicationIdentity();
        return application;
    }();
    return instance;
}

// Each test gets a fresh fixture with its own scratch folder and empty records. The windows made
// by open() write into those records through a captured this, so a window must not outlive the
// fixture; the tests keep theirs in local variables, which go first.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // A new window starts in this folder, so a test that copies files into scratch before
        // calling open() finds them listed without selecting a folder.
        storeString(QStringLiteral("SavedFolderPath"), scratch.path());
        storeString(QStringLiteral("Language"), QStringLiteral("English"));
    }
    // Otherwise the manual set by the F1 test would still be found by later tests, among them the
    // one that relies on having no manual.
    void TearDown() override { qunsetenv("VELMORA_HELP_DIR"); }

    // Replaces the two ways out of the window, error messages and the desktop's URL opener, with
    // recorders. The flag is the desktop's answer: false plays a system where nothing opens the
    // URL, yet the address is recorded either way. The hooks go in after construction, so anything
    // the constructor reports is not recorded.
    std::unique_ptr<Tfm> open(bool desktopOpens)
    {
        auto fm = std::make_unique<Tfm>();
        fm->ShowErrorMessage = [this](const QString &text) { messages << text; };
        fm->OpenUrl = [this, desktopOpens](const QUrl &url) {
            opened << url;
            return desktopOpens;
        };
        return fm;
    }

    ScratchDir scratch;
    QStringList messages;
    QList<QUrl> opened;
};

} // namespace

// --- tray ---------------------------------------------------------------------------

// Trays speaking D-Bus report a click as Trigger only; a double click on an
// older tray comes as both. Either brings the window back; the menu and the
// middle button do not.
TEST(TrayIcon, AClickOfAnyTrayRestoresTheWindow)
{
    app();
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        bool restores;
    } cases[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::DoubleClick, true},
        {QSystemTrayIcon::Context, false},
        {QSystemTrayIcon::MiddleClick, false},
    };
    // Owner and tray are built anew for each reason, so a window restored by one case cannot make
    // the next one pass.
    for (const auto &c : cases) {
        QWidget owner;
        owner.show();
        TTrayIcon tray(&owner, nullptr);
        // The icon only reports an activation through this callback; bringing the window back is
        // wired up here.
        tray.OnTrayActivate = [&tray] { tray.RestoreFromTray(); };
        tray.HideToTray();
        // The cases that expect no restore would mean nothing, and the others would pass by
        // themselves, if the window were still visible at this point.
        ASSERT_FALSE(owner.isVisible());
        // The signal is emitted by hand, so the test needs no real tray and can send reasons that
        // a given desktop would not report.
        emit tray.Icon()->activated(c.reason);
        EXPECT_EQ(owner.isVisible(), c.restores) << int(c.reason);
        EXPECT_EQ(tray.ApplicationVisible(), c.restores) << int(c.reason);
    }
}

// --- help ---------------------------------------------------------------------------

TEST_F(Shell, F1ShowsTheManualInAWindowWhenTheDesktopCannot)
{
    qputenv("VELMORA_HELP_DIR", QFile::encodeName(testsupport::dataPath(QStringLiteral("../../help"))));
    {
        // A desktop that opens it: the browser has it, no window of ours.
        auto fm = open(true);
        fm->mnProgramHelp->trigger();
        // An ASSERT and not an EXPECT, because the next line reads the first element.
        ASSERT_EQ(opened.size(), 1);
        // A local file means that the manual on disk was chosen and not the web page.
        EXPECT_TRUE(opened[0].isLocalFile());
        EXPECT_EQ(fm->HelpWindow(), nullptr);
    }
    // Drops the address recorded by the first window, whose hook shares this list with the second.
    opened.clear();
    auto fm = open(false);
    fm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.get()));
    fm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fm.get()));
    QTest::keyClick(fm.get(), Qt::Key_F1);
    ASSERT_NE(fm->HelpWindow(), nullptr);
    TfmHelp *help = fm->HelpWindow();
    EXPECT_TRUE(help->isVisible());
    // The fallback window loads the same file that the desktop was offered.
    EXPECT_EQ(help->Browser()->source(), QUrl::fromLocalFile(fm->HelpFilePath()));
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Velmora Help"));
    EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("Search Tags")));
    // Falling back to the built-in window counts as success, so no error may be reported.
    EXPECT_TRUE(messages.isEmpty());

    // The manual's own links stay in the window; others go to the desktop.
    emit help->Browser()->anchorClicked(QUrl(QStringLiteral("#tags")));
    // The clicked link is a bare fragment. It has to be resolved against the page on show, keeping
    // index.html and adding the fragment, instead of being passed to the desktop.
    EXPECT_EQ(help->Browser()->source().fileName(), QStringLiteral("index.html"));
    EXPECT_EQ(help->Browser()->source().fragment(), QStringLiteral("tags"));
    // F1 may already have left an entry from its attempt at the desktop, so the test measures
    // growth: exactly one more address after the outside link.
    const int asked = int(opened.size());
    emit help->Browser()->anchorClicked(QUrl(QStringLiteral("https://www.example.org/more")));
    ASSERT_EQ(opened.size(), asked + 1);
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://www.example.org/more")));

    // The About box's help link leads to the same window, the box closed.
    help->hide();
    // The help window was only hidden, so the request from the box must show that same object
    // again; the pointer taken earlier is still the one checked.
    TfmAbout *about = fm->AboutWindow();
    about->show();
    emit about->HelpRequested();
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(help->isVisible());
}

// Follows the chain to its end: without a manual the program turns to the web address from the
// registry, the desktop refuses it, and the one message left must name the full address so that
// the user can open it by hand.
TEST_F(Shell, NoBrowserForTheMakersPageIsSaid)
{
    // Stored before the window is made, under the Links subkey and not beside the other settings.
    // The expected address is this base with a path appended.
    storeString(QStringLiteral("WebAddress"), QStringLiteral("https://www.example.org/"),
                testsupport::kProgramKey + QStringLiteral("\\Links"));
    auto fm = open(false);   // no manual beside the test program
    fm->mnProgramHelp->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("https://www.example.org/cgi-bin/visits"))) << messages[0].toStdString();
}

// --- title and About ----------------------------------------------------------------

// Qt adds the display name to a title that does not end with it.
TEST_F(Shell, TheTitleNamesTheProgramOnce)
{
    auto fm = open(true);
    EXPECT_EQ(fm->windowTitle(), QStringLiteral("Velmora 1.1"));
    EXPECT_TRUE(fm->windowTitle().endsWith(QGuiApplication::applicationDisplayName()));
    fm->LoadLanguage(QStringLiteral("German"));
    // Loading a language sets the title anew, so the ending that keeps Qt from adding the name has
    // to hold for the translated title too.
    EXPECT_TRUE(fm->windowTitle().endsWith(QGuiApplication::applicationDisplayName()));
}

TEST_F(Shell, AboutShowsTheVersionAndBuildDateInTheLanguagesLocale)
{
    const QDate built = BuildDate();
    ASSERT_TRUE(built.isValid());
    // A day of slack covers a build stamped in a time zone ahead of this one: dated the 5th there
    // while it is still the 4th here.
    EXPECT_LE(built, QDate::currentDate().addDays(1));
    EXPECT_GE(built.year(), 2024);
    EXPECT_EQ(ProgramVersion(), QStringLiteral(VELMORA_VERSION));

    auto fm = open(true);
    TfmAbout *about = fm->AboutWindow();
    const QString english = about->lblVersion->text();
    EXPECT_TRUE(english.contains(ProgramVersion())) << english.toStdString();
    // The date is formatted with the locale of the program's language, not the system's, so the
    // result does not depend on the machine running the test.
    EXPECT_TRUE(english.contains(QLocale(QStringLiteral("en_US")).toString(built, QLocale::LongFormat)))
        << english.toStdString();
    // The label must follow the build, so this fixed date may not turn up in it.
    EXPECT_FALSE(english.contains(QStringLiteral("4/18/13")));

    // The box already exists at this point. Loading a language must therefore rewrite the label of
    // a live box, not just affect boxes made later.
    fm->LoadLanguage(QStringLiteral("German"));
    const QString german = about->lblVersion->text();
    EXPECT_TRUE(german.contains(QLocale(QStringLiteral("de_DE")).toString(built, QLocale::LongFormat)))
        << german.toStdString();
    EXPECT_TRUE(german.contains(QStringLiteral("erstellt am")));
}

// --- German ------------------------------------------------------------------------

TEST_F(Shell, GermanReachesMenusToolbarsAndTheOptions)
{
    auto fm = open(true);
    fm->LoadLanguage(QStringLiteral("German"));
    EXPECT_EQ(fm->mnLanguage->menuAction()->text(), QStringLiteral("&Sprache"));
    EXPECT_EQ(fm->tbrMain->windowTitle(), QStringLiteral("Hauptleiste"));
    EXPECT_EQ(fm->mnEditCell->text(), QStringLiteral("Tag &bearbeiten"));

    // Declared before the dialog, which holds a pointer to it, so that it is destroyed after the
    // dialog.
    TProgramOptionsTags options(ProgramRegistryKey);
    TfmOptions dialog(&options);
    dialog.LocalizeOptions();
    // Compared by position: entry i must be the English name of item i in the box, and the table
    // needs at least NamedColorCount entries. "White" stands at index 15, the item checked against
    // its German name below.
    const char *english[] = {"Black", "Maroon", "Green", "Olive", "Navy", "Purple", "Teal", "Gray", "Silver",
                             "Red", "Lime", "Yellow", "Blue", "Fuchsia", "Aqua", "White", "Money Green",
                             "Sky Blue", "Cream", "Medium Gray", "Window", "Window Text", "Base",
                             "Highlight", "Button Face"};
    int translated = 0;
    for (TColorBox *box : {dialog.cbWithTagColor, dialog.cbWithoutTagColor}) {
        for (int i = 0; i < TColorBox::NamedColorCount; ++i) {
            EXPECT_FALSE(box->itemText(i).isEmpty());
            // The comparison adds 1 for a name that differs from English and 0 for one that is the
            // same.
            translated += box->itemText(i) != QLatin1String(english[i]);
        }
        EXPECT_EQ(box->itemText(0), QStringLiteral("Schwarz"));
        EXPECT_EQ(box->itemText(15), QStringLiteral("Wei\u00DF"));
    }
    // The limit is on the sum over both boxes: 2 * 22 = 44 names must differ, which leaves room
    // for a few that are spelled alike in both languages.
    EXPECT_GE(translated, 2 * 22);   // "Fuchsia" and the like stay as they are

    // The user player's example is a command of this system.
    const QString description = dialog.labUserPlayerDescription->text();
    EXPECT_TRUE(description.contains(QStringLiteral("Beispiel:"))) << description.toStdString();
#ifdef Q_OS_WIN
    EXPECT_TRUE(description.contains(QStringLiteral("C:\\")));
#else
    EXPECT_FALSE(description.contains(QStringLiteral("C:\\"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("/usr/bin/"))) << description.toStdString();
#endif
}

// In German the panels' button texts are longer; the panels widen so that
// no button hides behind the toolbar's extension arrow.
TEST_F(Shell, PanelButtonsStayInSightInGerman)
{
    for (const char *name : {"cover.mp3", "cover.flac", "cover.ogg"})
        scratch.copyFixture(QStringLiteral("mainwin/") + QLatin1String(name));
    for (const char *language : {"English", "German"}) {
        // A new window for each language, so that panels widened for one cannot hide a width that
        // is too small for the other.
        auto fm = open(true);
        fm->LoadLanguage(QString::fromLatin1(language));
        // The row chosen next exists only after loading; on an empty model index(0, 1) would be
        // invalid and no file would become current.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
        fm->elvMusicFiles->setCurrentIndex(fm->elvMusicFiles->model()->index(0, 1));
        fm->resize(1000, 700);
        fm->dockPicture->show();
        fm->dockLyrics->show();
        fm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.get()));
        // Lets pending layout work finish, since the button positions are read from the real
        // geometry below.
        QApplication::processEvents();
        // VELMORA_SHOT_DIR: where the window, its About box and options go as
        // pictures (run under xvfb-run with QT_QPA_PLATFORM=xcb to look at them).
        const QString shots = qEnvironmentVariable("VELMORA_SHOT_DIR");
        // Only taken when the variable is set; the checks below do not depend on it. The language
        // is part of each name, for example window_German.png, so the second pass does not
        // overwrite the first.
        if (!shots.isEmpty()) {
            const QString suffix = QString::fromLatin1(language) + QStringLiteral(".png");
            fm->grab().save(QDir(shots).filePath(QStringLiteral("window_") + suffix));
            TfmAbout *about = fm->AboutWindow();
            about->show();
            QApplication::processEvents();
            about->grab().save(QDir(shots).filePath(QStringLiteral("about_") + suffix));
            about->hide();
            TProgramOptionsTags options(ProgramRegistryKey);
            TfmOptions dialog(&options);
            dialog.LocalizeOptions();
            dialog.show();
            for (int page = 0; page < dialog.pc->count(); ++page) {
                dialog.pc->setCurrentIndex(page);
                QApplication::processEvents();
                // One picture per page, numbered from zero, such as options0_German.png.
                dialog.grab().save(QDir(shots).filePath(QStringLiteral("options%1_").arg(page) + suffix));
            }
        }
        for (QToolBar *bar : {fm->tbrPicture, fm->tbrLyrics}) {
            for (QAction *action : bar->actions()) {
                QWidget *button = bar->widgetForAction(action);
                // Stops the test here because the next lines dereference the button;
                // widgetForAction gives null for an action without a widget in this bar.
                ASSERT_NE(button, nullptr);
                // A toolbar hides the buttons that do not fit, so visibility shows an overflow.
                // The widths in the message tell how much room was missing.
                EXPECT_TRUE(button->isVisible()) << language << " " << action->text().toStdString() << " bar "
                                                 << bar->width() << " hint " << bar->sizeHint().width() << " min "
                                                 << bar->minimumWidth();
                // Catches a button that is visible but cut off at the edge. Its geometry is in the
                // bar's coordinates, the same as rect().
                EXPECT_TRUE(bar->rect().contains(button->geometry())) << language << " " << action->text().toStdString();
            }
        }
    }
}

// Each problem is worded with the same file, player and detail; the table names the piece that
// tells its text from the others. CannotStart must name the player's path and Other must pass the
// detail on, while the file and the common German phrase are required in every text.
TEST_F(Shell, PlayerAndCoverFailuresAreWordedInTheLanguage)
{
    auto fm = open(true);
    fm->LoadLanguage(QStringLiteral("German"));
    const QString file = QStringLiteral("/music/a.flac");
    const struct {
        TPlayerProblem problem;
        const char *part;
    } cases[] = {
        {TPlayerProblem::NoOutputDevice, "Audioausgabeger\u00E4t"},
        {TPlayerProblem::OutputCannotPlay, "Audioausgabe"},
        {TPlayerProblem::NoProgramOpens, "kein Programm"},
        {TPlayerProblem::NoPlayerSet, "Abspielprogramm"},
        {TPlayerProblem::CannotStart, "/usr/bin/player"},
        {TPlayerProblem::Other, "decoder said no"},
    };
    for (const auto &c : cases) {
        const QString text = PlayerProblemText(c.problem, file, QStringLiteral("/usr/bin/player"),
                                               QStringLiteral("decoder said no"));
        // The text shows the path in the system's own form, so on Windows the expected file has
        // backslashes.
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(file))) << text.toStdString();
        // The umlaut in the table is held as UTF-8 bytes in a narrow string, so it has to be
        // decoded as UTF-8; Latin-1 would turn it into two characters.
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.part))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("kann nicht abgespielt werden"))) << text.toStdString();
    }
    for (int entry : {int(LangIndex::CoverTooLarge), int(LangIndex::CoverServerStatus),
                      int(LangIndex::CoverNotFetched), int(LangIndex::CoverNotAPicture),
                      int(LangIndex::SettingsUnreadableMessage), int(LangIndex::AllFilesFilterName)}) {
        // A separate table loaded straight from the English file, leaving the current language at
        // German. The check is that the two texts differ, so the German wording can change without
        // breaking it.
        TLanguageTable english;
        ASSERT_TRUE(english.LoadFile(testsupport::dataPath(QStringLiteral("../../lang/English.lng"))));
        EXPECT_NE(LangString(entry), english.Get(entry)) << entry;
    }
}

// --- progress ---------------------------------------------------------------------

// The bar and the status line under it give the same percentage.
TEST(ProgressPercent, BarAndTextAgree)
{
    app();
    TProgressBarManager manager(nullptr);
    QProgressBar bar;
    manager.SetBar(&bar);
    // The pairs are picked for their rounding. 3/7 is 42.86 and must give 43, which rules out
    // cutting off. 1/8 is 12.5 and gives 12, while 3/8 is 37.5 and gives 38: a half goes to the
    // even neighbour. Rounding halves up would show 13% for 1/8.
    const struct {
        int done, total;
        const char *percent;
    } cases[] = {{3, 7, "43%"}, {1, 8, "12%"}, {3, 8, "38%"}, {2, 3, "67%"}, {0, 5, "0%"}, {5, 5, "100%"}};
    for (const auto &c : cases) {
        // Starting again must set the count back to zero, because StepBy adds to it. If the 3
        // steps of the first case carried over, the second would stand at 4 of 8 and show 50%.
        manager.StartProgress(QString(), QString(), false, c.total);
        manager.StepBy(QString(), c.done);
        EXPECT_EQ(bar.text(), QString::fromLatin1(c.percent)) << c.done << "/" << c.total;
        // Looks for the bar's own text in brackets, such as "(43%)", so the two displays are
        // compared with each other and not only with the table.
        EXPECT_TRUE(TTagSearchRun::StatusText(c.done, c.total, 0).contains(QStringLiteral("(%1)").arg(bar.text())))
            << TTagSearchRun::StatusText(c.done, c.total, 0).toStdString();
    }
}
