// Live and stored settings in the session: which actions leave a unit with changes not stored
// in it, which clear that, per unit, and the question before a firmware update.
#include <gtest/gtest.h>
#include <poll.h>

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
    std::function<void(session::Session&, prompts::ScriptedPrompts&, const std::string& dir)> act;
};
void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkTable : public StoredTest, public ::testing::WithParamInterface<MarkCase> {};

// Each action on the current unit (the first of two): the mark is that unit's alone, and its
// observers hear of it once.
TEST_P(MarkTable, ActionOnTheCurrentUnitMarksItAloneOrNothing) {
    const MarkCase& c = GetParam();
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    const UnitId current = session.CurrentDevice(), other = session.Units()[1];
    ASSERT_EQ(current, session.Units()[0]);
    // A settings file for the load, saved from the unit itself.
    prompts.FileAnswers = {dir / "saved.xml"};
    session.SaveToFile();
    ASSERT_FALSE(session.Unstored(current)) << "saving a file changes nothing on the unit";

    c.act(session, prompts, dir / "saved.xml");
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(session.Unstored(current), c.sets);
    EXPECT_EQ(session.State(current)->Unstored, c.sets);
    EXPECT_FALSE(session.Unstored(other));
    EXPECT_EQ(recorder.changes[current.Value], c.sets ? 1 : 0);
    EXPECT_EQ(recorder.changes[other.Value], 0);
    EXPECT_EQ(session.UnstoredUnits(),
              c.sets ? std::vector<UnitId>{current} : std::vector<UnitId>{});
}

INSTANTIATE_TEST_SUITE_P(
    Actions, MarkTable,
    ::testing::Values(
        MarkCase{
            "EditSetting", true,
            [](auto& s, auto&, auto&) { s.SetSetting(Pedal::Clutch, Setting::StartDeadZone, 12); }},
        MarkCase{"CurveTypeByUser", true,
                 [](auto& s, auto&, auto&) {
                     s.SetCurveType(Pedal::Break, pedal::CALCTYPE::Exponential,
                                    session::Origin::User);
                 }},
        MarkCase{"CalibrateRest", true,
                 [](auto& s, auto&, auto&) { s.CalibrateRest(Pedal::Throttle); }},
        MarkCase{"CalibratePress", true,
                 [](auto& s, auto&, auto&) { s.CalibratePress(Pedal::Clutch); }},
        MarkCase{"ResetToDefaults", true, [](auto& s, auto&, auto&) { s.ResetToDefaults(); }},
        MarkCase{"LoadSettingsFile", true,
                 [](auto& s, auto& p, auto& file) {
                     p.FileAnswers = {file};
                     p.FilterAnswers = {prompts::LoadFilter{}};
                     s.LoadFromFile();
                 }},
        MarkCase{"ApplyProfile", true,
                 [](auto& s, auto&, auto&) {
                     const UnitId u = s.CurrentDevice();
                     session::ProfileSettings settings{s.State(u)->ClutchChannel,
                                                       s.State(u)->BreakChannel,
                                                       s.State(u)->ThrottleChannel};
                     ASSERT_TRUE(s.ApplyProfile(u, "p", settings));
                 }},
        // Sent again while only showing settings: not a change.
        MarkCase{"CurveTypeRefresh", false,
                 [](auto& s, auto&, auto&) {
                     s.SetCurveType(Pedal::Break, s.State(s.CurrentDevice())->BreakChannel.CalcType,
                                    session::Origin::Refresh);
                 }},
        MarkCase{
            "UpdateConfigRefresh", false,
            [](auto& s, auto&, auto&) { s.UpdateConfig(Pedal::Clutch, session::Origin::Refresh); }},
        MarkCase{"LoadFileCancelled", false,
                 [](auto& s, auto& p, auto& file) {
                     p.FileAnswers = {file};  // the load filter is cancelled
                     s.LoadFromFile();
                 }},
        MarkCase{"SelectPoint", false,
                 [](auto& s, auto&, auto&) { s.SelectPoint(Pedal::Clutch, 3); }},
        MarkCase{"StoreWithNothingUnstored", false,
                 [](auto& s, auto&, auto&) { s.StoreInUnit(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredTest, ProfileAppliedToAnotherUnitMarksThatUnit) {
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    const UnitId other = session.Units()[1];
    const auto s = *session.State(other);
    ASSERT_TRUE(session.ApplySettings(other, {s.ClutchChannel, s.BreakChannel, s.ThrottleChannel}));
    EXPECT_EQ(session.UnstoredUnits(), std::vector<UnitId>{other});
}

// What clears the mark: the unit's acknowledgement of a store (not the request), or its
// stored settings reported again (not the request).
TEST_F(StoredTest, StoreAcknowledgedOrStoredSettingsReloadedClearTheMark) {
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId unit = session.CurrentDevice();

    session.SetSetting(Pedal::Clutch, Setting::StartDeadZone, 10);
    units[0]->SetStalled(true);  // the unit reads nothing, so answers nothing
    session.StoreInUnit();
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSaveConfig), 0);
    EXPECT_TRUE(session.Unstored(unit)) << "a store not acknowledged keeps the mark";
    units[0]->SetStalled(false);
    ASSERT_TRUE(PollUntil([&] { return !session.Unstored(unit); }));
    EXPECT_EQ(Received(0, pedal::CmdSaveConfig), 1);
    EXPECT_EQ(units[0]->State().Stored[0].DeadZoneMin, units[0]->State().Current[0].DeadZoneMin);

    session.SetSetting(Pedal::Clutch, Setting::StartDeadZone, 20);
    units[0]->SetStalled(true);
    session.LoadFromUnit();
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
    const UnitId unit = session.CurrentDevice();
    pedal::Channel throttle(pedal::ThrottleIndex);
    throttle.DeadZoneMin = 700;
    units[0]->SetSettings(pedal::ThrottleIndex, throttle);

    session.LoadFromUnit();
    session.SetSetting(Pedal::Clutch, Setting::StartDeadZone, 10);  // before any answer is read
    // The throttle, not sent, takes its answer, which comes last.
    ASSERT_TRUE(PollUntil([&] { return session.State(unit)->ThrottleChannel.DeadZoneMin == 700; }));
    EXPECT_EQ(session.State(unit)->ClutchChannel.DeadZoneMin, 1000) << "the edit stays";
    EXPECT_EQ(units[0]->State().Current[0].DeadZoneMin, 1000) << "as on the unit";
    EXPECT_TRUE(session.Unstored(unit)) << "and it is not stored";

    session.LoadFromUnit();
    ASSERT_TRUE(PollUntil([&] { return !session.Unstored(unit); }));
    EXPECT_EQ(session.State(unit)->ClutchChannel.DeadZoneMin, 0) << "the stored setting is back";
    EXPECT_EQ(units[0]->State().Current[0].DeadZoneMin, 0);
}

TEST_F(StoredTest, AUnitThatGoesAndComesBackStartsClean) {
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId before = session.CurrentDevice();
    session.ResetToDefaults();
    ASSERT_TRUE(session.Unstored(before));
    platform.Unplug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return !session.Exists(before); }));
    EXPECT_FALSE(session.Unstored(before));
    platform.Replug(Path(0));
    ASSERT_TRUE(Settle(1));
    EXPECT_NE(session.CurrentDevice(), before);
    EXPECT_TRUE(session.UnstoredUnits().empty());
}

TEST_F(StoredTest, QuestionTextsNameTheUnitsByTheirPages) {
    AddUnit(0);
    AddUnit(1);
    AddUnit(2);
    ASSERT_TRUE(Settle(3));
    EXPECT_EQ(session.UnitName(session.Units()[1]), "Quorvane #2");
    EXPECT_EQ(session.UnitName(UnitId{999}), "the pedal unit");
    EXPECT_EQ(session.UnstoredText("%s: x", session.Units()),
              "Quorvane #1, Quorvane #2 and Quorvane #3: x");
    EXPECT_EQ(session::Session::NamesText("%s.", {"A", "B"}), "A and B.");
}

// The question before an update of a unit with changes not stored in it.
struct UpdateCase {
    const char* name;
    prompts::StoreAnswer answer;
    bool announced;
    std::vector<std::uint8_t> codes;  // what the unit receives, from the question on
};
void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}
class UpdateQuestion : public StoredTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateQuestion, AnswerDecidesWhatTheUnitReceives) {
    const UpdateCase& c = GetParam();
    settings_test::WriteFile(dir / "fw.bin", [] {
        const auto bytes = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
        return std::string(bytes.begin(), bytes.end());
    }());
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    session.SetSetting(Pedal::Clutch, Setting::StartDeadZone, 10);
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) > 0; }));
    const std::size_t before = ReceivedCount(0);
    prompts.FileAnswers = {dir / "fw.bin"};
    prompts.StoreAnswers = {c.answer};
    prompts.YesNoAnswers = {true};
    EXPECT_EQ(session.StartFirmwareUpdate(), c.announced);
    ASSERT_GE(prompts.Shown.size(), 2u);
    EXPECT_EQ(prompts.Shown[1], std::string("store? ") + session::UnstoredCaption + ": " +
                                    session.UnstoredText(session::UnstoredBeforeUpdateText,
                                                         {session.CurrentDevice()}));
    // The update's own confirmation follows, unless the user cancelled.
    EXPECT_EQ(prompts.Shown.size() > 2 && prompts.Shown[2].rfind("Update comfirm!", 0) == 0,
              c.announced);
    // A marker queued now arrives after everything queued before it.
    const std::uint8_t marker[] = {0x7E};
    session.WithUnit(session.CurrentDevice(), [&](device::HidDevice& d) { d.SendData(marker); });
    ASSERT_TRUE(PollUntil([&] { return Received(0, 0x7E) == 1; }));
    auto codes = CodesSince(0, before);
    // Of the pull that follows an announcement only its start matters here.
    std::erase_if(codes, [](std::uint8_t code) { return code == pedal::CmdUpdateData; });
    codes.pop_back();  // the marker
    EXPECT_EQ(codes, c.codes);
    session.CancelFirmwareUpdate();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateQuestion,
    ::testing::Values(
        UpdateCase{"Cancel", prompts::StoreAnswer::Cancel, false, {}},
        UpdateCase{"DontStore", prompts::StoreAnswer::DontStore, true, {pedal::CmdUpdateStart}},
        UpdateCase{"Store",
                   prompts::StoreAnswer::Store,
                   true,
                   {pedal::CmdSaveConfig, pedal::CmdUpdateStart}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredTest, NoQuestionBeforeAnUpdateWithNothingUnstoredOrAnImageThatFails) {
    settings_test::WriteFile(dir / "fw.bin", [] {
        const auto bytes = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
        return std::string(bytes.begin(), bytes.end());
    }());
    settings_test::WriteFile(dir / "bad.bin", "not an image");
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    prompts.FileAnswers = {dir / "fw.bin"};
    prompts.YesNoAnswers = {false};
    EXPECT_FALSE(session.StartFirmwareUpdate());
    session.ResetToDefaults();
    prompts.FileAnswers = {dir / "bad.bin"};
    EXPECT_FALSE(session.StartFirmwareUpdate());
    for (const std::string& shown : prompts.Shown)
        EXPECT_EQ(shown.rfind("store?", 0), std::string::npos) << shown;
    EXPECT_EQ(Received(0, pedal::CmdUpdateStart), 0);
}

}  // namespace
