// The session without any window: units as handles, the dispatcher, the operations and the
// firmware update's states, on simulated units.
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

// Everything the session tells a front end, in order, each event with its unit's number.
struct Recorder : session::SessionObserver {
    std::vector<std::string> events;
    std::vector<State> firmware;
    std::vector<std::pair<UnitId, std::uint16_t>> buildWarnings;
    std::vector<UnitId> reported, imageSent, back;
    // Run for every channel a unit reports, as a front end's controls' handlers run while it
    // shows the channel.
    std::function<void(UnitId, Pedal)> onReported;

    static std::string Of(UnitId u) { return " #" + std::to_string(u.Value); }
    void UnitsChanged() override { events.push_back("units"); }
    void ChannelSettingsChanged(UnitId u, Pedal p, bool fromUnit) override {
        events.push_back(std::string(fromUnit ? "unit " : "show ") + session::NameOf(p) + Of(u));
        if (fromUnit && onReported) onReported(u, p);
    }
    void SettingsReported(UnitId u) override {
        events.push_back("reported" + Of(u));
        reported.push_back(u);
    }
    void IdentityChanged(UnitId u) override { events.push_back("identity" + Of(u)); }
    void BuildWarning(UnitId u, std::uint16_t build) override {
        events.push_back("build warning" + Of(u));
        buildWarnings.emplace_back(u, build);
    }
    void ImageSent(UnitId u) override { imageSent.push_back(u); }
    void UnitBack(UnitId u) override { back.push_back(u); }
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
    // A front end's wait: the loop runs until `done` or its deadline.
    session::Wait Waiting() {
        return [this](const std::function<bool()>& done) { return PollUntil(done); };
    }
    static std::string WriteImage(const settings_test::TempDir& dir, std::size_t bytes,
                                  const std::string& name = "fw.bin") {
        const std::string path = dir / name;
        settings_test::WriteFile(path, [&] {
            const auto image = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(bytes, 7), 19);
            return std::string(image.begin(), image.end());
        }());
        return path;
    }

    Recorder recorder;
};

TEST_F(SessionTest, NothingIsSearchedBeforeThePollAndUnitsAreListedInOrder) {
    AddUnit(0);
    AddUnit(1, 17);
    EXPECT_EQ(platform.EnumerateCount(), 0);
    ASSERT_TRUE(Settle(2));

    const auto ids = session.Units();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(session.State(ids[0])->DevPath, Path(0));
    EXPECT_EQ(session.State(ids[1])->DevPath, Path(1));
    EXPECT_TRUE(session.Known(ids[0]) && session.Known(ids[1]));
    // The unit with another build is warned about, once, with its build, and only after its
    // settings have come (so a view of it shows what it runs, not the defaults).
    EXPECT_EQ(recorder.buildWarnings,
              (std::vector<std::pair<UnitId, std::uint16_t>>{{ids[1], 17}}));
    const auto at = [&](const std::string& e) {
        return std::find(recorder.events.begin(), recorder.events.end(), e) -
               recorder.events.begin();
    };
    EXPECT_LT(at("reported" + Recorder::Of(ids[1])), at("build warning" + Recorder::Of(ids[1])));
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
    EXPECT_FALSE(session.Known(first));
    EXPECT_EQ(session.PeekChannel(first, Pedal::Clutch), nullptr);
    EXPECT_FALSE(session.WithUnit(first, [](device::HidDevice&) { ADD_FAILURE(); }));
    EXPECT_EQ(session.Units(), std::vector<UnitId>{second});

    platform.Replug(Path(0));
    ASSERT_TRUE(Settle(2));
    const UnitId again = session.Units()[1];
    EXPECT_EQ(session.State(again)->DevPath, Path(0));
    EXPECT_NE(again, first) << "the same unit plugged in again is a new unit";
    EXPECT_NE(again, second);
    EXPECT_FALSE(session.Exists(first));
    EXPECT_EQ(session.Units()[0], second) << "a new unit is listed after those there before";
}

// What a unit reports is told as its own (fromUnit), for the unit that sent it; a front end's
// handlers that run while it shows the report send nothing back and change nothing.
TEST_F(SessionTest, AUnitsOwnSettingsAreToldAsItsOwnAndNeverEchoed) {
    pedal::Channel brake(pedal::BreakIndex);
    brake.BreakOutputLimit = 800;
    AddUnit(0);
    AddUnit(1).SetSettings(pedal::BreakIndex, brake);
    int handled = 0;
    recorder.onReported = [&](UnitId u, Pedal p) {
        EXPECT_TRUE(session.SettingsShown(u));
        EXPECT_EQ(session.SetSetting(u, p, session::Setting::StartDeadZone, 9.0),
                  session::Sent::Done);
        EXPECT_EQ(session.SetCurveType(u, p, pedal::CALCTYPE::Exponential), session::Sent::Done);
        ++handled;
    };
    ASSERT_TRUE(Settle(2));
    const UnitId shown = session.Units()[1];
    EXPECT_EQ(session.PeekChannel(shown, Pedal::Break)->BreakOutputLimit, 800);
    EXPECT_EQ(session.PeekChannel(session.Units()[0], Pedal::Break)->BreakOutputLimit, 1000);

    recorder.events.clear();
    recorder.reported.clear();
    EXPECT_EQ(session.Reload(shown, Waiting()), session::ReloadResult::Reported);
    const std::string n = Recorder::Of(shown);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"unit Clutch" + n, "unit Break" + n,
                                                         "unit Throttle" + n, "reported" + n}));
    EXPECT_EQ(recorder.reported, std::vector<UnitId>{shown});
    EXPECT_FALSE(session.SettingsShown(shown)) << "the session's own guard ends with the report";

    ASSERT_TRUE(CaughtUp(0));
    ASSERT_TRUE(CaughtUp(1));
    EXPECT_EQ(handled, 9) << "three pedals of two greetings and one reload";
    EXPECT_EQ(Received(0, pedal::CmdSendConfig) + Received(1, pedal::CmdSendConfig), 0);
    EXPECT_EQ(session.PeekChannel(shown, Pedal::Break)->BreakOutputLimit, 800);
    EXPECT_EQ(session.PeekChannel(shown, Pedal::Clutch)->DeadZoneMin, 0);
    EXPECT_EQ(session.PeekChannel(shown, Pedal::Throttle)->CalcType,
              pedal::Channel(pedal::ThrottleIndex).CalcType);
    EXPECT_TRUE(session.UnstoredUnits().empty());
}

TEST_F(SessionTest, SettingsAreWrittenInTheUnitsOwnUnitsAndSentAtOnce) {
    AddUnit(0);
    ASSERT_TRUE(Settle(1));
    const UnitId unit = session.Units()[0];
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
        EXPECT_EQ(session.SetSetting(unit, c.pedal, c.setting, c.value, c.point),
                  session::Sent::Done);
        EXPECT_EQ(session.PeekChannel(unit, c.pedal)->*c.field, c.stored);
        ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 1; }));
        EXPECT_EQ(LastConfig(0)->ChannelIndex(), session::IndexOf(c.pedal));
    }
    // Several at once go out in one message.
    const int before = Received(0, pedal::CmdSendConfig);
    session.SetSettings(unit, Pedal::Clutch,
                        {{Setting::StartDeadZone, 2.5},
                         {Setting::MultiPointValue, 55.5, 3},
                         {Setting::EndDeadZone, 97.0}});
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == before + 1; }));
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), before + 1);
    EXPECT_EQ(LastConfig(0)->DeadZoneMin, 250);
    EXPECT_EQ(LastConfig(0)->DeadZoneMax, 9700);
    EXPECT_EQ(session.PeekChannel(unit, Pedal::Clutch)->MultiPointArray[3], 555);
}

// Settings being shown (Echo::Known) are sent again only once the unit is known to hold
// them: before its own settings have come, the channel holds defaults that would overwrite
// them. A user's edit always goes out.
TEST_F(SessionTest, AShownChannelIsSentAgainOnlyOnceKnownAUsersEditAlways) {
    AddUnit(0);
    session.FindNewDevice();  // found, greeted, its settings not reported yet
    ASSERT_EQ(session.Units().size(), 1u);
    const UnitId unit = session.Units()[0];
    EXPECT_FALSE(session.Known(unit));
    {
        const session::ShownSettings shown = session.ShowSettings(unit, session::Echo::Known);
        session.SetSetting(unit, Pedal::Clutch, session::Setting::StartDeadZone, 4.0);
        session.SetCurveType(unit, Pedal::Throttle, pedal::CALCTYPE::Linear);
    }
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), 0);
    EXPECT_EQ(session.PeekChannel(unit, Pedal::Clutch)->DeadZoneMin, 0) << "nothing written";

    session.SetSetting(unit, Pedal::Clutch, session::Setting::StartDeadZone, 3.0);
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == 1; }));
    {
        const session::ShownSettings shown = session.ShowSettings(unit, session::Echo::Known);
        // Known now: sent again, as it is.
        session.SetSetting(unit, Pedal::Clutch, session::Setting::StartDeadZone, 6.0);
    }
    ASSERT_TRUE(PollUntil([&] { return Received(0, pedal::CmdSendConfig) == 2; }));
    EXPECT_EQ(LastConfig(0)->DeadZoneMin, 300);
    EXPECT_EQ(session.PeekChannel(unit, Pedal::Clutch)->DeadZoneMin, 300);
}

TEST_F(SessionTest, TheUpdateGoesThroughItsStatesAndEndsFailedWhenItsUnitGoes) {
    settings_test::TempDir dir;
    const std::string image = WriteImage(dir, 3000);
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(Settle(2));
    const UnitId updated = session.Units()[0];

    // Announced, sending, then the unit goes: failed.
    prompts.YesNoAnswers = {true};
    ASSERT_EQ(session.StartFirmwareUpdate(updated, image).Result,
              session::UpdateStart::Kind::Started);
    EXPECT_EQ(session.Firmware().Unit(), updated);
    ASSERT_TRUE(PollUntil([&] { return session.Firmware().Sent() >= 320; }));
    platform.Unplug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return !session.Exists(updated); }));
    EXPECT_EQ(recorder.firmware,
              (std::vector<State>{State::Announced, State::Sending, State::Failed}));
    EXPECT_EQ(session.Firmware().Unit(), updated);
    EXPECT_TRUE(recorder.imageSent.empty());

    // Cancelled on the unit being updated, not on another one that came meanwhile (an image
    // it cannot have pulled whole by then).
    const UnitId second = session.Units()[0];
    prompts.YesNoAnswers = {true};
    recorder.firmware.clear();
    ASSERT_EQ(session.StartFirmwareUpdate(second, WriteImage(dir, 60000, "long.bin")).Result,
              session::UpdateStart::Kind::Started);
    platform.Replug(Path(0));
    ASSERT_TRUE(Settle(2));
    ASSERT_NE(session.Units()[1], second);
    session.CancelFirmwareUpdate();
    ASSERT_TRUE(PollUntil([&] { return Received(1, pedal::CmdUpdateDisable) == 1; }));
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(Received(0, pedal::CmdUpdateDisable), 0);
    EXPECT_EQ(recorder.firmware.back(), State::Cancelled);

    // Again to the end: done, and the unit is said to have its whole image.
    prompts.YesNoAnswers = {true};
    ASSERT_EQ(session.StartFirmwareUpdate(second, image).Result,
              session::UpdateStart::Kind::Started);
    ASSERT_TRUE(PollUntil([&] { return session.Firmware().Current() == State::Done; }));
    EXPECT_EQ(session.Firmware().Sent(), session.Firmware().Length());
    EXPECT_EQ(recorder.imageSent, std::vector<UnitId>{second});
}

// Of three units, the middle one is updated: it restarts and comes back as a new unit; once
// it has told its serial it is reported back (UnitBack) and no longer awaited, and the other
// two keep their places.
TEST_F(SessionTest, AfterItsRestartTheUpdatedUnitIsReportedBackOnce) {
    settings_test::TempDir dir;
    const std::string image = WriteImage(dir, 300);
    AddUnit(0);
    AddUnit(1);
    AddUnit(2);
    ASSERT_TRUE(Settle(3));
    const auto before = session.Units();
    prompts.YesNoAnswers = {true};
    EXPECT_FALSE(session.AwaitedAfterRestart());

    ASSERT_EQ(session.StartFirmwareUpdate(before[1], image).Result,
              session::UpdateStart::Kind::Started);
    ASSERT_TRUE(PollUntil([&] { return session.Firmware().Current() == State::Done; }));
    EXPECT_EQ(session.AwaitedAfterRestart(), 0x2Bu);
    const auto back = [&]() -> std::optional<UnitId> {
        for (UnitId u : session.Units())
            if (const auto st = session.State(u); st && st->SerialNum == 0x2B && st->BuildNum == 19)
                return u;
        return std::nullopt;
    };
    ASSERT_TRUE(PollUntil([&] { return session.Units().size() == 3 && back(); }));
    ASSERT_TRUE(PollUntil([&] { return session.Known(*back()); }));

    EXPECT_EQ(session.Units(), (std::vector<UnitId>{before[0], before[2], *back()}));
    EXPECT_NE(*back(), before[1]);
    EXPECT_EQ(recorder.back, std::vector<UnitId>{*back()});
    EXPECT_FALSE(session.AwaitedAfterRestart());
}

}  // namespace
