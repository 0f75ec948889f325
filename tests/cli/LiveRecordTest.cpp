// Runs one after another on one unit: each run's greeting puts the unit's stored settings in
// force, and the record a run keeps puts what the run before left in force back, unless the
// stored settings changed meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

    // A record as a run writes it: the unit's stored settings, and `live` in force.
    static std::string RecordText(const std::array<pedal::Channel, 3>& live) {
        std::ostringstream out;
        out << "trimdeckctl unit settings 1\n";
        const auto stored = UnusualSettings();
        for (const char* kind : {"stored", "live"})
            for (int i = 0; i < 3; ++i) {
                const pedal::Channel& c =
                    (std::string(kind) == "stored" ? stored : live)[static_cast<std::size_t>(i)];
                out << kind << ' ' << i << ' ' << c.CalibMin << ' ' << c.CalibMax << ' '
                    << c.DeadZoneMin << ' ' << c.DeadZoneMax << ' ' << c.BreakOutputLimit << ' '
                    << static_cast<int>(c.CalcType) << ' ' << c.Exponent << ' ' << c.OnePointValue
                    << ' ' << c.OnePointOffset;
                for (auto p : c.MultiPointArray)
                    out << ' ' << p;
                out << '\n';
            }
        return out.str();
    }
    static std::string Content(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Warnings() const {
        int n = 0;
        for (const auto& line : Lines(console.err()))
            n += Contains(line, "trimdeckctl: warning: ");
        return n;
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

// A link planted where the record goes is never followed: not read (its target holds a record
// that would put the brake at 70 %), not written through (the target stays as it was), not
// replaced; the run goes on from the stored settings and says so once.
TEST_F(CtlLiveTest, ALinkAtTheRecordIsNeitherReadNorWrittenThrough) {
    std::filesystem::create_directories(liveDir);
    auto lure = UnusualSettings();
    lure[1].DeadZoneMax = 3000;
    const std::string victim = dir / "victim";
    std::ofstream(victim) << RecordText(lure);
    const std::string before = Content(victim);
    std::filesystem::create_symlink(victim, liveDir + "/unit-002A");

    ASSERT_EQ(Ctl({"set", "throttle", "start-deadzone", "4"}), cli::ExitDone) << console.err();
    EXPECT_EQ(Count(unit, pedal::CmdSendConfig), 1) << "only the set was sent";
    EXPECT_EQ(unit.State().Current[1].DeadZoneMax, UnusualSettings()[1].DeadZoneMax);
    EXPECT_EQ(Content(victim), before);
    EXPECT_TRUE(std::filesystem::is_symlink(liveDir + "/unit-002A"));
    EXPECT_EQ(Warnings(), 1) << console.err();
    EXPECT_TRUE(Contains(console.err(), liveDir + "/unit-002A is a symbolic link"))
        << console.err();
}

// The records' folder or the runtime folder it is in, when others may write there or it is
// someone else's, is not used: one warning, nothing read or kept.
TEST_F(CtlLiveTest, AFolderThatIsNotThisUsersAloneKeepsNoRecord) {
    struct Case {
        const char* name;
        bool parent;  // the runtime folder, else trimdeck/ in it
        mode_t mode;
        uid_t owner;  // 0: this user
    };
    const Case cases[] = {
        {"runtime folder open to all", true, 01777, 0},
        {"records' folder open to all", false, 0777, 0},
        {"records' folder of another user", false, 0700, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a folder away
        std::filesystem::create_directories(liveDir);
        const std::string folder = c.parent ? dir.path() : liveDir;
        // A record planted there would put the brake at 70 %.
        auto lure = UnusualSettings();
        lure[1].DeadZoneMax = 3000;
        std::ofstream(liveDir + "/unit-002A") << RecordText(lure);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
        }

        ASSERT_EQ(Ctl({"set", "throttle", "start-deadzone", "4"}), cli::ExitDone) << console.err();
        EXPECT_EQ(Count(unit, pedal::CmdSendConfig), 1) << "only the set was sent";
        EXPECT_EQ(Warnings(), 1) << console.err();
        EXPECT_TRUE(Contains(console.err(), "cannot use " + folder + ": ")) << console.err();
        EXPECT_EQ(Content(liveDir + "/unit-002A"), RecordText(lure)) << "the record was changed";

        ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        std::filesystem::remove_all(liveDir);
    }
}

// A record whose values no settings file could hold is dropped whole: nothing of it is sent.
TEST_F(CtlLiveTest, ARecordWithValuesOutOfRangeIsDroppedAndNothingOfItSent) {
    struct Case {
        const char* name;
        void (*spoil)(std::array<pedal::Channel, 3>&);
        const char* says;
    };
    const Case cases[] = {
        {"calibration", [](auto& c) { c[0].CalibMax = 70000; },
         "the clutch's calibration pressed 70000 is outside 0..65535"},
        {"output limit", [](auto& c) { c[1].BreakOutputLimit = 5000; },
         "the brake's output limit 5000 is outside 0..1000"},
        {"curve type", [](auto& c) { c[2].CalcType = pedal::CALCTYPE(9); },
         "the throttle's curve type 9 is outside 0..3"},
    };
    std::filesystem::create_directories(liveDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto live = UnusualSettings();
        live[1].DeadZoneMax = 3000;  // a change that would be sent with the bad value
        c.spoil(live);
        std::ofstream(liveDir + "/unit-002A") << RecordText(live);

        EXPECT_EQ(Brake()["max_force"].toDouble(),
                  session::BreakForceToBox(UnusualSettings()[1].DeadZoneMax));
        EXPECT_EQ(Count(unit, pedal::CmdSendConfig), 0);
        EXPECT_EQ(Warnings(), 1) << console.err();
        EXPECT_TRUE(Contains(console.err(), "warning: " + liveDir +
                                                "/unit-002A holds settings no unit takes (" +
                                                c.says +
                                                "); it is dropped and nothing of it "
                                                "was sent\n"))
            << console.err();
        EXPECT_FALSE(RecordExists());
    }
}

}  // namespace
}  // namespace cli_test
