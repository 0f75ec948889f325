// The pedal controls: what each writes into its channel and sends, and what a refresh shows.
#include <QTest>
#include <QWidget>
#include <cmath>

#include "FormFixture.h"
#include "session/SettingUnits.h"

namespace {

// Fixture for the pedal-control tests: one simulated unit (index 0, build 18), with every test
// starting from a window whose start-up traffic has already been consumed.
class HandlersTest : public FormFixture {
  protected:
    // StartAndSettle(1) waits until one unit is identified, all three settings are known, a
    // load-config has been received and values are streaming. Settle then lets the first page's
    // refresh reach the unit, so a test's count of sent configurations starts after it.
    void SetUp() override {
        AddUnit(0);
        ASSERT_TRUE(StartAndSettle(1));
        Settle();  // the first page's refresh reaches the unit
    }
    // Lets every queued send reach the unit.
    void Settle() { ASSERT_TRUE(CaughtUp(0)); }
    // Sets a box as a user would and returns what the unit received last.
    std::optional<pedal::Channel> Edit(const char* box, double value) {
        // Edit counts the configurations before the change and waits (limit 2000) for one more.
        // Setting a box to the value it already shows sends nothing, so Edit then returns nullopt.
        const int before = Received(0, pedal::CmdSendConfig);
        Find<QDoubleSpinBox>(box)->setValue(value);
        if (!RunUntil([&] { return Received(0, pedal::CmdSendConfig) > before; }, 2000))
            return std::nullopt;
        // The newest configuration is the last of the unit's CmdSendConfig reports, decoded by
        // SentConfig.
        return SentConfig(0, Received(0, pedal::CmdSendConfig) - 1);
    }
};

// One table row: the box, the value typed into it, and the channel and field where the setting
// must land, with the raw number it must hold.
struct EditCase {
    const char* radio;  // the curve whose parameters the box edits, checked first
    const char* box;
    double value;
    int channel;
    // Pointer to member, applied both to the decoded sent channel and to the session's copy of the
    // unit.
    std::int32_t pedal::Channel::*field;
    std::int32_t stored;
};
// Gives each row a readable name in gtest's failure output.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.box << " = " << c.value;
}

class EditTable : public HandlersTest, public ::testing::WithParamInterface<EditCase> {};

// The curve's radio is checked and settled first, so its own sends are already counted and the
// edit's configuration is the one after them.
TEST_P(EditTable, BoxValueIsStoredInItsFieldAndSentAtOnce) {
    const auto& p = GetParam();
    if (p.radio) {
        Find<QRadioButton>(p.radio)->setChecked(true);
        Settle();
    }
    const auto sent = Edit(p.box, p.value);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->ChannelIndex(), p.channel);
    EXPECT_EQ((*sent).*p.field, p.stored);
    const auto& dev = Unit(0);
    // Channel 0 is the clutch, 1 the brake (named Break in the model) and 2 the throttle.
    const pedal::Channel& c = p.channel == 0   ? dev.ClutchChannel
                              : p.channel == 1 ? dev.BreakChannel
                                               : dev.ThrottleChannel;
    EXPECT_EQ(c.*p.field, p.stored);
}

// Expected raw values as the table states them: a start dead zone of 0.53 stores 53, an output
// limit of 80 stores 800, and exponent -1.5 stores 31267. End dead zones of 90 on the brake and 10
// on the clutch both store 1000.
INSTANTIATE_TEST_SUITE_P(Boxes, EditTable,
                         ::testing::Values(EditCase{nullptr, "nud_Break_enddead", 90.0, 1,
                                                    &pedal::Channel::DeadZoneMax, 1000},
                                           EditCase{nullptr, "nud_Clutch_enddead", 10.0, 0,
                                                    &pedal::Channel::DeadZoneMax, 1000},
                                           EditCase{nullptr, "nud_Throttle_startdead", 0.53, 2,
                                                    &pedal::Channel::DeadZoneMin, 53},
                                           EditCase{"rb_Clutch_Exponential", "nup_Clutch_ExpValue",
                                                    -1.5, 0, &pedal::Channel::Exponent, 31267},
                                           EditCase{"rb_Break_OnePoint", "nud_Break_OPvalue", -12.5,
                                                    1, &pedal::Channel::OnePointValue, 375},
                                           EditCase{"rb_Throttle_OnePoint", "nud_Throttle_OPoffset",
                                                    49.0, 2, &pedal::Channel::OnePointOffset, 990},
                                           EditCase{nullptr, "nud_Break_outputlimit", 80.0, 1,
                                                    &pedal::Channel::BreakOutputLimit, 800}));

// The index box counts from 1: index 4 addresses MultiPointArray[3] and selects it. 55.5 is stored
// as 555, while slot 0 keeps its value of 100.
TEST_F(HandlersTest, MultipointValueGoesToThePointTheIndexShows) {
    Find<QRadioButton>("rb_Clutch_MultiPoint")->setChecked(true);
    Find<QDoubleSpinBox>("nud_Clutch_MPindex")->setValue(4);
    Settle();
    const auto sent = Edit("nud_Clutch_MPvalue", 55.5);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->MultiPointArray[3], 555);
    EXPECT_EQ(Unit(0).ClutchChannel.MultiPointArray[3], 555);
    EXPECT_EQ(Unit(0).ClutchChannel.MultiPointArray[0], 100);
    EXPECT_EQ(Unit(0).ClutchChannel.selected, 3);
}

// Only the session's model is changed here. Setting the index to 3 must show slot 2 (455, shown as
// 45.5) and select it, with no wait for the unit.
TEST_F(HandlersTest, IndexShowsItsPointAndSelectsIt) {
    EditUnit(0, [](session::UnitModel& d) { d.ThrottleChannel.MultiPointArray[2] = 455; });
    Find<QDoubleSpinBox>("nud_Throttle_MPindex")->setValue(3);
    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Throttle_MPvalue")->value(), 45.5);
    EXPECT_EQ(Unit(0).ThrottleChannel.selected, 2);
    EXPECT_EQ(Unit(0).ThrottleChannel.MultiPointArray[2], 455);
}

// Switching curves produces two sends. The first carries the old type, from the button losing its
// check, and the second the new type. This order relies on the radio behaviour pinned down by the
// RadioGroup test below.
TEST_F(HandlersTest, CheckingAnotherCurveSendsTheOldTypeThenTheNew) {
    const int before = Received(0, pedal::CmdSendConfig);
    Find<QRadioButton>("rb_Clutch_Exponential")->setChecked(true);
    ASSERT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 2; }));
    EXPECT_EQ(SentConfig(0, before)->CalcType, pedal::CALCTYPE::Linear);
    EXPECT_EQ(SentConfig(0, before + 1)->CalcType, pedal::CALCTYPE::Exponential);
    EXPECT_EQ(Unit(0).ClutchChannel.CalcType, pedal::CALCTYPE::Exponential);
}

// CaughtUp makes sure any send the call might have caused has reached the unit before the count is
// compared.
TEST_F(HandlersTest, SettingABoxToItsOwnValueSendsNothing) {
    const int before = Received(0, pedal::CmdSendConfig);
    auto* box = Find<QDoubleSpinBox>("nud_Clutch_startdead");
    box->setValue(box->value());
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), before);
}

// Each calibration button copies the channel's live ChannelValue into CalibMin or CalibMax. The
// test waits until the raw value set on the simulated unit has reached the session before
// clicking. The brake has no PressHit button.
TEST_F(HandlersTest, CalibrationButtonsTakeTheLiveRawPosition) {
    units.at(0)->SetRaw(0, 1234);
    ASSERT_TRUE(RunUntil([&] { return Unit(0).ClutchChannel.ChannelValue == 1234; }));
    Find<QPushButton>("bt_Clutch_RestHit")->click();
    EXPECT_EQ(Unit(0).ClutchChannel.CalibMin, 1234);
    units.at(0)->SetRaw(0, 60000);
    ASSERT_TRUE(RunUntil([&] { return Unit(0).ClutchChannel.ChannelValue == 60000; }));
    Find<QPushButton>("bt_Clutch_PressHit")->click();
    EXPECT_EQ(Unit(0).ClutchChannel.CalibMax, 60000);
    ASSERT_TRUE(RunUntil([&] {
        auto c = SentConfig(0, Received(0, pedal::CmdSendConfig) - 1);
        return c && c->CalibMin == 1234 && c->CalibMax == 60000;
    }));
    // The brake channel has no press-hit button.
    EXPECT_EQ(form->findChild<QPushButton*>("bt_Break_PressHit"), nullptr);
}

// Settings are moved away from their defaults first, so the reset has something to undo. The test
// then checks three sends in channel order, each equal to pedal::Channel(i).
TEST_F(HandlersTest, ResetSendsAllThreeDefaultsAndShowsThem) {
    Edit("nud_Clutch_startdead", 5.0);
    Edit("nud_Break_enddead", 70.0);
    Find<QRadioButton>("rb_Throttle_MultiPoint")->setChecked(true);
    Find<QDoubleSpinBox>("nud_Throttle_MPindex")->setValue(5);
    Settle();
    const int before = Received(0, pedal::CmdSendConfig);

    // Scripted answer for the confirmation the reset asks for.
    prompts.YesNoAnswers = {true};  // the reset's confirmation
    Find<QPushButton>("bt_ResetDefault")->click();
    ASSERT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) >= before + 3; }));
    for (int i = 0; i < 3; ++i) {
        const auto c = SentConfig(0, before + i);
        EXPECT_EQ(c->ChannelIndex(), i) << "clutch, brake, throttle";
        EXPECT_TRUE(c->SameSettings(pedal::Channel(i)));
    }
    for (const char* name : {"Clutch", "Break", "Throttle"}) {
        // Builds the box's object name by putting the channel name into the pattern.
        auto box = [&](const char* pattern) {
            return Find<QDoubleSpinBox>(QString(pattern).arg(name).toUtf8().constData())->value();
        };
        EXPECT_EQ(box("nud_%1_startdead"), 0.0);
        // After a reset only the brake's end dead zone shows 100; the other channels show 0.
        EXPECT_EQ(box("nud_%1_enddead"), QString(name) == "Break" ? 100.0 : 0.0);
        EXPECT_EQ(box("nup_%1_ExpValue"), 0.0);
        EXPECT_EQ(box("nud_%1_OPvalue"), 0.0);
        EXPECT_EQ(box("nud_%1_OPoffset"), 0.0);
        EXPECT_EQ(box("nud_%1_MPindex"), 1.0);
        EXPECT_EQ(box("nud_%1_MPvalue"), 10.0);
        EXPECT_TRUE(Find<QRadioButton>(QString("rb_%1_Linear").arg(name).toUtf8().constData())
                        ->isChecked());
    }
    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Break_outputlimit")->value(), 100.0);
    EXPECT_EQ(Unit(0).ThrottleChannel.selected, 0);
}

// Unit settings outside the boxes' ranges are shown clamped to the box limits, but the session
// keeps the raw values. Loading them must send nothing back.
TEST_F(HandlersTest, UnitValuesOutsideTheBoxesAreShownClampedAndKeptUntilEdited) {
    pedal::Channel clutch(0), brake(1), throttle(2);
    clutch.DeadZoneMin = 12000;  // above 100 %
    clutch.CalcType = pedal::CALCTYPE::Exponential;
    clutch.Exponent = 65535;  // beyond +32.0
    brake.CalcType = static_cast<pedal::CALCTYPE>(7);
    throttle.CalcType = pedal::CALCTYPE::OnePoint;
    throttle.OnePointValue = 1;  // below -49.0
    units.at(0)->SetSettings(0, clutch);
    units.at(0)->SetSettings(1, brake);
    units.at(0)->SetSettings(2, throttle);
    // Brake's One Point is checked beforehand, so the unknown type 7 can be seen to leave the
    // buttons as they were.
    Find<QRadioButton>("rb_Break_OnePoint")->setChecked(true);
    Settle();
    const int before = Received(0, pedal::CmdSendConfig);
    Find<QPushButton>("bt_LoadPedal")->click();
    // The load is complete once the window has posted a message.
    ASSERT_TRUE(RunUntil([&] { return !prompts.Messages.empty(); }));

    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Clutch_startdead")->value(), 100.0);
    EXPECT_EQ(Find<QDoubleSpinBox>("nup_Clutch_ExpValue")->value(), 32.0);
    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Throttle_OPvalue")->value(), -49.0);
    EXPECT_TRUE(Find<QRadioButton>("rb_Break_OnePoint")->isChecked())
        << "type 7 leaves the buttons";
    EXPECT_TRUE(Unit(0).ClutchChannel.SameSettings(clutch)) << "the unit's values are kept";
    EXPECT_EQ(Unit(0).ThrottleChannel.OnePointValue, 1);
    EXPECT_EQ(static_cast<int>(Unit(0).BreakChannel.CalcType), 7);
    Settle();
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), before) << "nothing the user did not ask for";

    // Editing one box sends only that box's new value (99 gives 9900). The out-of-range exponent
    // 65535 is kept rather than the clamped value shown.
    const auto sent = Edit("nud_Clutch_startdead", 99.0);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->DeadZoneMin, 9900);
    EXPECT_EQ(sent->Exponent, 65535) << "an edit of one box leaves the others' values";
}

// The box holds two decimals, so typing 0.536 becomes 0.54, stored as 54.
TEST_F(HandlersTest, TypedDeadZoneIsRoundedToWhatTheSettingCanHold) {
    auto* box = Find<QDoubleSpinBox>("nud_Clutch_startdead");
    box->selectAll();
    QTest::keyClicks(box, "0.536");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box->value(), 0.54);
    Settle();
    EXPECT_EQ(Unit(0).ClutchChannel.DeadZoneMin, 54);
}

// Checks Qt's order for auto-exclusive radio buttons sharing a parent: toggled(false) on the old
// button comes before toggled(true) on the new one.
TEST(RadioGroup, TheButtonLosingItsCheckIsNotifiedBeforeTheOneGainingIt) {
    QWidget group;
    QRadioButton a("a", &group), b("b", &group);
    a.setChecked(true);
    std::vector<std::string> order;
    QObject::connect(&a, &QRadioButton::toggled,
                     [&](bool on) { order.push_back(on ? "a+" : "a-"); });
    QObject::connect(&b, &QRadioButton::toggled,
                     [&](bool on) { order.push_back(on ? "b+" : "b-"); });
    b.setChecked(true);
    EXPECT_EQ(order, (std::vector<std::string>{"a-", "b+"}));
}

// Every value each box can show converts to a setting and back to exactly that value.
struct BoxRange {
    const char* name;
    double resolution;  // the box holds multiples of this
    double min, max;
    std::int32_t (*from)(double);
    double (*to)(std::int32_t);
};
void PrintTo(const BoxRange& r, std::ostream* os) {
    *os << r.name;
}

class BoxRoundTrip : public ::testing::TestWithParam<BoxRange> {};

// Walks every multiple of the resolution from min to max: n = round(range / step), so the
// exponent's -32..32 at 0.1 gives 640 steps and 641 values. Each value is re-rounded to a multiple
// of the step to avoid floating-point drift, and results are compared in whole steps.
TEST_P(BoxRoundTrip, EveryShownValueRoundTrips) {
    const auto& r = GetParam();
    const double step = r.resolution;
    const long n = std::lround((r.max - r.min) / step);
    for (long i = 0; i <= n; ++i) {
        const double shown = std::round((r.min + i * step) / step) * step;
        const double back = r.to(r.from(shown));
        ASSERT_EQ(std::round(back / step), std::round(shown / step)) << r.name << " " << shown;
    }
}

// One case per conversion pair, each named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxRoundTrip,
    ::testing::Values(
        BoxRange{"startdead", 0.01, 0, 100, session::DeadZoneFromBox, session::DeadZoneToBox},
        BoxRange{"breakforce", 0.01, 0, 100, session::BreakForceFromBox, session::BreakForceToBox},
        BoxRange{"exponent", 0.1, -32, 32, session::ExponentFromBox, session::ExponentToBox},
        BoxRange{"onepoint", 0.1, -49, 49, session::OnePointFromBox, session::OnePointToBox},
        BoxRange{"tenths", 0.1, 0, 100, session::TenthsFromBox, session::TenthsToBox}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
