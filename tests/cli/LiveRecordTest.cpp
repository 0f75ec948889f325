// Runs one after another on one unit: each run's greeting puts the unit's stored settings in
// force, and the record a run keeps puts what the run before left in force back, unless the
// stored settings changed meanwhile.
#include <filesystem>
#include <fstream>

#include "cli/CtlFixture.h"
#include "settings/FileFixtures.h"

namespace cli_test {
namespace {

class CtlLiveTest : public CtlTest {
  protected:
    CtlLiveTest() : unit(AddUnit(0)) {
        liveDir = dir / "trimdeck";  // made by the first run that keeps something
        for (int ch = 0; ch < 3; ++ch)
            unit.SetSettings(ch, UnusualSettings()[static_cast<std::size_t>(ch)]);
    }
    bool RecordExists() const { return std::filesystem::exists(liveDir + "/unit-002A"); }
    QJsonObject Brake() {
        EXPECT_EQ(Ctl({"show", "brake", "--json"}), cli::ExitDone) << console.err();
        return ParseObject(console.out())["pedals"].toObject()["brake"].toObject();
    }

    settings_test::TempDir dir;
    sim::SimulatedUnit& unit;
};

TEST_F(CtlLiveTest, WhatOneRunSentStaysInForceForTheNextAndStoreStoresIt) {
    ASSERT_EQ(Ctl({"set", "brake", "max-force", "85"}), cli::ExitDone) << console.err();
    EXPECT_TRUE(RecordExists());
    ASSERT_EQ(Ctl({"set", "throttle", "curve", "exponential", "-1.5"}), cli::ExitDone)
        << console.err();
    // The second run's greeting reinstated the stored brake; the record sent it back.
    EXPECT_EQ(unit.State().Current[1].DeadZoneMax, 1500);
    EXPECT_EQ(unit.State().Current[2].CalcType, pedal::CALCTYPE::Exponential);
    EXPECT_EQ(Brake()["max_force"].toDouble(), 85);

    ASSERT_EQ(Ctl({"store", "--verify"}), cli::ExitDone) << console.err();
    EXPECT_EQ(unit.State().Stored[1].DeadZoneMax, 1500);
    EXPECT_EQ(unit.State().Stored[2].CalcType, pedal::CALCTYPE::Exponential);
    EXPECT_EQ(unit.State().Stored[2].Exponent, 31267);
    EXPECT_FALSE(RecordExists()) << "nothing is left in force that is not stored";
    EXPECT_TRUE(console.err().empty()) << console.err();
}

TEST_F(CtlLiveTest, ReloadDropsWhatEarlierRunsLeftInForce) {
    ASSERT_EQ(Ctl({"set", "brake", "max-force", "85"}), cli::ExitDone) << console.err();
    ASSERT_EQ(Ctl({"reload"}), cli::ExitDone) << console.err();
    EXPECT_FALSE(RecordExists());
    EXPECT_EQ(unit.State().Current[1].DeadZoneMax, UnusualSettings()[1].DeadZoneMax);
    EXPECT_EQ(Brake()["max_force"].toDouble(),
              session::BreakForceToBox(UnusualSettings()[1].DeadZoneMax));
}

// Another program stored settings after a run left its own in force: the stored settings win,
// the record goes, and the run says so.
TEST_F(CtlLiveTest, StoredSettingsChangedMeanwhileWinOverTheRecord) {
    ASSERT_EQ(Ctl({"set", "brake", "max-force", "85"}), cli::ExitDone) << console.err();
    pedal::Channel other = UnusualSettings()[1];
    other.DeadZoneMax = 2500;  // max force 75
    unit.SetSettings(1, other);

    EXPECT_EQ(Brake()["max_force"].toDouble(), 75);
    EXPECT_TRUE(Contains(console.err(), "warning: the unit's stored settings changed"))
        << console.err();
    EXPECT_EQ(Count(unit, pedal::CmdSendConfig), 0) << "show sent nothing";
    EXPECT_FALSE(RecordExists());
}

TEST_F(CtlLiveTest, ARecordThatMakesNoSenseIsIgnoredWithAWarning) {
    std::filesystem::create_directories(liveDir);
    std::ofstream(liveDir + "/unit-002A") << "trimdeckctl unit settings 1\nlive 0 1 2 3\n";
    EXPECT_EQ(Brake()["max_force"].toDouble(),
              session::BreakForceToBox(UnusualSettings()[1].DeadZoneMax));
    EXPECT_TRUE(Contains(console.err(), "is not a record of this program")) << console.err();
    EXPECT_EQ(Count(unit, pedal::CmdSendConfig), 0);
}

}  // namespace
}  // namespace cli_test
