// The in-place editor driven through a real X server: the program's window
// under Xvfb, a mouse click on a title cell, typing and Enter sent by
// xdotool as X input, the file read back by mutagen.
//
// Under ctest (offscreen) the test starts itself again inside xvfb-run with
// the X platform; it is skipped where xvfb-run or xdotool is missing.
// Set VELMORA_SHOT to a PNG path to keep a picture of the open editor.
#include "support/TestSupport.h"

#include "support/Oracles.h"

#include "app/unMainForm.h"
#include "list/unExplorerViewInplaceEditor.h"
#include "list/unMusicListModel.h"
#include "platform/unRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Tells the two runs of this program apart. The run under ctest has another platform and becomes
// the parent; the run it starts gets xcb in its environment and does the real work.
bool onX11()
{
    return qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb");
}

// Runs xdotool with the arguments while this program's event loop goes on.
bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForStarted(10000))
        return false;
    // The window under test lives in this process, so its events must be handled while the tool
    // runs. A blocking wait would leave the sent clicks and keys unhandled until the tool had
    // ended.
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 20000))
        return false;
    // The exit code means something only after a normal exit, so a crash of the tool is ruled out
    // first.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

TEST(ListEditX11, MouseClickTypingAndEnterWriteTheTitle)
{
    if (!onX11()) {
        if (!testsupport::haveProgram(QStringLiteral("xvfb-run")) || !testsupport::haveProgram(QStringLiteral("xdotool")))
            GTEST_SKIP() << "xvfb-run or xdotool missing";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The -a option picks a free display number, so parallel runs do not collide. The 1280x800
        // screen holds the whole window: placed at 40,40 with 1100x650 it ends at 1140,690. The
        // filter keeps the child to this one test.
        child.start(QStringLiteral("xvfb-run"),
                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                     QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                     QStringLiteral("--gtest_filter=ListEditX11.MouseClickTypingAndEnterWriteTheTitle")});
        ASSERT_TRUE(child.waitForFinished(180000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.constData();
        // The exit code alone is not enough: it is also 0 when the child skipped the test or the
        // filter matched none. This line appears only if one test really passed.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
        return;
    }

    // QApplication keeps a reference to argc and uses argv as long as it lives, so these locals
    // are declared before it.
    int argc = 1;
    char name[] = "test_listedit_x11";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    testsupport::ScratchDir scratch;
    const QString folder = scratch.path(QStringLiteral("music"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/a.mp3");
    ASSERT_TRUE(QFile::copy(testsupport::dataPath(QStringLiteral("itemmodel/plain.mp3")), file));
    // A copied file takes over the permissions of its source, which may be read-only, and this is
    // the file the editor has to write.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QFile::copy(testsupport::dataPath(QStringLiteral("itemmodel/tagged.mp3")), folder + QStringLiteral("/b.mp3"));
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Orvanta\\Velmora"), true));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("SavedFolderPath"), folder));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("Maximized"), QStringLiteral("0")));
    }

    Tfm fm;
    fm.setGeometry(40, 40, 1100, 650);
    fm.show();
    fm.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm.MusicModel()->Loaded(); }, 20000));
    QTest::qWait(300);

    QTreeView *list = fm.elvMusicFiles;
    // Rows are looked up by name in the model the view uses, so the sort order does not matter. If
    // the name is not found, row stays -1 and the check after the loop stops the test.
    QAbstractItemModel *view = list->model();
    int row = -1;
    for (int r = 0; r < view->rowCount(); ++r)
        if (view->index(r, 0).data().toString() == QStringLiteral("a.mp3"))
            row = r;
    ASSERT_GE(row, 0);
    // visualRect answers in viewport coordinates while xdotool moves the pointer on the screen,
    // hence the mapping of the centre. The rectangle itself is kept, to be compared with the
    // editor's place later.
    const QRect cell = list->visualRect(view->index(row, MusicColumn::Title));
    const QPoint at = list->viewport()->mapToGlobal(cell.center());

    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    TEasyExplorerViewInplaceEditor *editor = fm.InplaceEditor();
    // xdotool returns once its events are sent, not once the window has handled them, so the
    // result is waited for here and after each later call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->IsEditing() && editor->TextEditor()->isVisible(); }, 10000));
    EXPECT_EQ(editor->EditColumn, MusicColumn::Title);
    EXPECT_EQ(editor->TextEditor()->geometry(), cell);

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                         QStringLiteral("Typed Title")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->TextEditor()->text() == QStringLiteral("Typed Title"); }, 10000))
        << qPrintable(editor->TextEditor()->text());
    const QString shot = qEnvironmentVariable("VELMORA_SHOT");
    if (!shot.isEmpty())
        fm.grab().save(shot);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->IsEditing(); }, 10000));
    // The file is read by another library than the one that wrote it; the line after checks that
    // the list shows the same title.
    EXPECT_EQ(oracle::read(file).value(QStringLiteral("title")).toString(), QStringLiteral("Typed Title"));
    EXPECT_EQ(view->index(row, MusicColumn::Title).data().toString(), QStringLiteral("Typed Title"));
}
