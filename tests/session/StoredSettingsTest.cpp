// What the session knows a unit has stored: learnt from the unit's report of its settings
// when nothing was sent since they were asked for, and from each store it acknowledges, as
// what was in force when that store was asked; per unit, and nothing for a unit not heard yet.
#include <gtest/gtest.h>

#include "FrontEnds.h"
#include "SessionFixture.h"

namespace {

using front_ends::Same;
using front_ends::Unusual;
using session::ProfileSettings;
using session::Sent;
using session::UnitId;

struct AnswerCounter : session::SessionObserver {
    int stores = 0;
    int reports = 0;
    void StoreConfirmed(UnitId) override { ++stores; }
    void SettingsReported(UnitId) override { ++reports; }
};

class StoredSettingsTest : public SessionFixture {
  protected:
    StoredSettingsTest() { session.AddObserver(answers); }
    ~StoredSettingsTest() override { session.RemoveObserver(answers); }
    sim::SimulatedUnit& AddStoring(int n, const ProfileSettings& stored) {
        sim::SimulatedUnit& unit = AddUnit(n);
        for (int ch = 0; ch < 3; ++ch)
            unit.SetSettings(ch, stored[static_cast<std::size_t>(ch)]);
        return unit;
    }
    ProfileSettings SimStored(int n) {
        const auto s = units.at(static_cast<std::size_t>(n))->State();
        return {s.Stored[0], s.Stored[1], s.Stored[2]};
    }
    AnswerCounter answers;
};

TEST_F(StoredSettingsTest, FollowsTheUnitsReportsAndTheStoresItAcknowledges) {
    sim::SimulatedUnit& unit = AddStoring(0, Unusual(1));
    unit.SetIgnored(pedal::CmdLoadConfig);  // its settings do not come at first
    ASSERT_TRUE(PollUntil([&] {
        return session.Units().size() == 1 && session.State(session.Units()[0])->BuildNum != 0;
    }));
    const UnitId u = session.Units()[0];
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_FALSE(session.StoredSettings(u)) << "the unit has not reported its settings";

    unit.SetIgnored(std::nullopt);
    ASSERT_EQ(session.Reload(u, [&](const auto& done) { return PollUntil(done); }),
              session::ReloadResult::Reported);
    ASSERT_TRUE(session.StoredSettings(u));
    EXPECT_TRUE(Same(*session.StoredSettings(u), Unusual(1)));

    // An edit is not stored.
    ASSERT_EQ(session.PutInForce(u, Unusual(2)), Sent::Done);
    EXPECT_TRUE(Same(*session.StoredSettings(u), Unusual(1)));

    // A store stores what was in force when it was asked, not an edit sent after it.
    ASSERT_EQ(session.Store(u), Sent::Done);
    ASSERT_EQ(session.PutInForce(u, Unusual(3)), Sent::Done);
    EXPECT_TRUE(Same(*session.StoredSettings(u), Unusual(1))) << "not acknowledged yet";
    ASSERT_TRUE(PollUntil([&] { return answers.stores == 1; }));
    EXPECT_TRUE(Same(*session.StoredSettings(u), Unusual(2)));
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_TRUE(Same(SimStored(0), Unusual(2))) << "what the session knows is what the unit has";

    // A report asked for before an edit no longer tells what is in force, but the unit's
    // stored settings are still those the session knows.
    const int reports = answers.reports;
    ASSERT_EQ(session.Reload(u), Sent::Done);
    ASSERT_EQ(session.PutInForce(u, Unusual(4)), Sent::Done);
    ASSERT_TRUE(PollUntil([&] { return answers.reports == reports + 1; }));
    EXPECT_TRUE(Same(*session.StoredSettings(u), Unusual(2)));

    // Another program stored settings: the next report tells.
    for (int ch = 0; ch < 3; ++ch)
        unit.SetSettings(ch, Unusual(5)[static_cast<std::size_t>(ch)]);
    ASSERT_EQ(session.Reload(u, [&](const auto& done) { return PollUntil(done); }),
              session::ReloadResult::Reported);
    EXPECT_TRUE(Same(*session.StoredSettings(u), Unusual(5)));
}

TEST_F(StoredSettingsTest, EachUnitHasItsOwnAndAUnitGoneHasNone) {
    AddStoring(0, Unusual(1));
    AddStoring(1, Unusual(2));
    ASSERT_TRUE(Settle(2));
    const UnitId a = session.Units()[0], b = session.Units()[1];
    ASSERT_EQ(session.PutInForce(a, Unusual(3)), Sent::Done);
    ASSERT_EQ(session.Store(a, [&](const auto& done) { return PollUntil(done); }),
              session::StoreResult::Confirmed);
    EXPECT_TRUE(Same(*session.StoredSettings(a), Unusual(3)));
    EXPECT_TRUE(Same(*session.StoredSettings(b), Unusual(2)));

    platform.Unplug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return !session.Exists(a); }));
    EXPECT_FALSE(session.StoredSettings(a));
    // Plugged in again, it is a new unit, learnt anew from its report.
    platform.Replug(Path(0));
    ASSERT_TRUE(Settle(2));
    const UnitId again = session.Units().back();
    ASSERT_NE(again, a);
    EXPECT_TRUE(Same(*session.StoredSettings(again), Unusual(3)));
    EXPECT_FALSE(session.StoredSettings(a));
}

}  // namespace
