// The settings of one unit from the command line: shown, set one at a time in the window's
// units, calibrated from the live position, reset and reloaded.
#include "cli/CtlFixture.h"

namespace cli_test {
namespace {

using pedal::Channel;

class CtlSettingsTest : public CtlTest {
  protected:
    // The fixture adds one simulated unit at index 0 and keeps a reference to it, so every test
    // drives and inspects that same unit through `unit`.
    CtlSettingsTest() : unit(AddUnit(0)) {}
    // The unit holds (stored and in force) `settings`.
    void Give(const std::array<Channel, 3>& settings) {
        // Channels 0, 1 and 2 are the clutch, brake and throttle, as the cases below pair them, so
        // `settings` is indexed the same way.
        for (int ch = 0; ch < 3; ++ch)
            unit.SetSettings(ch, settings[ch]);
    }
    sim::SimulatedUnit& unit;
};

TEST_F(CtlSettingsTest, ShowGivesTheUnitsSettingsInTheWindowsUnits) {
    // The throttle calibration is moved off 0 and 65535 so the JSON must show a calibration other
    // than the full range the clutch and brake keep.
    auto settings = UnusualSettings();
    settings[2].CalibMin = 1200;
    settings[2].CalibMax = 61000;
    Give(settings);

    ASSERT_EQ(Ctl({"show", "--json"}), cli::ExitDone) << console.err();
    const QJsonObject want = ObjectFromText(R"({
        "unit": {"index": 1, "path": "/dev/virtual/hidraw0", "serial": "002A", "build": 18,
                 "build_date": "2017-03-09"},
        "pedals": {
          "clutch": {"start_deadzone": 2.5, "end_deadzone": 95,
                     "curve": {"type": "exponential", "exponent": -1.5},
                     "calibration": {"rest": 0, "press": 65535}},
          "brake": {"start_deadzone": 1.25, "max_force": 90, "output_limit": 80,
                    "curve": {"type": "one-point", "value": 30, "offset": -10},
                    "calibration": {"rest": 0, "press": 65535}},
          "throttle": {"start_deadzone": 0.53, "end_deadzone": 100,
                       "curve": {"type": "multi-point",
                                 "points": [5, 15, 25, 35, 45, 55, 65, 75, 100]},
                       "calibration": {"rest": 1200, "press": 61000}}}})");
    // Both sides go through Dump, so the check compares the whole answer, unit block included,
    // against the expected object.
    EXPECT_EQ(Dump(ParseObject(console.out())), Dump(want));

    // Only the pedals asked for, in any order.
    ASSERT_EQ(Ctl({"show", "throttle", "brake", "--json"}), cli::ExitDone) << console.err();
    // The expected answer is reused with the clutch dropped; naming throttle before brake must not
    // change the result, since JSON objects are compared by key.
    QJsonObject two = want["pedals"].toObject();
    two.remove("clutch");
    EXPECT_EQ(Dump(ParseObject(console.out())["pedals"]), Dump(two));

    // The text names the unit and the values as the window shows them.
    ASSERT_EQ(Ctl({"show"}), cli::ExitDone);
    // Each fragment is one value of `settings` as the window would print it: the serial, a
    // deadzone, the exponent, the throttle deadzone, the max force and the throttle's press
    // calibration.
    for (const char* part : {"002A", "2.5", "-1.5", "0.53", "90", "61000"})
        EXPECT_TRUE(Contains(console.out(), part)) << part << " missing in:\n" << console.out();
    EXPECT_EQ(Changes(unit), std::vector<int>{}) << "showing sends nothing";
}

TEST_F(CtlSettingsTest, ACurveTypeTheProgramDoesNotKnowIsShownByItsCode) {
    // Code 7 is a CALCTYPE the program has no name for, so the answer must fall back to "unknown"
    // and give the raw code rather than fail.
    Channel odd(pedal::BreakIndex);
    odd.CalcType = static_cast<pedal::CALCTYPE>(7);
    unit.SetSettings(pedal::BreakIndex, odd);

    ASSERT_EQ(Ctl({"show", "brake", "--json"}), cli::ExitDone) << console.err();
    EXPECT_EQ(Dump(ParseObject(console.out())["pedals"].toObject()["brake"].toObject()["curve"]),
              Dump(QJsonObject{{"type", "unknown"}, {"code", 7}}));
    ASSERT_EQ(Ctl({"show", "brake"}), cli::ExitDone);
    EXPECT_TRUE(Contains(console.out(), "7")) << console.out();
}

// Each good value reaches the unit as the window would have written it, and nothing else of
// the pedal changes.
TEST_F(CtlSettingsTest, ASettingIsSentAtOnceInTheUnitsOwnUnits) {
    // Each case gives the words after "set", the channel they must touch, and a change that turns
    // the unit's settings into what must be sent.
    const struct {
        std::vector<std::string> args;
        int ch;
        std::function<void(Channel&)> change;
    } cases[] = {
        {{"brake", "max-force", "90"}, 1, [](Channel& c) { c.DeadZoneMax = 1000; }},
        {{"brake", "max-force", "100"}, 1, [](Channel& c) { c.DeadZoneMax = 0; }},
        {{"brake", "max-force", "0"}, 1, [](Channel& c) { c.DeadZoneMax = 10000; }},
        {{"clutch", "start-deadzone", "2.5"}, 0, [](Channel& c) { c.DeadZoneMin = 250; }},
        {{"throttle", "start-deadzone", "0.53"}, 2, [](Channel& c) { c.DeadZoneMin = 53; }},
        {{"brake", "start-deadzone", "100"}, 1, [](Channel& c) { c.DeadZoneMin = 10000; }},
        {{"clutch", "end-deadzone", "99.99"}, 0, [](Channel& c) { c.DeadZoneMax = 9999; }},
        {{"throttle", "end-deadzone", "0"}, 2, [](Channel& c) { c.DeadZoneMax = 0; }},
        {{"brake", "output-limit", "80"}, 1, [](Channel& c) { c.BreakOutputLimit = 800; }},
        {{"brake", "output-limit", "0.1"}, 1, [](Channel& c) { c.BreakOutputLimit = 1; }},
        {{"clutch", "curve", "exponential", "-1.5"},
         0,
         [](Channel& c) {
             // The exponent cases fit value × 1000 + 32767: −1.5 gives 31267, 32 gives 64767 and
             // −32 gives 767.
             c.CalcType = pedal::CALCTYPE::Exponential;
             c.Exponent = 31267;
         }},
        {{"throttle", "curve", "exponential", "32"},
         2,
         [](Channel& c) {
             c.CalcType = pedal::CALCTYPE::Exponential;
             c.Exponent = 64767;
         }},
        {{"brake", "curve", "exponential", "-32"},
         1,
         [](Channel& c) {
             c.CalcType = pedal::CALCTYPE::Exponential;
             c.Exponent = 767;
         }},
        {{"brake", "curve", "one-point", "30", "-10"},
         1,
         [](Channel& c) {
             // One-point values fit (value + 50) × 10: 30 gives 800, −10 gives 400, −49 gives 10
             // and 49 gives 990.
             c.CalcType = pedal::CALCTYPE::OnePoint;
             c.OnePointValue = 800;
             c.OnePointOffset = 400;
         }},
        {{"clutch", "curve", "one-point", "-49", "49"},
         0,
         [](Channel& c) {
             c.CalcType = pedal::CALCTYPE::OnePoint;
             c.OnePointValue = 10;
             c.OnePointOffset = 990;
         }},
        {{"throttle", "curve", "multi-point", "10,20,30,40,50,60,70,80,90"},
         2,
         [](Channel& c) {
             // Each multi-point percentage is stored times ten, so 12.5 becomes 125.
             c.CalcType = pedal::CALCTYPE::MultiPoint;
             c.MultiPointArray = {100, 200, 300, 400, 500, 600, 700, 800, 900};
         }},
        {{"clutch", "curve", "multi-point", "0,12.5,25,37.5,50,62.5,75,87.5,100"},
         0,
         [](Channel& c) {
             c.CalcType = pedal::CALCTYPE::MultiPoint;
             c.MultiPointArray = {0, 125, 250, 375, 500, 625, 750, 875, 1000};
         }},
        // From the unit's unusual brake curve back to a straight line.
        {{"brake", "curve", "linear"}, 1, [](Channel& c) { c.CalcType = pedal::CALCTYPE::Linear; }},
    };
    // The unusual settings are given once; every case builds its expectation from `before`, not
    // from what earlier cases sent.
    const auto before = UnusualSettings();
    Give(before);
    for (const auto& c : cases) {
        std::vector<std::string> args{"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The command line is rebuilt for SCOPED_TRACE so a failure names the case; --json is
        // appended afterwards and stays out of the trace.
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);

        args.push_back("--json");
        ASSERT_EQ(Ctl(args), cli::ExitDone) << console.err();
        Channel want = before[c.ch];
        c.change(want);
        // What travelled, read onto what the unit held.
        const auto sent = LastConfig(unit, c.ch, before[c.ch]);
        ASSERT_TRUE(sent) << "no configuration sent";
        EXPECT_TRUE(SameSettings(*sent, want));
        EXPECT_TRUE(SameSettings(unit.State().Current[c.ch], want));
        // "set" must change the settings in force without the save command, so the stored settings
        // stay as they were.
        EXPECT_EQ(Count(unit, pedal::CmdSaveConfig), 0) << "a setting is not stored";
        // Only the named pedal may receive a configuration; for the other two, LastConfig must
        // find nothing sent.
        for (int other = 0; other < 3; ++other) {
            if (other != c.ch) {
                EXPECT_FALSE(LastConfig(unit, other, before[other])) << PedalName(other);
            }
        }
        // The answer: the pedal changed, as it is now.
        const QJsonObject out = ParseObject(console.out());
        EXPECT_EQ(Dump(out["unit"]), Dump(UnitJson(1, 0)));
        // The answer lists only the changed pedal, as it is after the change.
        EXPECT_EQ(Dump(out["pedals"]), Dump(QJsonObject{{PedalName(c.ch), PedalJson(want)}}));
    }
}

// A value prints as it was typed, in text and in JSON alike: the conversions' rounding noise
// (100 - 804 / 100.0 is 91.96000000000001) never shows.
TEST_F(CtlSettingsTest, ValuesPrintAtTheirStepInTextAndJson) {
    // Each case pairs a command with the text row it must print and a fragment of the JSON answer,
    // so both outputs are held to the value as typed.
    const struct {
        std::vector<std::string> args;
        std::string text;  // the row the answer prints
        std::string json;  // the same values in the JSON answer
    } cases[] = {
        {{"brake", "max-force", "91.96"}, "  max-force       91.96 %\n", R"("max_force":91.96,)"},
        {{"brake", "curve", "one-point", "-12.3", "6.2"},
         "  curve           one-point -12.3 6.2\n",
         R"({"type":"one-point","value":-12.3,"offset":6.2})"},
        {{"throttle", "curve", "multi-point", "0,12.3,25,37.5,50,62.5,75,87.5,100"},
         "  curve           multi-point 0,12.3,25,37.5,50,62.5,75,87.5,100\n",
         R"("points":[0,12.3,25,37.5,50,62.5,75,87.5,100])"},
        {{"clutch", "curve", "exponential", "-1.3"},
         "  curve           exponential -1.3\n",
         R"({"type":"exponential","exponent":-1.3})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The trace names the pedal, the setting and its first value.
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
        ASSERT_EQ(Ctl(args), cli::ExitDone) << console.err();
        EXPECT_TRUE(Contains(console.out(), c.text)) << console.out();
        // The same command is run a second time with --json, so each case checks both forms of the
        // answer.
        args.push_back("--json");
        ASSERT_EQ(Ctl(args), cli::ExitDone) << console.err();
        EXPECT_TRUE(Contains(console.out(), c.json)) << console.out();
        ParseObject(console.out());
    }
}

// A bad value: exit 2, one line naming what is allowed, and the unit hears nothing.
TEST_F(CtlSettingsTest, ABadValueIsRefusedWithItsRangeAndNothingIsSent) {
    // `named` lists the bounds the error line must mention; it is empty where the fault is the
    // shape of the command, not a value.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> named;  // what the line must name
    } cases[] = {
        // out of range
        {{"brake", "max-force", "100.5"}, {"100"}},
        {{"brake", "max-force", "-1"}, {"0", "100"}},
        {{"clutch", "start-deadzone", "101"}, {"100"}},
        {{"throttle", "end-deadzone", "-0.01"}, {"100"}},
        {{"brake", "output-limit", "100.1"}, {"100"}},
        {{"clutch", "curve", "exponential", "32.1"}, {"32"}},
        {{"clutch", "curve", "exponential", "-40"}, {"-32"}},
        {{"brake", "curve", "one-point", "50", "0"}, {"49"}},
        {{"brake", "curve", "one-point", "0", "-49.5"}, {"49"}},
        {{"throttle", "curve", "multi-point", "10,20,30,40,50,60,70,80,100.1"}, {"100"}},
        {{"throttle", "curve", "multi-point", "-1,20,30,40,50,60,70,80,90"}, {"100"}},
        // more decimals than the setting's step
        {{"clutch", "start-deadzone", "2.505"}, {"100"}},
        {{"brake", "output-limit", "80.05"}, {"100"}},
        {{"throttle", "curve", "exponential", "1.25"}, {"32"}},
        {{"brake", "curve", "one-point", "30.01", "0"}, {"49"}},
        {{"throttle", "curve", "multi-point", "10,20,30,40,50,60,70,80,90.05"}, {"100"}},
        // not a number
        {{"clutch", "start-deadzone", "abc"}, {"100"}},
        {{"clutch", "start-deadzone", "5%"}, {"100"}},
        {{"clutch", "start-deadzone", "2,5"}, {"100"}},
        {{"brake", "output-limit", ""}, {"100"}},
        {{"brake", "output-limit", "nan"}, {"100"}},
        {{"brake", "output-limit", "inf"}, {"100"}},
        {{"throttle", "curve", "multi-point", "10,20,,40,50,60,70,80,90"}, {"100"}},
        // a setting of another pedal
        {{"clutch", "max-force", "50"}, {}},
        {{"throttle", "output-limit", "50"}, {}},
        {{"brake", "end-deadzone", "50"}, {}},
        // the wrong count of values
        {{"brake", "start-deadzone"}, {}},
        {{"brake", "curve", "exponential"}, {}},
        {{"brake", "curve", "one-point", "30"}, {}},
        {{"brake", "output-limit", "80", "90"}, {}},
        {{"brake", "curve", "linear", "1"}, {}},
        {{"throttle", "curve", "multi-point", "10,20,30,40,50,60,70,80"}, {}},
        {{"throttle", "curve", "multi-point", "10,20,30,40,50,60,70,80,90,100"}, {}},
        {{"throttle", "curve", "multi-point", "10", "20", "30", "40", "50", "60", "70", "80", "90"},
         {}},
        // names that do not exist
        {{"gas", "start-deadzone", "5"}, {}},
        {{"brake", "deadzone", "5"}, {}},
        {{"brake", "curve", "bezier"}, {}},
    };
    const auto before = UnusualSettings();
    Give(before);
    for (const auto& c : cases) {
        std::vector<std::string> args{"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        // Each word is quoted in the trace so an empty value, as in the output-limit case, stays
        // visible.
        for (const auto& a : args)
            line += "\"" + a + "\" ";
        SCOPED_TRACE(line);

        // ExitUsage is the exit 2 named above; the checks after it require an empty standard
        // output, one error line, no command sent to the unit, and settings unchanged on all three
        // pedals.
        EXPECT_EQ(Ctl(args), cli::ExitUsage);
        EXPECT_TRUE(OneErrorLine(console.err()));
        for (const auto& n : c.named)
            EXPECT_TRUE(Contains(console.err(), n)) << console.err();
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(Changes(unit), std::vector<int>{});
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_TRUE(SameSettings(unit.State().Current[ch], before[ch]));
    }
}

TEST_F(CtlSettingsTest, CalibrationTakesThePedalsLivePosition) {
    const struct {
        int ch;
        const char* which;
        std::uint16_t raw;
        // A pointer to member selects whether the case checks CalibMin (rest) or CalibMax (press).
        std::int32_t Channel::*field;
    } cases[] = {
        {0, "rest", 1234, &Channel::CalibMin},
        {1, "rest", 0, &Channel::CalibMin},
        {0, "press", 58001, &Channel::CalibMax},
        {2, "press", 65535, &Channel::CalibMax},
    };
    const auto before = UnusualSettings();
    Give(before);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(PedalName(c.ch)) + " " + c.which);
        for (int ch = 0; ch < 3; ++ch)
            unit.SetRaw(ch, static_cast<std::uint16_t>(c.raw + 7 * ch));
        // The named pedal is then set to exactly the case's raw position.
        unit.SetRaw(c.ch, c.raw);

        ASSERT_EQ(Ctl({"calibrate", PedalName(c.ch), c.which, "--json"}), cli::ExitDone)
            << console.err();
        Channel want = before[c.ch];
        // Only the selected calibration field takes the live position; the rest of the pedal must
        // arrive unchanged.
        want.*c.field = c.raw;
        const auto sent = LastConfig(unit, c.ch, before[c.ch]);
        ASSERT_TRUE(sent);
        EXPECT_TRUE(SameSettings(*sent, want));
        EXPECT_TRUE(SameSettings(unit.State().Current[c.ch], want));
        EXPECT_EQ(Dump(ParseObject(console.out())["pedals"]),
                  Dump(QJsonObject{{PedalName(c.ch), PedalJson(want)}}));
    }
}

TEST_F(CtlSettingsTest, CalibrationWithoutLivePositionsFailsAndSendsNothing) {
    // With a values rate of 0 and a 300 ms answer wait, calibration must end with ExitFailed and
    // one error line, and send nothing.
    unit.SetValuesRate(0);
    waits.AnswerMs = 300;
    EXPECT_EQ(Ctl({"calibrate", "brake", "rest"}), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    EXPECT_EQ(Changes(unit), std::vector<int>{});
}

TEST_F(CtlSettingsTest, ResetSendsEveryDefault) {
    // The brake calibration is moved as well, so the test also checks that reset restores
    // calibration, not just the curve and deadzones.
    auto settings = UnusualSettings();
    settings[1].CalibMin = 500;
    settings[1].CalibMax = 60000;
    Give(settings);

    ASSERT_EQ(Ctl({"reset", "--json", "--yes"}), cli::ExitDone) << console.err();
    QJsonObject pedals;
    for (int ch = 0; ch < 3; ++ch) {
        // A Channel built from its index serves as that pedal's defaults; each pedal's last sent
        // configuration must equal them.
        const Channel defaults(ch);
        const auto sent = LastConfig(unit, ch, defaults);
        ASSERT_TRUE(sent) << PedalName(ch);
        EXPECT_TRUE(SameSettings(*sent, defaults)) << PedalName(ch);
        EXPECT_EQ(unit.State().Current[ch].CalcType, pedal::CALCTYPE::Linear);
        pedals[PedalName(ch)] = PedalJson(defaults);
    }
    // Reset, like "set", puts the values in force without the save command.
    EXPECT_EQ(Count(unit, pedal::CmdSaveConfig), 0);
    EXPECT_EQ(Dump(ParseObject(console.out())["pedals"]), Dump(pedals));
}

// reset asks as the window's "Reset to default" does: only yes resets; without a terminal
// --yes answers, and without it the run is refused before anything is touched.
TEST_F(CtlSettingsTest, ResetAsksFirst) {
    Give(UnusualSettings());
    // Each case sets whether a terminal is attached, what is typed at the prompt, the arguments,
    // and the exit, prompt count and sending that must follow.
    const struct {
        bool terminal;
        std::vector<std::string> typed;
        std::vector<std::string> args;
        int exit;
        int asked;
        bool sent;
    } cases[] = {
        {true, {"y"}, {"reset"}, cli::ExitDone, 1, true},
        {true, {"YES"}, {"reset"}, cli::ExitDone, 1, true},
        {true, {"n"}, {"reset"}, cli::ExitFailed, 1, false},
        {true, {""}, {"reset"}, cli::ExitFailed, 1, false},
        {true, {}, {"reset"}, cli::ExitFailed, 1, false},  // the input ended
        {true, {}, {"reset", "-y"}, cli::ExitDone, 0, true},
        {false, {"y"}, {"reset"}, cli::ExitUsage, 0, false},
        {false, {}, {"reset", "--yes"}, cli::ExitDone, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal " : "no terminal ") +
                     (c.typed.empty() ? "" : "\"" + c.typed[0] + "\" ") + c.args.back());
        console.inTerminal = c.terminal;
        // The typed lines are queued as console input before the run.
        console.Answer(c.typed);
        EXPECT_EQ(Ctl(c.args), c.exit) << console.err();
        EXPECT_EQ(console.linesAsked(), c.asked);
        if (c.asked) {
            EXPECT_TRUE(Contains(console.err(), "Reset to default: ")) << console.err();
        }
        EXPECT_EQ(Count(unit, pedal::CmdSendConfig) > 0, c.sent);
        if (!c.sent) {
            EXPECT_EQ(console.out(), "");
            // A refusal must point at --yes when there is no terminal; after a declined prompt it
            // must say that nothing was done.
            EXPECT_TRUE(Contains(console.err(), c.exit == cli::ExitUsage ? "--yes" : "nothing"))
                << console.err();
        }
    }
}

TEST_F(CtlSettingsTest, ReloadPutsTheStoredSettingsInForce) {
    const auto stored = UnusualSettings();
    Give(stored);

    ASSERT_EQ(Ctl({"reload"}), cli::ExitDone) << console.err();
    EXPECT_TRUE(Contains(console.out(), "Settings successfully loaded from Pedal"))
        << console.out();
    // At least one load command is expected, since the settings may also be read when the run
    // begins.
    EXPECT_GE(Count(unit, pedal::CmdLoadConfig), 1);

    ASSERT_EQ(Ctl({"reload", "--json"}), cli::ExitDone) << console.err();
    QJsonObject pedals;
    for (int ch = 0; ch < 3; ++ch) {
        pedals[PedalName(ch)] = PedalJson(stored[ch]);
        EXPECT_TRUE(SameSettings(unit.State().Current[ch], stored[ch]));
    }
    const QJsonObject out = ParseObject(console.out());
    EXPECT_EQ(Dump(out["pedals"]), Dump(pedals));
    EXPECT_EQ(Dump(out["unit"]), Dump(UnitJson(1, 0)));
    // Reload only reads the unit; sending its own settings back would count as a change.
    EXPECT_EQ(Changes(unit), std::vector<int>{}) << "the unit's own settings are not echoed";
}

// What the unit answers to the reload is what counts, not what it said when the run began.
TEST_F(CtlSettingsTest, ReloadShowsWhatTheUnitAnswersToIt) {
    const auto stored = UnusualSettings();
    useHooks = true;
    int asked = 0;
    // r[1] is the command of each report written. The second load command is taken as the reload,
    // and the stored settings are swapped in just before it, so only a reading made after the
    // reload can see them.
    hooked.onWrite = [&](const pedal::Report& r) {
        // Between the unit's first answer and the reload, its stored settings change.
        if (r[1] == pedal::CmdLoadConfig && ++asked == 2)
            for (int ch = 0; ch < 3; ++ch)
                unit.SetSettings(ch, stored[ch]);
        return true;
    };
    ASSERT_EQ(Ctl({"reload", "--json"}), cli::ExitDone) << console.err();
    // Fewer than two load commands would mean the reload never asked the unit again.
    ASSERT_GE(asked, 2) << "the settings were asked for once at the start and once to reload";
    QJsonObject pedals;
    for (int ch = 0; ch < 3; ++ch)
        pedals[PedalName(ch)] = PedalJson(stored[ch]);
    EXPECT_EQ(Dump(ParseObject(console.out())["pedals"]), Dump(pedals));
}

}  // namespace
}  // namespace cli_test
