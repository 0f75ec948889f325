// Live and stored settings in the session: which actions leave a unit with changes not stored
// in it, which clear that, per unit, and a store before a firmware update.
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "SessionFixture.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "firmware/FirmwareImage.h"
#include "pedal/Codec.h"
#include "prompts/ScriptedPrompts.h"
#include "session/Session.h"
#include "settings/FileFixtures.h"

namespace {

using session::Pedal;
using session::Setting;
using session::UnitId;

// How often each unit's mark was said to change.
struct MarkRecorder : session::SessionObserver {
    std::map<std::uint64_t, int> changes;
    void UnstoredChanged(UnitId unit) override { ++changes[unit.Value]; }
};

class StoredTest : public SessionFixture {
  protected:
    StoredTest() { session.AddObserver(recorder); }
    ~StoredTest() override { session.RemoveObserver(recorder); }

    // Every code unit `n` received after its first `from` reports.
    std::vector<std::uint8_t> CodesSince(int n, std::size_t from) {
        std::vector<std::uint8_t> codes;
        const auto all = units.at(static_cast<std::size_t>(n))->ReceivedReports();
        for (std::size_t i = from; i < all.size(); ++i)
            codes.push_back(all[i][1]);
        return codes;
    }
    std::size_t ReceivedCount(int n) {
        return units.at(static_cast<std::size_t>(n))->ReceivedReports().size();
    }

    MarkRecorder recorder;
    settings_test::TempDir dir;
};

TEST_F(StoredTest, FreshUnitsHaveNothingUnstored) {
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    EXPECT_TRUE(session.UnstoredUnits().empty());
    for (UnitId u : session.Units()) {
        EXPECT_FALSE(session.Unstored(u));
        EXPECT_FALSE(session.State(u)->Unstored);
    }
    EXPECT_TRUE(recorder.changes.empty());
}

struct MarkCase {
    const char* name;
    bool sets;  // whether the action leaves the unit with changes not stored in it
    std::function<void(session::Session&, UnitId, const std::string& file)> act;
};
void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkTable : public StoredTest, public ::testing::WithParamInterface<MarkCase> {};

// The unit's settings as a profile's.
session::ProfileSettings SettingsOf(const session::Session& s, UnitId u) {
    return {s.State(u)->ClutchChannel, s.State(u)->BreakChannel, s.State(u)->ThrottleChannel};
}

// Each action on the first of two units: the mark is that unit's alone, and its observers
// hear of it once.
TEST_P(MarkTable, ActionOnAUnitMarksItAloneOrNothing) {
    const MarkCase& c = GetParam();
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    const UnitId unit = session.Units()[0], other = session.Units()[1];
    // A settings file for the load, saved from the unit itself.
    ASSERT_EQ(session.Save(unit, dir / "saved.xml").Result, session::SaveResult::Kind::Saved);
    ASSERT_FALSE(session.Unstored(unit)) << "saving a file changes nothing on the unit";

    c.act(session, unit, dir / "saved.xml");
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(session.Unstored(unit), c.sets);
    EXPECT_EQ(session.State(unit)->Unstored, c.sets);
    EXPECT_FALSE(session.Unstored(other));
    EXPECT_EQ(recorder.changes[unit.Value], c.sets ? 1 : 0);
    EXPECT_EQ(recorder.changes[other.Value], 0);
    EXPECT_EQ(session.UnstoredUnits(), c.sets ? std::vector<UnitId>{unit} : std::vector<UnitId>{});
}

INSTANTIATE_TEST_SUITE_P(
    Actions, MarkTable,
    ::testing::Values(
        MarkCase{"EditSetting", true,
                 [](auto& s, UnitId u, auto&) {
                     s.SetSetting(u, Pedal::Clutch, Setting::StartDeadZone, 12);
                 }},
        MarkCase{"CurveType", true,
                 [](auto& s, UnitId u, auto&) {
                     s.SetCurveType(u, Pedal::Break, pedal::CALCTYPE::Exponential);
                 }},
        MarkCase{"CalibrateRest", true,
                 [](auto& s, UnitId u, auto&) {
                     s.Calibrate(u, Pedal::Throttle, session::PedalEnd::Rest);
                 }},
        MarkCase{"CalibratePress", true,
                 [](auto& s, UnitId u, auto&) {
                     s.Calibrate(u, Pedal::Clutch, session::PedalEnd::Press);
                 }},
        MarkCase{"Reset", true, [](auto& s, UnitId u, auto&) { s.Reset(u); }},
        MarkCase{"LoadSettingsFile", true,
                 [](auto& s, UnitId u, auto& file) {
                     ASSERT_EQ(s.Load(u, file, [] { return prompts::LoadFilter{}; }).Result,
                               session::LoadResult::Kind::Applied);
                 }},
        MarkCase{"ApplyProfile", true,
                 [](auto& s, UnitId u, auto&) {
                     ASSERT_EQ(s.ApplyProfile(u, "p", SettingsOf(s, u)), session::Sent::Done);
                 }},
        MarkCase{"PutInForceWhatDiffers", true,
                 [](auto& s, UnitId u, auto&) {
                     auto live = SettingsOf(s, u);
                     live[1].DeadZoneMin += 100;
                     ASSERT_EQ(s.PutInForce(u, live), session::Sent::Done);
                 }},
        // Sent again while settings are only shown: not a change.
        MarkCase{"CurveTypeWhileShown", false,
                 [](auto& s, UnitId u, auto&) {
                     const auto shown = s.ShowSettings(u, session::Echo::Known);
                     s.SetCurveType(u, Pedal::Break, pedal::CALCTYPE::Exponential);
                 }},
        MarkCase{"EditWhileShown", false,
                 [](auto& s, UnitId u, auto&) {
                     const auto shown = s.ShowSettings(u, session::Echo::Known);
                     s.SetSetting(u, Pedal::Clutch, Setting::StartDeadZone, 12);
                 }},
        MarkCase{"PutInForceWhatIsInForce", false,
                 [](auto& s, UnitId u, auto&) {
                     ASSERT_EQ(s.PutInForce(u, SettingsOf(s, u)), session::Sent::Done);
                 }},
        MarkCase{"LoadFileCancelled", false,
                 [](auto& s, UnitId u, auto& file) {
                     ASSERT_EQ(s.Load(u, file, [] { return std::nullopt; }).Result,
                               session::LoadResult::Kind::Cancelled);
                 }},
        MarkCase{"SelectPoint", false,
                 [](auto& s, UnitId u, auto&) { s.SelectPoint(u, Pedal::Clutch, 3); }},
        MarkCase{"StoreWithNothingUnstored", false, [](auto& s, UnitId u, auto&) { s.Store(u); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredTest, ProfileAppliedToAnotherUnitMarksThatUnit) {
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    const UnitId other = session.Units()[1];
    ASSERT_EQ(session.ApplySettings(other, SettingsOf(session, other)), session::Sent::Done);
    EXPECT_EQ(session.UnstoredUnits(), std::vector<UnitId>{other});
}

// What clears the mark: the unit's acknowledgement of a store (not the request), or its
// stored settings reported again (not the request).
TEST_F(StoredTest, StoreAcknowledgedOrStoredSettingsReloadedClearTheMark) {
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId unit = session.Units()[0];

    session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, 10);
    units[0]->SetStalled(true);  // the unit reads nothing, so answers nothing
    EXPECT_EQ(session.Store(unit), session::Sent::Done);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSaveConfig), 0);
    EXPECT_TRUE(session.Unstored(unit)) << "a store not acknowledged keeps the mark";
    units[0]->SetStalled(false);
    ASSERT_TRUE(PollUntil([&] { return !session.Unstored(unit); }));
    EXPECT_EQ(Received(0, pedal::CmdSaveConfig), 1);
    EXPECT_EQ(units[0]->State().Stored[0].DeadZoneMin, units[0]->State().Current[0].DeadZoneMin);

    session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, 20);
    units[0]->SetStalled(true);
    EXPECT_EQ(session.Reload(unit), session::Sent::Done);
    EXPECT_TRUE(session.Unstored(unit)) << "the request alone clears nothing";
    units[0]->SetStalled(false);
    ASSERT_TRUE(PollUntil([&] { return !session.Unstored(unit); }));
    EXPECT_EQ(recorder.changes[unit.Value], 4);
}

// The unit answers an ask for its settings in order: an answer made before a channel was sent
// no longer holds for that channel, and the edit stays, on the unit and in the session, with
// its mark. The next ask's answer holds again.
TEST_F(StoredTest, AnEditSentBeforeTheAnswerToAnAskIsKeptWithItsMark) {
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId unit = session.Units()[0];
    pedal::Channel throttle(pedal::ThrottleIndex);
    throttle.DeadZoneMin = 700;
    units[0]->SetSettings(pedal::ThrottleIndex, throttle);

    session.Reload(unit);
    session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, 10);  // before any answer
    // The throttle, not sent, takes its answer, which comes last.
    ASSERT_TRUE(PollUntil([&] { return session.State(unit)->ThrottleChannel.DeadZoneMin == 700; }));
    EXPECT_EQ(session.State(unit)->ClutchChannel.DeadZoneMin, 1000) << "the edit stays";
    EXPECT_EQ(units[0]->State().Current[0].DeadZoneMin, 1000) << "as on the unit";
    EXPECT_TRUE(session.Unstored(unit)) << "and it is not stored";

    session.Reload(unit);
    ASSERT_TRUE(PollUntil([&] { return !session.Unstored(unit); }));
    EXPECT_EQ(session.State(unit)->ClutchChannel.DeadZoneMin, 0) << "the stored setting is back";
    EXPECT_EQ(units[0]->State().Current[0].DeadZoneMin, 0);
}

TEST_F(StoredTest, AUnitThatGoesAndComesBackStartsClean) {
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId before = session.Units()[0];
    session.Reset(before);
    ASSERT_TRUE(session.Unstored(before));
    platform.Unplug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return !session.Exists(before); }));
    EXPECT_FALSE(session.Unstored(before));
    platform.Replug(Path(0));
    ASSERT_TRUE(Settle(1));
    EXPECT_NE(session.Units()[0], before);
    EXPECT_TRUE(session.UnstoredUnits().empty());
}

// What a unit with changes not stored in it receives when a front end stores them before an
// update, or not: the unit reads in order, so a store asked before the announcement is done
// before the update starts. Which to do is the front end's question to its user.
struct UpdateCase {
    const char* name;
    enum { Nothing, Store, StoreAndWait } before;
    bool confirmed;  // the user's answer to the update's own confirmation
    session::UpdateStart::Kind result;
    std::vector<std::uint8_t> codes;  // what the unit receives, from the store on
};
void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}
class UpdateAfterStore : public StoredTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateAfterStore, TheUnitReceivesTheStoreBeforeTheAnnouncement) {
    const UpdateCase& c = GetParam();
    settings_test::WriteFile(dir / "fw.bin", [] {
        const auto bytes = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
        return std::string(bytes.begin(), bytes.end());
    }());
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId unit = session.Units()[0];
    session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, 10);
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) > 0; }));
    const std::size_t before = ReceivedCount(0);
    if (c.before == UpdateCase::Store) {
        EXPECT_EQ(session.Store(unit), session::Sent::Done);
    } else if (c.before == UpdateCase::StoreAndWait) {
        EXPECT_EQ(session.Store(unit, [&](const auto& done) { return PollUntil(done); }),
                  session::StoreResult::Confirmed);
        EXPECT_FALSE(session.Unstored(unit)) << "stored before the update is asked for";
    }
    prompts.YesNoAnswers = {c.confirmed};
    EXPECT_EQ(session.StartFirmwareUpdate(unit, dir / "fw.bin").Result, c.result);
    // The update's own confirmation is the session's only question.
    ASSERT_EQ(prompts.Shown.size(), 1u);
    EXPECT_EQ(prompts.Shown[0].rfind("Update comfirm!", 0), 0u) << prompts.Shown[0];
    // A marker queued now arrives after everything queued before it.
    const std::uint8_t marker[] = {0x7E};
    session.WithUnit(unit, [&](device::HidDevice& d) { d.SendData(marker); });
    ASSERT_TRUE(PollUntil([&] { return Received(0, 0x7E) == 1; }));
    auto codes = CodesSince(0, before);
    // Of the pull that follows an announcement only its start matters here.
    std::erase_if(codes, [](std::uint8_t code) { return code == pedal::CmdUpdateData; });
    codes.pop_back();  // the marker
    EXPECT_EQ(codes, c.codes);
    session.CancelFirmwareUpdate();
}

INSTANTIATE_TEST_SUITE_P(
    Stores, UpdateAfterStore,
    ::testing::Values(
        UpdateCase{
            "Declined", UpdateCase::Nothing, false, session::UpdateStart::Kind::Declined, {}},
        UpdateCase{"StoreThenDeclined",
                   UpdateCase::Store,
                   false,
                   session::UpdateStart::Kind::Declined,
                   {pedal::CmdSaveConfig}},
        UpdateCase{"WithoutStore",
                   UpdateCase::Nothing,
                   true,
                   session::UpdateStart::Kind::Started,
                   {pedal::CmdUpdateStart}},
        UpdateCase{"Store",
                   UpdateCase::Store,
                   true,
                   session::UpdateStart::Kind::Started,
                   {pedal::CmdSaveConfig, pedal::CmdUpdateStart}},
        UpdateCase{"StoreConfirmed",
                   UpdateCase::StoreAndWait,
                   true,
                   session::UpdateStart::Kind::Started,
                   {pedal::CmdSaveConfig, pedal::CmdUpdateStart}}),
    [](const auto& info) { return std::string(info.param.name); });

// The session asks nothing about unstored changes itself; an image that fails its check, or
// cannot be read, is told before anything is sent, and ImageValid tells a front end which
// images its question is for.
TEST_F(StoredTest, AnImageThatFailsIsRefusedWithNothingAskedOrSent) {
    settings_test::WriteFile(dir / "fw.bin", [] {
        const auto bytes = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
        return std::string(bytes.begin(), bytes.end());
    }());
    settings_test::WriteFile(dir / "bad.bin", "not an image");
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId unit = session.Units()[0];
    session.Reset(unit);
    ASSERT_TRUE(session.Unstored(unit));

    EXPECT_TRUE(session::Session::ImageValid(dir / "fw.bin"));
    EXPECT_FALSE(session::Session::ImageValid(dir / "bad.bin"));
    EXPECT_FALSE(session::Session::ImageValid(dir / "missing.bin"));
    EXPECT_EQ(session.StartFirmwareUpdate(unit, dir / "bad.bin").Result,
              session::UpdateStart::Kind::Declined);
    const auto missing = session.StartFirmwareUpdate(unit, dir / "missing.bin");
    EXPECT_EQ(missing.Result, session::UpdateStart::Kind::FileError);
    EXPECT_EQ(missing.Error.Code, ENOENT);
    EXPECT_FALSE(missing.Error.Text.empty());
    prompts.YesNoAnswers = {false};
    EXPECT_EQ(session.StartFirmwareUpdate(unit, dir / "fw.bin").Result,
              session::UpdateStart::Kind::Declined);
    for (const std::string& shown : prompts.Shown)
        EXPECT_EQ(shown.rfind("store?", 0), std::string::npos) << shown;
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdUpdateStart), 0);
    EXPECT_EQ(Received(0, pedal::CmdSaveConfig), 0);
    EXPECT_TRUE(session.Unstored(unit));
    EXPECT_EQ(session.Firmware().Current(), session::FirmwareUpdate::State::Idle);
}

}  // namespace
