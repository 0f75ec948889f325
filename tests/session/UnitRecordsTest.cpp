// The records of what a front end leaves in force on a unit without storing it: a front end
// after it finds them in force again, unless the unit's stored settings changed meanwhile or
// the record cannot be trusted; and front ends on one unit take turns.
#include "session/UnitRecords.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "FrontEnds.h"
#include "settings/UnitRecord.h"
#include "sys/EventFd.h"

namespace front_ends {
namespace {

using Hold = session::InForceRecords::HoldResult::Kind;
using Restore = session::InForceRecords::RestoreResult::Kind;
using Keep = session::InForceRecords::KeepResult::Kind;
using Clock = std::chrono::steady_clock;
using session::Sent;

constexpr const char* kHeader = "trimdeckctl unit settings 1";

class UnitRecordsTest : public FrontEndsTest {
  protected:
    session::Wait Waiting() {
        return [this](const std::function<bool()>& done) { return PollUntil(done); };
    }
    std::optional<settings::UnitRecord> ReadRecord(int n) {
        const auto text = RecordText(n);
        if (!text) return std::nullopt;
        std::string error;
        auto record = settings::ReadUnitRecord(*text, kHeader, error);
        EXPECT_TRUE(record) << error;
        return record;
    }
};

TEST_F(UnitRecordsTest, WhatOneFrontEndLeftInForceIsInForceForTheNext) {
    const ProfileSettings stored = Unusual(1), edited = Unusual(2);
    AddUnit(0, stored);

    // The first front end changes every setting, the calibration too, without storing it.
    Start();
    HoldAndRestore(UnitOf(0));
    EXPECT_EQ(restored.back(), Restore::None);
    EXPECT_TRUE(Same(*session->StoredSettings(UnitOf(0)), stored));
    ASSERT_EQ(session->PutInForce(UnitOf(0), edited), Sent::Done);
    EXPECT_EQ(FlushAndKeep(UnitOf(0)), Keep::Written);
    const auto record = ReadRecord(0);
    ASSERT_TRUE(record);
    EXPECT_TRUE(Same(record->Stored, stored));
    EXPECT_TRUE(Same(record->Live, edited));
    const auto kept = RecordText(0);

    // The next one's greeting put the stored settings back in force; the record puts back
    // what the first one left.
    Start();
    const UnitId u = UnitOf(0);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_TRUE(Same(SimInForce(0), stored));
    EXPECT_FALSE(session->Unstored(u));
    HoldAndRestore(u);
    EXPECT_EQ(restored.back(), Restore::Restored);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_TRUE(Same(SimInForce(0), edited));
    EXPECT_TRUE(Same(InForce(u), edited));
    EXPECT_TRUE(Same(SimStored(0), stored)) << "nothing was stored";
    EXPECT_TRUE(session->Unstored(u)) << "what was put back is not stored in the unit";
    EXPECT_EQ(FlushAndKeep(u), Keep::Written);
    EXPECT_EQ(RecordText(0), kept);

    // A third one stores it: nothing is left in force that is not stored, and the record goes.
    Start();
    HoldAndRestore(UnitOf(0));
    EXPECT_EQ(restored.back(), Restore::Restored);
    ASSERT_EQ(session->Store(UnitOf(0), Waiting()), session::StoreResult::Confirmed);
    EXPECT_EQ(FlushAndKeep(UnitOf(0)), Keep::Removed);
    EXPECT_FALSE(RecordText(0));
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_TRUE(Same(SimStored(0), edited));

    Start();
    HoldAndRestore(UnitOf(0));
    EXPECT_EQ(restored.back(), Restore::None);
    EXPECT_TRUE(Same(InForce(UnitOf(0)), edited));
    EXPECT_EQ(FlushAndKeep(UnitOf(0)), Keep::Removed);
}

// The parameters of a curve not in use are neither sent to the unit nor reported by it: a
// front end that tried a curve and went back keeps the record of its other changes, and one
// that leaves only such a difference leaves no record.
TEST_F(UnitRecordsTest, OnlyWhatTheUnitWorksWithCounts) {
    ProfileSettings stored = Unusual(1);
    stored[0].CalcType = pedal::CALCTYPE::Linear;
    AddUnit(0, stored);
    ProfileSettings tried = stored;  // an exponential clutch for a while
    tried[0].CalcType = pedal::CALCTYPE::Exponential;
    tried[0].Exponent = 40000;
    ProfileSettings back = tried;  // a linear clutch again; the exponent stays in the session
    back[0].CalcType = pedal::CALCTYPE::Linear;
    ProfileSettings edited = back;
    edited[2].DeadZoneMin += 5;

    Start();
    UnitId u = UnitOf(0);
    HoldAndRestore(u);
    ASSERT_EQ(session->PutInForce(u, tried), Sent::Done);
    ASSERT_EQ(session->PutInForce(u, back), Sent::Done);
    ASSERT_EQ(session->Store(u, Waiting()), session::StoreResult::Confirmed);
    ASSERT_EQ(session->PutInForce(u, edited), Sent::Done);
    EXPECT_EQ(FlushAndKeep(u), Keep::Written);

    // A fresh session learns the stored settings from the unit's report, without the exponent.
    Start();
    u = UnitOf(0);
    HoldAndRestore(u);
    EXPECT_EQ(restored.back(), Restore::Restored);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_TRUE(Same(SimInForce(0), edited));
    ASSERT_EQ(session->PutInForce(u, back), Sent::Done);
    EXPECT_EQ(FlushAndKeep(u), Keep::Removed) << "the unit works with its stored settings";
    EXPECT_FALSE(RecordText(0));
}

// A record that cannot be trusted or no longer holds is never put on the unit: nothing of it
// is sent, the unit goes on from its stored settings, and the front end learns why.
TEST_F(UnitRecordsTest, ARecordThatNoLongerHoldsOrCannotBeTrustedIsNotSent) {
    const ProfileSettings stored = Unusual(1);
    const ProfileSettings lure = Unusual(2);  // what a bad record would put in force
    AddUnit(0, stored);
    const std::string victim = tmp / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
        Restore restore;
        bool left;           // the thing at the record's name stays
        std::string reason;  // found in the reason given
    };
    const auto write = [&](const ProfileSettings& was, const ProfileSettings& live) {
        ASSERT_EQ(records->Records().Write(Serial(0), {was, live}), std::nullopt);
    };
    ProfileSettings outOfRange = lure;
    outOfRange[1].BreakOutputLimit = 5000;
    const Case cases[] = {
        {"no record", [] {}, Restore::None, false, ""},
        {"stored settings changed since", [&] { write(Unusual(3), lure); }, Restore::StoredChanged,
         false, ""},
        {"not a record",
         [&] {
             settings_test::WriteFile(RecordPath(0), std::string(kHeader) + "\nlive 0 1 2 3\n");
         },
         Restore::Dropped, false, RecordPath(0) + " is not a record of this program"},
        {"a value no unit takes",
         [&] {
             settings_test::WriteFile(RecordPath(0),
                                      settings::UnitRecordText(kHeader, {stored, outOfRange}));
         },
         Restore::Dropped, false, "the brake's output limit 5000 is outside 0..1000"},
        {"a symbolic link to a record",
         [&] {
             settings_test::WriteFile(victim, settings::UnitRecordText(kHeader, {stored, lure}));
             std::filesystem::create_symlink(victim, RecordPath(0));
         },
         Restore::Blocked, true, RecordPath(0)},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(RecordPath(0).c_str(), 0600), 0); }, Restore::Blocked,
         true, RecordPath(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(RecordPath(0));
        c.plant();
        const std::string victimBefore =
            std::filesystem::exists(victim) ? settings_test::ReadFile(victim) : "";
        Start();
        const UnitId u = UnitOf(0);
        const int sentBefore = ChannelsSent(0);
        ASSERT_EQ(records->Hold(*session, u, kShortLimit).Result, Hold::Held);
        const auto r = records->Restore(*session, u);
        EXPECT_EQ(r.Result, c.restore);
        EXPECT_NE(r.Reason.find(c.reason), std::string::npos) << r.Reason;
        ASSERT_TRUE(CaughtUp(0));
        EXPECT_EQ(ChannelsSent(0), sentBefore) << "nothing of the record was sent";
        EXPECT_TRUE(Same(SimInForce(0), stored));
        EXPECT_TRUE(Same(InForce(u), stored));
        EXPECT_FALSE(session->Unstored(u));
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(RecordPath(0))), c.left);
        // Nothing is left in force: no record is kept, and what is at its name stays.
        EXPECT_EQ(records->Keep(*session, u).Result, c.left ? Keep::Skipped : Keep::Removed);
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(RecordPath(0))), c.left);
        if (!victimBefore.empty()) {
            EXPECT_EQ(settings_test::ReadFile(victim), victimBefore);
        }
    }
}

// Front ends on one unit take turns: from one's Hold to its Keep (or Release), another waits.
TEST_F(UnitRecordsTest, ASecondHolderWaitsForTheFirst) {
    AddUnit(0, Unusual(1));
    Start();
    const UnitId u = UnitOf(0);
    ASSERT_EQ(records->Hold(*session, u, kShortLimit).Result, Hold::Held);
    EXPECT_EQ(records->Hold(*session, u, kShortLimit).Result, Hold::Held) << "held already";
    std::string error;
    auto other = session::InForceRecords::Open(recordsDir, error);  // another program's
    ASSERT_TRUE(other) << error;

    const auto limit = std::chrono::milliseconds(150);
    auto start = Clock::now();
    const auto busy = other->Hold(*session, u, limit);
    EXPECT_EQ(busy.Result, Hold::Busy);
    EXPECT_GE(Clock::now() - start, limit);
    EXPECT_NE(busy.Reason.find(recordsDir + "/unit-002A.lock"), std::string::npos) << busy.Reason;
    EXPECT_FALSE(other->Holds(u));

    sys::EventFd cancel;
    cancel.Signal();
    start = Clock::now();
    EXPECT_EQ(other->Hold(*session, u, std::chrono::seconds(30), cancel.fd()).Result,
              Hold::Interrupted);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    // Waiting while the first holds it, and holding it once the first lets go.
    auto waiting = std::async(std::launch::async, [&] {
        return other->Hold(*session, u, std::chrono::seconds(30)).Result;
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(records->Keep(*session, u).Result, Keep::Removed);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), Hold::Held);
    EXPECT_EQ(records->Hold(*session, u, std::chrono::milliseconds(50)).Result, Hold::Busy);
    other->Release(u);
    EXPECT_EQ(records->Hold(*session, u, std::chrono::milliseconds(50)).Result, Hold::Held);
}

// A record never says a unit has settings in force that have not all been written to it.
TEST_F(UnitRecordsTest, NothingIsKeptWhileWhatWasSentHasNotReachedTheUnit) {
    AddUnit(0, Unusual(1));
    Start();
    const UnitId u = UnitOf(0);
    ASSERT_EQ(records->Hold(*session, u, kShortLimit).Result, Hold::Held);
    units[0]->SetStalled(true);  // it reads nothing: what is sent backs up
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(session->PutInForce(u, Unusual(2 + i % 2)), Sent::Done);
    ASSERT_TRUE(session->SendPending(u));
    EXPECT_EQ(records->Keep(*session, u).Result, Keep::Pending);
    EXPECT_FALSE(RecordText(0));
    EXPECT_FALSE(records->Holds(u)) << "the lock goes whatever the outcome";

    units[0]->SetStalled(false);
    ASSERT_EQ(records->Hold(*session, u, kShortLimit).Result, Hold::Held);
    EXPECT_EQ(FlushAndKeep(u), Keep::Written);
    const auto record = ReadRecord(0);
    ASSERT_TRUE(record);
    EXPECT_TRUE(Same(record->Live, Unusual(3)));
}

TEST_F(UnitRecordsTest, NothingIsHeldReadOrKeptForAUnitThatIsGone) {
    AddUnit(0, Unusual(1));
    Start();
    const UnitId u = UnitOf(0);
    ASSERT_EQ(records->Hold(*session, u, kShortLimit).Result, Hold::Held);
    ASSERT_EQ(session->PutInForce(u, Unusual(2)), Sent::Done);
    platform.Unplug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return !session->Exists(u); }));
    EXPECT_EQ(records->Restore(*session, u).Result, Restore::Gone);
    EXPECT_EQ(records->Keep(*session, u).Result, Keep::Skipped);
    EXPECT_FALSE(RecordText(0)) << "what never reached the unit is not kept";
    EXPECT_FALSE(records->Holds(u));
    EXPECT_EQ(records->Hold(*session, u, kShortLimit).Result, Hold::Gone);
    EXPECT_EQ(records->Restore(*session, u).Result, Restore::Gone);
}

}  // namespace
}  // namespace front_ends
