// trimdeckctl run in-process on simulated units: a console that records what a run prints and
// answers its questions from a script, Ctrl-C raised by the test, a platform whose connections
// let a test step in when the host writes, and what the units received.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Ctl.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "pedal/Channel.h"
#include "pedal/Codec.h"
#include "pedal/Commands.h"
#include "session/SettingUnits.h"
#include "support/Wait.h"
#include "sys/EventFd.h"

namespace cli_test {

// What a run printed, and the terminal it believes it has.
class RecordingConsole final : public cli::Console {
  public:
    void Out(std::string_view text) override {
        std::lock_guard lock(mutex_);
        out_ += text;
    }
    void Err(std::string_view text) override {
        std::lock_guard lock(mutex_);
        err_ += text;
    }
    bool OutIsTerminal() const override { return outTerminal; }
    bool ErrIsTerminal() const override { return errTerminal; }
    bool InIsTerminal() const override { return inTerminal; }
    std::optional<std::string> ReadLine() override {
        std::lock_guard lock(mutex_);
        ++linesAsked_;
        if (answers_.empty()) return std::nullopt;
        std::string line = answers_.front();
        answers_.pop_front();
        return line;
    }

    std::optional<std::string> ReadInput(std::size_t maxBytes, std::string& error) override {
        std::lock_guard lock(mutex_);
        if (input.size() > maxBytes) {
            error = "standard input is too large (at most " + std::to_string(maxBytes) + " bytes)";
            return std::nullopt;
        }
        return input;
    }
    int Columns() const override { return columns; }

    // The lines the user will type, in order; after them the input ends.
    void Answer(std::vector<std::string> lines) {
        std::lock_guard lock(mutex_);
        answers_.assign(lines.begin(), lines.end());
    }
    std::string out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }
    int linesAsked() const {
        std::lock_guard lock(mutex_);
        return linesAsked_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        out_.clear();
        err_.clear();
        linesAsked_ = 0;
    }

    bool outTerminal = false;
    bool errTerminal = false;
    bool inTerminal = false;
    int columns = 80;
    std::string input;  // standard input, whole

  private:
    mutable std::mutex mutex_;
    std::string out_, err_;
    std::deque<std::string> answers_;
    int linesAsked_ = 0;
};

// A connection that shows each report the host writes to a hook before it goes out; the hook
// may let it through (true) or swallow it (false: the host believes it was written).
using WriteHook = std::function<bool(const pedal::Report&)>;

class HookedConnection final : public device::Connection {
  public:
    HookedConnection(std::unique_ptr<device::Connection> inner, WriteHook hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    int fd() const override { return inner_->fd(); }
    device::IoResult ReadReport(pedal::Report& report) override {
        return inner_->ReadReport(report);
    }
    device::IoResult WriteReport(const pedal::Report& report, std::chrono::milliseconds deadline,
                                 int abortFd) override {
        if (hook_ && !hook_(report)) return device::IoResult::Ok;
        return inner_->WriteReport(report, deadline, abortFd);
    }
    void Close() override { inner_->Close(); }

  private:
    std::unique_ptr<device::Connection> inner_;
    WriteHook hook_;
};

// The virtual platform with every connection hooked.
class HookedPlatform final : public device::HidPlatform {
  public:
    explicit HookedPlatform(device::HidPlatform& inner) : inner_(inner) {}
    std::optional<std::vector<device::HidInterfaceInfo>> Enumerate() override {
        return inner_.Enumerate();
    }
    device::OpenResult Open(const std::string& path) override {
        device::OpenResult r = inner_.Open(path);
        if (r.connection)
            r.connection = std::make_unique<HookedConnection>(std::move(r.connection), onWrite);
        return r;
    }
    int arrivalFd() const override { return inner_.arrivalFd(); }
    int ReadArrivals() override { return inner_.ReadArrivals(); }

    WriteHook onWrite;  // set before the run

  private:
    device::HidPlatform& inner_;
};

// --- JSON --------------------------------------------------------------------------------------

// One JSON object as text; a failure (and an empty object) when `text` is not one.
inline QJsonObject ParseObject(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        ADD_FAILURE() << "not one JSON object (" << error.errorString().toStdString() << "):\n"
                      << text;
        return {};
    }
    return doc.object();
}
inline QJsonObject ObjectFromText(const char* text) {
    return ParseObject(text);
}
// Canonical text of a value (an object's keys sorted), to compare and to show.
inline std::string Dump(const QJsonValue& v) {
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
    QJsonArray wrap{v};
    const std::string s = QJsonDocument(wrap).toJson(QJsonDocument::Compact).toStdString();
    return s.substr(1, s.size() - 2);
}

// --- text ----------------------------------------------------------------------------------------

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
// An error as the program prints it: one line starting "trimdeckctl: ".
inline ::testing::AssertionResult OneErrorLine(const std::string& err) {
    const auto lines = Lines(err);
    if (lines.size() != 1 || err.back() != '\n')
        return ::testing::AssertionFailure() << "not one line on stderr: \"" << err << "\"";
    if (lines[0].rfind("trimdeckctl: ", 0) != 0)
        return ::testing::AssertionFailure() << "does not start with \"trimdeckctl: \": " << err;
    return ::testing::AssertionSuccess();
}

// --- the units -------------------------------------------------------------------------------

// The reports that change a unit: settings, storing, a firmware image.
inline bool IsChange(std::uint8_t code) {
    return code == pedal::CmdSendConfig || code == pedal::CmdSaveConfig ||
           code == pedal::CmdUpdateStart || code == pedal::CmdUpdateData ||
           code == pedal::CmdUpdateDisable;
}

class CtlTest : public ::testing::Test {
  protected:
    ~CtlTest() override {
        for (auto* u : units)
            u->SetStalled(false);
    }

    static std::string Path(int n) { return "/dev/virtual/hidraw" + std::to_string(n); }
    static std::uint32_t SerialNum(int n) { return 0x2A + static_cast<std::uint32_t>(n); }
    static std::string Serial(int n) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X", SerialNum(n));
        return text;
    }
    // The unit as `list` and every JSON answer show it.
    static QJsonObject UnitJson(int index, int n, int build = 18) {
        return QJsonObject{{"index", index},
                           {"path", QString::fromStdString(Path(n))},
                           {"serial", QString::fromStdString(Serial(n))},
                           {"build", build},
                           {"build_date", "2017-03-09"}};
    }

    static sim::SimulatedUnit::Options Options(int n) {
        sim::SimulatedUnit::Options o;
        o.Identity.SerialNum = SerialNum(n);
        o.ValuesHz = 200;
        o.RestartDelay = std::chrono::milliseconds(200);
        return o;
    }
    // Unit `n` under Path(n), serial 002A + n, build 18 of 2017-03-09.
    sim::SimulatedUnit& AddUnit(int n) { return AddUnit(n, Options(n)); }
    sim::SimulatedUnit& AddUnit(int n, const sim::SimulatedUnit::Options& o) {
        units.push_back(&platform.AddUnit(Path(n), o));
        return *units.back();
    }

    // One run of the program with `args`, on the platform (hooked when `hooked`), once each
    // unit has read all that the run wrote (its connection has gone).
    int Ctl(const std::vector<std::string>& args) {
        console.Clear();
        for (auto* u : units)
            reportsBefore[u] = u->ReceivedReports().size();
        const int exit = cli::Main(args, Via(), console, interrupt, waits, liveDir, configDir);
        Settle();
        return exit;
    }
    // A run on its own thread, for tests that interrupt it.
    std::future<int> Start(const std::vector<std::string>& args) {
        console.Clear();
        for (auto* u : units)
            reportsBefore[u] = u->ReceivedReports().size();
        return std::async(std::launch::async, [this, args] {
            return cli::Main(args, Via(), console, interrupt, waits, liveDir, configDir);
        });
    }
    int Finish(std::future<int>& run) {
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the run did not end";
            ctrlC.Signal();
        }
        const int exit = run.get();
        Settle();
        return exit;
    }
    void Settle() {
        for (auto* u : units)
            EXPECT_TRUE(testing_support::WaitUntil([&] { return !u->IsConnected(); }))
                << "a unit's connection outlived the run";
    }

    // What `unit` received during the last run.
    std::vector<pedal::Report> Received(const sim::SimulatedUnit& unit) const {
        auto all = unit.ReceivedReports();
        const auto it = reportsBefore.find(&unit);
        const std::size_t from = it == reportsBefore.end() ? 0 : it->second;
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    int Count(const sim::SimulatedUnit& unit, std::uint8_t code) const {
        const auto r = Received(unit);
        return static_cast<int>(
            std::count_if(r.begin(), r.end(), [&](const auto& x) { return x[1] == code; }));
    }
    // The codes of the changing reports of the last run (none is what a refusal sends).
    std::vector<int> Changes(const sim::SimulatedUnit& unit) const {
        std::vector<int> codes;
        for (const auto& r : Received(unit))
            if (IsChange(r[1])) codes.push_back(r[1]);
        return codes;
    }
    // The last configuration of channel `ch` sent in the last run, read onto `onto`.
    std::optional<pedal::Channel> LastConfig(const sim::SimulatedUnit& unit, int ch,
                                             const pedal::Channel& onto) const {
        std::optional<pedal::Channel> last;
        for (const auto& r : Received(unit)) {
            if (r[1] != pedal::CmdSendConfig || r[2] != ch) continue;
            last.emplace(onto);
            pedal::Message m;
            std::copy(r.begin() + 1, r.end(), m.begin());
            pedal::ComFW_ProecessConfig(*last, m);
        }
        return last;
    }

    device::HidPlatform& Via() {
        return useHooks ? static_cast<device::HidPlatform&>(hooked) : platform;
    }

    device::VirtualHidPlatform platform;
    HookedPlatform hooked{platform};
    bool useHooks = false;
    std::vector<sim::SimulatedUnit*> units;
    std::map<const sim::SimulatedUnit*, std::size_t> reportsBefore;
    RecordingConsole console;
    sys::EventFd ctrlC;
    cli::Interrupt interrupt{ctrlC.fd(), [this] { return ctrlC.Reset(); }};
    cli::Waits waits{3000, 10000};
    // Where runs keep what they leave in force without storing it; none by default, so each
    // run starts from the unit's stored settings.
    std::string liveDir;
    // Where profiles and the per-game rules are kept: a folder that never holds any unless a
    // test says otherwise.
    std::string configDir = "/nonexistent/trimdeck-test-config";
};

// --- settings in the window's units ------------------------------------------------------------

// The JSON of a pedal's settings as every command shows them: each value the double nearest
// its decimal (one division of whole numbers), as a JSON reader makes it of "91.96".
inline QJsonObject PedalJson(const pedal::Channel& c) {
    QJsonObject o;
    o["start_deadzone"] = c.DeadZoneMin / 100.0;
    if (c.ChannelIndex() == pedal::BreakIndex) {
        o["max_force"] = (10000 - c.DeadZoneMax) / 100.0;
        o["output_limit"] = c.BreakOutputLimit / 10.0;
    } else {
        o["end_deadzone"] = c.DeadZoneMax / 100.0;
    }
    QJsonObject curve;
    switch (c.CalcType) {
        case pedal::CALCTYPE::Linear:
            curve["type"] = "linear";
            break;
        case pedal::CALCTYPE::Exponential:
            curve["type"] = "exponential";
            curve["exponent"] = (c.Exponent - 32767) / 1000.0;
            break;
        case pedal::CALCTYPE::OnePoint:
            curve["type"] = "one-point";
            curve["value"] = (c.OnePointValue - 500) / 10.0;
            curve["offset"] = (c.OnePointOffset - 500) / 10.0;
            break;
        case pedal::CALCTYPE::MultiPoint: {
            curve["type"] = "multi-point";
            QJsonArray points;
            for (auto p : c.MultiPointArray)
                points.append(p / 10.0);
            curve["points"] = points;
            break;
        }
        default:
            curve["type"] = "unknown";
            curve["code"] = static_cast<int>(c.CalcType);
            break;
    }
    o["curve"] = curve;
    o["calibration"] = QJsonObject{{"rest", c.CalibMin}, {"press", c.CalibMax}};
    return o;
}

inline const char* PedalName(int ch) {
    static const char* const names[] = {"clutch", "brake", "throttle"};
    return names[ch];
}

// Settings far from the defaults, each pedal with another curve type.
inline std::array<pedal::Channel, 3> UnusualSettings() {
    std::array<pedal::Channel, 3> c{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
    c[0].DeadZoneMin = 250;
    c[0].DeadZoneMax = 9500;
    c[0].CalcType = pedal::CALCTYPE::Exponential;
    c[0].Exponent = 31267;
    c[1].DeadZoneMin = 125;
    c[1].DeadZoneMax = 1000;
    c[1].BreakOutputLimit = 800;
    c[1].CalcType = pedal::CALCTYPE::OnePoint;
    c[1].OnePointValue = 800;
    c[1].OnePointOffset = 400;
    c[2].DeadZoneMin = 53;
    c[2].DeadZoneMax = 10000;
    c[2].CalcType = pedal::CALCTYPE::MultiPoint;
    c[2].MultiPointArray = {50, 150, 250, 350, 450, 550, 650, 750, 1000};
    return c;
}

inline ::testing::AssertionResult SameSettings(const pedal::Channel& got,
                                               const pedal::Channel& want) {
    if (got.SameSettings(want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\n got: " << Dump(PedalJson(got)) << "\nwant: " << Dump(PedalJson(want));
}

}  // namespace cli_test
