// The volume pop-up as a user meets it: opened at a volume, arrow keys,
// the slider, losing activation, and where it opens near a screen corner.
#include "PlayerTestUtil.h"

#include "app/unVolumeChange.h"

#include <QFrame>
#include <QMainWindow>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using playertest::waitFor;

namespace {

// Fixture with a pop-up that is built but not yet shown. Each volume it reports is added to
// changes in order, so a test can compare the whole sequence and also see reports that should not
// have come.
class VolumeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        playertest::app();
        // Built here and not as a plain member, because a widget may only be created once the
        // application object exists.
        owned = std::make_unique<TfmVolumeChange>();
        window = owned.get();
        window->OnVolumeChanged = [this](TfmVolumeChange *, int volume) { changes.push_back(volume); };
    }
    void release(Qt::Key key)
    {
        // Sent to whatever has the focus: the hook sees every key of the program.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window->pnlClient;
        QTest::keyRelease(target, key);
    }

    std::unique_ptr<TfmVolumeChange> owned;
    TfmVolumeChange *window = nullptr;
    std::vector<int> changes;
};

TEST_F(VolumeWindowTest, LooksLikeAPopUp)
{
    EXPECT_EQ(window->size(), QSize(108, 217));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->tbrVolume->orientation(), Qt::Vertical);
    EXPECT_EQ(window->tbrVolume->minimum(), 0);
    EXPECT_EQ(window->tbrVolume->maximum(), 100);
    EXPECT_EQ(window->tbrVolume->pageStep(), 10);
    EXPECT_EQ(window->tbrVolume->tickInterval(), 50);
    // Without focus the slider can't act on arrow keys itself, which leaves them to the window's
    // own steps of ten.
    EXPECT_EQ(window->tbrVolume->focusPolicy(), Qt::NoFocus);
}

TEST_F(VolumeWindowTest, OpensAtTheVolumeWithoutAChange)
{
    window->ShowVolume(70);
    EXPECT_TRUE(window->isVisible());
    // The slider runs from 0 at the top to 100 at the bottom, so its value is 100 minus the
    // volume: 70 gives 30.
    EXPECT_EQ(window->tbrVolume->value(), 30);
    EXPECT_EQ(window->Volume(), 70);
    EXPECT_TRUE(changes.empty());
}

TEST_F(VolumeWindowTest, SliderMovesReportTheUpsideDownVolume)
{
    // Opening at 50 puts the slider in the middle, so both moves below are real changes; QSlider
    // signals nothing when set to the value it already has.
    window->ShowVolume(50);
    window->tbrVolume->setValue(0);   // the top
    window->tbrVolume->setValue(100); // the bottom
    EXPECT_EQ(changes, (std::vector<int>{100, 0}));
}

TEST_F(VolumeWindowTest, ArrowKeysStepByTenWithinTheRange)
{
    struct Case {
        int start;
        Qt::Key key;
        // The reports expected, in order. It is empty where the volume already sits at the limit:
        // 95 goes up to 100 and reports it, while 100 stays and reports nothing.
        std::vector<int> changes;
        int end;
    };
    const Case cases[] = {
        {95, Qt::Key_Up, {100}, 100},
        {100, Qt::Key_Up, {}, 100},
        {5, Qt::Key_Down, {0}, 0},
        {0, Qt::Key_Down, {}, 0},
        {40, Qt::Key_Up, {50}, 50},
        {40, Qt::Key_Down, {30}, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        // Cleared before the window opens, so a report caused by ShowVolume itself would also fail
        // the comparison.
        changes.clear();
        window->ShowVolume(c.start);
        release(c.key);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(window->Volume(), c.end);
    }
    // Other keys and key presses pass by.
    changes.clear();
    window->ShowVolume(50);
    release(Qt::Key_Left);
    // The step belongs to the release of the key. If the press counted as well, one keystroke
    // would move the volume by twenty.
    QTest::keyPress(window->pnlClient, Qt::Key_Up);
    EXPECT_TRUE(changes.empty());
}

TEST_F(VolumeWindowTest, HiddenWindowIgnoresKeys)
{
    window->ShowVolume(50);
    window->hide();
    QWidget other;
    other.show();
    // The key goes to another window of the program, where the hook still sees it; being hidden is
    // what must make the pop-up ignore it.
    QTest::keyRelease(&other, Qt::Key_Up);
    EXPECT_TRUE(changes.empty());
}

TEST_F(VolumeWindowTest, ClosesWhenAnotherWindowIsActivated)
{
    QMainWindow main;
    main.resize(400, 300);
    main.show();
    window->ShowVolume(60);
    // The window system activates windows with a delay. Unless the pop-up was active first, it
    // could not lose activation, and nothing would close it.
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }, 2000)) << "the pop-up never became active";
    main.activateWindow();
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }, 2000));
}

TEST(VolumeWindowPlacement, StaysInsideTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize size(108, 217);
    struct Case {
        QPoint cursor;
        QPoint expected;
    };
    // Each axis is limited by itself, leaving 5 pixels free at the right and bottom. For the
    // cursor at 1020, 760 that gives 1024 - 5 - 108 = 911 and 768 - 5 - 217 = 546, the very point
    // that the last case leaves unchanged.
    const Case cases[] = {
        {{100, 100}, {100, 100}},
        {{1020, 760}, {1024 - 5 - 108, 768 - 5 - 217}},   // lower right corner
        {{1000, 100}, {1024 - 5 - 108, 100}},
        {{100, 700}, {100, 768 - 5 - 217}},
        {{911, 546}, {911, 546}},                        // exactly fits
    };
    for (const Case &c : cases) {
        const QPoint at = TfmVolumeChange::PlaceAt(c.cursor, size, screen);
        EXPECT_EQ(at, c.expected) << c.cursor.x() << "," << c.cursor.y();
        // QRect counts its last pixel as inside: at x 911 a width of 108 ends at 1018, the last
        // column of the shortened screen.
        EXPECT_TRUE(screen.adjusted(0, 0, -5, -5).contains(QRect(at, size)));
    }
    // A second screen to the right of the first.
    EXPECT_EQ(TfmVolumeChange::PlaceAt({2040, 10}, size, QRect(1024, 0, 1024, 768)), QPoint(2048 - 5 - 108, 10));
}

} // namespace
