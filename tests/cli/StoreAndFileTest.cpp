// Storing the settings in the unit (and reading them back to check), and the settings file:
// saved with the window's writer, loaded with its reader, wholly or in part.
#include "cli/CtlFixture.h"
#include "settings/FileFixtures.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWriter.h"

namespace cli_test {
namespace {

using pedal::Channel;
using settings_test::TempDir;

class CtlStoreTest : public CtlTest {
  protected:
    // Binds the reference AddUnit returns for index 0, so every test in this class drives and
    // inspects the same single unit; with only one unit present, the commands below need no
    // --unit.
    CtlStoreTest() : unit(AddUnit(0)) {}
    sim::SimulatedUnit& unit;
};

// Sets all three channels, stores, then stores again with --verify --json, which reads the unit's
// stored settings back and compares them field by field.
TEST_F(CtlStoreTest, AGoodUnitStoresAndItsStoredSettingsMatch) {
    const auto settings = UnusualSettings();
    for (int ch = 0; ch < 3; ++ch)
        unit.SetSettings(ch, settings[ch]);

    // The plain store must report success in text and send the save command exactly once.
    ASSERT_EQ(Ctl({"store"}), cli::ExitDone) << console.err();
    EXPECT_TRUE(Contains(console.out(), "Settings successfully saved to Pedal")) << console.out();
    EXPECT_EQ(Count(unit, pedal::CmdSaveConfig), 1);

    // UnitJson(1, 0) is the unit at fixture index 0, shown with the 1-based index 1; an empty
    // mismatches array together with verified true means every field read back equal.
    ASSERT_EQ(Ctl({"store", "--verify", "--json"}), cli::ExitDone) << console.err();
    const QJsonObject out = ParseObject(console.out());
    EXPECT_EQ(Dump(out), Dump(QJsonObject{{"unit", UnitJson(1, 0)},
                                          {"stored", true},
                                          {"verified", true},
                                          {"mismatches", QJsonArray{}}}));
    EXPECT_EQ(Count(unit, pedal::CmdSaveConfig), 1);
    // Both the stored copy and the copy in force must equal what was set, so storing changed
    // nothing in force.
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_TRUE(SameSettings(unit.State().Stored[ch], settings[ch]));
        EXPECT_TRUE(SameSettings(unit.State().Current[ch], settings[ch]));
    }
}

// The unit stores something else than what was in force: each field that differs is listed
// with both values, and the settings in force are put back.
TEST_F(CtlStoreTest, AUnitThatStoresSomethingElseFailsTheCheckFieldByField) {
    const auto inForce = UnusualSettings();
    for (int ch = 0; ch < 3; ++ch)
        unit.SetSettings(ch, inForce[ch]);
    // Two altered copies stand for what the unit stores instead of the settings in force; channel
    // 0 (clutch) is left alone, so it must not appear among the mismatches.
    Channel otherBrake = inForce[1];
    otherBrake.DeadZoneMax = 2000;  // max force 80 instead of 90
    Channel otherThrottle = inForce[2];
    otherThrottle.DeadZoneMin = 300;  // 3 instead of 0.53

    // With hooks on, onWrite sees each report the host writes; byte 1 is the command, and
    // returning true lets the report through, false drops it.
    useHooks = true;
    // When the save command passes, the brake and throttle settings are swapped at once, so the
    // read-back after the store finds them changed.
    hooked.onWrite = [&](const pedal::Report& r) {
        if (r[1] == pedal::CmdSaveConfig) {
            unit.SetSettings(1, otherBrake);
            unit.SetSettings(2, otherThrottle);
        }
        return true;
    };
    // The run fails although stored is true: the store happened, only its check failed.
    ASSERT_EQ(Ctl({"store", "--verify", "--json"}), cli::ExitFailed) << console.err();
    const QJsonObject out = ParseObject(console.out());
    EXPECT_EQ(out["stored"], QJsonValue(true));
    EXPECT_EQ(out["verified"], QJsonValue(false));
    // Mismatches use the command line's field names and the converted values (80, not the raw
    // DeadZoneMax of 2000); here brake is listed before throttle.
    const QJsonObject brake{
        {"pedal", "brake"}, {"field", "max_force"}, {"sent", 90}, {"stored", 80}};
    const QJsonObject throttle{
        {"pedal", "throttle"}, {"field", "start_deadzone"}, {"sent", 0.53}, {"stored", 3}};
    EXPECT_EQ(Dump(out["mismatches"]), Dump(QJsonArray{brake, throttle}));

    // What was in force before the store is in force again.
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_TRUE(SameSettings(unit.State().Current[ch], inForce[ch])) << PedalName(ch);

    // The text names the field that differs, and no other.
    for (int ch = 0; ch < 3; ++ch)
        unit.SetSettings(ch, inForce[ch]);
    // Second round with only throttle altered: the text output must name throttle and its sent
    // value 0.53, and no brake field in either spelling.
    hooked.onWrite = [&](const pedal::Report& r) {
        if (r[1] == pedal::CmdSaveConfig) unit.SetSettings(2, otherThrottle);
        return true;
    };
    ASSERT_EQ(Ctl({"store", "--verify"}), cli::ExitFailed);
    // Both streams are searched, since the test does not fix which one carries the mismatch text.
    const std::string all = console.out() + console.err();
    EXPECT_TRUE(Contains(all, "throttle")) << all;
    EXPECT_TRUE(Contains(all, "0.53")) << all;
    EXPECT_FALSE(Contains(all, "max_force") || Contains(all, "max-force")) << all;
}

// A unit that never acknowledges the store, or never sends the stored settings back: a
// failure once the wait is over, not a hang.
TEST_F(CtlStoreTest, AUnitThatDoesNotAnswerTheStoreFailsAfterTheWait) {
    // The answer wait is cut to 300 ms so each silent case ends quickly.
    waits.AnswerMs = 300;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::uint8_t at;  // the host's report at which the unit goes quiet
        bool stall;       // the unit stops reading; otherwise the report is lost
    } cases[] = {
        {"the store is lost", {"store"}, pedal::CmdSaveConfig, false},
        {"the store is lost, --verify", {"store", "--verify"}, pedal::CmdSaveConfig, false},
        {"the unit stalls at the store", {"store"}, pedal::CmdSaveConfig, true},
        {"the unit stalls at the store, --verify --json",
         {"store", "--verify", "--json"},
         pedal::CmdSaveConfig,
         true},
        {"the read-back is lost", {"store", "--verify"}, pedal::CmdLoadConfig, false},
        {"the unit stalls at the read-back", {"store", "--verify"}, pedal::CmdLoadConfig, true},
    };
    useHooks = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a reading unit, because an earlier stall case leaves it stalled.
        unit.SetStalled(false);
        bool stored = false;
        hooked.onWrite = [&](const pedal::Report& r) {
            // The read-back is the settings request after the store, not the greeting's.
            const bool at = r[1] == c.at && (c.at != pedal::CmdLoadConfig || stored);
            // Updated after `at` is worked out, so the save report itself is judged with stored
            // still false; for CmdSaveConfig cases that part of the test is ignored anyway.
            stored = stored || r[1] == pedal::CmdSaveConfig;
            if (!at) return true;
            // On a stall the report is passed on to a unit that no longer reads; otherwise
            // returning false drops it and the unit never sees the command.
            if (c.stall) unit.SetStalled(true);
            return c.stall;
        };
        EXPECT_EQ(Ctl(c.args), cli::ExitFailed);
        // Whichever way it fails, the user gets exactly one error line and no JSON claiming a
        // verified store.
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_FALSE(Contains(console.out(), "\"verified\":true")) << console.out();
        // When the save itself never got through, no success text may appear; in the read-back
        // cases the save did pass, so the word is not checked there.
        if (c.at == pedal::CmdSaveConfig) {
            EXPECT_FALSE(Contains(console.out(), "successfully")) << console.out();
        }
    }
}

// The unit is stalled before the first command: reading, storing and setting each fail after the
// short wait with one error line, and Changes stays empty.
TEST_F(CtlStoreTest, AUnitSilentFromTheStartIsAFailureNotAHang) {
    waits.AnswerMs = 300;
    unit.SetStalled(true);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"show"}, {"store"}, {"set", "brake", "output-limit", "80"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Ctl(args), cli::ExitFailed);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_EQ(Changes(unit), std::vector<int>{});
    }
}

// Ctrl-C while the run waits for a unit that does not answer ends it at once.
TEST_F(CtlStoreTest, AnInterruptEndsTheWaitForASilentUnit) {
    // The wait is set far beyond the run's deadline, so only the interrupt can end the run in
    // time.
    waits.AnswerMs = 90'000;  // longer than the deadline of the run
    unit.SetStalled(true);
    // Start runs the command without waiting for it; the test waits until the unit's device has
    // been opened, so the signal lands during the wait for an answer and not before the run
    // begins.
    auto run = Start({"store"});
    ASSERT_TRUE(testing_support::WaitUntil([&] { return platform.OpenCount(Path(0)) > 0; }));
    ctrlC.Signal();
    // Finish collects the exit code: a failure, one error line, and no change sent to the unit.
    EXPECT_EQ(Finish(run), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    EXPECT_EQ(Changes(unit), std::vector<int>{});
}

// Two units, at fixture indexes 0 and 1 (--unit 1 and --unit 2), plus a temporary directory that
// holds the files.
class CtlFileTest : public CtlTest {
  protected:
    CtlFileTest() : first(AddUnit(0)), second(AddUnit(1)) {}
    sim::SimulatedUnit& first;
    sim::SimulatedUnit& second;
    TempDir dir;
};

TEST_F(CtlFileTest, SettingsGoThroughAFileFromOneUnitToAnother) {
    const auto saved = UnusualSettings();
    for (int ch = 0; ch < 3; ++ch)
        first.SetSettings(ch, saved[ch]);
    // The / operator joins the file name onto the temporary directory.
    const std::string file = dir / "pedals.xml";

    // save reads the first unit and writes the file; the JSON names the unit and the path, and the
    // bytes must equal ConfigDocumentText for the same three channels.
    ASSERT_EQ(Ctl({"save", file, "--unit", "1", "--json"}), cli::ExitDone) << console.err();
    EXPECT_EQ(Dump(ParseObject(console.out())),
              Dump(QJsonObject{{"unit", UnitJson(1, 0)}, {"file", QString::fromStdString(file)}}));
    EXPECT_EQ(settings_test::ReadFile(file),
              settings::ConfigDocumentText(saved[0], saved[1], saved[2]))
        << "the window's writer";
    // Saving only reads: no change command reaches the first unit.
    EXPECT_EQ(Changes(first), std::vector<int>{});

    // load puts the file into the second unit, and its JSON echoes each pedal's settings under the
    // pedal's name.
    ASSERT_EQ(Ctl({"load", file, "--unit", "2", "--json"}), cli::ExitDone) << console.err();
    QJsonObject pedals;
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_TRUE(SameSettings(second.State().Current[ch], saved[ch])) << PedalName(ch);
        pedals[PedalName(ch)] = PedalJson(saved[ch]);
    }
    const QJsonObject out = ParseObject(console.out());
    EXPECT_EQ(Dump(out["unit"]), Dump(UnitJson(2, 1)));
    EXPECT_EQ(Dump(out["pedals"]), Dump(pedals));
    EXPECT_EQ(Count(second, pedal::CmdSaveConfig), 0) << "a load is not stored";
    EXPECT_EQ(Changes(first), std::vector<int>{});

    // Saving again replaces the file whole.
    ASSERT_EQ(Ctl({"--unit", "2", "reset", "-y"}), cli::ExitDone);
    // Saving over the existing file must leave exactly the same document, byte for byte.
    ASSERT_EQ(Ctl({"save", file, "--unit", "1"}), cli::ExitDone) << console.err();
    EXPECT_EQ(settings_test::ReadFile(file),
              settings::ConfigDocumentText(saved[0], saved[1], saved[2]));
}

// --only: the chosen parts of the file, and nothing else of the unit, change.
// "-" is standard output for save and standard input for load: the same writer, the same
// reader and its checks, the same size bound.
TEST_F(CtlFileTest, SaveWritesToStdoutAndLoadReadsStdin) {
    const auto saved = UnusualSettings();
    for (int ch = 0; ch < 3; ++ch)
        first.SetSettings(ch, saved[ch]);

    // With "-" the document goes to stdout, stderr stays empty and no file appears in the
    // temporary directory.
    ASSERT_EQ(Ctl({"save", "-", "--unit", "1"}), cli::ExitDone) << console.err();
    const std::string text = console.out();
    EXPECT_EQ(text, settings::ConfigDocumentText(saved[0], saved[1], saved[2]));
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(dir.Names(), std::set<std::string>{}) << "no file named -";

    // The captured output is fed back as stdin, so the settings go round through the two streams.
    console.input = text;
    ASSERT_EQ(Ctl({"load", "-", "--unit", "2", "--json"}), cli::ExitDone) << console.err();
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_TRUE(SameSettings(second.State().Current[ch], saved[ch])) << PedalName(ch);
    // The JSON only has to parse; its content is not checked here.
    ParseObject(console.out());

    // What the reader refuses from a file it refuses from stdin, and nothing is sent.
    const std::string over(settings::MaxSettingsFileBytes + 1, ' ');
    // A cut-off tag and empty input both fail as XML errors, like the same content read from a
    // file.
    const struct {
        std::string input;
        std::string says;
    } bad[] = {
        {"<KorvelaxConfig", "XML"},
        {"", "XML"},
        {over, "standard input is too large (at most 1048576 bytes)"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.says);
        console.input = b.input;
        EXPECT_EQ(Ctl({"load", "-", "--unit", "2"}), cli::ExitFailed);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_TRUE(Contains(console.err(), b.says)) << console.err();
        EXPECT_TRUE(Contains(console.err(), "nothing was sent")) << console.err();
        // No error text may contain trimdeckctl-, so the message never names the file that holds
        // the stdin text.
        EXPECT_FALSE(Contains(console.err(), "trimdeckctl-")) << "the held file is not named";
        EXPECT_EQ(Changes(second), std::vector<int>{});
    }
    // JSON cannot share stdout with the file.
    EXPECT_EQ(Ctl({"save", "-", "--unit", "1", "--json"}), cli::ExitUsage);
    EXPECT_TRUE(OneErrorLine(console.err()));
    EXPECT_EQ(console.out(), "");
}

// The file holds UnusualSettings, while the second unit is given its own, different values before
// each case, so each loaded part shows up as a change and each part left out stays as it was.
TEST_F(CtlFileTest, OnlyTheChosenPartsOfAFileAreLoaded) {
    const auto file = UnusualSettings();
    const std::string path = dir / "pedals.xml";
    settings_test::WriteFile(path, settings::ConfigDocumentText(file[0], file[1], file[2]));

    // The unit's own: other values everywhere, and other curve types.
    std::array<Channel, 3> own{Channel(0), Channel(1), Channel(2)};
    own[0].DeadZoneMin = 1000;
    own[0].DeadZoneMax = 8000;
    own[0].CalcType = pedal::CALCTYPE::MultiPoint;
    own[0].MultiPointArray = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    own[1].DeadZoneMin = 700;
    own[1].DeadZoneMax = 3000;
    own[1].BreakOutputLimit = 555;
    own[1].CalcType = pedal::CALCTYPE::Exponential;
    own[1].Exponent = 40000;
    own[2].DeadZoneMin = 10;
    own[2].DeadZoneMax = 9000;
    own[2].CalcType = pedal::CALCTYPE::OnePoint;
    own[2].OnePointValue = 100;
    own[2].OnePointOffset = 900;

    // Takes one part of the file into `c`.
    const auto take = [&](const std::string& item, std::array<Channel, 3>& c) {
        const int ch = item.rfind("clutch", 0) == 0 ? 0 : item.rfind("brake", 0) == 0 ? 1 : 2;
        const std::string part = item.substr(item.find('.') + 1);
        if (part == "start") c[ch].DeadZoneMin = file[ch].DeadZoneMin;
        if (part == "end") c[ch].DeadZoneMax = file[ch].DeadZoneMax;
        if (part == "limit") c[ch].BreakOutputLimit = file[ch].BreakOutputLimit;
        // curve copies the type and only the parameters that type uses; the other types'
        // parameters keep the unit's own values, so a file curve that is not Exponential leaves
        // the unit's Exponent in place.
        if (part == "curve") {
            c[ch].CalcType = file[ch].CalcType;
            c[ch].Exponent = file[ch].CalcType == pedal::CALCTYPE::Exponential ? file[ch].Exponent
                                                                               : c[ch].Exponent;
            if (file[ch].CalcType == pedal::CALCTYPE::OnePoint) {
                c[ch].OnePointValue = file[ch].OnePointValue;
                c[ch].OnePointOffset = file[ch].OnePointOffset;
            }
            if (file[ch].CalcType == pedal::CALCTYPE::MultiPoint)
                c[ch].MultiPointArray = file[ch].MultiPointArray;
        }
    };
    // Cases range from one part to all ten; each list is joined with commas, so {"clutch.start",
    // "throttle.end"} becomes "clutch.start,throttle.end".
    const std::vector<std::vector<std::string>> cases = {
        {"brake.limit"},
        {"clutch.start", "throttle.end"},
        {"brake.end"},
        {"clutch.curve", "brake.curve", "throttle.curve"},
        {"clutch.end", "brake.start", "brake.limit", "throttle.start", "throttle.curve"},
        {"clutch.start", "clutch.end", "clutch.curve", "brake.start", "brake.end", "brake.limit",
         "brake.curve", "throttle.start", "throttle.end", "throttle.curve"},
    };
    for (const auto& items : cases) {
        std::string only;
        for (const auto& i : items)
            only += (only.empty() ? "" : ",") + i;
        SCOPED_TRACE(only);
        // The unit is reset to its own settings for each case, so parts loaded by an earlier case
        // don't carry over.
        for (int ch = 0; ch < 3; ++ch)
            second.SetSettings(ch, own[ch]);
        auto want = own;
        for (const auto& i : items)
            take(i, want);

        ASSERT_EQ(Ctl({"load", path, "--only", only, "--unit", "2"}), cli::ExitDone)
            << console.err();
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_TRUE(SameSettings(second.State().Current[ch], want[ch])) << PedalName(ch);
    }
}

// A file the reader refuses: its message in one line, exit 1, and the unit hears nothing.
TEST_F(CtlFileTest, AFileTheReaderRefusesSendsNothing) {
    using settings_test::Bodies;
    using settings_test::Document;
    Bodies eightPoints;
    // A throttle curve with eight values where the reader asks for nine.
    eightPoints.Throttle =
        settings_test::WithCurve("<CalcType>3</CalcType>" + settings_test::Values(100, 8));
    Bodies noBrake;
    // Clearing the Break body makes the reader report a missing <Break> element.
    noBrake.Break.clear();

    const struct {
        const char* name;
        std::optional<std::string> content;  // none: nothing at the path
        std::string message;                 // what the line says
    } cases[] = {
        {"not XML", "this is not <xml", "XML error"},
        {"another model", Document(Bodies{}, R"(version="1.0" model="other")"),
         settings::OtherModelText},
        {"another version", Document(Bodies{}, R"(version="2.0" model="quorvane")"),
         settings::UnsupportedVersionText},
        {"another kind of XML", "<?xml version=\"1.0\"?><html><body/></html>",
         settings::NotSettingsFileText},
        {"eight points", Document(eightPoints), "Values count error: 8(but need 9)"},
        {"a pedal missing", Document(noBrake), "Missing element: no element <Break>"},
        {"missing file", std::nullopt, "No such file or directory"},
        {"empty file", "", "XML error"},
    };
    // The second unit holds known settings, so after each refused load they can be checked as
    // unchanged.
    const auto before = UnusualSettings();
    for (int ch = 0; ch < 3; ++ch)
        second.SetSettings(ch, before[ch]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own path named after it; the missing-file case writes nothing there.
        const std::string path = dir / (std::string(c.name) + ".xml");
        if (c.content) settings_test::WriteFile(path, *c.content);

        EXPECT_EQ(Ctl({"load", path, "--unit", "2"}), cli::ExitFailed);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_TRUE(Contains(console.err(), c.message)) << console.err();
        // No change command and unchanged settings in force: the reader refuses before anything is
        // sent.
        EXPECT_EQ(Changes(second), std::vector<int>{});
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_TRUE(SameSettings(second.State().Current[ch], before[ch]));
    }

    // A folder is not a file.
    EXPECT_EQ(Ctl({"load", dir.path(), "--unit", "2"}), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    // The message carries the system's reason text.
    EXPECT_TRUE(Contains(console.err(), "Is a directory")) << console.err();
    EXPECT_EQ(Changes(second), std::vector<int>{});
}

TEST_F(CtlFileTest, ABadOnlyListIsAUsageErrorAndSendsNothing) {
    const auto file = UnusualSettings();
    const std::string path = dir / "pedals.xml";
    settings_test::WriteFile(path, settings::ConfigDocumentText(file[0], file[1], file[2]));
    // Unknown parts, limit on clutch or throttle, an unknown pedal, an empty item, a bare pedal
    // and an empty list are each usage errors that send nothing.
    for (const char* only : {"brake.middle", "clutch.limit", "throttle.limit", "gas.start",
                             "brake.limit,,clutch.start", "brake", ""}) {
        SCOPED_TRACE(only);
        EXPECT_EQ(Ctl({"load", path, "--only", only, "--unit", "2"}), cli::ExitUsage);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_EQ(Changes(second), std::vector<int>{});
    }
}

TEST_F(CtlFileTest, ASaveThatCannotBeWrittenFails) {
    // The parent folder does not exist: the run fails and names both the path and the system's
    // reason.
    const std::string path = dir / "no-such-folder/pedals.xml";
    EXPECT_EQ(Ctl({"save", path, "--unit", "1"}), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    // The file and the system's reason are named.
    EXPECT_TRUE(Contains(console.err(), path)) << console.err();
    EXPECT_TRUE(Contains(console.err(), "No such file or directory")) << console.err();
    // Saving onto the directory itself also fails; afterwards the directory is empty, so no
    // partial or temporary file remains.
    EXPECT_EQ(Ctl({"save", dir.path(), "--unit", "1"}), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    EXPECT_EQ(dir.Names(), std::set<std::string>{}) << "nothing is left behind";
}

}  // namespace
}  // namespace cli_test
