// The window on screens smaller than its design: its content scrolls, every control can be
// brought into view and used there, and on a large screen the design is shown as it is.
//
// A screen's size and scale are read once, when the QApplication starts, so each screen runs
// this test binary again as a child process on an offscreen screen of that size (a
// configfile) at that QT_SCALE_FACTOR, with a filter for the one test that checks the screen
// its process runs on; that test also runs on its own, on the large screen of the tests.
#include <qpa/qwindowsysteminterface.h>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FormFixture.h"
#include "PictureBox.h"
#include "ScaledChild.h"
#include "support/OffscreenScreen.h"

namespace {

// The controls a user works with on the shown page and above it, each shown.
std::vector<QWidget*> Controls(MainForm& form) {
    std::vector<QWidget*> out;
    const auto add = [&](auto list) {
        for (QWidget* w : list)
            if (w->isVisible()) out.push_back(w);
    };
    add(form.content->findChildren<QAbstractButton*>());
    add(form.content->findChildren<QAbstractSpinBox*>());
    add(form.content->findChildren<QComboBox*>());
    // PictureBox has no meta-object of its own: findChildren would take every widget for one.
    for (QWidget* w : form.content->findChildren<QWidget*>())
        if (dynamic_cast<PictureBox*>(w) && w->isVisible()) out.push_back(w);
    return out;
}

// The part of `r` (in `w`'s coordinates) that the design shows (some controls begin a pixel
// or two left of or above the window), in the content's coordinates.
QRect Shown(MainForm& form, QWidget* w, QRect r) {
    return QRect(w->mapTo(form.content, r.topLeft()), r.size()) & form.content->rect();
}

// That part lies whole inside the scroll area's viewport.
bool InView(MainForm& form, QWidget* w, QRect r) {
    QWidget* viewport = form.scrollArea->viewport();
    const QRect shown = Shown(form, w, r);
    return viewport->rect().contains(
        QRect(form.content->mapTo(viewport, shown.topLeft()), shown.size()));
}
bool InView(MainForm& form, QWidget* w) {
    return InView(form, w, w->rect());
}

// Scrolls the part of `r` the design shows into view. (ensureWidgetVisible would do for a
// button, but for a box that takes text it makes only the text cursor visible.)
void BringIntoView(MainForm& form, QWidget* w, QRect r) {
    const QRect shown = Shown(form, w, r);
    form.scrollArea->ensureVisible(shown.center().x(), shown.center().y(), shown.width() / 2 + 1,
                                   shown.height() / 2 + 1);
    QCoreApplication::processEvents();
}

// Brings every control and every unit tab into view in turn; a failure names the control.
// The number of controls checked.
int ReachEveryControl(MainForm& form) {
    int checked = 0;
    for (QWidget* w : Controls(form)) {
        BringIntoView(form, w, w->rect());
        EXPECT_TRUE(InView(form, w))
            << w->objectName().toStdString() << " of " << w->metaObject()->className();
        ++checked;
    }
    QTabBar* tabs = form.tc_Product->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        BringIntoView(form, tabs, tabs->tabRect(i));
        EXPECT_TRUE(InView(form, tabs, tabs->tabRect(i))) << "tab " << i;
        ++checked;
    }
    return checked;
}

class SmallScreenTest : public FormFixture {
  protected:
    QScrollBar* Horizontal() { return form->scrollArea->horizontalScrollBar(); }
    QScrollBar* Vertical() { return form->scrollArea->verticalScrollBar(); }

    // One wheel step over the window, where no control takes the wheel itself (a group box,
    // a label, the content): the scroll area scrolls.
    void Wheel(QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* viewport = form->scrollArea->viewport();
        for (int y = viewport->height() / 2; y < viewport->height(); y += 7)
            for (int x = viewport->width() / 2; x < viewport->width(); x += 7) {
                QWidget* target = viewport->childAt(x, y);
                if (!target || !(qobject_cast<QGroupBox*>(target) ||
                                 qobject_cast<QLabel*>(target) || target == form->content))
                    continue;
                // Through the window system interface, as the platform delivers a wheel.
                const QPoint at = viewport->mapTo(form.get(), QPoint(x, y));
                QWindowSystemInterface::handleWheelEvent(form->windowHandle(), QPointF(at),
                                                         QPointF(form->mapToGlobal(at)), QPoint(),
                                                         angle, modifiers);
                QWindowSystemInterface::flushWindowSystemEvents();
                QCoreApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no place over the window lets the wheel through";
    }

    // Wheels right and down until `w` lies whole in view; false when it never does.
    bool WheelIntoView(QWidget* w) {
        QWidget* viewport = form->scrollArea->viewport();
        for (int step = 0; step < 100 && !InView(*form, w); ++step) {
            const QRect r(w->mapTo(viewport, QPoint()), w->size());
            const int dx = r.right() > viewport->rect().right() ? -120 : r.left() < 0 ? 120 : 0;
            const int dy = r.bottom() > viewport->rect().bottom() ? -120 : r.top() < 0 ? 120 : 0;
            if (dx != 0) Wheel({dx, 0});
            if (dy != 0) Wheel({0, dy});
        }
        return InView(*form, w);
    }

    // The control the window shows at `w`'s centre is `w` itself (or a part of it).
    bool ShownAtItsPlace(QWidget* w) {
        const QPoint centre = w->mapTo(form.get(), w->rect().center());
        QWidget* shown = form->childAt(centre);
        return shown == w || w->isAncestorOf(shown);  // a number box shows its line edit
    }
};

// On a screen with room for it the window opens at its designed size, shows no scroll bar,
// and every control lies where the design puts it.
TEST_F(SmallScreenTest, AtTheDesignedSizeThereAreNoScrollBarsAndTheLayoutIsTheDesign) {
    AddUnit(0);
    ASSERT_TRUE(StartAndSettle(1));
    const QSize designed = form->DesignedSize();
    ASSERT_TRUE(form->screen()->availableGeometry().size().expandedTo(designed) ==
                form->screen()->availableGeometry().size())
        << "the tests' screen holds the design";
    EXPECT_EQ(form->size(), designed);
    EXPECT_FALSE(Horizontal()->isVisible());
    EXPECT_FALSE(Vertical()->isVisible());
    EXPECT_EQ(form->scrollArea->viewport()->size(), designed);
    EXPECT_EQ(form->content->mapTo(form.get(), QPoint()), QPoint(0, 0));
    EXPECT_LT(form->minimumSize().width(), 1024 / 2);
    EXPECT_LT(form->minimumSize().height(), 600 / 2);

    const double sx = form->ScaleX(), sy = form->ScaleY();
    const auto scaled = [&](int x, int y, int w, int h) {
        return QRect(qRound(x * sx), qRound(y * sy), qRound(w * sx), qRound(h * sy));
    };
    const struct {
        const char* name;
        QRect design;  // in its parent
        QWidget* parent;
    } placed[] = {
        {"bt_refdev", scaled(1111, 12, 131, 34), form->content},
        {"cb_Profile", scaled(12, 100, 260, 24), form->content},
        {"btn_ProfileRules", scaled(546, 100, 90, 24), form->content},
        {"bt_FWUpdate", scaled(899, 23, 170, 53), form->tc_Product->currentWidget()},
    };
    for (const auto& p : placed) {
        SCOPED_TRACE(p.name);
        QWidget* w = Find<QWidget>(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), p.parent);
        EXPECT_EQ(w->geometry(), p.design);
        EXPECT_EQ(w->mapTo(form.get(), QPoint()), w->mapTo(form->content, QPoint()))
            << "the window's coordinates are the design's";
    }
}

// The window a 1024x600 screen opens: cut on both sides, and every control can be scrolled
// into view; the wheel over the window scrolls it to the throttle, whose button and number
// box then work with the mouse and the keyboard.
TEST_F(SmallScreenTest, OnTenTwentyFourBySixHundredEveryControlIsReachedAndWorksThere) {
    AddUnit(0);
    ASSERT_TRUE(StartAndSettle(1));
    form->resize(form->OpeningSize(QSize(1024, 600)));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(1024, 600));
    EXPECT_TRUE(Horizontal()->isVisible());
    EXPECT_TRUE(Vertical()->isVisible());
    EXPECT_EQ(form->content->size(), form->DesignedSize()) << "the content keeps its size";

    EXPECT_GE(ReachEveryControl(*form), 60);

    // Back to the top left, then by the wheel to the throttle's calibration.
    Horizontal()->setValue(0);
    Vertical()->setValue(0);
    auto* rest = Find<QPushButton>("bt_Throttle_RestHit");
    auto* deadZone = Find<QDoubleSpinBox>("nud_Throttle_enddead");
    ASSERT_FALSE(InView(*form, deadZone)) << "the throttle starts out of view";
    ASSERT_TRUE(WheelIntoView(rest));
    ASSERT_TRUE(WheelIntoView(deadZone));
    EXPECT_GT(Horizontal()->value(), 0);
    ASSERT_TRUE(InView(*form, rest));

    ASSERT_TRUE(ShownAtItsPlace(rest));
    const int sent = Received(0, pedal::CmdSendConfig);
    QTest::mouseClick(rest, Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) > sent; }))
        << "the calibration was sent";

    ASSERT_TRUE(ShownAtItsPlace(deadZone));
    QTest::mouseClick(deadZone, Qt::LeftButton);
    EXPECT_TRUE(deadZone->hasFocus());
    QTest::keyClick(deadZone, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(deadZone, "12.5");
    QTest::keyClick(deadZone, Qt::Key_Return);
    EXPECT_TRUE(RunUntil([&] { return Unit(0).ThrottleChannel.DeadZoneMax == 1250; }));
    EXPECT_TRUE(RunUntil([&] {
        for (int i = Received(0, pedal::CmdSendConfig) - 1; i >= 0; --i) {
            const auto c = SentConfig(0, i);
            if (c && c->ChannelIndex() == pedal::ThrottleIndex && c->DeadZoneMax == 1250)
                return true;
        }
        return false;
    })) << "the unit was sent the throttle's new dead zone";
}

// At a fractional scale the window system may round the window a pixel short of the design
// (X11 at a scale of 1.5 gave 1253 of 1254): the window takes the pixel back rather than show
// both scroll bars for it. A size further off is the user's and stays.
TEST_F(SmallScreenTest, AWindowAPixelShortOfTheDesignTakesThePixelBack) {
    AddUnit(0);
    ASSERT_TRUE(StartAndSettle(1));
    const QSize designed = form->DesignedSize();
    for (const QSize shortBy : {QSize(1, 0), QSize(0, 1), QSize(1, 1)}) {
        form->resize(designed - shortBy);
        QCoreApplication::processEvents();
        EXPECT_EQ(form->size(), designed) << shortBy.width() << "x" << shortBy.height();
        EXPECT_FALSE(Horizontal()->isVisible());
        EXPECT_FALSE(Vertical()->isVisible());
    }
    form->resize(designed - QSize(40, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), designed - QSize(40, 30));
}

// Shift with the vertical wheel over the window scrolls it sideways, as in other programs:
// down goes right, up goes back; the page does not move up or down.
TEST_F(SmallScreenTest, ShiftWithTheWheelScrollsSideways) {
    AddUnit(0);
    ASSERT_TRUE(StartAndSettle(1));
    form->resize(form->OpeningSize(QSize(1024, 600)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(Horizontal()->isVisible());
    Horizontal()->setValue(0);
    Vertical()->setValue(0);

    Wheel({0, -120}, Qt::ShiftModifier);
    const int right = Horizontal()->value();
    EXPECT_GT(right, 0) << "Shift with the wheel down did not scroll right";
    EXPECT_EQ(Vertical()->value(), 0);
    Wheel({0, -120}, Qt::ShiftModifier);
    EXPECT_GT(Horizontal()->value(), right);
    Wheel({0, 120}, Qt::ShiftModifier);
    Wheel({0, 120}, Qt::ShiftModifier);
    EXPECT_EQ(Horizontal()->value(), 0);
    EXPECT_EQ(Vertical()->value(), 0);
    // Without Shift the wheel goes on scrolling up and down.
    Wheel({0, -120});
    EXPECT_GT(Vertical()->value(), 0);
    EXPECT_EQ(Horizontal()->value(), 0);
}

// The test each child process runs on its screen: the window opens at what the screen has
// room for; where the design fits there is no scroll bar, else every control can be reached.
TEST(SmallScreen, EveryControlIsReachableOnThisProcessScreen) {
    device::VirtualHidPlatform platform;
    prompts::ScriptedPrompts prompts;
    sim::SimulatedUnit::Options o;
    o.ValuesHz = 200;
    platform.AddUnit("/dev/vhid0", o);
    MainForm form(platform, prompts);
    form.show();
    QElapsedTimer t;
    t.start();
    while (form.tc_Product->count() == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(form.tc_Product->count(), 1);
    QCoreApplication::processEvents();

    const QSize available = form.screen()->availableGeometry().size();
    std::printf("[screen] %dx%d dpr=%g\n", available.width(), available.height(),
                form.devicePixelRatioF());
    const QSize designed = form.DesignedSize();
    // The window with its frame lies within the screen's room: a frame (here the offscreen
    // platform's) is counted, so the scroll bars are on the screen.
    const QRect frame = form.frameGeometry(), inner = form.geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    const QRect room = form.screen()->availableGeometry();
    EXPECT_TRUE(room.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " on " << room.width() << "x" << room.height();
    const QSize inside = available.shrunkBy(margins);
    const bool fits = designed.width() <= inside.width() && designed.height() <= inside.height();
    EXPECT_EQ(form.size(), form.OpeningSize(inside));
    if (fits) {
        EXPECT_EQ(form.size(), designed);
        EXPECT_FALSE(form.scrollArea->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(form.scrollArea->verticalScrollBar()->isVisible());
    } else {
        EXPECT_TRUE(form.scrollArea->horizontalScrollBar()->isVisible() ||
                    form.scrollArea->verticalScrollBar()->isVisible());
    }
    EXPECT_GE(ReachEveryControl(form), 60);
}

// A screen size (device pixels) and QT_SCALE_FACTOR.
using Screen = std::tuple<int, int, double>;

class SmallScreenScaled : public ::testing::TestWithParam<Screen> {};

TEST_P(SmallScreenScaled, TheWindowOpensToFitAndEveryControlIsReachable) {
    const auto [width, height, factor] = GetParam();
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string screen =
        testing_support::OffscreenScreen(dir.filePath("screens.json").toStdString(), width, height);
    ASSERT_FALSE(screen.empty());

    const std::string out = RunScaledChild("SmallScreen.EveryControlIsReachableOnThisProcessScreen",
                                           QString::fromStdString(screen), factor);
    if (out.empty()) return;
    // The child ran on the screen asked for: its logical size is the device size / factor.
    char expected[64];
    std::snprintf(expected, sizeof expected, "[screen] %dx%d dpr=%g",
                  static_cast<int>(std::lround(width / factor)),
                  static_cast<int>(std::lround(height / factor)), factor);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
}

std::vector<Screen> Screens() {
    std::vector<Screen> out;
    for (const auto& [w, h] :
         {std::pair(1024, 600), std::pair(1366, 768), std::pair(1920, 1080), std::pair(2600, 1600)})
        for (const double factor : {1.0, 1.5, 2.0})
            out.emplace_back(w, h, factor);
    return out;
}

std::string ScreenName(const ::testing::TestParamInfo<Screen>& info) {
    return std::to_string(std::get<0>(info.param)) + "x" + std::to_string(std::get<1>(info.param)) +
           "_Scale" + std::to_string(static_cast<int>(std::get<2>(info.param) * 10));
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenScaled, ::testing::ValuesIn(Screens()), ScreenName);

}  // namespace
