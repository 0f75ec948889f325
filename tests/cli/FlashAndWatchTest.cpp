// A firmware image from the command line (checked, confirmed, pulled, cancelled by Ctrl-C),
// and the live values of the pedals, as JSON lines, plain lines or bars redrawn in place.
#include "cli/CtlFixture.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageCheck.h"
#include "settings/FileFixtures.h"
#include "sim/UnitMath.h"
#include "sys/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

namespace cli_test {
namespace {

using settings_test::TempDir;

class CtlFlashTest : public CtlTest {
  protected:
    CtlFlashTest() : unit(AddUnit(0)) {}

    // An image file of build `build` with `payloadBytes` of payload, written to the folder.
    std::string Image(std::uint16_t build, std::size_t payloadBytes = 3000) {
        std::vector<std::uint8_t> payload(payloadBytes);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7);
        const auto bytes = firmware::MakeFirmwareFile(payload, build);
        const std::string path = dir / ("build" + std::to_string(build) + ".bin");
        settings_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    static std::size_t ImageBytes(const std::string& path) {
        const std::string file = settings_test::ReadFile(path);
        return firmware::CheckImageFile(std::vector<std::uint8_t>(file.begin(), file.end()))
            .Image.size();
    }
    // The unit still answers: identity, settings and values.
    void ExpectUnitWorks(int build) {
        ASSERT_EQ(Ctl({"show", "--json"}), cli::ExitDone) << console.err();
        EXPECT_EQ(Dump(ParseObject(console.out())["unit"]), Dump(UnitJson(1, 0, build)));
        ASSERT_EQ(Ctl({"watch", "--count", "2", "--json", "--rate", "100"}), cli::ExitDone)
            << console.err();
        EXPECT_EQ(Lines(console.out()).size(), 2u);
    }

    sim::SimulatedUnit& unit;
    TempDir dir;
};

TEST_F(CtlFlashTest, TheUnitPullsTheImageRestartsAndComesBackWithTheNewBuild) {
    const std::string image = Image(19);
    ASSERT_EQ(Ctl({"flash", image, "--yes", "--json"}), cli::ExitDone) << console.err();
    const QJsonObject out = ParseObject(console.out());
    EXPECT_EQ(Dump(out["unit"]), Dump(UnitJson(1, 0, 19))) << "the unit as it came back";
    EXPECT_EQ(out["build"], QJsonValue(19));
    EXPECT_EQ(out["bytes"], QJsonValue(static_cast<double>(ImageBytes(image))));
    EXPECT_TRUE(out["seconds"].isDouble() && out["seconds"].toDouble() >= 0) << console.out();

    const auto state = unit.State();
    EXPECT_EQ(state.Identity.BuildNum, 19);
    EXPECT_EQ(state.UpdatesVerified, 1);
    EXPECT_EQ(state.UpdatesRejected, 0);
    EXPECT_EQ(Count(unit, pedal::CmdUpdateStart), 1);
    EXPECT_EQ(Count(unit, pedal::CmdUpdateDisable), 0);
    EXPECT_GE(unit.ConnectionCount(), 2) << "the unit was opened again after its restart";

    // On a terminal the question is answered by --yes all the same; progress goes to stderr.
    console.inTerminal = console.errTerminal = true;
    ASSERT_EQ(Ctl({"flash", Image(20), "--yes"}), cli::ExitDone) << console.err();
    EXPECT_EQ(console.linesAsked(), 0);
    EXPECT_TRUE(Contains(console.err(), "%")) << console.err();
    EXPECT_EQ(unit.State().Identity.BuildNum, 20);
    console.inTerminal = console.errTerminal = false;
    ExpectUnitWorks(20);
}

TEST_F(CtlFlashTest, AnInvalidImageIsRefusedWithItsCodeAndNothingIsAnnounced) {
    const auto good = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(100, 1), 19);
    auto badMarker = good;
    badMarker[firmware::LeadingBlockSize] = 'X';
    auto longer = good;
    longer.push_back(0);
    auto badCrc = good;
    badCrc.back() ^= 0xFF;
    const std::string tooShort =
        "The file is too short to be a firmware image: it needs at least 2060 bytes.";
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int code;
        std::string why;  // the message's second line, on the same line here
    } cases[] = {
        {"too short", std::vector<std::uint8_t>(2059, 0), 5, tooShort},
        {"empty", {}, 5, tooShort},
        {"no marker", badMarker, 1,
         "The file has no firmware header: the bytes at offset 2048 are not the marker \"Qv\"."},
        {"another length", longer, 2,
         "The length stated in the file's header is not the file's length: the file was cut "
         "short or has bytes added."},
        {"another CRC", badCrc, 3,
         "The file's CRC-32 is not the one stated in its header: the file is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".bin");
        settings_test::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(Ctl({"flash", path, "--yes"}), cli::ExitFailed);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_TRUE(Contains(console.err(), "Not valid Firmware file, error code: " +
                                                std::to_string(c.code) + ". " + c.why + "\n"))
            << console.err();
        EXPECT_EQ(Changes(unit), std::vector<int>{});
    }
    for (const std::string& path : {dir / "missing.bin", dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Ctl({"flash", path, "--yes"}), cli::ExitFailed);
        EXPECT_TRUE(OneErrorLine(console.err()));
        EXPECT_EQ(Changes(unit), std::vector<int>{});
    }
    EXPECT_EQ(unit.State().Identity.BuildNum, 18);
}

// Without --yes the question is asked on the terminal; a script that cannot answer it is told
// to give --yes.
// A file far larger than any image (a disk image chosen by mistake) is refused from its size
// at once, before a byte of it is read, and nothing is announced.
TEST_F(CtlFlashTest, AHugeFileIsRefusedFromItsSize) {
    const std::string path = dir / "disk.img";
    {
        const sys::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::ftruncate(fd.get(), 1LL << 30), 0);  // 1 GiB, sparse
    }
    EXPECT_EQ(Ctl({"flash", path, "--yes"}), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    EXPECT_TRUE(Contains(console.err(), path + " is too large")) << console.err();
    EXPECT_EQ(Changes(unit), std::vector<int>{});
}

TEST_F(CtlFlashTest, WithoutYesTheTerminalIsAskedAndOnlyYesFlashes) {
    const std::string image = Image(19);
    const struct {
        const char* name;
        bool terminal;
        std::vector<std::string> typed;
        int exit;
        bool flashed;
    } cases[] = {
        {"not a terminal", false, {"y"}, cli::ExitUsage, false},
        {"answered no", true, {"n"}, cli::ExitFailed, false},
        {"no answer at all", true, {}, cli::ExitFailed, false},
        {"answered yes", true, {"y"}, cli::ExitDone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.inTerminal = console.outTerminal = console.errTerminal = c.terminal;
        console.Answer(c.typed);
        EXPECT_EQ(Ctl({"flash", image}), c.exit) << console.err();
        if (c.terminal) {
            EXPECT_EQ(console.linesAsked(), 1);
            EXPECT_TRUE(
                Contains(console.out() + console.err(), "Are you sure you want to update?"));
        } else {
            EXPECT_EQ(console.linesAsked(), 0) << "a script is not read from";
            EXPECT_TRUE(OneErrorLine(console.err()));
            EXPECT_TRUE(Contains(console.err(), "--yes")) << console.err();
        }
        if (c.flashed) {
            EXPECT_EQ(unit.State().Identity.BuildNum, 19);
        } else {
            EXPECT_EQ(Changes(unit), std::vector<int>{});
            EXPECT_EQ(unit.State().Identity.BuildNum, 18);
        }
    }
}

// With several units connected the question names the chosen unit by its serial.
TEST_F(CtlFlashTest, WithTwoUnitsTheQuestionNamesTheChosenUnit) {
    AddUnit(1, Options(1));
    console.inTerminal = console.outTerminal = console.errTerminal = true;
    console.Answer({"n"});
    EXPECT_EQ(Ctl({"flash", Image(19), "--unit", "2"}), cli::ExitFailed) << console.err();
    EXPECT_EQ(console.linesAsked(), 1);
    EXPECT_TRUE(Contains(console.err(),
                         "Update comfirm!: Are you sure you want to update the pedal unit 002B? "
                         "Device current BuildNum: 18. File BuildNum: 19 [y/N]"))
        << console.err();
}

// Ctrl-C during the transfer: the unit is told to drop the image (code 34), the run fails,
// and the unit goes on with its old firmware.
TEST_F(CtlFlashTest, AnInterruptCancelsTheTransferAndTheUnitGoesOn) {
    sim::SimulatedUnit::Options slow = Options(1);
    slow.ChunkDelay = std::chrono::milliseconds(2);
    auto& slowUnit = AddUnit(1, slow);
    const std::string image = Image(19, 64 * 1024);  // 2000 chunks: seconds

    auto run = Start({"flash", image, "--yes", "--unit", "2"});
    ASSERT_TRUE(slowUnit.WaitForReports(
        [](const auto& reports) {
            return std::count_if(reports.begin(), reports.end(),
                                 [](const auto& r) { return r[1] == pedal::CmdUpdateData; }) >= 20;
        },
        std::chrono::seconds(10)))
        << "the transfer did not start";
    ctrlC.Signal();
    EXPECT_EQ(Finish(run), cli::ExitFailed) << console.err();
    EXPECT_FALSE(Contains(console.err(), "Not valid")) << console.err();

    const auto received = Received(slowUnit);
    const auto disable = std::find_if(received.begin(), received.end(), [](const auto& r) {
        return r[1] == pedal::CmdUpdateDisable;
    });
    ASSERT_NE(disable, received.end()) << "the unit was not told to drop the image";
    EXPECT_EQ(std::count_if(disable, received.end(),
                            [](const auto& r) { return r[1] == pedal::CmdUpdateData; }),
              0)
        << "chunks after the cancel";
    const auto state = slowUnit.State();
    EXPECT_FALSE(state.Pull);
    EXPECT_EQ(state.UpdatesVerified, 0);
    EXPECT_EQ(state.Identity.BuildNum, 18);
    EXPECT_EQ(Changes(unit), std::vector<int>{}) << "the other unit";

    // The unit answers and streams as before.
    ASSERT_EQ(Ctl({"show", "--json", "--unit", "2"}), cli::ExitDone) << console.err();
    EXPECT_EQ(Dump(ParseObject(console.out())["unit"]), Dump(UnitJson(2, 1)));
    ASSERT_EQ(Ctl({"watch", "--count", "2", "--unit", "2", "--rate", "100"}), cli::ExitDone);
}

// A unit that does not come back after its restart: a failure once the wait is over.
TEST_F(CtlFlashTest, AUnitThatDoesNotComeBackFails) {
    waits.RestartMs = 1000;
    useHooks = true;
    hooked.onWrite = [&](const pedal::Report& r) {
        // Once the whole image has gone, the unit will not open again.
        if (r[1] == pedal::CmdUpdateData) platform.SetOpenError(Path(0), EIO);
        return true;
    };
    EXPECT_EQ(Ctl({"flash", Image(19), "--yes"}), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    EXPECT_EQ(unit.State().UpdatesVerified, 1);
}

class CtlWatchTest : public CtlTest {
  protected:
    CtlWatchTest() : unit(AddUnit(0)) {
        settings = UnusualSettings();
        for (int ch = 0; ch < 3; ++ch)
            unit.SetSettings(ch, settings[ch]);
    }
    sim::SimulatedUnit& unit;
    std::array<pedal::Channel, 3> settings{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
};

// Each JSON line: the time and the three values of each pedal, as the unit computed them.
TEST_F(CtlWatchTest, JsonLinesCarryEachPedalsThreeValues) {
    const std::array<std::uint16_t, 3> raw{1000, 30000, 64000};
    for (int ch = 0; ch < 3; ++ch)
        unit.SetRaw(ch, raw[ch]);

    ASSERT_EQ(Ctl({"watch", "--count", "5", "--json", "--rate", "1000"}), cli::ExitDone)
        << console.err();
    const auto lines = Lines(console.out());
    ASSERT_EQ(lines.size(), 5u) << console.out();
    double lastT = -1;
    for (const auto& line : lines) {
        const QJsonObject sample = ParseObject(line);
        ASSERT_EQ(sample.size(), 4) << line;
        ASSERT_TRUE(sample["t"].isDouble()) << line;
        EXPECT_GE(sample["t"].toDouble(), lastT) << "time goes forward";
        lastT = sample["t"].toDouble();
        for (int ch = 0; ch < 3; ++ch) {
            const auto want = sim::ComputeValues(settings[ch], raw[ch]);
            EXPECT_EQ(Dump(sample[PedalName(ch)]), Dump(QJsonObject{{"raw", want.Raw},
                                                                    {"deadzone", want.DeadZone},
                                                                    {"output", want.Calculated}}))
                << PedalName(ch);
        }
    }
    EXPECT_EQ(Changes(unit), std::vector<int>{});
    EXPECT_EQ(Count(unit, pedal::CmdComStop), 1);
}

TEST_F(CtlWatchTest, PlainLinesOffATerminalAndBarsInPlaceOnOne) {
    ASSERT_EQ(Ctl({"watch", "--count", "3", "--rate", "100"}), cli::ExitDone) << console.err();
    const auto lines = Lines(console.out());
    EXPECT_EQ(lines.size(), 3u) << console.out();
    EXPECT_FALSE(Contains(console.out(), "\r")) << console.out();
    EXPECT_FALSE(Contains(console.out(), "\x1b")) << console.out();

    console.outTerminal = true;
    ASSERT_EQ(Ctl({"watch", "--count", "3", "--rate", "100"}), cli::ExitDone) << console.err();
    EXPECT_TRUE(Contains(console.out(), "\r") || Contains(console.out(), "\x1b["))
        << "nothing moves the cursor back:\n"
        << console.out();
}

// A narrow terminal gets the numbers without bars, redrawn in place, each line narrower than
// the terminal (a full line would wrap and break the redraw); a very narrow one plain lines.
TEST_F(CtlWatchTest, ANarrowTerminalGetsNumbersWithoutBars) {
    console.outTerminal = true;
    const struct {
        int columns;
        bool bars, inPlace;
    } cases[] = {{120, true, true}, {80, true, true},   {56, true, true},  {55, false, true},
                 {44, false, true}, {43, false, false}, {20, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        console.columns = c.columns;
        ASSERT_EQ(Ctl({"watch", "--count", "2", "--rate", "100"}), cli::ExitDone) << console.err();
        const std::string out = console.out();
        EXPECT_EQ(Contains(out, "]"), c.bars) << out;
        EXPECT_EQ(Contains(out, "\x1b["), c.inPlace) << out;
        if (!c.inPlace) continue;
        // What each line shows, without its cursor moves.
        for (std::string line : Lines(out)) {
            for (const char* code : {"\x1b[3A", "\x1b[K", "\r"})
                for (std::size_t at; (at = line.find(code)) != std::string::npos;)
                    line.erase(at, std::string(code).size());
            EXPECT_LT(static_cast<int>(line.size()), c.columns) << line;
            EXPECT_TRUE(Contains(line, "raw")) << line;
        }
    }
}

// Ctrl-C ends a watch without a count; the unit gets its stop report.
TEST_F(CtlWatchTest, AnInterruptEndsItAndTheUnitIsStopped) {
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "json" : "plain");
        std::vector<std::string> args{"watch", "--rate", "200"};
        if (json) args.push_back("--json");
        auto run = Start(args);
        ASSERT_TRUE(testing_support::WaitUntil([&] { return Lines(console.out()).size() >= 3; },
                                               std::chrono::seconds(10)));
        ctrlC.Signal();
        EXPECT_EQ(Finish(run), cli::ExitDone) << console.err();
        EXPECT_FALSE(ctrlC.IsSignalled()) << "the interrupt was taken";
        EXPECT_EQ(Count(unit, pedal::CmdComStop), 1);
        const std::string out = console.out();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n') << "the last line is whole";
        if (json) {
            for (const auto& line : Lines(out))
                EXPECT_EQ(ParseObject(line).size(), 4) << line;
        }
    }
}

// A unit that goes while it is watched ends the watch as a failure.
TEST_F(CtlWatchTest, AUnitUnpluggedWhileWatchedEndsTheWatch) {
    auto run = Start({"watch", "--json", "--rate", "200"});
    ASSERT_TRUE(testing_support::WaitUntil([&] { return Lines(console.out()).size() >= 2; },
                                           std::chrono::seconds(10)));
    platform.Unplug(Path(0));
    EXPECT_EQ(Finish(run), cli::ExitFailed);
    EXPECT_TRUE(OneErrorLine(console.err()));
    for (const auto& line : Lines(console.out()))
        EXPECT_EQ(ParseObject(line).size(), 4) << line;
}

}  // namespace
}  // namespace cli_test
