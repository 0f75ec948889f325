// Front ends one after another on the same simulated units, as trimdeckctl's runs and the
// switcher's visits come and go: each makes its own session on the virtual platform (the
// one before ends first, its units getting their stop report), greets the units and works
// on them. The records of what they leave in force are kept in a private scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/virtual/VirtualHidPlatform.h"
#include "prompts/ScriptedPrompts.h"
#include "session/Autoswitch.h"
#include "session/Session.h"
#include "session/UnitRecords.h"
#include "settings/FileFixtures.h"
#include "support/CatchUp.h"

namespace front_ends {

using session::ProfileSettings;
using session::UnitId;

inline ProfileSettings Defaults() {
    return {pedal::Channel(pedal::ClutchIndex), pedal::Channel(pedal::BreakIndex),
            pedal::Channel(pedal::ThrottleIndex)};
}

// Every setting away from its default and from any other `shift`'s, each one a settings file
// could hold (so a record of them is read back): the calibration too, which no profile holds.
inline ProfileSettings Unusual(int shift) {
    ProfileSettings s = Defaults();
    for (int i = 0; i < 3; ++i) {
        pedal::Channel& c = s[static_cast<std::size_t>(i)];
        c.CalibMin = 1000 + 17 * shift + i;
        c.CalibMax = 60000 - 19 * shift - i;
        c.DeadZoneMin = 110 * (i + 1) + shift;
        c.DeadZoneMax = 9000 - 130 * i - shift;
        if (i == pedal::BreakIndex) c.BreakOutputLimit = 730 + shift;
        c.CalcType = static_cast<pedal::CALCTYPE>((i + shift) % 4);
        c.Exponent = 32767 + (i % 2 ? -1 : 1) * (2500 + 10 * shift);
        c.OnePointValue = 623 + shift;
        c.OnePointOffset = 290 - shift;
        for (std::size_t k = 0; k < 9; ++k)
            c.MultiPointArray[k] = static_cast<std::int32_t>(5 + 111 * k) + shift;
    }
    return s;
}

// `onto` with what a settings file holds of `profile` put on it (as ApplyProfile does).
inline ProfileSettings WithProfile(ProfileSettings onto, const ProfileSettings& profile) {
    for (std::size_t i = 0; i < 3; ++i)
        session::TakeProfileSettings(onto[i], profile[i]);
    return onto;
}

// A channel's settings as one line, to show where two differ.
inline std::string SettingsText(const pedal::Channel& c) {
    std::string text =
        "calibration " + std::to_string(c.CalibMin) + ".." + std::to_string(c.CalibMax) +
        ", dead zones " + std::to_string(c.DeadZoneMin) + ".." + std::to_string(c.DeadZoneMax) +
        ", limit " + std::to_string(c.BreakOutputLimit) + ", curve " +
        std::to_string(static_cast<int>(c.CalcType)) + ", exponent " + std::to_string(c.Exponent) +
        ", one point " + std::to_string(c.OnePointValue) + "/" + std::to_string(c.OnePointOffset) +
        ", points";
    for (std::int32_t p : c.MultiPointArray)
        text += " " + std::to_string(p);
    return text;
}

// Whether a unit works alike with `a` and `b`: what a configuration message carries is the
// same (the parameters of the curves not in use are neither sent nor reported).
inline bool SameAtWork(const pedal::Channel& a, const pedal::Channel& b) {
    pedal::Channel x = a, y = b;
    for (pedal::Channel* c : {&x, &y}) {
        const pedal::Channel defaults(c->ChannelIndex());
        if (c->CalcType != pedal::CALCTYPE::Exponential) c->Exponent = defaults.Exponent;
        if (c->CalcType != pedal::CALCTYPE::OnePoint) {
            c->OnePointValue = defaults.OnePointValue;
            c->OnePointOffset = defaults.OnePointOffset;
        }
        if (c->CalcType != pedal::CALCTYPE::MultiPoint)
            c->MultiPointArray = defaults.MultiPointArray;
    }
    return x.SameSettings(y);
}

inline ::testing::AssertionResult Same(const ProfileSettings& got, const ProfileSettings& want) {
    for (std::size_t i = 0; i < 3; ++i)
        if (!SameAtWork(got[i], want[i]))
            return ::testing::AssertionFailure()
                   << "channel " << i << " differs:\n got " << SettingsText(got[i]) << "\nwant "
                   << SettingsText(want[i]);
    return ::testing::AssertionSuccess();
}

// A tree laid out like /proc, with the processes a test starts and ends: a folder per
// process holding its name (comm) and its command line.
class ProcTree {
  public:
    explicit ProcTree(std::string root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_);
    }
    const std::string& Root() const { return root_; }
    void Start(int pid, const std::string& name) {
        std::filesystem::create_directories(Dir(pid));
        settings_test::WriteFile(Dir(pid) + "/comm", name + "\n");
        settings_test::WriteFile(Dir(pid) + "/cmdline", name + std::string(1, '\0'));
    }
    void End(int pid) { std::filesystem::remove_all(Dir(pid)); }

  private:
    std::string Dir(int pid) const { return root_ + "/" + std::to_string(pid); }
    std::string root_;
};

class FrontEndsTest : public ::testing::Test {
  protected:
    static constexpr auto kShortLimit = std::chrono::milliseconds(200);

    FrontEndsTest() {
        std::string error;
        auto opened = session::InForceRecords::Open(recordsDir, error);
        EXPECT_TRUE(opened) << error;
        if (opened) records.emplace(std::move(*opened));
    }

    // Unit `n` (serial 0x2A + n) plugged in, with `stored` stored and in force.
    sim::SimulatedUnit& AddUnit(int n, const ProfileSettings& stored) {
        sim::SimulatedUnit::Options o;
        o.Identity.SerialNum = Serial(n);
        o.ValuesHz = 200;
        units.push_back(&platform.AddUnit(Path(n), o));
        for (int ch = 0; ch < 3; ++ch)
            units.back()->SetSettings(ch, stored[static_cast<std::size_t>(ch)]);
        return *units.back();
    }
    static std::string Path(int n) { return "/dev/vhid" + std::to_string(n); }
    static std::uint32_t Serial(int n) { return 0x2A + static_cast<std::uint32_t>(n); }

    // A new front end's session, once every unit has greeted it and reported its settings
    // (the one before ends first).
    session::Session& Start() {
        session.reset();
        session = std::make_unique<session::Session>(platform, prompts);
        EXPECT_TRUE(PollUntil([&] {
            std::size_t plugged = 0;
            for (std::size_t n = 0; n < units.size(); ++n)
                plugged += platform.IsPlugged(Path(static_cast<int>(n)));
            const auto all = session->Units();
            if (all.size() != plugged) return false;
            for (UnitId u : all)
                if (!session->Known(u)) return false;
            return true;
        })) << "the units did not all report their settings";
        return *session;
    }

    // Polls as a front end's loop does (arrivals and values too) until `done` holds or five
    // seconds pass.
    template <typename Pred>
    bool PollUntil(Pred done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return done();
            pollfd arrival{session->ArrivalFd(), POLLIN, 0};
            if (::poll(&arrival, 1, 0) > 0) session->ArrivalReady();
            session->Poll();
            session->TakeValues();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The session's unit with serial 0x2A + n; none when it has none.
    UnitId UnitOf(int n) const {
        for (UnitId u : session->Units())
            if (const auto s = session->State(u); s && s->SerialNum == Serial(n)) return u;
        return {};
    }
    // Until simulated unit `n` has read and answered everything sent to it so far.
    bool CaughtUp(int n) {
        return testing_support::CatchUp(*session, UnitOf(n), *units.at(static_cast<std::size_t>(n)),
                                        [&](auto done) { return PollUntil(done); });
    }
    // What the session has in force on `unit`.
    ProfileSettings InForce(UnitId unit) const {
        const auto s = session->State(unit);
        if (!s) return Defaults();
        return {s->ClutchChannel, s->BreakChannel, s->ThrottleChannel};
    }
    // What simulated unit `n` has in force, and stored.
    ProfileSettings SimInForce(int n) const {
        const auto s = units.at(static_cast<std::size_t>(n))->State();
        return {s.Current[0], s.Current[1], s.Current[2]};
    }
    ProfileSettings SimStored(int n) const {
        const auto s = units.at(static_cast<std::size_t>(n))->State();
        return {s.Stored[0], s.Stored[1], s.Stored[2]};
    }
    // How many channels were sent to simulated unit `n` since it was made.
    int ChannelsSent(int n) const {
        int count = 0;
        for (const auto& r : units.at(static_cast<std::size_t>(n))->ReceivedReports())
            count += r[1] == pedal::CmdSendConfig;
        return count;
    }

    std::string RecordPath(int n) const { return records->Records().PathOf(Serial(n)); }
    std::optional<std::string> RecordText(int n) const {
        if (!std::filesystem::exists(RecordPath(n))) return std::nullopt;
        return settings_test::ReadFile(RecordPath(n));
    }

    // As trimdeckctl works on a unit: its record held and what it holds put back in force,
    // and, at the end, what is in force kept for the next program.
    void HoldAndRestore(UnitId unit) {
        ASSERT_EQ(records->Hold(*session, unit, kShortLimit).Result,
                  session::InForceRecords::HoldResult::Kind::Held);
        restored.push_back(records->Restore(*session, unit).Result);
        ASSERT_TRUE(PollUntil([&] { return !session->SendPending(unit); }));
    }
    session::InForceRecords::KeepResult::Kind FlushAndKeep(UnitId unit) {
        EXPECT_TRUE(PollUntil([&] { return !session->SendPending(unit); }));
        return records->Keep(*session, unit).Result;
    }

    settings_test::TempDir tmp;
    // The records' folder in a folder of this user's alone, as $XDG_RUNTIME_DIR/trimdeck.
    std::string recordsDir = tmp / "trimdeck";
    std::optional<session::InForceRecords> records;
    std::vector<session::InForceRecords::RestoreResult::Kind> restored;
    device::VirtualHidPlatform platform;
    std::vector<sim::SimulatedUnit*> units;
    prompts::ScriptedPrompts prompts;
    std::unique_ptr<session::Session> session;  // the front end of the moment
};

}  // namespace front_ends
