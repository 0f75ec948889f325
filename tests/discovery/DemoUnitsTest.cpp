// The demo units kept between runs: what one run leaves on a unit, stored or only in force,
// the next run finds; a kept file is read and replaced only in a folder of this user's alone,
// never through a link, and its values are checked before a unit takes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/virtual/DemoUnits.h"
#include "settings/FileFixtures.h"

namespace {

using device::DemoUnits;

// Reads a whole file as text so tests can compare or edit it.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Options with only Count set; every other field keeps its default.
DemoUnits::Options Units(int count) {
    DemoUnits::Options o;
    o.Count = count;
    return o;
}

sim::SimulatedUnit& UnitAt(DemoUnits& demo, int index) {
    return demo.Unit(index);
}

class DemoUnitsTest : public ::testing::Test {
  protected:
    // Mode 0700 makes the temp folder this user's alone, and keep is the path below it, which the
    // fixture does not create.
    DemoUnitsTest() {
        ::chmod(tmp.path().c_str(), 0700);
        keep = tmp / "trimdeck/demo";
    }
    settings_test::TempDir tmp;
    std::string keep;
};

TEST_F(DemoUnitsTest, WhatARunLeavesStoredOrInForceTheNextRunFinds) {
    pedal::Channel stored(1), live(1);
    stored.DeadZoneMax = 850;
    live.DeadZoneMax = 850;
    live.BreakOutputLimit = 330;
    {
        std::vector<std::string> warnings;
        DemoUnits demo(Units(2), keep, warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // Stored and live values differ in BreakOutputLimit, so the next run must bring back both
        // rather than one copied into the other.
        UnitAt(demo, 1).SetSettings(1, stored);
        UnitAt(demo, 1).SetLiveSettings(1, live);
        // Keep returns one message per thing it could not keep, and here there are none.
        EXPECT_TRUE(demo.Keep().empty());
    }
    std::vector<std::string> warnings;
    DemoUnits again(Units(2), keep, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const sim::PedalUnit second = UnitAt(again, 1).State();
    EXPECT_TRUE(second.Stored[1].SameSettings(stored));
    EXPECT_TRUE(second.Current[1].SameSettings(live));
    const sim::PedalUnit first = UnitAt(again, 0).State();
    EXPECT_TRUE(first.Current[1].SameSettings(pedal::Channel(1))) << "the other unit is new";

    // Forgotten, every unit starts as new.
    EXPECT_EQ(DemoUnits::Forget(keep), std::nullopt);
    DemoUnits fresh(Units(2), keep, warnings);
    EXPECT_TRUE(UnitAt(fresh, 1).State().Stored[1].SameSettings(pedal::Channel(1)));
    EXPECT_TRUE(UnitAt(fresh, 1).State().Current[1].SameSettings(pedal::Channel(1)));
}

TEST_F(DemoUnitsTest, TwoRunsAtOnceKeepWhatEachChanged) {
    pedal::Channel a(0), b(2);
    a.DeadZoneMin = 500;
    b.DeadZoneMin = 700;
    std::vector<std::string> warnings;
    // Two runs open the same folder at once, and after both keep, a later run must see each run's
    // change without either overwriting the other's unit.
    DemoUnits one(Units(2), keep, warnings), two(Units(2), keep, warnings);
    UnitAt(one, 0).SetLiveSettings(0, a);
    UnitAt(two, 1).SetLiveSettings(2, b);
    EXPECT_TRUE(one.Keep().empty());
    EXPECT_TRUE(two.Keep().empty());  // unit 0, unchanged here, keeps what run one left
    DemoUnits later(Units(2), keep, warnings);
    EXPECT_TRUE(UnitAt(later, 0).State().Current[0].SameSettings(a));
    EXPECT_TRUE(UnitAt(later, 1).State().Current[2].SameSettings(b));
}

TEST_F(DemoUnitsTest, AKeptUnitWithValuesNoUnitTakesStartsAsNew) {
    pedal::Channel c(1);
    c.DeadZoneMax = 850;
    {
        std::vector<std::string> warnings;
        DemoUnits demo(Units(1), keep, warnings);
        UnitAt(demo, 0).SetSettings(1, c);
        ASSERT_TRUE(demo.Keep().empty());
    }
    // The brake's output limit made 5000 by hand.
    std::string text = ReadAll(keep + "/sim-002A");
    // The stored line for channel 1; the value after 850, the DeadZoneMax set above, is the one
    // replaced.
    const std::string line = "stored 1 0 65535 0 850 1000 ";
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, line.size(), "stored 1 0 65535 0 850 5000 ");
    // Writes the edited text back over the kept file.
    std::ofstream(keep + "/sim-002A", std::ios::trunc) << text;

    std::vector<std::string> warnings;
    DemoUnits demo(Units(1), keep, warnings);
    // One warning naming the bad value, and the unit's stored channel falls back to the default.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("5000"), std::string::npos) << warnings[0];
    EXPECT_TRUE(UnitAt(demo, 0).State().Stored[1].SameSettings(pedal::Channel(1)));
}

TEST_F(DemoUnitsTest, AKeptFileIsNeverReachedThroughALink) {
    // A file outside the keep folder whose content must never change.
    const std::string victim = tmp / "victim";
    std::ofstream(victim) << "mine\n";
    {
        std::vector<std::string> warnings;
        DemoUnits first(Units(1), keep, warnings);  // makes the folder
    }
    // The unit's kept file is replaced by a link to victim before the second run reads it.
    ASSERT_EQ(::symlink(victim.c_str(), (keep + "/sim-002A").c_str()), 0);
    std::vector<std::string> warnings;
    DemoUnits demo(Units(1), keep, warnings);
    // Reading through the link is refused with one warning.
    EXPECT_EQ(warnings.size(), 1u);
    pedal::Channel c(0);
    c.DeadZoneMin = 100;
    UnitAt(demo, 0).SetLiveSettings(0, c);
    const std::vector<std::string> kept = demo.Keep();
    EXPECT_EQ(kept.size(), 1u) << "a link is left alone, and said so";
    EXPECT_EQ(ReadAll(victim), "mine\n");
    struct stat st {};
    ASSERT_EQ(::lstat((keep + "/sim-002A").c_str(), &st), 0);
    // lstat looks at the link itself, which must still be a link after Keep.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DemoUnitsTest, AFolderOthersMayWriteInKeepsNothing) {
    // The parent of keep is made writable by all, and chmod sets the mode again because mkdir's
    // mode is reduced by the umask.
    ASSERT_EQ(::mkdir((tmp / "trimdeck").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((tmp / "trimdeck").c_str(), 0777), 0);
    std::vector<std::string> warnings;
    DemoUnits demo(Units(1), keep, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("not kept"), std::string::npos) << warnings[0];
    pedal::Channel c(0);
    c.DeadZoneMin = 100;
    UnitAt(demo, 0).SetLiveSettings(0, c);
    EXPECT_TRUE(demo.Keep().empty());
    // Neither the keep folder nor anything in it is created.
    EXPECT_NE(::access(keep.c_str(), F_OK), 0) << "nothing made in it";
    // Forget on this folder reports a problem instead of nullopt.
    EXPECT_NE(DemoUnits::Forget(keep), std::nullopt);
}

}  // namespace
