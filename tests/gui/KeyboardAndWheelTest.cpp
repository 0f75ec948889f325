// Typing into the number boxes, the wheel over them, and keyboard focus in the pedal groups,
// driven by real key and wheel events.
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QGroupBox>
#include <QTest>
#include <QWheelEvent>

#include "FormFixture.h"

namespace {

class KeyboardAndWheelTest : public FormFixture {
  protected:
    void SetUp() override {
        AddUnit(0);
        ASSERT_TRUE(StartAndSettle(1));
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(CaughtUp(0));  // every send of the start-up has reached the unit
    }

    // The configurations unit 0 received from index `from` on.
    std::vector<pedal::Channel> SentSince(int from) {
        std::vector<pedal::Channel> out;
        for (int i = from; i < Received(0, pedal::CmdSendConfig); ++i)
            out.push_back(*SentConfig(0, i));
        return out;
    }

    // Gives `box` keyboard focus as a click would and selects its text.
    QDoubleSpinBox* Focus(const char* name) {
        auto* box = Find<QDoubleSpinBox>(name);
        box->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(box->hasFocus()) << name;
        box->selectAll();
        return box;
    }

    // One wheel notch per step (up for positive) with the pointer over the middle of `over`,
    // through the window system interface, as the platform delivers a mouse wheel.
    static void Wheel(QWidget* over, int notches) {
        QWidget* window = over->window();
        const QPoint at = over->mapTo(window, over->rect().center());
        for (int i = 0; i < std::abs(notches); ++i) {
            QWindowSystemInterface::handleWheelEvent(window->windowHandle(), QPointF(at),
                                                     QPointF(window->mapToGlobal(at)), QPoint(),
                                                     QPoint(0, notches > 0 ? 120 : -120));
            QWindowSystemInterface::flushWindowSystemEvents();
        }
    }
};

TEST_F(KeyboardAndWheelTest, ATypedNumberReachesTheUnitOnceWhenTheEditIsCommitted) {
    const int before = Received(0, pedal::CmdSendConfig);
    auto* force = Focus("nud_Break_startdead");  // the box before "Maximum Break Force"
    QTest::keyClick(force, Qt::Key_Tab);
    force = Find<QDoubleSpinBox>("nud_Break_enddead");
    ASSERT_TRUE(force->hasFocus());
    force->selectAll();
    QTest::keyClicks(force, "90");
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), before) << "nothing sent while typing";

    QTest::keyClick(force, Qt::Key_Tab);
    ASSERT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) > before; }));
    ASSERT_TRUE(CaughtUp(0));
    const auto sent = SentSince(before);
    ASSERT_EQ(sent.size(), 1u) << "one send for the committed number, none for \"9\"";
    EXPECT_EQ(sent[0].ChannelIndex(), pedal::BreakIndex);
    EXPECT_EQ(sent[0].DeadZoneMax, 1000);
    EXPECT_EQ(Unit(0).BreakChannel.DeadZoneMax, 1000);
}

TEST_F(KeyboardAndWheelTest, EnterAndArrowStepsCommitToo) {
    int before = Received(0, pedal::CmdSendConfig);
    auto* box = Focus("nud_Clutch_startdead");
    QTest::keyClicks(box, "12");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 1; }));
    EXPECT_EQ(SentConfig(0, before)->DeadZoneMin, 1200);

    before = Received(0, pedal::CmdSendConfig);
    QTest::keyClick(box, Qt::Key_Up);  // one arrow step of 1
    ASSERT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 1; }));
    EXPECT_EQ(SentConfig(0, before)->DeadZoneMin, 1300);
}

struct TypedCase {
    const char* box;
    const char* typed;
    double shown;
};
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.box << " <- " << c.typed;
}

class TypedOutOfRange : public KeyboardAndWheelTest,
                        public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedOutOfRange, IsBroughtToTheNearestBoundWhenCommitted) {
    const auto& p = GetParam();
    auto* box = Focus(p.box);
    QTest::keyClicks(box, p.typed);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box->value(), p.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TypedOutOfRange,
    ::testing::Values(TypedCase{"nud_Clutch_OPvalue", "60", 49.0},       // above
                      TypedCase{"nud_Clutch_OPvalue", "-60", -49.0},     // below
                      TypedCase{"nud_Clutch_OPvalue", "12.5", 12.5},     // inside
                      TypedCase{"nup_Throttle_ExpValue", "-40", -32.0},  // below
                      TypedCase{"nud_Break_MPvalue", "150", 100.0},      // above
                      TypedCase{"nud_Break_outputlimit", "250", 100.0},  // above
                      TypedCase{"nud_Throttle_enddead", "7.25", 7.25}),  // inside
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(KeyboardAndWheelTest, TheWheelEditsOnlyABoxWithKeyboardFocus) {
    auto* limit = Find<QDoubleSpinBox>("nud_Break_outputlimit");
    Find<QPushButton>("bt_LoadPedal")->setFocus();
    ASSERT_FALSE(limit->hasFocus());
    EventCounter page(Find<QGroupBox>("gb_Break_Adjustment"), QEvent::Wheel);
    const int before = Received(0, pedal::CmdSendConfig);

    Wheel(limit, -3);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(limit->value(), 100.0);
    EXPECT_FALSE(limit->hasFocus()) << "the wheel does not take focus";
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), before);
    EXPECT_EQ(page.count, 3) << "the wheel went on to the page";

    Focus("nud_Break_outputlimit");
    Wheel(limit, -3);
    ASSERT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 3; }));
    EXPECT_EQ(limit->value(), 97.0);
    EXPECT_EQ(SentConfig(0, before + 2)->BreakOutputLimit, 970);
}

TEST_F(KeyboardAndWheelTest, TabReachesACurveGroupOnItsCheckedButton) {
    // The user clicks "Exponential", then a refresh from the unit checks "One Point".
    auto* exponential = Find<QRadioButton>("rb_Clutch_Exponential");
    QTest::mouseClick(exponential, Qt::LeftButton);
    ASSERT_TRUE(exponential->isChecked());
    pedal::Channel clutch(0);
    clutch.CalcType = pedal::CALCTYPE::OnePoint;
    units.at(0)->SetSettings(0, clutch);
    Find<QPushButton>("bt_LoadPedal")->click();
    ASSERT_TRUE(RunUntil([&] { return Find<QRadioButton>("rb_Clutch_OnePoint")->isChecked(); }));

    // Tabbing through the page stops at the checked button only, not at the clicked one.
    Focus("nud_Clutch_enddead");
    std::vector<std::string> stops;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        if (qobject_cast<QRadioButton*>(w) && w->parentWidget() == exponential->parentWidget())
            stops.push_back(w->objectName().toStdString());
    }
    EXPECT_EQ(stops, std::vector<std::string>{"rb_Clutch_OnePoint"});
}

}  // namespace
