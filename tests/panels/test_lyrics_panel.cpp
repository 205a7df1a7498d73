// The lyrics panel on its own, without the main window: a host that holds
// one row of a real file and saves through the row, as the window's save
// queue does. What the panel writes is read back from the file.
#include "panels/PanelTestHost.h"
#include "support/TestSupport.h"

#include "app/unLyricsPanel.h"
#include "list/unVelmoraClasses.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using testsupport::ScratchDir;

namespace {

QString lyricsIn(const QString &path)
{
    return TMusicTagExplorerItemData(path).GetLyrics();
}

struct PanelTest : ::testing::Test, WithApplication {
    ScratchDir scratch;
    QString file = scratch.copyFixture(QStringLiteral("mainwin/cover.mp3"));
    TOneRowHost host{file};
    QWidget window;
    TLyricsPanel panel{host, nullptr};

    void SetUp() override
    {
        // The panel's box lives in a window, as in the dock.
        panel.Memo->setParent(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        panel.ShowRow(host.row.get());
    }
};

} // namespace

TEST_F(PanelTest, ShownTextIsNoEditAndATypedTextIsWrittenOnce)
{
    // The fixture's lyrics have CR LF line ends, which the box shows as LF.
    ASSERT_EQ(host.row->GetLyrics(), QStringLiteral("First line of the song\r\nSecond line"));
    EXPECT_EQ(panel.Memo->toPlainText(), QStringLiteral("First line of the song\nSecond line"));
    const QByteArray before = testsupport::readAll(file);
    panel.Commit();
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(testsupport::readAll(file), before);

    QTest::keyClick(panel.Memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(panel.Memo, QStringLiteral("Typed here"));
    panel.Commit();
    panel.Commit();   // nothing new since the first
    EXPECT_EQ(host.saves, 1);
    EXPECT_TRUE(host.lastSaveOk);
    EXPECT_EQ(lyricsIn(file), QStringLiteral("Typed here"));
}

TEST_F(PanelTest, TextShownForAnotherFileIsNotWrittenIntoTheFocusedOne)
{
    QTest::keyClicks(panel.Memo, QStringLiteral(" more"));
    // The focus moved to another file without the panel following it.
    const QString other = scratch.copyFixture(QStringLiteral("mainwin/cover.ogg"));
    host.row = std::make_unique<TMusicTagExplorerItemData>(other);
    const QByteArray before = testsupport::readAll(other);
    panel.Commit();
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(testsupport::readAll(other), before);
}

TEST_F(PanelTest, OpenedLyricsFileIsSavedAndADetachedPanelWritesNothing)
{
    host.answer = testsupport::dataPath(QStringLiteral("mainwin/lyrics_utf8.txt"));
    panel.OpenButton->trigger();
    EXPECT_EQ(host.lastDialog, TFileDialogKind::OpenLyrics);
    EXPECT_EQ(host.saves, 1);
    const QString opened = lyricsIn(file);
    EXPECT_FALSE(opened.isEmpty());
    EXPECT_EQ(panel.Memo->toPlainText(), QString(opened).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    host.answer = scratch.path(QStringLiteral("missing.txt"));
    panel.OpenButton->trigger();
    EXPECT_EQ(host.errors.size(), 1);
    EXPECT_EQ(host.saves, 1);

    panel.Detach();
    QTest::keyClicks(panel.Memo, QStringLiteral(" after close"));
    panel.Commit();
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(lyricsIn(file), opened);
}

TEST_F(PanelTest, PasteOfClipboardDataWithoutAFormatIsDropped)
{
    QApplication::clipboard()->setMimeData(new QMimeData);
    panel.Memo->setFocus();
    panel.PasteAction->setEnabled(true);
    panel.PasteAction->trigger();
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(panel.Memo->toPlainText(), QStringLiteral("First line of the song\nSecond line"));
}

TEST_F(PanelTest, ButtonsFollowTheRow)
{
    panel.UpdateButtons(host.row.get());
    EXPECT_TRUE(panel.OpenButton->isEnabled());
    EXPECT_TRUE(panel.CopyAction->isEnabled());
    panel.UpdateButtons(nullptr);
    EXPECT_FALSE(panel.OpenButton->isEnabled());
    EXPECT_FALSE(panel.SaveButton->isEnabled());
    EXPECT_FALSE(panel.CutAction->isEnabled());
}
