// The Linux backend against the kernel's own HID stack. Runs as the only program of a small
// guest system (scripts/kernel-test boots it in QEMU) where the hid, uhid and hid-generic
// modules are loaded and no udev daemon runs. Simulated pedal units are plugged in through
// /dev/uhid, so the backend meets the same hidraw nodes, sysfs attributes and uevents a USB
// unit produces. Then the window program itself (trimdeck, on Qt's offscreen platform) is run
// against units of its own: what it sends on first contact, and its goodbye when the desktop
// ends it with a signal. Last the command-line tool (trimdeckctl) lists, sets, stores and
// flashes a unit of its own, and its per-game switcher follows a "game" process starting and
// quitting. Usage: trimdeck_kernel_guest [--trimdeck PATH]
// [--trimdeckctl PATH] (defaults /bin/trimdeck, /bin/trimdeckctl). Prints each check and ends
// with one line:
//   TRIMDECK-KERNEL-TEST: PASS
//   TRIMDECK-KERNEL-TEST: FAIL <the first reason>
// and exits 0 only on PASS.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "device/ComFW.h"
#include "device/DeviceScanner.h"
#include "device/HidDevice.h"
#include "device/linux/LinuxHidPlatform.h"
#include "firmware/FirmwareImage.h"
#include "fwupdate/ComFWUpdate.h"
#include "pedal/BuildDate.h"
#include "prompts/ScriptedPrompts.h"
#include "session/Autoswitch.h"
#include "session/Profiles.h"
#include "session/UnitModel.h"
#include "sim/SimulatedUnit.h"
#include "sim/UhidTransport.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using device::HidDevice;
using pedal::Message;
using testing_support::WaitUntil;

namespace {

// Software emulation is slow; every wait is generous and still bounded.
constexpr auto kDeadline = 15s;

// Where scripts/kernel-test puts the window program.
constexpr const char* kTrimdeckPath = "/bin/trimdeck";

struct Failed {
    std::string reason;
};

class Checks {
  public:
    void Check(bool ok, const std::string& what) {
        std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        std::fflush(stdout);
        if (!ok && first_.empty()) first_ = what;
    }
    // A check the rest cannot do without.
    void Require(bool ok, const std::string& what) {
        Check(ok, what);
        if (!ok) throw Failed{what};
    }
    const std::string& FirstFailure() const { return first_; }

  private:
    std::string first_;
};

void Step(const char* title) {
    std::printf("== %s\n", title);
    std::fflush(stdout);
}

std::string Hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

// Takes a unit's received messages, keeping the newest values message, until one with
// `code` comes; none when the deadline passes first.
class Reader {
  public:
    explicit Reader(HidDevice& dev) : dev_(dev) {}

    std::optional<Message> Next(std::uint8_t code, std::chrono::milliseconds deadline = kDeadline) {
        std::optional<Message> found;
        WaitUntil(
            [&] {
                Message m;
                while (!found && dev_.GetRecvMessage(m)) {
                    if (m[0] == pedal::CmdValues) {
                        lastValues = m;
                        ++valuesSeen;
                    }
                    if (m[0] == code) found = m;
                }
                return found.has_value();
            },
            deadline);
        return found;
    }
    // Takes whatever is waiting.
    void Drain() { Next(0xFF, 0ms); }

    std::optional<Message> lastValues;
    long valuesSeen = 0;

  private:
    HidDevice& dev_;
};

bool IsPedalUnit(const device::HidInterfaceInfo& i) {
    return i.VendorId == pedal::PedalVendorId && i.ProductId == pedal::PedalProductId;
}

// The pedal interfaces listed now whose paths are not in `known`.
std::vector<device::HidInterfaceInfo> NewPedalInterfaces(device::HidPlatform& platform,
                                                         const std::vector<std::string>& known) {
    std::vector<device::HidInterfaceInfo> found;
    if (const auto all = platform.Enumerate())
        for (const auto& i : *all)
            if (IsPedalUnit(i) && std::find(known.begin(), known.end(), i.Path) == known.end())
                found.push_back(i);
    return found;
}

// Waits on the arrival fd until at least one "add" has been read.
int WaitForArrivals(device::HidPlatform& platform) {
    int adds = 0;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (adds == 0 && std::chrono::steady_clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{platform.arrivalFd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) > 0)
            adds += platform.ReadArrivals();
    }
    return adds;
}

std::unique_ptr<sim::UhidTransport> MakeUhid(Checks& c, const std::string& uniq) {
    auto made =
        sim::UhidTransport::Create({.Name = "Trimdeck kernel test unit " + uniq, .Uniq = uniq});
    c.Require(made.transport != nullptr,
              "uhid device " + uniq + " created" +
                  (made.error ? std::string(" (") + std::strerror(made.error) + ")" : ""));
    return std::move(made.transport);
}

// Drops the units whose I/O failed, as the window's poll does.
void DropFailed(device::HidDeviceList& list) {
    std::erase_if(list, [](const auto& dev) { return dev->HasError.load(); });
}

// What is known of a unit from its answers, as the session keeps it.
using session::UnitModel;

void Identify(Checks& c, UnitModel& dev, Reader& r, std::uint16_t build, std::uint32_t serial) {
    const auto identity = r.Next(pedal::CmdComStart);
    c.Require(identity.has_value(), "the unit answers the hello");
    session::ComFW_ProecessComStart(dev, *identity);
    c.Check(dev.BuildNum == build, "build number " + std::to_string(dev.BuildNum));
    c.Check(dev.SerialNum == serial, "serial number " + std::to_string(dev.SerialNum));
    c.Check(pedal::BuildDateToCalendar(dev.BuildDate) == pedal::CalendarDate{2017, 3, 9},
            "build date 2017-03-09");
}

void RunBackend(Checks& c) {
    c.Require(::access("/dev/uhid", R_OK | W_OK) == 0, "/dev/uhid is there");
    auto platform = device::LinuxHidPlatform::Create();
    c.Require(platform != nullptr, "libudev starts");
    c.Check(platform->arrivalSource() == device::ArrivalSource::Kernel,
            "no udev daemon: arrivals come from the kernel's uevents");
    c.Require(platform->arrivalFd() >= 0, "the arrival monitor is open");

    auto stop = std::make_shared<device::ThreadStop>();
    device::HidDeviceList list;
    device::DeviceScanner scanner(*platform, stop);
    int pageUpdates = 0;
    const auto pages = [&] { ++pageUpdates; };

    // --- one unit, listed from sysfs ---
    Step("enumeration");
    sim::SimulatedUnit unitA({.Identity = {.SerialNum = 0xA1}, .ValuesHz = 200});
    unitA.Attach(MakeUhid(c, "A"));
    std::vector<device::HidInterfaceInfo> listed;
    WaitUntil([&] { return !(listed = NewPedalInterfaces(*platform, {})).empty(); }, kDeadline);
    c.Require(listed.size() == 1,
              "the unit is listed once (" + std::to_string(listed.size()) + ")");
    const auto infoA = listed[0];
    struct stat st {};
    c.Check(std::regex_match(infoA.Path, std::regex("/dev/hidraw[0-9]+")) &&
                ::stat(infoA.Path.c_str(), &st) == 0 && S_ISCHR(st.st_mode),
            "path " + infoA.Path + " is a hidraw character device");
    c.Check(infoA.VendorId == 0x03EB, "vendor " + Hex(infoA.VendorId));
    c.Check(infoA.ProductId == 0x5A17, "product " + Hex(infoA.ProductId));
    c.Require(infoA.OutputReportLength == 65,
              "output report length " + std::to_string(infoA.OutputReportLength) + " (65)");
    c.Check(WaitForArrivals(*platform) >= 1, "its arrival was heard");

    // --- discovery, the I/O thread and the codec ---
    Step("discovery and protocol");
    c.Require(scanner.FindNewDevices(list, pages) == 1 && list.size() == 1, "one unit found");
    c.Check(pageUpdates == 1, "the pages were updated once");
    c.Check(list[0]->DevPath() == infoA.Path, "found under " + list[0]->DevPath());
    HidDevice* devA = list[0].get();
    Reader readA(*devA);
    UnitModel modelA;
    pedal::Report hello{};
    hello[1] = pedal::CmdComStart;
    c.Check(unitA.WaitForReports([](const auto& r) { return !r.empty(); }, kDeadline) &&
                unitA.ReceivedReports().front() == hello,
            "the hello crossed hidraw and uhid as report ID 0 and 64 bytes");
    Identify(c, modelA, readA, 18, 0xA1);

    device::SendCommand(*devA, pedal::CmdLoadConfig);
    for (int ch = 0; ch < 3; ++ch) {
        const auto config = readA.Next(pedal::CmdLoadConfig);
        c.Require(config.has_value(), "load: configuration " + std::to_string(ch) + " came");
        c.Check((*config)[1] == ch, "load: channel " + std::to_string((*config)[1]) + " in order");
    }

    modelA.BreakChannel.CalcType = pedal::CALCTYPE::MultiPoint;
    modelA.BreakChannel.MultiPointArray = {50, 150, 250, 350, 450, 550, 650, 750, 1000};
    modelA.BreakChannel.DeadZoneMax = 1500;
    modelA.BreakChannel.BreakOutputLimit = 800;
    device::ComFW_SendConfig(*devA, modelA.BreakChannel);
    device::SendCommand(*devA, pedal::CmdSaveConfig);
    c.Check(readA.Next(pedal::CmdSaveConfig).has_value(), "save acknowledged");
    device::SendCommand(*devA, pedal::CmdLoadConfig);
    pedal::Channel readBack(pedal::BreakIndex);
    for (int ch = 0; ch < 3; ++ch) {
        const auto config = readA.Next(pedal::CmdLoadConfig);
        c.Require(config.has_value(), "reload: configuration " + std::to_string(ch) + " came");
        if ((*config)[1] == pedal::BreakIndex) pedal::ComFW_ProecessConfig(readBack, *config);
    }
    c.Check(readBack.SameSettings(modelA.BreakChannel), "the brake configuration reads back");
    c.Check(unitA.State().Stored[pedal::BreakIndex].SameSettings(modelA.BreakChannel),
            "the unit stored it");

    unitA.SetRaw(pedal::BreakIndex, 65535);
    const bool flowing = WaitUntil(
        [&] {
            readA.Drain();
            if (!readA.lastValues) return false;
            bool cl = false, br = false, th = false;
            session::ComFW_ProcessValues(modelA, *readA.lastValues, cl, br, th);
            return modelA.BreakChannel.ChannelValue == 65535;
        },
        kDeadline);
    c.Check(flowing, "values flow (brake raw 65535)");
    c.Check(modelA.BreakChannel.ChannelValueCalculated == 52428,
            "brake output " + std::to_string(modelA.BreakChannel.ChannelValueCalculated) +
                " through the 80 % limit just sent");

    // --- a second unit arrives ---
    Step("arrival");
    sim::SimulatedUnit unitB({.Identity = {.SerialNum = 0xB2}, .ValuesHz = 200});
    unitB.Attach(MakeUhid(c, "B"));
    c.Require(WaitForArrivals(*platform) >= 1, "the arrival monitor reports the second unit");
    int found = 0;
    WaitUntil([&] { return (found += scanner.FindNewDevices(list, pages)) > 0; }, kDeadline);
    c.Require(found == 1 && list.size() == 2, "the arrival finds exactly the new unit");
    HidDevice* devB = list[1].get();
    c.Check(devB->DevPath() != devA->DevPath(), "under its own path " + devB->DevPath());
    Reader readB(*devB);
    UnitModel modelB;
    Identify(c, modelB, readB, 18, 0xB2);

    // --- a firmware image pulled by unit A, which then restarts as a new device ---
    Step("firmware");
    std::atomic<int> reattachError{-1};
    unitA.SetOnRestart([&] {
        // A restarted unit enumerates afresh: a new kernel device.
        auto made =
            sim::UhidTransport::Create({.Name = "Trimdeck kernel test unit A", .Uniq = "A"});
        reattachError = made.error;
        if (made.transport) unitA.Attach(std::move(made.transport));
    });
    std::vector<std::uint8_t> payload(4096 - firmware::HeaderSize);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    const auto file = firmware::MakeFirmwareFile(payload, 19);
    prompts::ScriptedPrompts prompts;
    prompts.YesNoAnswers = {true};
    c.Require(fwupdate::ComFW_SendUpdateStart(*devA, modelA.BuildNum, file, prompts),
              "the image is announced");
    int requests = 0;
    bool allSent = false;
    while (!allSent) {
        if (!readA.Next(pedal::CmdUpdateStart)) break;
        ++requests;
        allSent = fwupdate::ComFW_AnswerChunkRequest(*devA).Result ==
                  fwupdate::ChunkAnswer::Kind::AllSent;
        readB.Drain();
    }
    c.Check(allSent && requests == 4096 / 32 + 1,
            "4 KiB pulled in " + std::to_string(requests) + " requests");
    c.Check(WaitUntil([&] { return unitA.State().UpdatesVerified == 1; }, kDeadline),
            "the unit verified the image's length and CRC");
    c.Check(WaitUntil([&] { return devA->HasError.load(); }, kDeadline),
            "its restart ends the old connection (HasError)");
    c.Require(WaitUntil([&] { return reattachError.load() >= 0; }, kDeadline) && reattachError == 0,
              "the restarted unit is a new uhid device");
    c.Check(WaitForArrivals(*platform) >= 1, "its arrival is heard");
    DropFailed(list);
    found = 0;
    WaitUntil([&] { return (found += scanner.FindNewDevices(list, pages)) > 0; }, kDeadline);
    c.Require(found == 1 && list.size() == 2, "the restarted unit is found again");
    devA = list[1].get();
    Reader readA2(*devA);
    UnitModel modelA2;
    Identify(c, modelA2, readA2, 19, 0xA1);

    // --- unit B destroyed mid-stream ---
    Step("unplug");
    const long before = (readB.Drain(), readB.valuesSeen);
    c.Check(WaitUntil([&] { return readB.Drain(), readB.valuesSeen >= before + 20; }, kDeadline),
            "unit B streams values");
    const std::string pathB = devB->DevPath();
    unitB.Unplug();  // UHID_DESTROY
    c.Check(WaitUntil([&] { return devB->HasError.load(); }, kDeadline),
            "destroying it mid-stream sets HasError");
    c.Check(!devA->HasError, "the other unit carries on");
    DropFailed(list);
    c.Check(list.size() == 1 && list[0]->DevPath() == devA->DevPath(),
            "the failed unit is dropped");
    const auto after = platform->Enumerate();
    c.Check(after && std::none_of(after->begin(), after->end(),
                                  [&](const auto& i) { return i.Path == pathB; }),
            pathB + " is gone from the list");
    c.Check(scanner.FindNewDevices(list, pages) == 0 && list.size() == 1,
            "a rescan finds nothing new");

    // --- shutdown ---
    Step("shutdown");
    const auto before2 = unitA.ReceivedReports().size();
    stop->Raise();
    list.clear();
    pedal::Report stopReport{};
    stopReport[1] = pedal::CmdComStop;
    c.Check(
        unitA.WaitForReports(
            [&](const auto& r) { return r.size() > before2 && r.back() == stopReport; }, kDeadline),
        "the unit got the stop report");
}

// --- the window program against a unit of its own ---

// Qt's start (libraries, fonts, the first paint) under software emulation takes seconds.
constexpr auto kWindowStart = 30s;
// Once the window has taken the unit's three configurations, how long it is watched for a
// configuration nobody asked it to send.
constexpr auto kQuietWatch = 2s;
// A report written before the program ended only has to be read by the unit's thread.
constexpr auto kAfterExit = 5s;
// The protocol trace's line (--trace) for the last configuration the unit reports, the
// throttle's; the window takes it at its next poll.
constexpr const char* kLastConfigTaken = "<- 4 Config ch=2";

// Settings no unit leaves the factory with: calibration, dead zones, a curve other than
// linear on every channel, and the brake's output limit at 80 %.
std::array<pedal::Channel, 3> UnusualSettings() {
    std::array<pedal::Channel, 3> s{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
    for (int ch = 0; ch < 3; ++ch) {
        s[ch].CalibMin = 1200 + 100 * ch;
        s[ch].CalibMax = 64000 - 100 * ch;
        s[ch].DeadZoneMin = 500 - 150 * ch;
        s[ch].DeadZoneMax = 300 + 600 * ch;
    }
    s[pedal::ClutchIndex].CalcType = pedal::CALCTYPE::Exponential;
    s[pedal::ClutchIndex].Exponent = 32767 + 1500;
    s[pedal::BreakIndex].CalcType = pedal::CALCTYPE::OnePoint;
    s[pedal::BreakIndex].OnePointValue = 600;
    s[pedal::BreakIndex].OnePointOffset = 400;
    s[pedal::BreakIndex].BreakOutputLimit = 800;
    s[pedal::ThrottleIndex].CalcType = pedal::CALCTYPE::MultiPoint;
    s[pedal::ThrottleIndex].MultiPointArray = {50, 150, 250, 350, 450, 550, 650, 750, 1000};
    return s;
}

// What the window needs where no desktop runs: Qt's offscreen platform, a writable home and
// runtime folder, the fonts the script set up for fontconfig and a UTF-8 locale.
std::vector<std::string> WindowEnvironment() {
    const std::string home = "/tmp/window-home", runtime = "/tmp/window-runtime";
    ::mkdir(home.c_str(), 0700);
    ::mkdir(runtime.c_str(), 0700);
    return {"PATH=/bin",
            "HOME=" + home,
            "XDG_RUNTIME_DIR=" + runtime,
            "QT_QPA_PLATFORM=offscreen",
            "FONTCONFIG_FILE=/etc/fonts/fonts.conf",
            "LANG=C.UTF-8"};
}

// The command codes of `reports` in order, as "[1 4 16 ...]" (the first 16).
std::string Codes(const std::vector<pedal::Report>& reports) {
    std::string out = "[";
    for (std::size_t i = 0; i < reports.size() && i < 16; ++i)
        out += (i ? " " : "") + std::to_string(reports[i][1]);
    return out + (reports.size() > 16 ? " ...]" : "]");
}

bool Has(const std::vector<pedal::Report>& reports, std::uint8_t code) {
    return std::any_of(reports.begin(), reports.end(), [&](const auto& r) { return r[1] == code; });
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// Plugs in a unit holding unusual settings, starts the window program, checks what it sends
// on first contact (the full watch only when `watchFirstContact`), then ends it with `signal`
// and checks its goodbye and its exit status. The unit is unplugged and the program gone
// when this returns, on every path.
void RunWindowOnce(Checks& c, device::HidPlatform& platform, const std::string& trimdeck,
                   int signal, bool watchFirstContact, std::uint32_t serial) {
    const std::string sig = SignalName(signal);
    // The window takes every pedal unit it finds: the units of earlier steps must be gone.
    c.Require(WaitUntil([&] { return NewPedalInterfaces(platform, {}).empty(); }, kDeadline),
              "no other pedal unit is plugged in");

    const auto settings = UnusualSettings();
    sim::SimulatedUnit unit({.Identity = {.SerialNum = serial}, .ValuesHz = 20});
    for (int ch = 0; ch < 3; ++ch)
        unit.SetSettings(ch, settings[ch]);
    unit.Attach(MakeUhid(c, "W" + std::to_string(serial)));
    c.Require(WaitUntil([&] { return !NewPedalInterfaces(platform, {}).empty(); }, kDeadline),
              "the unit is listed");

    kernel_test::ChildProcess window({.Program = trimdeck,
                                      .Args = {"--trace"},
                                      .Env = WindowEnvironment(),
                                      .Label = "trimdeck"});
    c.Require(window.Started(),
              "trimdeck starts" + (window.Error().empty() ? "" : ": " + window.Error()));

    // Up to the settings request, or the program's early end.
    std::optional<int> ended;
    WaitUntil(
        [&] {
            return Has(unit.ReceivedReports(), pedal::CmdLoadConfig) ||
                   (ended = window.WaitForExit(0ms)).has_value();
        },
        kWindowStart);
    c.Require(!ended,
              "trimdeck runs" + (ended ? " (it ended: " + kernel_test::DescribeStatus(*ended) + ")"
                                       : std::string()));
    c.Require(Has(unit.ReceivedReports(), pedal::CmdLoadConfig),
              "trimdeck asks the unit for its settings [4] within " +
                  std::to_string(kWindowStart.count()) + " s (seen " +
                  Codes(unit.ReceivedReports()) + ")");

    if (watchFirstContact) {
        pedal::Report hello{};
        hello[1] = pedal::CmdComStart;
        auto seen = unit.ReceivedReports();
        c.Check(seen.front() == hello,
                "the first report is the hello [1] (seen " + Codes(seen) + ")");
        c.Check(seen.size() >= 2 && seen[1][1] == pedal::CmdLoadConfig,
                "the next is the settings request [4]");
        c.Check(window.WaitForOutput(kLastConfigTaken, kDeadline),
                "the unit's three configurations reached trimdeck (its trace: \"" +
                    std::string(kLastConfigTaken) + "\")");
        const bool sent = unit.WaitForReports(
            [](const auto& r) { return Has(r, pedal::CmdSendConfig); }, kQuietWatch);
        seen = unit.ReceivedReports();
        c.Check(!sent, "no configuration [3] sent while nobody edits, watched " +
                           std::to_string(kQuietWatch.count()) + " s after (seen " + Codes(seen) +
                           ")");
        const auto state = unit.State();
        bool unchanged = true;
        for (int ch = 0; ch < 3; ++ch)
            unchanged = unchanged && state.Stored[ch].SameSettings(settings[ch]) &&
                        state.Current[ch].SameSettings(settings[ch]);
        c.Check(unchanged, "the unit's stored and current settings are unchanged");
    }

    // The desktop ends the program.
    pedal::Report stopReport{};
    stopReport[1] = pedal::CmdComStop;
    const auto before = unit.ReceivedReports().size();
    const auto stopped = [&](const std::vector<pedal::Report>& r) {
        return std::find(r.begin() + static_cast<std::ptrdiff_t>(before), r.end(), stopReport) !=
               r.end();
    };
    c.Require(window.Signal(signal), sig + " sent to trimdeck");
    const auto status = window.WaitForExit(kDeadline);
    c.Check(unit.WaitForReports(stopped, status ? kAfterExit : 0ms),
            "on " + sig + " the unit got the stop report [15]");
    c.Check(status && kernel_test::ExitedCleanly(*status),
            "on " + sig + " trimdeck ended with exit status 0 within " +
                std::to_string(kDeadline.count()) + " s (" +
                (status ? kernel_test::DescribeStatus(*status) : "still running") + ")");
}

void RunWindow(Checks& c, const std::string& trimdeck) {
    Step("window: first contact, then SIGTERM");
    const bool present = ::access(trimdeck.c_str(), X_OK) == 0;
    const int err = errno;
    c.Require(present, "the window program is at " + trimdeck +
                           (present ? "" : std::string(" (") + std::strerror(err) + ")"));
    auto platform = device::LinuxHidPlatform::Create();
    c.Require(platform != nullptr, "libudev starts");
    RunWindowOnce(c, *platform, trimdeck, SIGTERM, true, 0xC1);
    Step("window: SIGINT");
    RunWindowOnce(c, *platform, trimdeck, SIGINT, false, 0xC2);
    Step("window: SIGHUP");
    RunWindowOnce(c, *platform, trimdeck, SIGHUP, false, 0xC3);
}

// --- the command line against a unit of its own ---

// Where scripts/kernel-test puts the command-line tool.
constexpr const char* kTrimdeckctlPath = "/bin/trimdeckctl";
// One run of the tool: the process's start, the unit's hello and settings, one command.
constexpr auto kCtlRun = 30s;
// A firmware image: the transfer, the unit's restart as a new device and its hello.
constexpr auto kCtlFlash = 60s;
// The build of the image the tool flashes (the unit starts with the required build, 18).
constexpr std::uint16_t kFlashedBuild = 19;

// The tool's environment: nothing of the guest program's own, and a runtime folder of its
// own, where a run keeps what it left in force on the unit for the next run.
std::vector<std::string> CtlEnvironment() {
    const std::string home = "/tmp/ctl-home", runtime = "/tmp/ctl-runtime";
    ::mkdir(home.c_str(), 0700);
    ::mkdir(runtime.c_str(), 0700);
    return {"PATH=/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "LANG=C.UTF-8"};
}

std::string Joined(const std::vector<std::string>& args) {
    std::string out = "trimdeckctl";
    for (const auto& a : args)
        out += " " + a;
    return out;
}

// The output without spaces, tabs and line breaks, so that a JSON member reads the same
// however the object is laid out (none of the values looked for holds a space).
std::string Compact(const std::string& text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char ch) { return ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r'; });
    return out;
}

// Whether the compacted JSON `out` has the member "`name`": `value` (a string's quotes
// included in `value`; a number may carry a zero fraction).
bool HasMember(const std::string& out, const std::string& name, const std::string& value) {
    const bool number = !value.empty() && value.front() != '"';
    const std::string member = "\"" + name + "\":" + value;
    for (auto at = out.find(member); at != std::string::npos; at = out.find(member, at + 1)) {
        auto end = at + member.size();
        if (number && end < out.size() && out[end] == '.') {
            ++end;
            while (end < out.size() && out[end] == '0')
                ++end;
        }
        if (end < out.size() && (out[end] == ',' || out[end] == '}' || out[end] == ']'))
            return true;
    }
    return false;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The command codes of `reports` from `from` on, a run of one code as CODExCOUNT:
// "[1 4 3 15]", "[1 4 32x129 15]".
std::string CodeRuns(const std::vector<pedal::Report>& reports, std::size_t from) {
    std::string out = "[";
    for (std::size_t i = from; i < reports.size();) {
        std::size_t n = 1;
        while (i + n < reports.size() && reports[i + n][1] == reports[i][1])
            ++n;
        out += (i > from ? " " : "") + std::to_string(reports[i][1]) +
               (n > 1 ? "x" + std::to_string(n) : "");
        i += n;
    }
    return out + "]";
}

// Runs the tool with `args` to its end (its output is echoed to the console as it comes)
// and checks that it exited with `expected`; what it wrote, empty when it could not start.
// With `unit`, the log also shows what that unit received meanwhile.
std::string RunCtl(Checks& c, const std::string& ctl, const std::vector<std::string>& args,
                   int expected, const sim::SimulatedUnit* unit = nullptr,
                   std::chrono::milliseconds deadline = kCtlRun) {
    const std::string line = Joined(args);
    std::printf("  $ %s\n", line.c_str());
    const auto before = unit ? unit->ReceivedReports().size() : 0;
    const auto run = kernel_test::RunToEnd(
        {.Program = ctl, .Args = args, .Env = CtlEnvironment(), .Label = "trimdeckctl"}, deadline);
    c.Require(run.Started, line + " starts" + (run.Error.empty() ? "" : ": " + run.Error));
    if (unit)
        std::printf("  the unit received %s\n", CodeRuns(unit->ReceivedReports(), before).c_str());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    const std::string how = run.Status
                                ? kernel_test::DescribeStatus(*run.Status)
                                : "still running after " + std::to_string(seconds) + " s, killed";
    c.Check(run.Status && WIFEXITED(*run.Status) && WEXITSTATUS(*run.Status) == expected,
            line + ": exit status " + std::to_string(expected) + " (" + how + ")");
    return run.Output;
}

// A channel's settings in words, for a check that found others.
std::string Describe(const pedal::Channel& ch) {
    std::string out =
        "calib " + std::to_string(ch.CalibMin) + ".." + std::to_string(ch.CalibMax) +
        ", dead zones " + std::to_string(ch.DeadZoneMin) + "/" + std::to_string(ch.DeadZoneMax) +
        ", limit " + std::to_string(ch.BreakOutputLimit) + ", curve " +
        std::to_string(static_cast<int>(ch.CalcType)) + " exp " + std::to_string(ch.Exponent) +
        " one-point " + std::to_string(ch.OnePointValue) + "/" + std::to_string(ch.OnePointOffset) +
        " points";
    for (auto p : ch.MultiPointArray)
        out += " " + std::to_string(p);
    return out;
}

constexpr const char* kPedalNames[3] = {"clutch", "brake", "throttle"};

// How a unit is to hold settings: all of them, or as a profile puts them on it (what a
// profile carries, the curve in use with its own parameters, and the calibration, which a
// profile leaves as it was; a curve not in use keeps whatever parameters it had).
enum class Held { All, AsProfile };

// Whether the unit's settings (current, or stored with `stored`) become `expected` within
// the deadline; the check names `what` and, when they do not, what the unit holds.
void CheckUnitHolds(Checks& c, const sim::SimulatedUnit& unit, bool stored,
                    const std::array<pedal::Channel, 3>& expected, const std::string& what,
                    Held how = Held::All) {
    const auto held = [&] { return stored ? unit.State().Stored : unit.State().Current; };
    // What the unit should hold, given what it holds.
    const auto wanted = [&](const pedal::Channel& has, int ch) {
        if (how == Held::All) return expected[ch];
        pedal::Channel w = has;
        session::TakeProfileSettings(w, expected[ch]);
        w.CalibMin = expected[ch].CalibMin;
        w.CalibMax = expected[ch].CalibMax;
        return w;
    };
    const auto same = [&](const std::array<pedal::Channel, 3>& s) {
        for (int ch = 0; ch < 3; ++ch)
            if (!s[ch].SameSettings(wanted(s[ch], ch))) return false;
        return true;
    };
    const bool ok = WaitUntil([&] { return same(held()); }, kDeadline);
    std::string detail;
    if (!ok) {
        const auto s = held();
        for (int ch = 0; ch < 3; ++ch)
            if (!s[ch].SameSettings(wanted(s[ch], ch)))
                detail += std::string(" [the ") + kPedalNames[ch] + " holds " + Describe(s[ch]) +
                          "; expected " + Describe(wanted(s[ch], ch)) + "]";
    }
    c.Check(ok, what + detail);
}

void RunCommandLine(Checks& c, const std::string& ctl) {
    Step("command line: no unit plugged in");
    const bool present = ::access(ctl.c_str(), X_OK) == 0;
    const int err = errno;
    c.Require(present, "the command-line tool is at " + ctl +
                           (present ? "" : std::string(" (") + std::strerror(err) + ")"));
    auto platform = device::LinuxHidPlatform::Create();
    c.Require(platform != nullptr, "libudev starts");
    c.Require(WaitUntil([&] { return NewPedalInterfaces(*platform, {}).empty(); }, kDeadline),
              "no pedal unit is plugged in");
    // Nothing to work on is an error of its own (exit status 3), said in one line.
    for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"list"}}) {
        const auto out = RunCtl(c, ctl, args, 3);
        c.Check(out.find("trimdeckctl: ") != std::string::npos,
                Joined(args) + " says why in a \"trimdeckctl: \" line");
    }

    Step("command line: list");
    constexpr std::uint32_t serial = 0xD1;
    const std::string serialText = "00D1";
    auto expected = UnusualSettings();
    std::atomic<int> reattachError{-1};  // outlives the unit, whose thread sets it
    sim::SimulatedUnit unit({.Identity = {.SerialNum = serial}, .ValuesHz = 20});
    for (int ch = 0; ch < 3; ++ch)
        unit.SetSettings(ch, expected[ch]);
    unit.SetOnRestart([&] {
        // A restarted unit enumerates afresh: a new kernel device with the same serial.
        auto made =
            sim::UhidTransport::Create({.Name = "Trimdeck kernel test unit D", .Uniq = "D"});
        reattachError = made.error;
        if (made.transport) unit.Attach(std::move(made.transport));
    });
    unit.Attach(MakeUhid(c, "D"));
    std::vector<device::HidInterfaceInfo> listed;
    c.Require(
        WaitUntil([&] { return !(listed = NewPedalInterfaces(*platform, {})).empty(); }, kDeadline),
        "the unit is listed");
    const std::string path = listed[0].Path;
    {
        const auto out = Compact(RunCtl(c, ctl, {"list", "--json"}, 0, &unit));
        c.Check(HasMember(out, "path", "\"" + path + "\""), "list --json names its path " + path);
        c.Check(HasMember(out, "serial", "\"" + serialText + "\""),
                "list --json names its serial " + serialText);
        c.Check(HasMember(out, "build", "18"), "list --json names its build 18");
        c.Check(Occurrences(out, "\"serial\":") == 1, "list --json lists one unit");
    }

    Step("command line: set");
    {
        // Max force 90 % leaves the brake's end dead zone at 10 % (1000 hundredths).
        const auto out =
            Compact(RunCtl(c, ctl, {"set", "brake", "max-force", "90", "--json"}, 0, &unit));
        c.Check(HasMember(out, "max_force", "90"), "set --json reports the brake's max_force 90");
        expected[pedal::BreakIndex].DeadZoneMax = 1000;
        CheckUnitHolds(c, unit, false, expected,
                       "the unit's brake has DeadZoneMax 1000, every other setting as it was");
    }
    RunCtl(c, ctl, {"set", "throttle", "curve", "exponential", "-1.5"}, 0, &unit);
    expected[pedal::ThrottleIndex].CalcType = pedal::CALCTYPE::Exponential;
    expected[pedal::ThrottleIndex].Exponent = 32767 - 1500;
    CheckUnitHolds(c, unit, false, expected,
                   "the unit's throttle curve is exponential -1.5 (" +
                       std::to_string(32767 - 1500) +
                       "); the rest, the brake's max force set by the run before included, as it "
                       "was");
    CheckUnitHolds(c, unit, true, UnusualSettings(), "set stores nothing in the unit");

    Step("command line: store --verify");
    {
        const auto out = Compact(RunCtl(c, ctl, {"store", "--verify", "--json"}, 0, &unit));
        c.Check(HasMember(out, "stored", "true") && HasMember(out, "verified", "true"),
                "store --verify --json reports stored and verified");
        CheckUnitHolds(c, unit, true, expected, "the unit stored exactly the settings set");
        CheckUnitHolds(c, unit, false, expected, "the settings in force are the ones set");
    }

    Step("command line: flash");
    {
        std::vector<std::uint8_t> payload(4096 - firmware::HeaderSize);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 13 + 5);
        const auto file = firmware::MakeFirmwareFile(payload, kFlashedBuild);
        const std::string image = "/tmp/trimdeck-build-" + std::to_string(kFlashedBuild) + ".bin";
        FILE* f = std::fopen(image.c_str(), "wb");
        const bool written = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
        c.Require(f && std::fclose(f) == 0 && written,
                  "the image " + image + " is written (" + std::to_string(file.size()) + " bytes)");
        const auto out =
            Compact(RunCtl(c, ctl, {"flash", image, "--yes", "--json"}, 0, &unit, kCtlFlash));
        const auto state = unit.State();
        c.Check(state.UpdatesVerified == 1 && state.UpdatesRejected == 0,
                "the unit verified the image's length and CRC (verified " +
                    std::to_string(state.UpdatesVerified) + ", rejected " +
                    std::to_string(state.UpdatesRejected) + ")");
        c.Check(reattachError.load() == 0, "the unit restarted as a new uhid device");
        c.Check(state.Identity.BuildNum == kFlashedBuild,
                "the unit runs build " + std::to_string(state.Identity.BuildNum));
        c.Check(HasMember(out, "build", std::to_string(kFlashedBuild)),
                "flash --json reports the new build " + std::to_string(kFlashedBuild));
        ::unlink(image.c_str());
    }
    {
        const auto out = Compact(RunCtl(c, ctl, {"list", "--json"}, 0, &unit));
        c.Check(HasMember(out, "serial", "\"" + serialText + "\"") &&
                    HasMember(out, "build", std::to_string(kFlashedBuild)),
                "after its restart the unit reports build " + std::to_string(kFlashedBuild));
    }
    CheckUnitHolds(c, unit, false, expected,
                   "after its restart the unit holds the stored settings in force");
}

// --- the per-game switcher against a unit of its own ---

// A process the switcher sees as a game: a child of this program under another name, ended
// (and reaped) when the game "quits" or the check ends, on every path.
class Game {
  public:
    explicit Game(const char* name) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, name);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            while (true)
                ::pause();
        }
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game() { Quit(); }
    bool Running() const { return pid_ > 0; }
    void Quit() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

void RunSwitcher(Checks& c, const std::string& ctl) {
    Step("per-game switcher: a game starts and quits");
    auto platform = device::LinuxHidPlatform::Create();
    c.Require(platform != nullptr, "libudev starts");
    c.Require(WaitUntil([&] { return NewPedalInterfaces(*platform, {}).empty(); }, kDeadline),
              "no pedal unit is plugged in");
    sim::SimulatedUnit unit({.Identity = {.SerialNum = 0xE1}, .ValuesHz = 20});
    unit.Attach(MakeUhid(c, "E"));
    c.Require(WaitUntil([&] { return !NewPedalInterfaces(*platform, {}).empty(); }, kDeadline),
              "the unit is listed");

    // The profiles and the rules, where the tool's environment puts its configuration.
    const auto env = CtlEnvironment();
    const std::string config = "/tmp/ctl-home/.config/trimdeck";
    const session::ProfileStore store(session::ProfilesDir(config));
    // A profile holds no calibration: the unit keeps its own.
    auto race = UnusualSettings();
    for (auto& ch : race) {
        const pedal::Channel factory(ch.ChannelIndex());
        ch.CalibMin = factory.CalibMin;
        ch.CalibMax = factory.CalibMax;
    }
    std::array<pedal::Channel, 3> street{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
    street[pedal::BreakIndex].BreakOutputLimit = 700;
    c.Require(!store.Write("Race", race) && !store.Write("Street", street),
              "the profiles Race and Street are written to " + store.Dir());
    c.Require(!session::WriteRules(session::RulesPath(config),
                                   {{{"racegame", "", "Race", std::nullopt}}, "Street"}),
              "the rule racegame -> Race, default Street, is written");

    kernel_test::ChildProcess switcher({.Program = ctl,
                                        .Args = {"autoswitch", "--period", "0.5"},
                                        .Env = env,
                                        .Label = "trimdeckctl"});
    c.Require(switcher.Started(), "trimdeckctl autoswitch starts: " + switcher.Error());
    CheckUnitHolds(c, unit, false, street, "with no game running the unit holds Street",
                   Held::AsProfile);
    {
        Game game("racegame");
        c.Require(game.Running(), "a process named racegame starts");
        CheckUnitHolds(c, unit, false, race, "while racegame runs the unit holds Race",
                       Held::AsProfile);
        c.Check(switcher.WaitForOutput(
                    "unit 00E1: profile \"Race\" (rule 1: process racegame, seen in racegame)",
                    kDeadline),
                "the switcher logs the switch to Race");
    }
    CheckUnitHolds(c, unit, false, street, "once racegame has quit the unit holds Street again",
                   Held::AsProfile);
    CheckUnitHolds(
        c, unit, true,
        std::array<pedal::Channel, 3>{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)},
        "switching stores nothing in the unit");
    c.Check(switcher.Signal(SIGTERM), "the switcher is sent SIGTERM");
    const auto status = switcher.WaitForExit(kDeadline);
    c.Check(status && kernel_test::ExitedCleanly(*status),
            "the switcher ends with status 0 (" +
                (status ? kernel_test::DescribeStatus(*status) : std::string("still running")) +
                ")");
}

}  // namespace

int main(int argc, char** argv) {
    // A last resort against a hang the waits do not cover: the guest then fails loudly.
    ::alarm(200);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string trimdeck = kTrimdeckPath;
    std::string trimdeckctl = kTrimdeckctlPath;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--trimdeck" && i + 1 < argc) {
            trimdeck = argv[++i];
        } else if (std::string(argv[i]) == "--trimdeckctl" && i + 1 < argc) {
            trimdeckctl = argv[++i];
        } else {
            std::printf(
                "TRIMDECK-KERNEL-TEST: FAIL usage: %s [--trimdeck PATH] [--trimdeckctl PATH]\n",
                argv[0]);
            return 2;
        }
    }
    Checks checks;
    std::string reason;
    // Each part's units are gone when it ends, however it ends, so the next part runs either
    // way.
    const auto part = [&](auto&& run) {
        try {
            run();
        } catch (const Failed& f) {
            if (reason.empty()) reason = f.reason;
        } catch (const std::exception& e) {
            if (reason.empty()) reason = std::string("exception: ") + e.what();
        }
    };
    part([&] { RunBackend(checks); });
    part([&] { RunWindow(checks, trimdeck); });
    part([&] { RunCommandLine(checks, trimdeckctl); });
    part([&] { RunSwitcher(checks, trimdeckctl); });
    // The first check that failed says most; a later Require only stopped the run.
    if (!checks.FirstFailure().empty()) reason = checks.FirstFailure();
    if (reason.empty()) {
        std::printf("TRIMDECK-KERNEL-TEST: PASS\n");
        return 0;
    }
    std::printf("TRIMDECK-KERNEL-TEST: FAIL %s\n", reason.c_str());
    return 1;
}
