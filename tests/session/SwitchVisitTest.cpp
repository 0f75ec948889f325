// The per-game switcher's visit of a session's units, as the window and trimdeckctl make it:
// a profile goes to the unit it is for and nowhere else, what other units have in force (and
// their records) stays exactly as it was, a unit that goes during the visit is left out and
// due again when it comes back, and a switch over changes not stored in the unit says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "FrontEnds.h"
#include "session/Autoswitch.h"
#include "session/Profiles.h"

namespace front_ends {
namespace {

using Keep = session::InForceRecords::KeepResult::Kind;
using session::Sent;
using session::SwitchEvent;
using session::SwitchRule;
using session::SwitchRules;

SwitchRule ForProcess(std::string process, std::string profile,
                      std::optional<std::uint32_t> serial = std::nullopt) {
    return {std::move(process), {}, std::move(profile), serial};
}

class SwitchVisitTest : public FrontEndsTest {
  protected:
    SwitchVisitTest() {
        EXPECT_EQ(profiles.Write("GT3", Gt3()), std::nullopt);
        EXPECT_EQ(profiles.Write("Road", Road()), std::nullopt);
    }
    static ProfileSettings Gt3() { return Unusual(7); }
    static ProfileSettings Road() { return Unusual(8); }
    static ProfileSettings Left(int n) { return Unusual(20 + n); }  // what an earlier run left

    void Rules(const SwitchRules& rules) {
        ASSERT_EQ(session::WriteRules(session::RulesPath(configDir), rules), std::nullopt);
    }
    // What each hook was called for.
    struct Call {
        UnitId Unit;
        bool Event = false;
    };
    // The hooks of trimdeckctl's switcher: the record held and put back before, what is in
    // force kept after.
    session::VisitHooks CommandLine() {
        session::VisitHooks h;
        h.Before = [this](UnitId u) {
            before.push_back({u});
            HoldAndRestore(u);
            if (alsoBefore) alsoBefore(u);
        };
        h.BeforeSwitch = [this](UnitId u) {
            beforeSwitch.push_back({u});
            if (alsoBeforeSwitch) alsoBeforeSwitch(u);
        };
        h.After = [this](UnitId u, const SwitchEvent* e) {
            after.push_back({u, e != nullptr});
            kept.push_back(FlushAndKeep(u));
            if (alsoAfter) alsoAfter(u);
        };
        return h;
    }
    // The window's: nothing before or after; right before a switch, the number being typed.
    session::VisitHooks Window() {
        session::VisitHooks h;
        h.BeforeSwitch = [this](UnitId u) { beforeSwitch.push_back({u}); };
        h.After = [this](UnitId u, const SwitchEvent* e) { after.push_back({u, e != nullptr}); };
        return h;
    }
    std::vector<SwitchEvent> Visit(session::VisitHooks hooks) {
        before.clear();
        beforeSwitch.clear();
        after.clear();
        kept.clear();
        switcher.Look();
        return switcher.Visit(*session, profiles, hooks);
    }
    void Unplug(int n) {
        const UnitId u = UnitOf(n);
        platform.Unplug(Path(n));
        ASSERT_TRUE(PollUntil([&] { return !session->Exists(u); }));
    }

  public:
    // Run after the hooks above, each for every unit (a test unplugs a unit in one).
    std::function<void(UnitId)> alsoBefore, alsoBeforeSwitch, alsoAfter;

  protected:
    std::string configDir = tmp / "config";
    session::ProfileStore profiles{session::ProfilesDir(configDir)};
    ProcTree proc{tmp / "proc"};
    session::Switcher switcher{session::RulesPath(configDir), proc.Root()};
    std::vector<Call> before, beforeSwitch, after;
    std::vector<Keep> kept;
};

// --- a profile for one unit of several -----------------------------------------------------------

struct OneOfSeveral {
    int units;
    int switched;      // the unit the rule is for
    bool commandLine;  // a fresh session with records, else the window's own session
};
void PrintTo(const OneOfSeveral& c, std::ostream* os) {
    *os << c.units << " units, unit " << c.switched << " switched, "
        << (c.commandLine ? "command line" : "window");
}

class OneOfSeveralTest : public SwitchVisitTest,
                         public ::testing::WithParamInterface<OneOfSeveral> {};

// Every unit has settings in force that are not stored in it; a rule puts a profile on one.
// Each other unit keeps exactly what it had in force, and its record, and is not reported.
TEST_P(OneOfSeveralTest, OnlyTheUnitTheProfileIsForChanges) {
    const OneOfSeveral c = GetParam();
    for (int n = 0; n < c.units; ++n)
        AddUnit(n, Unusual(n));
    Rules({{ForProcess("acc", "GT3", Serial(c.switched))}, ""});
    proc.Start(4100, "acc");

    Start();
    for (int n = 0; n < c.units; ++n) {
        const UnitId u = UnitOf(n);
        if (c.commandLine) HoldAndRestore(u);
        ASSERT_EQ(session->PutInForce(u, Left(n)), Sent::Done);
        if (c.commandLine) {
            ASSERT_EQ(FlushAndKeep(u), Keep::Written);
        }
    }
    std::vector<std::optional<std::string>> records;
    for (int n = 0; n < c.units; ++n)
        records.push_back(RecordText(n));
    if (c.commandLine) Start();  // the switcher's visit: a session of its own

    const auto events = Visit(c.commandLine ? CommandLine() : Window());
    ASSERT_EQ(events.size(), 1u);
    const SwitchEvent& e = events[0];
    EXPECT_EQ(e.Unit, UnitOf(c.switched));
    EXPECT_EQ(e.Serial, Serial(c.switched));
    EXPECT_EQ(e.Result, SwitchEvent::Kind::Applied);
    EXPECT_EQ(e.Want.Profile, "GT3");
    EXPECT_TRUE(e.ReplacedEdits);
    EXPECT_EQ(e.Line,
              session::Switcher::SwitchText(Serial(c.switched), e.Want, switcher.Rules(), true));
    ASSERT_EQ(beforeSwitch.size(), 1u);
    EXPECT_EQ(beforeSwitch[0].Unit, UnitOf(c.switched));
    ASSERT_EQ(after.size(), static_cast<std::size_t>(c.units));
    for (int n = 0; n < c.units; ++n) {
        SCOPED_TRACE("unit " + std::to_string(n));
        const UnitId u = UnitOf(n);
        EXPECT_EQ(after[static_cast<std::size_t>(n)].Unit, u);
        EXPECT_EQ(after[static_cast<std::size_t>(n)].Event, n == c.switched);
        ASSERT_TRUE(CaughtUp(n));
        const ProfileSettings want = n == c.switched ? WithProfile(Left(n), Gt3()) : Left(n);
        EXPECT_TRUE(Same(SimInForce(n), want));
        EXPECT_TRUE(Same(InForce(u), want));
        EXPECT_TRUE(Same(SimStored(n), Unusual(n))) << "nothing was stored";
        EXPECT_TRUE(session->Unstored(u));
        if (!c.commandLine) {
            EXPECT_FALSE(RecordText(n)) << "the window keeps no record";
        } else if (n != c.switched) {
            EXPECT_EQ(RecordText(n), records[static_cast<std::size_t>(n)]);
        } else {
            ASSERT_TRUE(RecordText(n));
            std::string error;
            const auto r =
                settings::ReadUnitRecord(*RecordText(n), "trimdeckctl unit settings 1", error);
            ASSERT_TRUE(r) << error;
            EXPECT_TRUE(Same(r->Live, want));
            EXPECT_TRUE(Same(r->Stored, Unusual(n)));
        }
    }
    EXPECT_FALSE(switcher.AnyDue());
    EXPECT_TRUE(Visit(c.commandLine ? CommandLine() : Window()).empty()) << "nothing is due";
}

INSTANTIATE_TEST_SUITE_P(Units, OneOfSeveralTest,
                         ::testing::Values(OneOfSeveral{2, 0, true}, OneOfSeveral{2, 1, true},
                                           OneOfSeveral{3, 1, true}, OneOfSeveral{3, 2, true},
                                           OneOfSeveral{2, 1, false}, OneOfSeveral{3, 0, false}));

// --- a unit that goes during the visit -----------------------------------------------------------

struct GoneCase {
    const char* name;
    std::function<void(UnitId)> SwitchVisitTest::*hook;
    bool switched;    // its profile had been sent when it went
    bool firstVisit;  // the switcher had not seen the unit before
};
void PrintTo(const GoneCase& c, std::ostream* os) {
    *os << c.name;
}
class GoneTest : public SwitchVisitTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(GoneTest, AUnitGoneDuringTheVisitIsForgottenAndDueWhenItComesBack) {
    const GoneCase& c = GetParam();
    AddUnit(0, Unusual(0));
    AddUnit(1, Unusual(1));
    if (!c.firstVisit) {
        Rules({{}, "Road"});
        Start();
        ASSERT_EQ(Visit(CommandLine()).size(), 2u);
        ASSERT_EQ(switcher.DoneFor(Serial(0)), "Road");
    }

    // A game starts; the first unit goes in the middle of its visit.
    Rules({{ForProcess("acc", "GT3")}, "Road"});
    proc.Start(4100, "acc");
    Start();
    const UnitId first = UnitOf(0), second = UnitOf(1);
    this->*c.hook = [&](UnitId u) {
        if (u == first) Unplug(0);
    };
    const auto events = Visit(CommandLine());
    alsoBefore = alsoBeforeSwitch = alsoAfter = nullptr;
    std::vector<std::uint32_t> serials;
    for (const SwitchEvent& e : events)
        serials.push_back(e.Serial);
    const std::vector<std::uint32_t> reported =
        c.switched ? std::vector<std::uint32_t>{Serial(0), Serial(1)}
                   : std::vector<std::uint32_t>{Serial(1)};
    EXPECT_EQ(serials, reported);
    ASSERT_EQ(after.size(), 2u) << "After is called for every unit Before was";
    EXPECT_EQ(after[0].Unit, first);
    EXPECT_EQ(after[0].Event, c.switched);
    EXPECT_EQ(after[1].Unit, second);
    EXPECT_EQ(switcher.DoneFor(Serial(0)), "") << "forgotten";
    EXPECT_EQ(switcher.DoneFor(Serial(1)), "GT3");
    EXPECT_TRUE(switcher.Due(Serial(0)));
    EXPECT_FALSE(switcher.AnyDue()) << "the unit gone is not among those seen";
    ASSERT_TRUE(CaughtUp(1));
    EXPECT_TRUE(Same(SimInForce(1), WithProfile(Unusual(1), Gt3())));

    // Back, it is a new unit that greeted with its stored settings: it gets its profile again.
    platform.Replug(Path(0));
    ASSERT_TRUE(PollUntil([&] { return UnitOf(0) && session->Known(UnitOf(0)); }));
    const auto back = Visit(CommandLine());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Unit, UnitOf(0));
    EXPECT_EQ(back[0].Want.Profile, "GT3");
    EXPECT_EQ(back[0].Result, SwitchEvent::Kind::Applied);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_TRUE(Same(SimInForce(0), WithProfile(Unusual(0), Gt3())));
}

INSTANTIATE_TEST_SUITE_P(
    When, GoneTest,
    ::testing::Values(
        GoneCase{"before its visit", &SwitchVisitTest::alsoBefore, false, false},
        GoneCase{"right before its switch", &SwitchVisitTest::alsoBeforeSwitch, false, false},
        GoneCase{"after its switch", &SwitchVisitTest::alsoAfter, true, false},
        GoneCase{"after its switch, at its first visit", &SwitchVisitTest::alsoAfter, true, true}));

// --- a switch over changes not stored in the unit ------------------------------------------------

struct EditsCase {
    const char* name;
    bool gameFirst;  // the switcher put GT3 on the unit in an earlier visit
    bool editAfter;  // then a run changed a setting without storing it
    bool replacedEdits;
};
void PrintTo(const EditsCase& c, std::ostream* os) {
    *os << c.name;
}
class EditsTest : public SwitchVisitTest, public ::testing::WithParamInterface<EditsCase> {};

// The switcher's visit is a session of its own: only the records tell it what an earlier
// program left in force, and the profile it gave a unit last is no edit of the user's.
TEST_P(EditsTest, AFreshSessionTellsWhetherTheSwitchReplacesChangesNotStored) {
    const EditsCase& c = GetParam();
    AddUnit(0, Unusual(0));
    if (c.gameFirst) {
        Rules({{ForProcess("acc", "GT3")}, ""});
        proc.Start(4100, "acc");
        Start();
        const auto game = Visit(CommandLine());
        ASSERT_EQ(game.size(), 1u);
        EXPECT_FALSE(game[0].ReplacedEdits);
        proc.End(4100);
    }
    if (c.editAfter) {
        Start();
        HoldAndRestore(UnitOf(0));
        ASSERT_EQ(session->SetSetting(UnitOf(0), session::Pedal::Break,
                                      session::Setting::StartDeadZone, 4.5),
                  Sent::Done);
        ASSERT_EQ(FlushAndKeep(UnitOf(0)), Keep::Written);
    }
    Rules({{}, "Road"});
    Start();
    const auto events = Visit(CommandLine());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Result, SwitchEvent::Kind::Applied);
    EXPECT_EQ(events[0].Want.Profile, "Road");
    EXPECT_EQ(events[0].ReplacedEdits, c.replacedEdits);
    const std::string tail = ", replacing changes not stored in the unit";
    EXPECT_EQ(events[0].Line.ends_with(tail), c.replacedEdits) << events[0].Line;
    ASSERT_TRUE(CaughtUp(0));
    ProfileSettings want = Unusual(0);
    if (c.gameFirst) want = WithProfile(want, Gt3());
    if (c.editAfter) want[1].DeadZoneMin = 450;
    EXPECT_TRUE(Same(SimInForce(0), WithProfile(want, Road())));
}

INSTANTIATE_TEST_SUITE_P(
    Records, EditsTest,
    ::testing::Values(EditsCase{"nothing left in force", false, false, false},
                      EditsCase{"a run's edit left in force", false, true, true},
                      EditsCase{"the profile the switcher gave it last", true, false, false},
                      EditsCase{"a run's edit over the profile it was given", true, true, true}));

// A profile that cannot be read is reported once and not tried again until another is wanted;
// nothing is sent to any unit.
TEST_F(SwitchVisitTest, AProfileThatCannotBeReadIsReportedOnceAndNothingSent) {
    AddUnit(0, Unusual(0));
    AddUnit(1, Unusual(1));
    Rules({{ForProcess("acc", "Missing", Serial(1))}, ""});
    proc.Start(4100, "acc");
    Start();
    const int sent0 = ChannelsSent(0), sent1 = ChannelsSent(1);
    const auto events = Visit(Window());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Serial, Serial(1));
    EXPECT_EQ(events[0].Result, SwitchEvent::Kind::NotApplied);
    EXPECT_FALSE(events[0].Error.empty());
    EXPECT_EQ(events[0].Line, "unit 002B: profile \"Missing\" not applied: " + events[0].Error);
    EXPECT_TRUE(beforeSwitch.empty());
    ASSERT_TRUE(CaughtUp(0));
    ASSERT_TRUE(CaughtUp(1));
    EXPECT_EQ(ChannelsSent(0), sent0);
    EXPECT_EQ(ChannelsSent(1), sent1);
    EXPECT_TRUE(Visit(Window()).empty()) << "not tried again";
}

}  // namespace
}  // namespace front_ends
