// Every operation acts on the unit it names and on no other: with three simulated units, an
// operation on the middle one reaches that unit alone, whether or not other units' settings
// are being shown; once the unit is gone (unplugged, or unplugged and plugged in again as a
// new unit on the same path) it says so and nothing reaches any unit. And the one rule for
// settings being shown: while a guard is held, an edit writes nothing and sends only what
// the guard's echo allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "firmware/FirmwareImage.h"
#include "pedal/Codec.h"
#include "session/Session.h"
#include "settings/FileFixtures.h"
#include "settings/SettingsWriter.h"

namespace {

using session::Pedal;
using session::Sent;
using session::Setting;
using session::UnitId;

constexpr std::uint8_t MarkerCode = 0x7E;  // a code the units ignore
constexpr int Target = 1;                  // the simulated unit the operations name

// What an operation said of its unit.
enum class Said { Done, Gone };

// What the operations are given besides the unit.
struct Scene {
    session::Session& session;
    prompts::ScriptedPrompts& prompts;
    std::string settingsFile;          // a settings file of settings no unit holds
    std::string imageFile;             // a valid firmware image
    std::string savePath;              // where Save writes
    session::ProfileSettings profile;  // settings no unit holds
    session::Wait wait;
};

struct Operation {
    const char* name;
    // What the named unit receives (the chunks of an update left out).
    std::vector<std::uint8_t> codes;
    // Whether the named unit's settings in the session change.
    bool changes;
    std::function<Said(Scene&, UnitId)> run;
    // What else the operation leaves on the unit it reached; none: nothing more to check.
    std::function<void(Scene&, UnitId)> reached = nullptr;
    // What it leaves when its unit is gone.
    std::function<void(Scene&)> gone = nullptr;
};
void PrintTo(const Operation& op, std::ostream* os) {
    *os << op.name;
}

Said Of(Sent s) {
    return s == Sent::Done ? Said::Done : Said::Gone;
}

constexpr auto SC = pedal::CmdSendConfig;

// The edits: the operations a front end's controls call, which settings being shown hold.
const std::vector<Operation>& Edits() {
    static const std::vector<Operation> edits = {
        {"SetSetting",
         {SC},
         true,
         [](Scene& s, UnitId u) {
             return Of(s.session.SetSetting(u, Pedal::Clutch, Setting::StartDeadZone, 12));
         }},
        {"SetSettings",
         {SC},
         true,
         [](Scene& s, UnitId u) {
             return Of(s.session.SetSettings(
                 u, Pedal::Break, {{Setting::StartDeadZone, 4}, {Setting::OutputLimit, 70}}));
         }},
        {"SetCurveType",
         {SC},
         true,
         [](Scene& s, UnitId u) {
             return Of(s.session.SetCurveType(u, Pedal::Throttle, pedal::CALCTYPE::Exponential));
         }},
        {"SetCurve",
         {SC},
         true,
         [](Scene& s, UnitId u) {
             return Of(s.session.SetCurve(u, Pedal::Clutch, pedal::CALCTYPE::OnePoint,
                                          {{Setting::OnePointValue, 20.0}}));
         }},
        {"CalibrateRest",
         {SC},
         true,
         [](Scene& s, UnitId u) {
             return Of(s.session.Calibrate(u, Pedal::Break, session::PedalEnd::Rest));
         }},
        {"CalibratePress",
         {SC},
         true,
         [](Scene& s, UnitId u) {
             return Of(s.session.Calibrate(u, Pedal::Throttle, session::PedalEnd::Press));
         }},
    };
    return edits;
}

std::vector<Operation> AllOperations() {
    std::vector<Operation> ops = Edits();
    const std::vector<Operation> more = {
        {"SelectPoint",
         {},
         false,
         [](Scene& s, UnitId u) { return Of(s.session.SelectPoint(u, Pedal::Clutch, 5)); },
         [](Scene& s, UnitId u) {
             EXPECT_EQ(s.session.PeekChannel(u, Pedal::Clutch)->selected, 5);
         }},
        {"Reset", {SC, SC, SC}, true, [](Scene& s, UnitId u) { return Of(s.session.Reset(u)); }},
        {"Reload",
         {pedal::CmdLoadConfig},
         false,
         [](Scene& s, UnitId u) { return Of(s.session.Reload(u)); }},
        {"ReloadAndWait",
         {pedal::CmdLoadConfig},
         false,
         [](Scene& s, UnitId u) {
             const auto r = s.session.Reload(u, s.wait);
             EXPECT_NE(r, session::ReloadResult::NotReported);
             return r == session::ReloadResult::Gone ? Said::Gone : Said::Done;
         }},
        {"Store",
         {pedal::CmdSaveConfig},
         false,
         [](Scene& s, UnitId u) { return Of(s.session.Store(u)); }},
        {"StoreAndWait",
         {pedal::CmdSaveConfig},
         false,
         [](Scene& s, UnitId u) {
             const auto r = s.session.Store(u, s.wait);
             EXPECT_NE(r, session::StoreResult::NotConfirmed);
             return r == session::StoreResult::Gone ? Said::Gone : Said::Done;
         }},
        // Save writes a file and sends nothing; for a unit that is gone it writes nothing.
        {"Save",
         {},
         false,
         [](Scene& s, UnitId u) {
             const session::SaveResult r = s.session.Save(u, s.savePath);
             EXPECT_NE(r.Result, session::SaveResult::Kind::Failed) << r.Error.Text;
             return r.Result == session::SaveResult::Kind::Gone ? Said::Gone : Said::Done;
         },
         [](Scene& s, UnitId u) {
             const auto c = [&](Pedal p) { return *s.session.PeekChannel(u, p); };
             EXPECT_EQ(settings_test::ReadFile(s.savePath),
                       settings::ConfigDocumentText(c(Pedal::Clutch), c(Pedal::Break),
                                                    c(Pedal::Throttle)));
         },
         [](Scene& s) { EXPECT_FALSE(std::filesystem::exists(s.savePath)); }},
        {"Load",
         {SC, SC, SC},
         true,
         [](Scene& s, UnitId u) {
             const auto r = s.session.Load(u, s.settingsFile, [] { return prompts::LoadFilter{}; });
             EXPECT_TRUE(r.Result == session::LoadResult::Kind::Applied ||
                         r.Result == session::LoadResult::Kind::Gone);
             return r.Result == session::LoadResult::Kind::Gone ? Said::Gone : Said::Done;
         },
         [](Scene& s, UnitId u) {
             EXPECT_EQ(s.session.PeekChannel(u, Pedal::Clutch)->DeadZoneMin,
                       s.profile[0].DeadZoneMin);
         }},
        {"PutInForce",
         {SC, SC, SC},
         true,
         [](Scene& s, UnitId u) { return Of(s.session.PutInForce(u, s.profile)); },
         [](Scene& s, UnitId u) {
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(s.session.PeekChannel(u, session::Pedals[static_cast<std::size_t>(i)])
                               ->DeadZoneMin,
                           s.profile[static_cast<std::size_t>(i)].DeadZoneMin);
         }},
        {"ApplySettings",
         {SC, SC, SC},
         true,
         [](Scene& s, UnitId u) { return Of(s.session.ApplySettings(u, s.profile)); },
         [](Scene& s, UnitId u) { EXPECT_FALSE(s.session.Applied(u)); }},
        {"ApplyProfile",
         {SC, SC, SC},
         true,
         [](Scene& s, UnitId u) { return Of(s.session.ApplyProfile(u, "track", s.profile)); },
         [](Scene& s, UnitId u) {
             ASSERT_TRUE(s.session.Applied(u));
             EXPECT_EQ(s.session.Applied(u)->Name, "track");
         }},
        {"StartFirmwareUpdate",
         {pedal::CmdUpdateStart},
         false,
         [](Scene& s, UnitId u) {
             s.prompts.YesNoAnswers = {true};
             const auto r = s.session.StartFirmwareUpdate(u, s.imageFile);
             EXPECT_TRUE(r.Result == session::UpdateStart::Kind::Started ||
                         r.Result == session::UpdateStart::Kind::Gone);
             return r.Result == session::UpdateStart::Kind::Gone ? Said::Gone : Said::Done;
         },
         [](Scene& s, UnitId u) {
             EXPECT_EQ(s.session.Firmware().Unit(), u);
             s.session.CancelFirmwareUpdate();
         },
         [](Scene& s) {
             EXPECT_EQ(s.session.Firmware().Current(), session::FirmwareUpdate::State::Idle);
         }},
    };
    ops.insert(ops.end(), more.begin(), more.end());
    return ops;
}

// The state of the named unit when the operation runs.
enum class Condition {
    Present,
    OthersShown,  // the other two units' settings are being shown meanwhile
    Gone,         // unplugged and dropped
    Replaced,     // unplugged, then plugged in again: a new unit on the same path
};
const char* NameOf(Condition c) {
    switch (c) {
        case Condition::Present:
            return "Present";
        case Condition::OthersShown:
            return "OthersShown";
        case Condition::Gone:
            return "Gone";
        case Condition::Replaced:
            return "Replaced";
    }
    return "?";
}

class UnitOperationsTest : public SessionFixture {
  protected:
    UnitOperationsTest() {
        for (int n = 0; n < 3; ++n) {
            sim::SimulatedUnit& unit = AddUnit(n);
            // Each unit holds settings of its own, stored and in force, and holds its pedals
            // still, so a calibration takes a position no unit has as its end.
            for (int i = 0; i < 3; ++i) {
                pedal::Channel c(i);
                c.DeadZoneMin = 100 * (n + 1) + i;
                unit.SetSettings(i, c);
                unit.SetLiveSettings(i, c);
                unit.SetRaw(i, static_cast<std::uint16_t>(20000 + 1000 * n + 100 * i));
            }
        }
        for (int i = 0; i < 3; ++i) {
            pedal::Channel& c = scene.profile[static_cast<std::size_t>(i)];
            c = pedal::Channel(i);
            c.DeadZoneMin = 1500 + i;
            c.DeadZoneMax = 300;
        }
        EXPECT_EQ(settings::WriteConfigFile(scene.settingsFile, scene.profile[0], scene.profile[1],
                                            scene.profile[2]),
                  std::nullopt);
        const auto image = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(30000, 7), 19);
        settings_test::WriteFile(scene.imageFile, std::string(image.begin(), image.end()));
    }

    // Every unit found, its settings and still positions known.
    bool Ready() {
        return Settle(3) && PollUntil([&] {
                   session.TakeValues();
                   for (int n = 0; n < 3; ++n)
                       for (Pedal p : session::Pedals) {
                           const auto want = 20000 + 1000 * n + 100 * session::IndexOf(p);
                           const pedal::Channel* c = session.PeekChannel(UnitAt(n), p);
                           if (!c || c->ChannelValue != want) return false;
                       }
                   return true;
               });
    }

    std::vector<std::size_t> Counts() {
        std::vector<std::size_t> counts;
        for (const auto* u : units)
            counts.push_back(u->ReceivedReports().size());
        return counts;
    }
    // A marker queued now on the unit at `n`'s path arrives after everything queued before.
    bool Marked(int n) {
        const UnitId u = UnitAt(n);
        const int before = Received(n, MarkerCode);
        const std::uint8_t marker[] = {MarkerCode};
        if (!session.WithUnit(u, [&](device::HidDevice& d) { d.SendData(marker); })) return false;
        return PollUntil([&] { return Received(n, MarkerCode) > before; });
    }
    // The messages unit `n` received after its first `from` reports, markers and chunks left
    // out.
    std::vector<pedal::Message> MessagesSince(int n, std::size_t from) {
        std::vector<pedal::Message> out;
        const auto all = units.at(static_cast<std::size_t>(n))->ReceivedReports();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i][1] == MarkerCode || all[i][1] == pedal::CmdUpdateData) continue;
            pedal::Message m;
            std::copy(all[i].begin() + 1, all[i].end(), m.begin());
            out.push_back(m);
        }
        return out;
    }
    static std::vector<std::uint8_t> CodesOf(const std::vector<pedal::Message>& messages) {
        std::vector<std::uint8_t> codes;
        for (const auto& m : messages)
            codes.push_back(m[0]);
        return codes;
    }
    std::array<pedal::Channel, 3> Channels(UnitId u) {
        return {*session.PeekChannel(u, Pedal::Clutch), *session.PeekChannel(u, Pedal::Break),
                *session.PeekChannel(u, Pedal::Throttle)};
    }

    settings_test::TempDir dir;
    Scene scene{session,
                prompts,
                dir / "settings.xml",
                dir / "fw.bin",
                dir / "saved.xml",
                {pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)},
                [this](const std::function<bool()>& done) { return PollUntil(done); }};
};

class OperationTable : public UnitOperationsTest,
                       public ::testing::WithParamInterface<std::tuple<Operation, Condition>> {};

TEST_P(OperationTable, ReachesItsUnitAloneOrSaysItIsGone) {
    const auto& [op, condition] = GetParam();
    ASSERT_TRUE(Ready());
    const UnitId unit = UnitAt(Target);
    const bool present = condition == Condition::Present || condition == Condition::OthersShown;
    if (!present) {
        platform.Unplug(Path(Target));
        ASSERT_TRUE(PollUntil([&] { return !session.Exists(unit); }));
        if (condition == Condition::Replaced) {
            platform.Replug(Path(Target));
            ASSERT_TRUE(Ready());
            ASSERT_NE(UnitAt(Target), unit);
        }
    }
    // The units' settings as the session knows them, and what each has received so far.
    std::vector<std::array<pedal::Channel, 3>> before;
    for (int n = 0; n < 3; ++n)
        if (UnitAt(n)) before.push_back(Channels(UnitAt(n)));
    const auto counts = Counts();
    const std::size_t asked = prompts.Shown.size();

    Said said;
    {
        std::vector<session::ShownSettings> shown;
        if (condition == Condition::OthersShown) {
            shown.push_back(session.ShowSettings(UnitAt(0), session::Echo::None));
            shown.push_back(session.ShowSettings(UnitAt(2), session::Echo::Known));
            EXPECT_FALSE(session.SettingsShown(unit));
        }
        said = op.run(scene, unit);
    }
    EXPECT_EQ(said, present ? Said::Done : Said::Gone);

    for (int n = 0; n < 3; ++n) {
        if (!UnitAt(n)) continue;
        ASSERT_TRUE(Marked(n)) << "unit " << n;
    }
    for (int n = 0; n < 3; ++n) {
        const auto messages = MessagesSince(n, counts[static_cast<std::size_t>(n)]);
        if (n != Target || !present) {
            EXPECT_EQ(CodesOf(messages), std::vector<std::uint8_t>{}) << "unit " << n;
            continue;
        }
        EXPECT_EQ(CodesOf(messages), op.codes);
        // Each channel it was sent is the one the session holds for it.
        for (const auto& m : messages) {
            if (m[0] != SC || m[1] >= 3) continue;
            EXPECT_EQ(m, pedal::ToMessage(pedal::EncodeConfig(
                             *session.PeekChannel(unit, session::Pedals[m[1]]))))
                << session::NameOf(session::Pedals[m[1]]);
        }
    }

    // In the session, only the named unit changed, and only when it was there.
    int listed = 0;
    for (int n = 0; n < 3; ++n) {
        const UnitId u = UnitAt(n);
        if (!u) continue;
        const auto now = Channels(u);
        const auto& then = before[static_cast<std::size_t>(listed++)];
        bool same = true;
        for (int i = 0; i < 3; ++i)
            same = same &&
                   now[static_cast<std::size_t>(i)].SameSettings(then[static_cast<std::size_t>(i)]);
        EXPECT_EQ(same, !(n == Target && present && op.changes)) << "unit " << n;
        if (n != Target || !present) {
            EXPECT_EQ(now[0].selected, 0) << "unit " << n;
            EXPECT_FALSE(session.Applied(u)) << "unit " << n;
        }
    }
    EXPECT_EQ(session.UnstoredUnits(),
              present && op.changes ? std::vector<UnitId>{unit} : std::vector<UnitId>{});
    if (present) {
        if (op.reached) op.reached(scene, unit);
    } else {
        EXPECT_EQ(prompts.Shown.size(), asked) << "nothing is asked about a unit that is gone";
        EXPECT_FALSE(session.Applied(unit));
        if (op.gone) op.gone(scene);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, OperationTable,
    ::testing::Combine(::testing::ValuesIn(AllOperations()),
                       ::testing::Values(Condition::Present, Condition::OthersShown,
                                         Condition::Gone, Condition::Replaced)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
    });

// An operation that waits for the user or for the unit looks its unit up again afterwards:
// a unit that went meanwhile, even one plugged in again on the same path, is told gone and
// nothing is sent to any unit.
struct WhileWaiting {
    const char* name;
    // What the unit receives before it goes (an ask made before the wait).
    std::vector<std::uint8_t> first;
    // Runs the operation on `unit`; `away` takes the unit away when the operation waits.
    std::function<Said(Scene&, UnitId, const std::function<void()>& away)> run;
};
void PrintTo(const WhileWaiting& c, std::ostream* os) {
    *os << c.name;
}
class GoneWhileWaiting : public UnitOperationsTest,
                         public ::testing::WithParamInterface<WhileWaiting> {};

TEST_P(GoneWhileWaiting, NothingReachesAnyUnit) {
    ASSERT_TRUE(Ready());
    const UnitId unit = UnitAt(Target);
    // What a unit plugged in receives: its greeting and the ask for its settings.
    const auto greeting = CodesOf(MessagesSince(0, 0));
    ASSERT_FALSE(greeting.empty());
    const auto counts = Counts();
    std::size_t atAway = 0;
    const auto away = [&] {
        // What was asked before the wait has reached the unit when it goes.
        ASSERT_TRUE(units[Target]->WaitForReports(
            [&](const auto& all) { return all.size() >= counts[Target] + GetParam().first.size(); },
            std::chrono::seconds(5)));
        atAway = units[Target]->ReceivedReports().size();
        platform.Unplug(Path(Target));
        ASSERT_TRUE(PollUntil([&] { return !session.Exists(unit); }));
        platform.Replug(Path(Target));
        ASSERT_TRUE(Ready());
    };
    EXPECT_EQ(GetParam().run(scene, unit, away), Said::Gone);
    ASSERT_GT(atAway, 0u) << "the unit was not taken away while the operation waited";
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(Marked(n));
    EXPECT_EQ(CodesOf(MessagesSince(Target, counts[Target])).size(),
              atAway - counts[Target] + greeting.size());
    // Before it went, the unit received what was asked of it before the wait; plugged in
    // again, it was greeted as a new unit and received nothing else.
    const auto all = CodesOf(MessagesSince(Target, counts[Target]));
    const auto went = all.begin() + static_cast<std::ptrdiff_t>(atAway - counts[Target]);
    EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), went), GetParam().first);
    EXPECT_EQ(std::vector<std::uint8_t>(went, all.end()), greeting);
    for (int n : {0, 2})
        EXPECT_TRUE(MessagesSince(n, counts[static_cast<std::size_t>(n)]).empty()) << n;
    EXPECT_TRUE(session.UnstoredUnits().empty());
    EXPECT_EQ(session.Firmware().Current(), session::FirmwareUpdate::State::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, GoneWhileWaiting,
    ::testing::Values(WhileWaiting{"LoadWhilePartsAreChosen",
                                   {},
                                   [](Scene& s, UnitId u, const auto& away) {
                                       const auto r = s.session.Load(u, s.settingsFile, [&] {
                                           away();
                                           return std::optional(prompts::LoadFilter{});
                                       });
                                       return r.Result == session::LoadResult::Kind::Gone
                                                  ? Said::Gone
                                                  : Said::Done;
                                   }},
                      WhileWaiting{"UpdateWhileConfirming",
                                   {},
                                   [](Scene& s, UnitId u, const auto& away) {
                                       s.prompts.YesNoAnswers = {true};
                                       s.prompts.WhileOpen = [&](const std::string&) { away(); };
                                       const auto r = s.session.StartFirmwareUpdate(u, s.imageFile);
                                       s.prompts.WhileOpen = nullptr;
                                       return r.Result == session::UpdateStart::Kind::Gone
                                                  ? Said::Gone
                                                  : Said::Done;
                                   }},
                      WhileWaiting{"StoreWhileAwaitingItsAcknowledgement",
                                   {pedal::CmdSaveConfig},
                                   [](Scene& s, UnitId u, const auto& away) {
                                       const auto r = s.session.Store(u, [&](const auto& done) {
                                           away();
                                           return done();
                                       });
                                       return r == session::StoreResult::Gone ? Said::Gone
                                                                              : Said::Done;
                                   }},
                      WhileWaiting{"ReloadWhileAwaitingTheReport",
                                   {pedal::CmdLoadConfig},
                                   [](Scene& s, UnitId u, const auto& away) {
                                       const auto r = s.session.Reload(u, [&](const auto& done) {
                                           away();
                                           return done();
                                       });
                                       return r == session::ReloadResult::Gone ? Said::Gone
                                                                               : Said::Done;
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the shown rule ------------------------------------------------------------------------

// While a unit's settings are shown, an edit writes nothing: with Echo::None nothing is sent;
// with Echo::Known the pedal's channel goes out again as it is. Neither is a change of the
// user's.
class EditWhileShown : public UnitOperationsTest,
                       public ::testing::WithParamInterface<std::tuple<Operation, session::Echo>> {
};

TEST_P(EditWhileShown, WritesNothingAndSendsOnlyWhatTheEchoAllows) {
    const auto& [op, echo] = GetParam();
    ASSERT_TRUE(Ready());
    const UnitId unit = UnitAt(Target);
    const auto before = Channels(unit);
    const auto counts = Counts();
    {
        const session::ShownSettings shown = session.ShowSettings(unit, echo);
        EXPECT_TRUE(session.SettingsShown(unit));
        EXPECT_EQ(op.run(scene, unit), Said::Done);
    }
    EXPECT_FALSE(session.SettingsShown(unit));
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(Marked(n));
    const auto now = Channels(unit);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            now[static_cast<std::size_t>(i)].SameSettings(before[static_cast<std::size_t>(i)]))
            << "pedal " << i;
    const auto messages = MessagesSince(Target, counts[Target]);
    if (echo == session::Echo::None) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(CodesOf(messages), std::vector<std::uint8_t>{SC});
        EXPECT_EQ(messages[0], pedal::ToMessage(pedal::EncodeConfig(before[messages[0][1]])));
    }
    for (int n : {0, 2})
        EXPECT_TRUE(MessagesSince(n, counts[static_cast<std::size_t>(n)]).empty());
    EXPECT_TRUE(session.UnstoredUnits().empty());
}

INSTANTIATE_TEST_SUITE_P(Edits, EditWhileShown,
                         ::testing::Combine(::testing::ValuesIn(Edits()),
                                            ::testing::Values(session::Echo::None,
                                                              session::Echo::Known)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == session::Echo::None ? "_None"
                                                                                    : "_Known");
                         });

// Echo::Known sends a pedal's channel again only once the unit is known to hold it: its own
// report, or a user's edit sent to it. Before, the channel holds defaults that would
// overwrite the unit's settings.
TEST_F(UnitOperationsTest, KnownEchoesAPedalOnlyOnceTheUnitIsKnownToHoldIt) {
    session.FindNewDevice();  // found and greeted; nothing of theirs read yet
    ASSERT_EQ(session.Units().size(), 3u);
    const UnitId unit = session.Units()[Target];
    ASSERT_FALSE(session.Known(unit));
    const auto sent = [&] { return units[Target]->ReceivedReports().size(); };
    const auto quiet = [&] {
        // Without a poll the session reads nothing: a marker shows what was written.
        const std::uint8_t marker[] = {MarkerCode};
        const int before = Received(Target, MarkerCode);
        session.WithUnit(unit, [&](device::HidDevice& d) { d.SendData(marker); });
        return units[Target]->WaitForReports(
            [&](const auto& all) {
                int seen = 0;
                for (const auto& r : all)
                    seen += r[1] == MarkerCode;
                return seen > before;
            },
            std::chrono::seconds(5));
    };
    ASSERT_TRUE(quiet());
    const std::size_t greeted = sent();
    {
        const auto shown = session.ShowSettings(unit, session::Echo::Known);
        session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, 5);
        session.SetSetting(unit, Pedal::Throttle, Setting::StartDeadZone, 5);
    }
    ASSERT_TRUE(quiet());
    EXPECT_EQ(Received(Target, SC), 0);

    // The user's edit of the clutch goes out: the unit holds that clutch now.
    session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, 7);
    const pedal::Channel clutch = *session.PeekChannel(unit, Pedal::Clutch);
    {
        const auto shown = session.ShowSettings(unit, session::Echo::Known);
        session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, 9);
        session.SetSetting(unit, Pedal::Throttle, Setting::StartDeadZone, 9);  // still unknown
    }
    ASSERT_TRUE(quiet());
    std::vector<pedal::Message> configs;
    for (const auto& m : MessagesSince(Target, greeted))
        if (m[0] == SC) configs.push_back(m);
    const auto encoded = pedal::ToMessage(pedal::EncodeConfig(clutch));
    EXPECT_EQ(configs, (std::vector<pedal::Message>{encoded, encoded}));
    EXPECT_EQ(session.PeekChannel(unit, Pedal::Clutch)->DeadZoneMin, 700);
    EXPECT_FALSE(session.Known(unit));

    // Its own settings reported: every pedal is known, and echoed.
    ASSERT_TRUE(Ready());
    EXPECT_TRUE(session.Known(unit));
    const int before = Received(Target, SC);
    {
        const auto shown = session.ShowSettings(unit, session::Echo::Known);
        session.SetSetting(unit, Pedal::Throttle, Setting::StartDeadZone, 9);
    }
    ASSERT_TRUE(Marked(Target));
    EXPECT_EQ(Received(Target, SC), before + 1);
    std::optional<pedal::Message> throttle;
    for (const auto& m : MessagesSince(Target, 0))
        if (m[0] == SC && m[1] == pedal::ThrottleIndex) throttle = m;
    EXPECT_EQ(throttle,
              pedal::ToMessage(pedal::EncodeConfig(*session.PeekChannel(unit, Pedal::Throttle))));
}

// Guards held at once for one unit: the strictest holds, whichever was made first and
// whichever ends first; a guard moved keeps holding, and the unit's edits write again once
// every guard has ended.
TEST_F(UnitOperationsTest, NestedGuardsTheStrictestHolds) {
    ASSERT_TRUE(Ready());
    const UnitId unit = UnitAt(Target);
    using session::Echo;
    int value = 10;
    // An edit of the clutch's start dead zone now: "written", "echoed" or "held".
    const auto edit = [&] {
        const int sent = Received(Target, SC);
        const auto was = session.PeekChannel(unit, Pedal::Clutch)->DeadZoneMin;
        session.SetSetting(unit, Pedal::Clutch, Setting::StartDeadZone, ++value);
        EXPECT_TRUE(Marked(Target));
        const bool wrote = session.PeekChannel(unit, Pedal::Clutch)->DeadZoneMin != was;
        const int more = Received(Target, SC) - sent;
        if (wrote)
            return more == 1 ? std::string("written") : "written, sent " + std::to_string(more);
        return more == 0   ? std::string("held")
               : more == 1 ? "echoed"
                           : "sent " + std::to_string(more);
    };

    std::optional<session::ShownSettings> outer, inner;
    outer.emplace(session.ShowSettings(unit, Echo::Known));
    EXPECT_EQ(edit(), "echoed");
    inner.emplace(session.ShowSettings(unit, Echo::None));
    EXPECT_EQ(edit(), "held");
    inner.reset();
    EXPECT_EQ(edit(), "echoed");
    outer.reset();
    EXPECT_EQ(edit(), "written");

    outer.emplace(session.ShowSettings(unit, Echo::None));
    inner.emplace(session.ShowSettings(unit, Echo::Known));
    EXPECT_EQ(edit(), "held");
    inner.reset();
    EXPECT_EQ(edit(), "held");
    inner.emplace(session.ShowSettings(unit, Echo::Known));
    outer.reset();  // the first one made ends first
    EXPECT_EQ(edit(), "echoed");
    {
        session::ShownSettings moved(std::move(*inner));
        inner.reset();  // what was moved from ends nothing
        EXPECT_TRUE(session.SettingsShown(unit));
        EXPECT_EQ(edit(), "echoed");
    }
    EXPECT_FALSE(session.SettingsShown(unit));
    EXPECT_EQ(edit(), "written");
    EXPECT_EQ(session.UnstoredUnits(), std::vector<UnitId>{unit});
}

}  // namespace
