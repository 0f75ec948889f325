// Finding the units: list, the choice of one unit, units this user may not open, and command
// lines that are wrong before any unit is asked anything.
#include <cerrno>

#include "cli/CtlFixture.h"

namespace cli_test {
namespace {

// No state of its own; each test adds the units it needs.
class CtlUnitsTest : public CtlTest {};

TEST_F(CtlUnitsTest, ListShowsEveryUnitAndLeavesOtherDevicesOut) {
    AddUnit(0);
    // Options(1) gives the usual settings for the second unit; only its month is changed.
    sim::SimulatedUnit::Options noDate = Options(1);
    noDate.Identity.Month = 13;  // not a date: the unit has none to tell
    AddUnit(1, noDate);
    // A device of another kind beside the units; it must be neither listed nor opened.
    platform.AddForeign({"/dev/virtual/hidraw7", 0x046D, 0xC52B, 65});

    ASSERT_EQ(Ctl({"list", "--json"}), cli::ExitDone) << console.err();
    // The second unit's JSON is the usual one, but with build_date null.
    QJsonObject secondUnit = UnitJson(2, 1);
    secondUnit["build_date"] = QJsonValue::Null;
    // no_access is present and empty when every unit opened.
    const QJsonObject want{{"units", QJsonArray{UnitJson(1, 0), secondUnit}},
                           {"no_access", QJsonArray{}}};
    EXPECT_EQ(Dump(ParseObject(console.out())), Dump(want));
    EXPECT_EQ(platform.OpenCount("/dev/virtual/hidraw7"), 0)
        << "a device of another kind is never opened";

    // Options may come after the command or before it; the text names the same units.
    ASSERT_EQ(Ctl({"--json", "list"}), cli::ExitDone);
    EXPECT_EQ(Dump(ParseObject(console.out())), Dump(want));
    ASSERT_EQ(Ctl({"list"}), cli::ExitDone);
    // The text output names each unit's path and serial, and the year 2017.
    for (const std::string& part : {Path(0), Path(1), Serial(0), Serial(1), std::string("2017")})
        EXPECT_TRUE(Contains(console.out(), part)) << part << " missing in:\n" << console.out();
    EXPECT_FALSE(Contains(console.out(), "hidraw7"));
    EXPECT_EQ(Changes(*units[0]), std::vector<int>{});
}

// Units this user may not open are listed apart, with what makes them usable.
TEST_F(CtlUnitsTest, AUnitRefusedToThisUserComesWithTheAccessHint) {
    // Each case builds its own platform in which opening unit 1 fails with the given errno; with
    // another unit beside it, list still succeeds, and alone it ends with ExitNoUnit.
    const struct {
        const char* name;
        bool otherUnit;  // a unit that opens beside the refused one
        int error;
        int exit;
    } cases[] = {
        {"beside another, EACCES", true, EACCES, cli::ExitDone},
        {"alone, EACCES", false, EACCES, cli::ExitNoUnit},
        {"alone, EPERM", false, EPERM, cli::ExitNoUnit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device::VirtualHidPlatform own;
        if (c.otherUnit) own.AddUnit(Path(0), Options(0));
        own.AddUnit(Path(1), Options(1));
        own.SetOpenError(Path(1), c.error);

        // Both text and JSON output must carry the udev rules file name and the reload command.
        for (const bool json : {false, true}) {
            console.Clear();
            std::vector<std::string> args{"list"};
            if (json) args.push_back("--json");
            EXPECT_EQ(cli::Main(args, own, console, interrupt, waits), c.exit);
            const std::string all = console.out() + console.err();
            EXPECT_TRUE(Contains(all, "70-trimdeck.rules")) << all;
            EXPECT_TRUE(Contains(all, "udevadm control --reload-rules")) << all;
            if (!json) {
                EXPECT_TRUE(Contains(all, Path(1))) << all;
                continue;
            }
            // A failing JSON run that prints nothing is accepted; only printed JSON is checked.
            if (c.exit != cli::ExitDone && console.out().empty()) continue;
            const QJsonObject list = ParseObject(console.out());
            // The refused unit's path is listed under no_access and never under units.
            EXPECT_EQ(Dump(list["no_access"]), Dump(QJsonArray{QString::fromStdString(Path(1))}));
            EXPECT_EQ(Dump(list["units"]),
                      Dump(c.otherUnit ? QJsonArray{UnitJson(1, 0)} : QJsonArray{}));
        }
        // Any other command on a refused unit ends the same way.
        console.Clear();
        // Checked only in the cases where the refused unit is alone.
        if (!c.otherUnit) {
            EXPECT_EQ(cli::Main({"show"}, own, console, interrupt, waits), cli::ExitNoUnit);
            EXPECT_TRUE(Contains(console.out() + console.err(), "70-trimdeck.rules"));
        }
    }
}

TEST_F(CtlUnitsTest, NoUnitAtAllEndsWithExitThree) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list"}, {"list", "--json"}, {"show"}, {"set", "brake", "output-limit", "80"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Ctl(args), cli::ExitNoUnit);
        EXPECT_TRUE(OneErrorLine(console.err()));
    }
}

TEST_F(CtlUnitsTest, UnitIsChosenByIndexSerialOrPath) {
    AddUnit(0);
    AddUnit(1);
    sim::SimulatedUnit::Options third = Options(2);
    // The third unit's serial 0x1F0C is shown in JSON as "1F0C".
    third.Identity.SerialNum = 0x1F0C;
    units.push_back(&platform.AddUnit(Path(2), third));
    const QJsonObject thirdUnit{{"index", 3},
                                {"path", QString::fromStdString(Path(2))},
                                {"serial", "1F0C"},
                                {"build", 18},
                                {"build_date", "2017-03-09"}};

    // --unit takes a 1-based index, a serial or a device path; "002B", "002b" and "2b" all pick
    // the second unit, so serials match regardless of case and leading zeros.
    const struct {
        const char* unit;
        QJsonObject want;
    } cases[] = {
        {"1", UnitJson(1, 0)},
        {"2", UnitJson(2, 1)},
        {"3", thirdUnit},
        {"002B", UnitJson(2, 1)},
        {"002b", UnitJson(2, 1)},
        {"2b", UnitJson(2, 1)},
        {"02A", UnitJson(1, 0)},
        {"1f0c", thirdUnit},
        {"/dev/virtual/hidraw1", UnitJson(2, 1)},
        {"/dev/virtual/hidraw2", thirdUnit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        ASSERT_EQ(Ctl({"show", "--json", "--unit", c.unit}), cli::ExitDone) << console.err();
        EXPECT_EQ(Dump(ParseObject(console.out())["unit"]), Dump(c.want));
    }

    // The command reaches the chosen unit and no other.
    ASSERT_EQ(Ctl({"--unit", "2b", "set", "brake", "output-limit", "80"}), cli::ExitDone)
        << console.err();
    EXPECT_EQ(Changes(*units[0]), std::vector<int>{});
    EXPECT_EQ(Changes(*units[1]), std::vector<int>{pedal::CmdSendConfig});
    EXPECT_EQ(Changes(*units[2]), std::vector<int>{});
}

TEST_F(CtlUnitsTest, WithSeveralUnitsACommandNeedsTheUnitAndAnUnknownUnitIsExitThree) {
    AddUnit(0);
    AddUnit(1);
    // With two units and no --unit, each command that touches a unit is a usage error whose one
    // line names both units by serial or path.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"show"}, {"set", "brake", "output-limit", "80"}, {"store"}, {"reset", "--yes"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Ctl(args), cli::ExitUsage);
        ASSERT_TRUE(OneErrorLine(console.err()));
        for (int n : {0, 1})
            EXPECT_TRUE(Contains(console.err(), Serial(n)) || Contains(console.err(), Path(n)))
                << "unit " << n << " is not named: " << console.err();
        EXPECT_EQ(Changes(*units[0]), std::vector<int>{});
        EXPECT_EQ(Changes(*units[1]), std::vector<int>{});
    }
    // Index 0 and 3 lie outside the 1-based range for two units; the rest are an unknown serial, a
    // path with no unit and a directory above the units, and each ends with ExitNoUnit.
    for (const char* unit : {"3", "0", "002C", "ABCD", "/dev/virtual/hidraw9", "/dev/virtual"}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(Ctl({"--unit", unit, "set", "brake", "output-limit", "80"}), cli::ExitNoUnit);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_EQ(Changes(*units[0]), std::vector<int>{});
        EXPECT_EQ(Changes(*units[1]), std::vector<int>{});
    }
}

// Wrong command lines: one line on stderr, exit 2, nothing on stdout, nothing sent.
TEST_F(CtlUnitsTest, AWrongCommandLineIsExitTwoWithOneLine) {
    auto& unit = AddUnit(0);
    // Each case is wrong before any unit is asked: an unknown command or option, missing
    // arguments, an unknown pedal or calibration point, a --rate of 0, 1001, a negative or a word,
    // a bad --count, or --trace=some.
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"list", "--frobnicate"},
        {"--frobnicate", "list"},
        {"-x", "list"},
        {"show", "gas"},
        {"set"},
        {"set", "brake"},
        {"set", "brake", "output-limit"},
        {"calibrate"},
        {"calibrate", "brake"},
        {"calibrate", "brake", "middle"},
        {"calibrate", "gas", "rest"},
        {"save"},
        {"load"},
        {"flash"},
        {"watch", "--rate", "0"},
        {"watch", "--rate", "1001"},
        {"watch", "--rate", "-5"},
        {"watch", "--rate", "fast"},
        {"watch", "--rate"},
        {"watch", "--count", "-1"},
        {"watch", "--count", "many"},
        {"list", "--unit"},
        {"--trace=some", "list"},
    };
    for (const auto& args : cases) {
        // Joined with spaces only to label the trace.
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(Ctl(args), cli::ExitUsage);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(Changes(unit), std::vector<int>{});
    }
}

// Refusals that say why, before any unit is touched.
TEST_F(CtlUnitsTest, CommandsTheWindowHasNotAreRefusedSayingWhy) {
    auto& unit = AddUnit(0);
    // The one line must contain every listed word, so the refusal says why; calibrate brake press
    // must mention brake, rest only and window, and an empty --serial is refused in both its
    // separate and = forms.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> says;
    } cases[] = {
        {{"calibrate", "brake", "press"}, {"brake", "rest only", "window"}},
        {{"autoswitch", "add", "acc", "GT3", "--serial", ""}, {"--serial", "serial"}},
        {{"autoswitch", "add", "acc", "GT3", "--serial="}, {"--serial", "serial"}},
        {{"store", "--yes"}, {"--yes", "flash", "reset"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(Ctl(c.args), cli::ExitUsage);
        EXPECT_TRUE(OneErrorLine(console.err()));
        for (const auto& part : c.says)
            EXPECT_TRUE(Contains(console.err(), part)) << part << ": " << console.err();
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(Changes(unit), std::vector<int>{});
    }
}

// --help: a line per command and per option, each with what it does; nothing wider than 80
// columns, also in each command's help.
TEST_F(CtlUnitsTest, HelpFitsEightyColumnsAndDescribesEveryCommandAndOption) {
    ASSERT_EQ(Ctl({"--help"}), cli::ExitDone);
    const std::string help = console.out();
    // A help line counts as describing a name if it starts with two spaces and that name and is
    // longer than 32 characters, so text follows the name; a bare "  list" would not count.
    const auto described = [&](const std::string& name) {
        for (const auto& line : Lines(help))
            if (line.rfind("  " + name, 0) == 0 && line.size() > 32) return true;
        return false;
    };
    for (const char* command : {"list", "show", "watch", "set", "calibrate", "reset", "reload",
                                "store", "save", "load", "flash", "profile", "autoswitch"})
        EXPECT_TRUE(described(command)) << command << "\n" << help;
    // Options with a short form are looked up exactly as they appear in the help, such as "--help,
    // -h".
    for (const char* option : {"--unit", "--json", "--demo", "--trace", "--help, -h", "--version",
                               "--rate", "--count", "--verify", "--only", "--yes, -y", "--force",
                               "--store", "--pattern", "--serial", "--period", "--proc"})
        EXPECT_TRUE(described(option)) << option << "\n" << help;
    // The top-level help and each command's help are all held to 80 columns.
    std::vector<std::vector<std::string>> runs{{"--help"}};
    for (const char* command : {"list", "show", "watch", "set", "calibrate", "reset", "reload",
                                "store", "save", "load", "flash", "profile", "autoswitch"})
        runs.push_back({command, "--help"});
    for (const auto& args : runs) {
        ASSERT_EQ(Ctl(args), cli::ExitDone);
        for (const auto& line : Lines(console.out()))
            EXPECT_LE(line.size(), 80u) << args[0] << ": " << line;
    }
}

TEST_F(CtlUnitsTest, HelpAndVersionNeedNoUnit) {
    // No unit is added: help and version must still succeed with output on stdout, and --version
    // only has to print something.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> mentions;
    } cases[] = {
        {{"--help"}, {"list", "show", "watch", "set", "calibrate", "store", "flash", "--unit"}},
        {{"-h"}, {"list", "flash"}},
        {{"set", "--help"}, {"start-deadzone", "max-force", "multi-point"}},
        {{"load", "--help"}, {"--only", "brake.limit"}},
        {{"--version"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_EQ(Ctl(c.args), cli::ExitDone) << console.err();
        EXPECT_FALSE(console.out().empty());
        for (const auto& m : c.mentions)
            EXPECT_TRUE(Contains(console.out(), m)) << m;
    }
}

}  // namespace
}  // namespace cli_test
