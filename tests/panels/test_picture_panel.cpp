// The picture panel on its own: stepping through a file's pictures, adding
// and deleting one through the panel's buttons, exporting the picture as
// the file stores it. The file is read back after each change.
#include "panels/PanelTestHost.h"
#include "support/TestSupport.h"

#include "app/unPicturePanel.h"
#include "app/unPictureView.h"

#include <QAction>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::ScratchDir;

namespace {

// Builds a new row from the path, so the count comes from what was saved and not from the row the
// host still holds.
int picturesIn(const QString &path)
{
    return TMusicTagExplorerItemData(path).PicturesCount();
}

// Member order matters: the file is copied into scratch, the host opens that copy and the panel
// gets the host, so destruction in reverse takes the panel away first. WithApplication is a base
// and therefore ready before the panel makes its widgets.
struct PicturePanelTest : ::testing::Test, WithApplication {
    ScratchDir scratch;
    QString file = scratch.copyFixture(QStringLiteral("mainwin/cover.flac"));
    TOneRowHost host{file};
    TPicturePanel panel{host, nullptr};

    // Decoding may still run when ShowRow returns, so this waits up to ten seconds with events
    // being handled. A failed ASSERT here only leaves this helper; the calling test goes on.
    void show(int index)
    {
        panel.ShowRow(host.row.get(), index);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.Decoding(); }, 10000));
    }
};

} // namespace

TEST_F(PicturePanelTest, ShowsStepsAddsAndDeletesPictures)
{
    // The counts below start from this one picture: 2 after adding, then 1 and 0 after the two
    // deletions.
    ASSERT_EQ(picturesIn(file), 1);
    show(0);
    EXPECT_TRUE(panel.Shown());
    EXPECT_FALSE(panel.View->Image().isNull());
    EXPECT_TRUE(panel.Info->text().startsWith(QStringLiteral("1 of 1")));
    EXPECT_FALSE(panel.PrevButton->isEnabled());
    EXPECT_FALSE(panel.NextButton->isEnabled());
    EXPECT_TRUE(panel.DeleteButton->isEnabled());

    // Adding shows the file's first picture again once it is saved.
    host.answer = testsupport::dataPath(QStringLiteral("mainwin/new_cover.png"));
    panel.NewButton->trigger();
    EXPECT_EQ(host.lastDialog, TFileDialogKind::OpenPicture);
    EXPECT_TRUE(host.lastSaveOk);
    EXPECT_EQ(picturesIn(file), 2);
    // Showing the row again after the save can start another decode, so wait again before reading
    // the index.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.Decoding(); }, 10000));
    EXPECT_EQ(panel.ShownIndex(), 0);
    EXPECT_TRUE(panel.NextButton->isEnabled());
    // Indexes count from 0 and the info text from 1, so index 1 reads "2 of 2".
    panel.NextButton->trigger();
    EXPECT_EQ(panel.ShownIndex(), 1);
    EXPECT_TRUE(panel.Info->text().startsWith(QStringLiteral("2 of 2")));

    panel.DeleteButton->trigger();
    EXPECT_EQ(picturesIn(file), 1);
    // The first deletion removed the last of two pictures; the panel must have moved to the
    // remaining one for this second click to empty the file.
    panel.DeleteButton->trigger();
    EXPECT_EQ(picturesIn(file), 0);
    EXPECT_FALSE(panel.Shown());
    EXPECT_TRUE(panel.Info->text().isEmpty());
    EXPECT_FALSE(panel.DeleteButton->isEnabled());
}

TEST_F(PicturePanelTest, RefusesWhatIsNoPictureAndExportsAsStored)
{
    show(0);
    const QByteArray before = testsupport::readAll(file);
    host.answer = testsupport::dataPath(QStringLiteral("mainwin/not_a_picture.jpg"));
    panel.NewButton->trigger();
    EXPECT_EQ(host.errors.size(), 1);
    // The refusal has to come before any save, so the file stays the same byte for byte.
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(testsupport::readAll(file), before);

    // The extension follows the stored picture's format.
    host.answer = scratch.path(QStringLiteral("exported"));
    panel.SaveButton->trigger();
    ASSERT_EQ(host.hints.size(), 1);
    // The answered name has no extension, so the written file is looked up by its prefix, and
    // exactly one may match.
    const QStringList written = QDir(scratch.path()).entryList({QStringLiteral("exported*")}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const QByteArray exported = testsupport::readAll(scratch.path(written.first()));
    // FF D8 opens a JPEG and 89 "PNG" a PNG; either will do, as long as encoded bytes were
    // written.
    EXPECT_TRUE(exported.startsWith("\xFF\xD8") || exported.startsWith("\x89PNG")) << written.first().toStdString();
}

TEST_F(PicturePanelTest, BlankForgetsThePictureAndADecodeInFlight)
{
    // Calls ShowRow directly, since show() would wait for the decode and leave nothing in flight
    // for Blank to drop.
    panel.ShowRow(host.row.get(), 0);
    panel.Blank();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.Decoding(); }, 10000));
    // Checked only after decoding has ended, because a late result could otherwise still fill the
    // view.
    EXPECT_FALSE(panel.Shown());
    EXPECT_TRUE(panel.View->Image().isNull());
    panel.UpdateButtons(nullptr);
    EXPECT_FALSE(panel.NewButton->isEnabled());
    EXPECT_FALSE(panel.SaveButton->isEnabled());
}
