// Profiles and per-game switching from the command line: the store, the rules, and the
// switcher on simulated units watching a process tree laid out like /proc.
#include <QByteArray>
#include <QStringDecoder>
#include <filesystem>
#include <fstream>

#include "cli/CtlFixture.h"
#include "session/Autoswitch.h"
#include "session/Profiles.h"
#include "session/UnitState.h"
#include "session/WindowPresence.h"
#include "settings/FileFixtures.h"

namespace cli_test {
namespace {

using Settings = std::array<pedal::Channel, 3>;

// The three pedals' settings, each built by constructing its Channel from its index. The order is
// clutch, brake, throttle, as PedalName and the record tests use it. Units added without
// SetSettings are compared against this.
Settings Defaults() {
    return {pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
}

// Settings unlike the defaults and unlike UnusualSettings.
Settings RoadSettings() {
    // Changes one field on each pedal, so a switch to or from this profile shows on every pedal.
    // Exponent is 32767 - 1000 = 31767.
    Settings s = Defaults();
    s[0].DeadZoneMin = 400;
    s[1].BreakOutputLimit = 650;
    s[2].CalcType = pedal::CALCTYPE::Exponential;
    s[2].Exponent = 32767 - 1000;
    return s;
}

// Whether `got` holds `want` as a profile puts it on a unit: every setting a profile carries
// (the dead zones, the limit, the curve in use with its own parameters) and the calibration,
// which a profile leaves as it was. A curve not in use keeps whatever parameters it had.
::testing::AssertionResult Holds(const Settings& got, const Settings& want) {
    // Checks each pedal in turn. The first pedal that differs ends the loop, and its name is added
    // to the failure message.
    for (std::size_t ch = 0; ch < 3; ++ch) {
        // Starting from `got` makes every field TakeProfileSettings leaves alone compare equal to
        // itself. For example, the parameters of a curve not in use pass whatever they are.
        pedal::Channel expected = got[ch];
        session::TakeProfileSettings(expected, want[ch]);
        // The calibration is then forced to `want`'s. A test that expects a unit to keep its own
        // calibration must therefore put that calibration into `want`, as `applied` does below.
        expected.CalibMin = want[ch].CalibMin;
        expected.CalibMax = want[ch].CalibMax;
        if (auto r = SameSettings(got[ch], expected); !r)
            return r << " (" << PedalName(static_cast<int>(ch)) << ")";
    }
    return ::testing::AssertionSuccess();
}

// Creates the parent folders first, so FakeProc can write `<pid>/cmdline` into a folder that does
// not exist yet. Binary mode writes the NUL separators and bytes exactly as given.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string rather
// than a failure.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points configDir into the test's own temporary folder, so profiles and autoswitch rules from
// every run land where the test can read them.
class CtlProfileTest : public CtlTest {
  protected:
    CtlProfileTest() { configDir = dir / "config/trimdeck"; }
    // Builds a new store over the profiles folder each time, so every call sees what the runs have
    // written to disk so far.
    session::ProfileStore Store() const {
        return session::ProfileStore(session::ProfilesDir(configDir));
    }
    // Writes a profile directly, without a run. Write returns nullopt on success, and anything
    // else fails the test at once.
    void Put(const std::string& name, const Settings& s) {
        ASSERT_EQ(Store().Write(name, s), std::nullopt);
    }
    // Puts the settings on the simulated unit directly, without sending any report over the link.
    static void SetAll(sim::SimulatedUnit& u, const Settings& s) {
        for (int ch = 0; ch < 3; ++ch)
            u.SetSettings(ch, s[static_cast<std::size_t>(ch)]);
    }

    // Holds config/trimdeck and, in tests that set liveDir to dir/run, the records' folder as
    // well.
    settings_test::TempDir dir;
};

TEST_F(CtlProfileTest, AProfileSavedFromOneUnitIsShownAndAppliedToAnotherAndStored) {
    // Units 0 and 1 answer as serials 002A and 002B, which the --unit arguments below name.
    auto& from = AddUnit(0);
    auto& to = AddUnit(1);
    SetAll(from, UnusualSettings());
    // The unit the profile goes to keeps its own calibration, which no profile holds.
    Settings calibrated = Defaults();
    // Gives each pedal a different calibration (1000+ch, 60000+ch), so a calibration copied from
    // the profile or from the wrong pedal would show.
    for (int ch = 0; ch < 3; ++ch) {
        calibrated[static_cast<std::size_t>(ch)].CalibMin = 1000 + ch;
        calibrated[static_cast<std::size_t>(ch)].CalibMax = 60000 + ch;
    }
    SetAll(to, calibrated);
    // What the target unit should hold after apply: the profile's settings with the target's own
    // calibration.
    Settings applied = UnusualSettings();
    for (int ch = 0; ch < 3; ++ch) {
        applied[static_cast<std::size_t>(ch)].CalibMin = 1000 + ch;
        applied[static_cast<std::size_t>(ch)].CalibMax = 60000 + ch;
    }

    ASSERT_EQ(Ctl({"--unit", "002A", "profile", "save", "Spa wet"}), cli::ExitDone)
        << console.err();
    // Save reads from the unit only. Any config or save report would show up in Changes.
    EXPECT_TRUE(Changes(from).empty()) << "saving sends nothing";
    std::string error;
    const auto kept = Store().Read("Spa wet", error);
    ASSERT_TRUE(kept) << error;
    EXPECT_TRUE(Holds(*kept, UnusualSettings()));

    ASSERT_EQ(Ctl({"profile", "list", "--json"}), cli::ExitDone) << console.err();
    // The whole list is compared as text, so any extra field or profile fails the test.
    EXPECT_EQ(Dump(ParseObject(console.out())["profiles"]), R"([{"name":"Spa wet","valid":true}])");
    ASSERT_EQ(Ctl({"profile", "show", "Spa wet", "--json"}), cli::ExitDone) << console.err();
    const QJsonObject pedals = ParseObject(console.out())["pedals"].toObject();
    for (int ch = 0; ch < 3; ++ch) {
        // As `show` prints a pedal, without the calibration, which a profile does not hold.
        QJsonObject want = PedalJson(UnusualSettings()[static_cast<std::size_t>(ch)]);
        // The calibration key is dropped from the expected pedal so the comparison matches the
        // profile's output field for field.
        want.remove("calibration");
        EXPECT_EQ(Dump(pedals[PedalName(ch)]), Dump(want));
    }

    ASSERT_EQ(Ctl({"--unit", "002B", "profile", "apply", "Spa wet", "--store"}), cli::ExitDone)
        << console.err();
    // --store must reach both the settings in force and the stored ones, with the save report as
    // the last change sent.
    EXPECT_TRUE(Holds(to.State().Current, applied));
    EXPECT_TRUE(Holds(to.State().Stored, applied)) << "--store stores it";
    EXPECT_EQ(Changes(to).back(), pedal::CmdSaveConfig);

    // Renamed, it applies under its new name only; deleted, it is gone.
    ASSERT_EQ(Ctl({"profile", "rename", "Spa wet", "Spa"}), cli::ExitDone) << console.err();
    // After the rename, the old name fails before anything is sent to the unit.
    EXPECT_EQ(Ctl({"--unit", "002B", "profile", "apply", "Spa wet"}), cli::ExitFailed);
    EXPECT_TRUE(Changes(to).empty());
    ASSERT_EQ(Ctl({"profile", "delete", "Spa"}), cli::ExitDone) << console.err();
    EXPECT_TRUE(Store().List().empty());
}

// A process tree laid out like /proc, where a test starts and ends "processes".
class FakeProc {
  public:
    // Every tree begins with pid 1, like a real /proc.
    FakeProc() { Start(1, "systemd", {"/sbin/init"}); }
    // Writes `<pid>/cmdline` with each argument followed by a NUL, as /proc lays it out, and
    // `<pid>/comm` as the name plus a newline.
    void Start(int pid, const std::string& name, const std::vector<std::string>& args) {
        const std::string d = dir / std::to_string(pid);
        std::string line;
        for (const std::string& a : args)
            line += a + '\0';
        WriteText(d + "/cmdline", line);
        WriteText(d + "/comm", name + "\n");
    }
    // Removing the pid's folder is how a process ends for the switcher.
    void End(int pid) { std::filesystem::remove_all(dir / std::to_string(pid)); }
    const std::string& path() const { return dir.path(); }

  private:
    settings_test::TempDir dir;
};

// Under --json every command that succeeds prints JSON alone on stdout: one object, or JSON
// lines for what runs on (the switcher).
TEST_F(CtlProfileTest, EveryCommandThatSucceedsPrintsOnlyJson) {
    // One unit, so commands that need a unit find it without --unit.
    AddUnit(0);
    const std::string file = dir / "pedals.xml";
    // Order matters: each run depends on what the ones before it left. `save` writes the file that
    // `load` reads, `a` is saved before it is replaced with --force and renamed to `b` before `b`
    // is deleted, and a rule is added before it is removed.
    const std::vector<std::vector<std::string>> runs = {
        {"list"},
        {"show"},
        {"set", "brake", "max-force", "91.96"},
        {"calibrate", "clutch", "rest"},
        {"reset", "--yes"},
        {"reload"},
        {"store"},
        {"save", file},
        {"load", file},
        {"profile", "save", "a"},
        {"profile", "save", "a", "--force"},
        {"profile", "list"},
        {"profile", "show", "a"},
        {"profile", "apply", "a"},
        {"profile", "rename", "a", "b"},
        {"profile", "delete", "b"},
        {"autoswitch", "add", "acc", "GT3"},
        {"autoswitch", "default", "Road"},
        {"autoswitch", "default"},
        {"autoswitch", "list"},
        {"autoswitch", "remove", "1"},
    };
    for (auto args : runs) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        // --json is appended to each run here, so the list above reads as the commands are typed.
        args.push_back("--json");
        ASSERT_EQ(Ctl(args), cli::ExitDone) << console.err();
        const auto lines = Lines(console.out());
        // Exactly one line. A warning or progress line on stdout would break this, and ParseObject
        // then checks the line is a JSON object.
        ASSERT_EQ(lines.size(), 1u) << console.out();
        ParseObject(lines[0]);
    }

    FakeProc proc;
    // The switcher runs until Ctrl-C, watching the fake tree every 0.1 s. Every line it prints
    // must parse as JSON, and at least two lines are expected by the end.
    auto run = Start({"autoswitch", "--proc", proc.path(), "--period", "0.1", "--json"});
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !Lines(console.out()).empty(); },
                                           std::chrono::seconds(10)));
    ctrlC.Signal();
    EXPECT_EQ(Finish(run), cli::ExitDone) << console.err();
    const auto lines = Lines(console.out());
    ASSERT_GE(lines.size(), 2u) << console.out();
    for (const auto& line : lines)
        ParseObject(line);
}

TEST_F(CtlProfileTest, MistakesAreRefusedWithOneLineAndNothingIsLostOrSent) {
    auto& unit = AddUnit(0);
    Put("a", RoadSettings());
    Put("b", UnusualSettings());
    // A profile file cut off after its opening tag, used for the apply, show and list cases below.
    WriteText(Store().PathOf("broken"), "<KorvelaxConfig version=\"1.0\" model=\"quorvane\">");
    // The exact bytes of a and b before the failed runs, compared at the end to prove no case
    // rewrote them.
    const std::string a = ReadText(Store().PathOf("a")), b = ReadText(Store().PathOf("b"));
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Says;
    };
    const Case cases[] = {
        {{"profile", "save", "a"},
         cli::ExitFailed,
         "there is already a profile \"a\" (--force replaces it); nothing was saved"},
        {{"profile", "save", "a/x"}, cli::ExitUsage, "may not contain '/'"},
        {{"profile", "save", "../x"}, cli::ExitUsage, "may not start with '.'"},
        {{"profile", "save", ".hidden"}, cli::ExitUsage, "may not start with '.'"},
        {{"profile", "rename", "a", "b"}, cli::ExitFailed, "there is already a profile \"b\""},
        {{"profile", "rename", "nope", "c"}, cli::ExitFailed, "there is no profile \"nope\""},
        {{"profile", "delete", "nope"}, cli::ExitFailed, "there is no profile \"nope\""},
        {{"profile", "apply", "broken"}, cli::ExitFailed, "cannot be applied: XML error"},
        {{"profile", "apply", "nope"},
         cli::ExitFailed,
         "profile \"nope\" cannot be applied: there is no profile \"nope\""},
        {{"profile", "show", "broken"}, cli::ExitFailed, "profile \"broken\": XML error"},
        {{"profile"}, cli::ExitUsage, "usage: trimdeckctl profile list"},
        {{"profile", "frob"}, cli::ExitUsage, "usage: trimdeckctl profile list"},
        {{"profile", "save", "x", "--store"},
         cli::ExitUsage,
         "--store belongs to profile apply, not profile save"},
        {{"profile", "list", "--period", "1"}, cli::ExitUsage, "--period belongs to autoswitch"},
        {{"profile", "apply", "a", "--force"},
         cli::ExitUsage,
         "--force belongs to profile save, not profile apply"},
    };
    for (const Case& c : cases) {
        // Traces the first two words, which is enough to tell the cases apart in a failure.
        SCOPED_TRACE(c.Args[0] + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
        EXPECT_EQ(Ctl(c.Args), c.Exit) << console.err();
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_TRUE(Contains(console.err(), c.Says)) << console.err();
        // A refused command sends nothing to the unit, not even a changed setting.
        EXPECT_TRUE(Changes(unit).empty());
    }
    EXPECT_EQ(ReadText(Store().PathOf("a")), a);
    EXPECT_EQ(ReadText(Store().PathOf("b")), b);
    // Only config/ exists in the temporary folder: no failed run left a stray file or a records'
    // folder.
    EXPECT_EQ(dir.Names(), std::set<std::string>{"config"});

    // --force replaces it, and leaves nothing else in the folder.
    ASSERT_EQ(Ctl({"profile", "save", "a", "--force"}), cli::ExitDone) << console.err();
    std::string error;
    const auto now = Store().Read("a", error);
    ASSERT_TRUE(now) << error;
    EXPECT_TRUE(Holds(*now, Defaults()));
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Store().Dir()))
        files.insert(e.path().filename().string());
    // Only the three profiles remain. A replace that left a temporary or backup file beside them
    // fails here.
    EXPECT_EQ(files, (std::set<std::string>{"a.xml", "b.xml", "broken.xml"}));

    // The list shows the broken one with its reason.
    ASSERT_EQ(Ctl({"profile", "list"}), cli::ExitDone);
    // rfind with position 0 tests that the last line starts with the text.
    EXPECT_EQ(Lines(console.out()).back().rfind("broken  (cannot be applied: XML error", 0), 0u)
        << console.out();
}

TEST_F(CtlProfileTest, RulesAreEditedAndABrokenRuleFileIsNeverOverwritten) {
    ASSERT_EQ(Ctl({"autoswitch", "add", "acc", "GT3"}), cli::ExitDone) << console.err();
    // The serial is given in lowercase and without leading zeros, and is listed as 002B.
    ASSERT_EQ(Ctl({"autoswitch", "add", "--pattern", "*AC2*.exe*", "Road", "--serial", "2b"}),
              cli::ExitDone)
        << console.err();
    ASSERT_EQ(Ctl({"autoswitch", "default", "Road"}), cli::ExitDone) << console.err();
    ASSERT_EQ(Ctl({"autoswitch", "list"}), cli::ExitDone) << console.err();
    EXPECT_EQ(console.out(),
              "1  process acc -> GT3\n2  pattern *AC2*.exe* on unit 002B -> Road\n"
              "default: Road\n");
    // Removing rule 1 leaves the pattern rule alone, which is then read back straight from the
    // file.
    ASSERT_EQ(Ctl({"autoswitch", "remove", "1"}), cli::ExitDone) << console.err();
    std::vector<std::string> errors;
    const auto rules = session::ReadRules(session::RulesPath(configDir), errors);
    ASSERT_TRUE(rules) << ::testing::PrintToString(errors);
    // The aggregate is the rules list of {process, pattern, profile, serial} and then the default
    // profile.
    EXPECT_EQ(*rules, (session::SwitchRules{{{"", "*AC2*.exe*", "Road", 0x2B}}, "Road"}));

    // Each of these is a usage error. The check after the loop shows none of them changed the
    // rules file.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"autoswitch", "add", "acc", "GT3", "--serial", "zz"},
             {"autoswitch", "add", "acc", "../GT3"},
             {"autoswitch", "remove", "7"},
             {"autoswitch", "remove", "0"},
             {"autoswitch", "default", ".x"},
             {"autoswitch", "add", "acc"},
         }) {
        EXPECT_EQ(Ctl(bad), cli::ExitUsage) << bad.back();
        EXPECT_TRUE(OneErrorLine(console.err()));
    }
    EXPECT_EQ(*session::ReadRules(session::RulesPath(configDir), errors), *rules);

    // Well-formed XML whose rule names no profile. The error must give the file, line and column,
    // and the add must leave the file untouched.
    const std::string broken =
        "<autoswitch version=\"1\">\n  <rule process=\"acc\"/>\n</autoswitch>\n";
    WriteText(session::RulesPath(configDir), broken);
    EXPECT_EQ(Ctl({"autoswitch", "add", "acc", "GT3"}), cli::ExitFailed);
    EXPECT_TRUE(Contains(console.err(), "autoswitch.xml:2:3: <rule>: a rule needs a profile"))
        << console.err();
    EXPECT_EQ(ReadText(session::RulesPath(configDir)), broken);
}

// Files already in the folder whose names are no profile names (not well-formed UTF-8: an
// encoded surrogate, an overlong form, past U+10FFFF; spaces around) are left out of the list:
// the JSON list is strict UTF-8 and names only the others.
TEST_F(CtlProfileTest, TheJsonListIsStrictUtf8WhateverFilesTheFolderHolds) {
    Put("GT3", RoadSettings());
    const std::string content = ReadText(Store().PathOf("GT3"));
    // Every planted file holds the same valid content as GT3, so only its name can keep it out of
    // the list.
    for (const char* bad : {"GT3\xed\xa0\x80", "\xc0\xaf", "wet\xf4\x90\x80\x80", " spaced"})
        WriteText(Store().PathOf(bad), content);
    ASSERT_EQ(Ctl({"profile", "list", "--json"}), cli::ExitDone) << console.err();
    // A strict decoder over the raw stdout bytes: a single malformed byte sets hasError.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArray::fromStdString(console.out()));
    EXPECT_FALSE(utf8.hasError()) << console.out();
    EXPECT_EQ(Dump(ParseObject(console.out())["profiles"]), R"([{"name":"GT3","valid":true}])");
}

TEST_F(CtlProfileTest, TheSwitcherFollowsAGameOnEveryUnitAlsoOnesPluggedInLater) {
    auto& first = AddUnit(0);
    auto& later = AddUnit(1);
    // The second unit is unplugged before the switcher starts, so it only appears while the game
    // runs.
    platform.Unplug(Path(1));
    Put("Game", UnusualSettings());
    Put("Road", RoadSettings());
    // The rule matches by pattern alone (empty process name) on any unit (no serial), with Road as
    // the default when nothing matches.
    ASSERT_EQ(session::WriteRules(session::RulesPath(configDir),
                                  {{{"", "*\\GameX.exe*", "Game", std::nullopt}}, "Road"}),
              std::nullopt);
    FakeProc proc;
    // Records go under dir/run, so the `show` at the end reads the record the switcher left.
    liveDir = dir / "run";
    auto run = Start({"autoswitch", "--proc", proc.path(), "--period", "0.1"});
    // Each check waits up to 10 s for the switcher's next look at the tree to reach the unit.
    const auto holds = [](sim::SimulatedUnit& u, const Settings& s) {
        return testing_support::WaitUntil([&] { return Holds(u.State().Current, s); },
                                          std::chrono::seconds(10));
    };
    EXPECT_TRUE(holds(first, RoadSettings())) << "the default, from the start";

    // A game run through Wine: its .exe is in the command line.
    proc.Start(4242, "wine64-preloa", {"C:\\Games\\GameX\\GameX.exe", "-dx11"});
    EXPECT_TRUE(holds(first, UnusualSettings()));
    platform.Replug(Path(1));
    EXPECT_TRUE(holds(later, UnusualSettings())) << "a unit plugged in while the game runs";
    proc.End(4242);
    EXPECT_TRUE(holds(first, RoadSettings()));
    EXPECT_TRUE(holds(later, RoadSettings()));

    ctrlC.Signal();
    EXPECT_EQ(Finish(run), cli::ExitDone) << console.err();
    const auto lines = Lines(console.out());
    const std::string game =
        "profile \"Game\" (rule 1: pattern *\\GameX.exe*, seen in wine64-preloa)";
    // The order of the log: the default at start, the game on 002A, 002B when replugged, then both
    // back to Road when the game ends.
    const std::vector<std::string> want = {
        "unit 002A: profile \"Road\" (default: no rule matches)", "unit 002A: " + game,
        "unit 002B: " + game, "unit 002A: profile \"Road\" (default: no rule matches)",
        "unit 002B: profile \"Road\" (default: no rule matches)"};
    std::vector<std::string> switches;
    for (const std::string& l : lines)
        if (l.rfind("unit ", 0) == 0) switches.push_back(l);
    EXPECT_EQ(switches, want) << console.out();
    EXPECT_EQ(lines.back(), "autoswitch: stopped");
    // What the switcher left in force stays in force for the next program.
    ASSERT_EQ(Ctl({"--unit", "002B", "show", "--json"}), cli::ExitDone) << console.err();
    EXPECT_TRUE(Holds(later.State().Current, RoadSettings()));
}

// A switch that replaces settings an earlier run left in force without storing them says so on
// its line; one that replaces only the profile the switcher itself put on before does not.
TEST_F(CtlProfileTest, TheSwitcherSaysWhenItReplacesChangesNotStoredInTheUnit) {
    auto& edited = AddUnit(0);
    auto& other = AddUnit(1);
    Put("Game", UnusualSettings());
    Put("Road", RoadSettings());
    ASSERT_EQ(session::WriteRules(session::RulesPath(configDir),
                                  {{{"game", "", "Game", std::nullopt}}, "Road"}),
              std::nullopt);
    liveDir = dir / "run";
    // Leaves a brake change in force on 002A that is not stored, so the switcher's first switch on
    // that unit replaces it.
    ASSERT_EQ(Ctl({"--unit", "002A", "set", "brake", "max-force", "85"}), cli::ExitDone)
        << console.err();
    FakeProc proc;
    auto run = Start({"autoswitch", "--proc", proc.path(), "--period", "0.1"});
    const auto holds = [](sim::SimulatedUnit& u, const Settings& s) {
        return testing_support::WaitUntil([&] { return Holds(u.State().Current, s); },
                                          std::chrono::seconds(10));
    };
    EXPECT_TRUE(holds(edited, RoadSettings()));
    EXPECT_TRUE(holds(other, RoadSettings()));
    proc.Start(4242, "game", {"./game"});
    EXPECT_TRUE(holds(edited, UnusualSettings()));
    EXPECT_TRUE(holds(other, UnusualSettings()));
    ctrlC.Signal();
    EXPECT_EQ(Finish(run), cli::ExitDone) << console.err();

    std::vector<std::string> switches;
    for (const std::string& l : Lines(console.out()))
        if (l.rfind("unit ", 0) == 0) switches.push_back(l);
    const std::string road = "profile \"Road\" (default: no rule matches)";
    const std::string game = "profile \"Game\" (rule 1: process game, seen in game)";
    // Only 002A's first line carries the note. Later switches replace only what the switcher
    // itself put on.
    EXPECT_EQ(switches, (std::vector<std::string>{
                            "unit 002A: " + road + ", replacing changes not stored in the unit",
                            "unit 002B: " + road, "unit 002A: " + game, "unit 002B: " + game}))
        << console.out();
}

// A rule for one unit switches that unit alone, with two units and with three: each other unit
// keeps what an earlier run left in force on it, its record stays as it was, and the log names
// only the switched unit.
class CtlSwitchOneUnitTest : public CtlProfileTest, public ::testing::WithParamInterface<int> {};

TEST_P(CtlSwitchOneUnitTest, TheOtherUnitsKeepWhatIsInForceAndTheirRecords) {
    const int count = GetParam();
    std::vector<sim::SimulatedUnit*> all;
    for (int n = 0; n < count; ++n)
        all.push_back(&AddUnit(n));
    Put("Game", UnusualSettings());
    // The only rule is for serial 002A, with an empty default.
    ASSERT_EQ(session::WriteRules(session::RulesPath(configDir),
                                  {{{"game", "", "Game", std::uint32_t{0x2A}}}, ""}),
              std::nullopt);
    liveDir = dir / "run";
    // Every other unit has a change an earlier run left in force without storing it.
    std::vector<std::int32_t> force(static_cast<std::size_t>(count));
    std::vector<std::string> records(static_cast<std::size_t>(count));
    for (int n = 1; n < count; ++n) {
        const std::string serial = session::SerialText(0x2Au + static_cast<std::uint32_t>(n));
        // A different max force per unit (81, 82), so a value copied between units would show.
        ASSERT_EQ(Ctl({"--unit", serial, "set", "brake", "max-force", std::to_string(80 + n)}),
                  cli::ExitDone)
            << console.err();
        force[static_cast<std::size_t>(n)] =
            all[static_cast<std::size_t>(n)]->State().Current[1].DeadZoneMax;
        // Precondition: the value in force differs from the stored one. Otherwise a switcher that
        // reinstated the stored settings would pass unseen.
        ASSERT_NE(force[static_cast<std::size_t>(n)],
                  all[static_cast<std::size_t>(n)]->State().Stored[1].DeadZoneMax);
        // The record each `set` left, compared byte for byte after the switcher has run.
        records[static_cast<std::size_t>(n)] = ReadText(liveDir + "/unit-" + serial);
        ASSERT_FALSE(records[static_cast<std::size_t>(n)].empty());
    }

    FakeProc proc;
    auto run = Start({"autoswitch", "--proc", proc.path(), "--period", "0.1"});
    proc.Start(4242, "game", {"./game"});
    // The log line for 002A is awaited before the settings, then the settings themselves, so both
    // are in place before Ctrl-C.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return Contains(console.out(), "unit 002A: profile \"Game\""); },
        std::chrono::seconds(10)))
        << console.out();
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return Holds(all[0]->State().Current, UnusualSettings()); },
        std::chrono::seconds(10)));
    ctrlC.Signal();
    EXPECT_EQ(Finish(run), cli::ExitDone) << console.err();

    for (int n = 1; n < count; ++n) {
        SCOPED_TRACE(n);
        const std::string serial = session::SerialText(0x2Au + static_cast<std::uint32_t>(n));
        EXPECT_EQ(all[static_cast<std::size_t>(n)]->State().Current[1].DeadZoneMax,
                  force[static_cast<std::size_t>(n)]);
        EXPECT_EQ(ReadText(liveDir + "/unit-" + serial), records[static_cast<std::size_t>(n)]);
        EXPECT_FALSE(Contains(console.out(), "unit " + serial + ":")) << console.out();
    }
}

// Runs the test with two units and with three.
INSTANTIATE_TEST_SUITE_P(Units, CtlSwitchOneUnitTest, ::testing::Values(2, 3));

TEST_F(CtlProfileTest, TheSwitcherLeavesTheUnitsAloneWhileAWindowIsOpen) {
    auto& unit = AddUnit(0);
    Put("Game", UnusualSettings());
    const std::string rules = session::RulesPath(configDir);
    ASSERT_EQ(session::WriteRules(rules, {{{"game", "", "Game", std::nullopt}}, ""}), std::nullopt);
    FakeProc proc;
    proc.Start(77, "game", {"./game"});
    liveDir = dir / "run";
    // Announce returns a handle. While it is held the window counts as open, and resetting it
    // closes the window.
    auto window = session::WindowPresence::Announce(liveDir);
    ASSERT_TRUE(window);
    ASSERT_TRUE(session::WindowPresence::IsOpen(liveDir));

    auto run = Start({"autoswitch", "--proc", proc.path(), "--period", "0.1"});
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return Contains(console.out(), "a Trimdeck window is open"); }));
    // A look while the window is open: a broken rule file is told at the next one.
    WriteText(rules, "<autoswitch version=\"2\"/>");
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return Contains(console.out(), "the rules in force stay as they were"); }));
    // Nothing at all was sent, not even the greeting a run normally starts with.
    EXPECT_TRUE(Received(unit).empty()) << "the switcher did not even greet the unit";

    // Valid rules are written back before the window goes, so the switch that follows comes from
    // these rules.
    ASSERT_EQ(session::WriteRules(rules, {{{"game", "", "Game", std::nullopt}}, ""}), std::nullopt);
    window.reset();
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return Holds(unit.State().Current, UnusualSettings()); }, std::chrono::seconds(10)))
        << "with the window gone, the switcher applies what the rules want";
    ctrlC.Signal();
    EXPECT_EQ(Finish(run), cli::ExitDone) << console.err();
    // The log states that the switcher has taken over again once the window closed.
    EXPECT_TRUE(Contains(console.out(), "autoswitch: the window closed; switching here again"));
}

}  // namespace
}  // namespace cli_test
