// The session without any window: units as handles, pages, the dispatcher, the operations and
// the firmware update's states, on simulated units.
#include "session/Session.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "SessionFixture.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "firmware/FirmwareImage.h"
#include "firmware/Transfer.h"
#include "pedal/Codec.h"
#include "prompts/ScriptedPrompts.h"
#include "settings/FileFixtures.h"

namespace {

using session::Pedal;
using session::UnitId;
using State = session::FirmwareUpdate::State;

// Everything the session tells a front end, in order.
struct Recorder : session::SessionObserver {
    std::vector<std::string> events;
    std::vector<std::string> texts;
    std::vector<State> firmware;
    void UnitsChanged() override { events.push_back("units"); }
    void ChannelSettingsChanged(Pedal p, bool fromUnit) override {
        events.push_back(std::string(fromUnit ? "unit " : "show ") + session::NameOf(p));
    }
    void IdentityChanged(UnitId) override { events.push_back("identity"); }
    void ShowText(const std::string& text) override { texts.push_back(text); }
    void FirmwareProgress(const session::FirmwareUpdate& u) override {
        if (firmware.empty() || firmware.back() != u.Current()) firmware.push_back(u.Current());
    }
};

class SessionTest : public SessionFixture {
  protected:
    SessionTest() { session.AddObserver(recorder); }
    ~SessionTest() override { session.RemoveObserver(recorder); }

    std::optional<pedal::Channel> LastConfig(int n) {
        std::optional<pedal::Channel> last;
        for (const auto& r : units.at(static_cast<std::size_t>(n))->ReceivedReports()) {
            if (r[1] != pedal::CmdSendConfig) continue;
            last.emplace(r[2]);
            pedal::Message m;
            std::copy(r.begin() + 1, r.end(), m.begin());
            pedal::ComFW_ProecessConfig(*last, m);
        }
        return last;
    }

    Recorder recorder;
};

TEST_F(SessionTest, NothingIsSearchedBeforeThePollAndUnitsGetPagesInOrder) {
    AddUnit(0);
    AddUnit(1, 17);
    EXPECT_EQ(platform.EnumerateCount(), 0);
    ASSERT_TRUE(Settle(2));

    const auto ids = session.Units();
    ASSERT_EQ(session.Pages().size(), 2u);
    EXPECT_EQ(session.Pages()[0].Unit, ids[0]);
    EXPECT_EQ(session.Pages()[0].Number, 1);
    EXPECT_EQ(session.Pages()[1].Number, 2);
    EXPECT_EQ(session.SelectedPage(), 0);
    EXPECT_EQ(session.CurrentDevice(), ids[0]);
    EXPECT_EQ(session.State(ids[1])->DevPath, Path(1));
    EXPECT_EQ(recorder.texts, std::vector<std::string>{"FW Build Number is not correct!!\r\n"
                                                       "Current FW: 17\r\nRequired Build Num: 18"});
    EXPECT_EQ(Received(1, pedal::CmdLoadConfig), 1) << "the warned unit is asked all the same";
}

TEST_F(SessionTest, AHandleIsNeverGivenAgainAndAGoneUnitsHandleFindsNothing) {
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    const UnitId first = session.Units()[0], second = session.Units()[1];

    platform.Unplug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return session.Units().size() == 1; }));
    EXPECT_FALSE(session.Exists(first));
    EXPECT_FALSE(session.State(first));
    EXPECT_EQ(session.PeekChannel(first, Pedal::Clutch), nullptr);
    EXPECT_FALSE(session.WithUnit(first, [](device::HidDevice&) { ADD_FAILURE(); }));
    // The page that takes the dropped one's place is selected, and its unit is shown.
    EXPECT_EQ(session.CurrentDevice(), second);
    EXPECT_EQ(session.SelectedPage(), 0);

    platform.Replug(Path(0));
    ASSERT_TRUE(Settle(2));
    const UnitId again = session.Units()[1];
    EXPECT_EQ(session.State(again)->DevPath, Path(0));
    EXPECT_NE(again, first) << "the same unit plugged in again is a new unit";
    EXPECT_FALSE(session.Exists(first));
    EXPECT_EQ(session.Pages()[1].Number, 3);
    EXPECT_EQ(session.CurrentDevice(), second) << "a new unit does not move the selection";
}

TEST_F(SessionTest, SelectingAPageShowsItsUnitAndAUnitsOwnSettingsAreNeverEchoed) {
    pedal::Channel brake(pedal::BreakIndex);
    brake.BreakOutputLimit = 800;
    AddUnit(0);
    AddUnit(1).SetSettings(pedal::BreakIndex, brake);
    ASSERT_TRUE(Settle(2));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig) + Received(1, pedal::CmdSendConfig), 0);

    recorder.events.clear();
    session.SelectPage(1);
    EXPECT_EQ(session.CurrentDevice(), session.Units()[1]);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"units", "show Clutch", "show Break",
                                                         "show Throttle", "identity"}));
    EXPECT_EQ(session.PeekChannel(session.CurrentDevice(), Pedal::Break)->BreakOutputLimit, 800);

    // What the current unit reports is shown, with nothing sent while it is.
    recorder.events.clear();
    session.LoadFromUnit();
    ASSERT_TRUE(PollUntil([&] { return !recorder.texts.empty(); }));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"unit Clutch", "unit Break", "unit Throttle"}));
    EXPECT_EQ(recorder.texts, std::vector<std::string>{"Settings successfully loaded from Pedal"});
    EXPECT_FALSE(session.ShowMessageLoadFromFW);
}

TEST_F(SessionTest, SettingsAreWrittenInTheUnitsOwnUnitsAndSentAtOnce) {
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    using session::Setting;
    const struct {
        Pedal pedal;
        Setting setting;
        double value;
        int point;
        std::int32_t pedal::Channel::*field;
        std::int32_t stored;
    } cases[] = {
        {Pedal::Break, Setting::EndDeadZone, 90.0, 0, &pedal::Channel::DeadZoneMax, 1000},
        {Pedal::Clutch, Setting::EndDeadZone, 10.0, 0, &pedal::Channel::DeadZoneMax, 1000},
        {Pedal::Throttle, Setting::StartDeadZone, 0.53, 0, &pedal::Channel::DeadZoneMin, 53},
        {Pedal::Clutch, Setting::Exponent, -1.5, 0, &pedal::Channel::Exponent, 31267},
        {Pedal::Break, Setting::OnePointValue, -12.5, 0, &pedal::Channel::OnePointValue, 375},
        {Pedal::Break, Setting::OutputLimit, 80.0, 0, &pedal::Channel::BreakOutputLimit, 800},
    };
    for (const auto& c : cases) {
        const int before = Received(0, pedal::CmdSendConfig);
        session.SetSetting(c.pedal, c.setting, c.value, c.point);
        EXPECT_EQ(session.PeekChannel(session.CurrentDevice(), c.pedal)->*c.field, c.stored);
        ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 1; }));
        EXPECT_EQ(LastConfig(0)->ChannelIndex(), session::IndexOf(c.pedal));
    }
    // Several at once go out in one message.
    const int before = Received(0, pedal::CmdSendConfig);
    session.SetSettings(Pedal::Clutch, {{Setting::StartDeadZone, 2.5},
                                        {Setting::MultiPointValue, 55.5, 3},
                                        {Setting::EndDeadZone, 97.0}});
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 1; }));
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), before + 1);
    EXPECT_EQ(LastConfig(0)->DeadZoneMin, 250);
    EXPECT_EQ(LastConfig(0)->DeadZoneMax, 9700);
    EXPECT_EQ(session.PeekChannel(session.CurrentDevice(), Pedal::Clutch)->MultiPointArray[3], 555);
}

TEST_F(SessionTest, ARefreshSendsOnlyWhatTheUnitIsKnownToHoldAUsersEditAlways) {
    AddUnit(0);
    session.FindNewDevice();  // found, greeted, its settings not reported yet
    ASSERT_EQ(session.Units().size(), 1u);
    session.UpdateConfig(Pedal::Clutch, session::Origin::Refresh);
    session.SetCurveType(Pedal::Throttle, pedal::CALCTYPE::Linear, session::Origin::Refresh);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), 0);

    session.SetSetting(Pedal::Clutch, session::Setting::StartDeadZone, 3.0);
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == 1; }));
    session.UpdateConfig(Pedal::Clutch, session::Origin::Refresh);  // known now: it is sent
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == 2; }));
}

TEST_F(SessionTest, TheUpdateGoesThroughItsStatesAndEndsFailedWhenItsUnitGoes) {
    settings_test::TempDir dir;
    settings_test::WriteFile(dir / "fw.bin", [] {
        const auto bytes = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
        return std::string(bytes.begin(), bytes.end());
    }());
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    const UnitId updated = session.CurrentDevice();

    // Announced, sending, then the unit goes: failed, and the user is told.
    prompts.FileAnswers = {dir / "fw.bin"};
    prompts.YesNoAnswers = {true};
    ASSERT_TRUE(session.StartFirmwareUpdate());
    EXPECT_EQ(session.Firmware().Unit(), updated);
    ASSERT_TRUE(PollUntil([&] { return session.Firmware().Sent() >= 320; }));
    platform.Unplug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return !session.Exists(updated); }));
    EXPECT_EQ(recorder.firmware,
              (std::vector<State>{State::Announced, State::Sending, State::Failed}));
    EXPECT_EQ(recorder.texts, std::vector<std::string>{session::UnitGoneDuringUpdateText});

    // Cancelled on the unit being updated, not on whichever unit is shown.
    prompts.FileAnswers = {dir / "fw.bin"};
    prompts.YesNoAnswers = {true};
    recorder.firmware.clear();
    ASSERT_TRUE(session.StartFirmwareUpdate());
    const UnitId second = session.Firmware().Unit();
    platform.Replug(Path(0));
    ASSERT_TRUE(Settle(2));
    session.SelectPage(1);
    ASSERT_NE(session.CurrentDevice(), second);
    session.CancelFirmwareUpdate();
    ASSERT_TRUE(PollUntil([&] { return Received(1, pedal::CmdUpdateDisable) == 1; }));
    EXPECT_EQ(Received(0, pedal::CmdUpdateDisable), 0);
    EXPECT_EQ(recorder.firmware.back(), State::Cancelled);

    // Again to the end: done, with the completion text; the unit restarts as a new unit.
    session.SelectPage(0);
    prompts.FileAnswers = {dir / "fw.bin"};
    prompts.YesNoAnswers = {true};
    recorder.texts.clear();
    ASSERT_TRUE(session.StartFirmwareUpdate());
    ASSERT_TRUE(PollUntil([&] { return session.Firmware().Current() == State::Done; }));
    EXPECT_EQ(session.Firmware().Sent(), session.Firmware().Length());
    EXPECT_EQ(recorder.texts.back(), firmware::CompletionMessage);
}

// Of three units, the one shown is updated: it restarts (the session passes the selection on)
// and comes back as a new unit; once it has told its serial its page is selected, and the
// other two keep their pages in their order.
TEST_F(SessionTest, AfterItsRestartTheUpdatedUnitsPageIsSelectedAgain) {
    settings_test::TempDir dir;
    settings_test::WriteFile(dir / "fw.bin", [] {
        const auto bytes = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(300, 7), 19);
        return std::string(bytes.begin(), bytes.end());
    }());
    AddUnit(0);
    AddUnit(1);
    AddUnit(2);
    ASSERT_TRUE(Settle(3));
    const auto before = session.Units();
    session.SelectPage(1);
    prompts.FileAnswers = {dir / "fw.bin"};
    prompts.YesNoAnswers = {true};
    EXPECT_FALSE(session.AwaitedAfterRestart());

    ASSERT_TRUE(session.StartFirmwareUpdate());
    ASSERT_TRUE(PollUntil([&] { return session.Firmware().Current() == State::Done; }));
    EXPECT_EQ(session.AwaitedAfterRestart(), 0x2Bu);
    const auto back = [&]() -> std::optional<UnitId> {
        for (UnitId u : session.Units())
            if (const auto st = session.State(u); st && st->SerialNum == 0x2B && st->BuildNum == 19)
                return u;
        return std::nullopt;
    };
    ASSERT_TRUE(PollUntil([&] { return session.Units().size() == 3 && back(); }));

    ASSERT_EQ(session.Pages().size(), 3u);
    EXPECT_EQ(session.Pages()[0].Unit, before[0]);
    EXPECT_EQ(session.Pages()[1].Unit, before[2]);
    EXPECT_EQ(session.Pages()[2].Unit, *back());
    EXPECT_EQ(session.Pages()[2].Number, 4);
    EXPECT_EQ(session.SelectedPage(), 2);
    EXPECT_EQ(session.CurrentDevice(), *back());
    EXPECT_FALSE(session.AwaitedAfterRestart());
}

}  // namespace
