// The whole application: the main window on the virtual HID platform, with simulated units.
// On Qt's offscreen platform, or with --xcb on the xcb platform of the display $DISPLAY (a
// real X server; bench/run starts Xvfb for it).
//
//   bench_app cpu N [SECONDS]       N units streaming changing values at 1 kHz: CPU seconds
//                                   per wall second, peak resident memory, paints
//   bench_app latency N [SECONDS]   the same; from a unit writing a values report to the paint
//                                   of the clutch's output bar showing it (unit 0, on show)
//   bench_app idle N [SECONDS]      N units (0: none) whose pedals stand still and which report
//                                   only changes: CPU (the window should only sleep)
//   bench_app still N [SECONDS]     N units whose pedals stand still but which stream the same
//                                   report at 1 kHz: CPU
//   bench_app toolkit 1 [SECONDS]   one unit whose pedals stand still; the window's picture
//                                   boxes repainted at the screen's rate, as the window paints
//                                   a frame (PictureBox::PaintNow), where a one-pixel column
//                                   they draw moves by a pixel each frame: what the toolkit
//                                   and the boxes cost at that rate, without values, labels or
//                                   curves to draw (CPU, paints)
//   bench_app firmware [KIB]        a KIB image (default 128, 4096 chunks) pulled by one unit
//                                   at 1 ms pace
//                                   while it streams values at 1 kHz, from the click on
//                                   "Firmware update" to its end, through the window's loop
//
// Each run prints one line of key=value pairs (bench/run collects them over repeated runs).
//
// CPU is getrusage(RUSAGE_SELF) over SECONDS of wall time (default 5) after a second of
// warm-up. The simulated units run in this process on their own threads; their CPU time is
// read from their thread clocks and reported apart, so `app_cpu_per_wall` is the window, its
// poll and the units' I/O threads alone. Peak resident memory (ru_maxrss) includes the units.
// `threads` splits the CPU by thread name (the window's thread carries the program's name;
// unit-io: the units' I/O threads; sim-unit: the simulated units).
// Paints are counted on every picture box: the highest rate of any one box, against the
// screen's refresh rate.
//
// Latency: every values report unit 0 writes is stamped on the unit's thread as it is
// written (SimulatedUnit::SetOnValuesSent), with its three raw values. A paint watcher on
// pb_Clutch_Output stamps the end of each of its paints into the window (the pixels sent on
// to the screen) with the raw values the window holds for the current unit then; the three raw
// values together name the report on show. A report's latency is the time from its writing to the
// end of the first paint that shows it or a later report. Reports that leave the clutch's raw value
// as it was need no paint and are not counted.
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppSetup.h"
#include "ImageFile.h"
#include "MainForm.h"
#include "PictureBox.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "firmware/FirmwareImage.h"
#include "prompts/ScriptedPrompts.h"
#include "session/SessionObserver.h"
#include "support/OffscreenScreen.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMaxUnits = 8;
constexpr auto kSettleLimit = std::chrono::seconds(20);
constexpr auto kWarmUp = std::chrono::seconds(1);

using RawTriple = std::array<std::uint16_t, 3>;

RawTriple RawOf(const pedal::Message& m) {
    auto get = [&](std::size_t at) { return static_cast<std::uint16_t>(m[at] | m[at + 1] << 8); };
    return {get(1), get(7), get(13)};
}

double Seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct ProcessUsage {
    double cpu = 0;  // user + system seconds
    long maxRssKiB = 0;
};

ProcessUsage Usage() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return {Seconds(ru.ru_utime) + Seconds(ru.ru_stime), ru.ru_maxrss};
}

// CPU seconds of each thread of this process, by thread id, with the thread's name
// (/proc/self/task/*/schedstat: nanoseconds on a CPU).
std::map<int, std::pair<std::string, double>> ThreadTimes() {
    std::map<int, std::pair<std::string, double>> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::FILE* f = std::fopen((base + "/schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long ns = 0;
        const bool ok = std::fscanf(f, "%llu", &ns) == 1;
        std::fclose(f);
        if (!ok) continue;
        char name[64] = "?";
        if (std::FILE* c = std::fopen((base + "/comm").c_str(), "r")) {
            if (std::fgets(name, sizeof name, c)) name[std::strcspn(name, "\n")] = '\0';
            std::fclose(c);
        }
        for (char* q = name; *q; ++q)
            if (*q == ' ' || *q == ',' || *q == ':') *q = '_';
        out[std::atoi(e->d_name)] = {name, static_cast<double>(ns) / 1e9};
    }
    ::closedir(dir);
    return out;
}

// CPU per wall second between two ThreadTimes, summed by thread name: "name:cpu,...".
std::string ByThread(const std::map<int, std::pair<std::string, double>>& before,
                     const std::map<int, std::pair<std::string, double>>& after, double wall) {
    std::map<std::string, double> sum;
    for (const auto& [tid, nameAndTime] : after) {
        const auto it = before.find(tid);
        sum[nameAndTime.first] += nameAndTime.second - (it == before.end() ? 0 : it->second.second);
    }
    std::string out;
    char buffer[96];
    for (const auto& [name, cpu] : sum) {
        std::snprintf(buffer, sizeof buffer, "%s%s:%.4f", out.empty() ? "" : ",", name.c_str(),
                      cpu / wall);
        out += buffer;
    }
    return out;
}

// What one simulated unit's thread tells the harness: its CPU clock, and (when recording)
// every values report it writes.
struct UnitProbe {
    std::atomic<bool> haveClock{false};
    clockid_t clock{};
    std::atomic<bool> recording{false};
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, RawTriple>> sent;

    void OnValuesSent(const pedal::Message& m) {
        if (!haveClock.load(std::memory_order_acquire)) {
            // A unit is a processor of its own: its stand-in yields to the application's
            // threads instead of taking their turn.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
            if (::pthread_getcpuclockid(::pthread_self(), &clock) == 0)
                haveClock.store(true, std::memory_order_release);
        }
        if (recording.load(std::memory_order_relaxed)) {
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            sent.emplace_back(now, RawOf(m));
        }
    }
};

// Stamps the end of every paint of the box it watches into the window (the pixels sent on),
// with the raw values on show.
class PaintProbe {
  public:
    PaintProbe(MainForm& form, PictureBox& box)
        : form_(form), box_(box), watch_(box.WatchPaints([this](const QRegion&) { Painted(); })) {}
    ~PaintProbe() { box_.StopWatching(watch_); }
    PaintProbe(const PaintProbe&) = delete;
    PaintProbe& operator=(const PaintProbe&) = delete;

    bool recording = false;
    int paints = 0;
    std::vector<std::pair<Clock::time_point, RawTriple>> painted;

  private:
    void Painted() {
        const auto end = Clock::now();
        ++paints;
        const session::Session& s = form_.session();
        const session::UnitId shown = form_.ShownUnit();
        const auto raw = [&](session::Pedal p) {
            const pedal::Channel* c = s.PeekChannel(shown, p);
            return static_cast<std::uint16_t>(c ? c->ChannelValue : 0);
        };
        if (recording && shown)
            painted.emplace_back(end,
                                 RawTriple{raw(session::Pedal::Clutch), raw(session::Pedal::Break),
                                           raw(session::Pedal::Throttle)});
    }

    MainForm& form_;
    PictureBox& box_;
    int watch_;
};

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Latency of each report that changed the clutch's raw value, in ms (see the top).
std::vector<double> Latencies(const std::vector<std::pair<Clock::time_point, RawTriple>>& sent,
                              const std::vector<std::pair<Clock::time_point, RawTriple>>& painted,
                              std::size_t& unmatchedPaints) {
    std::vector<double> out;
    std::size_t next = 0;  // first report not yet shown
    unmatchedPaints = 0;
    for (const auto& [paintAt, shown] : painted) {
        // The latest report written before this paint that carries what it shows.
        auto hi = std::upper_bound(sent.begin(), sent.end(), paintAt,
                                   [](Clock::time_point t, const auto& s) { return t < s.first; });
        std::optional<std::size_t> match;
        for (auto it = hi; it != sent.begin();) {
            --it;
            if (it->second == shown) {
                match = static_cast<std::size_t>(it - sent.begin());
                break;
            }
            if (paintAt - it->first > std::chrono::seconds(1)) break;
        }
        if (!match) {
            ++unmatchedPaints;
            continue;
        }
        for (; next <= *match; ++next) {
            if (next > 0 && sent[next].second[0] == sent[next - 1].second[0]) continue;
            out.push_back(
                std::chrono::duration<double, std::milli>(paintAt - sent[next].first).count());
        }
    }
    return out;
}

int BadArguments(const char* why) {
    std::fprintf(
        stderr,
        "bench_app: %s\nusage: bench_app [--xcb] cpu|latency|idle|still|toolkit UNITS(0..%d) "
        "[SECONDS]\n       bench_app [--xcb] firmware [KIB]\n",
        why, kMaxUnits);
    return 2;
}

// Counts the paints of every picture box of the window, with the first and last of each.
// The window's picture boxes (a class without Q_OBJECT: findChildren would take any widget).
std::vector<PictureBox*> PictureBoxes(QWidget& window) {
    std::vector<PictureBox*> boxes;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (auto* box = dynamic_cast<PictureBox*>(w)) boxes.push_back(box);
    return boxes;
}

class PaintCounter {
  public:
    explicit PaintCounter(QWidget& window) {
        for (PictureBox* box : PictureBoxes(window)) {
            Box& b = boxes_[box];
            b.watch = box->WatchPaints([&b](const QRegion&) {
                b.last = Clock::now();
                if (b.n++ == 0) b.first = b.last;
            });
        }
    }
    ~PaintCounter() {
        for (auto& [box, b] : boxes_)
            box->StopWatching(b.watch);
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    void Reset() {
        for (auto& [box, b] : boxes_) {
            b.n = 0;
            b.first = b.last = {};
        }
    }
    int Total() const {
        int t = 0;
        for (const auto& [box, b] : boxes_)
            t += b.n;
        return t;
    }
    // The highest rate at which any one box was painted: its paints over the time from its
    // first to its last (a count over the whole interval would take a frame at each end of
    // it for a frame more).
    double MostPerSecond() const {
        double most = 0;
        for (const auto& [box, b] : boxes_)
            if (b.n > 1)
                most = std::max(
                    most, (b.n - 1) / std::chrono::duration<double>(b.last - b.first).count());
        return most;
    }

  private:
    struct Box {
        int watch = 0;
        int n = 0;
        Clock::time_point first, last;
    };
    std::map<PictureBox*, Box> boxes_;
};

}  // namespace

// The offscreen platform's own screen is 800x600, smaller than the window: it would open cut,
// in its scroll area, with the throttle's boxes out of view and never painted. Without --xcb
// the window runs on a screen the size of bench/run's Xvfb (1600x1000), so both platforms show
// and paint the whole window; the screen's file lives in `dir`. False, said, when it could not
// be written.
bool ChoosePlatform(bool xcb, std::optional<QTemporaryDir>& dir) {
    if (xcb) return true;
    const std::string screen = dir.emplace().isValid()
                                   ? testing_support::OffscreenScreen(
                                         dir->filePath("screen.json").toStdString(), 1600, 1000)
                                   : std::string();
    if (screen.empty()) {
        std::fprintf(stderr, "bench_app: cannot write the offscreen screen's file\n");
        return false;
    }
    ::setenv("QT_QPA_PLATFORM", screen.c_str(), 1);
    return true;
}

// Every picture box is on show: a window cut to its screen paints only what is in view, and
// its figures would not be the window's.
bool AllBoxesShown(QWidget& window) {
    const QRect view = window.rect();
    for (PictureBox* box : PictureBoxes(window))
        if (!view.contains(QRect(box->mapTo(&window, QPoint()), box->size()))) {
            std::fprintf(stderr, "bench_app: %s is not in view\n",
                         box->objectName().toUtf8().constData());
            return false;
        }
    return true;
}

// A firmware image pulled through the window: the click on "Firmware update" (the file and
// the question answered by script) to the update's end, with the unit asking for each chunk
// 1 ms after the previous one reached it and streaming values at 1 kHz all the while.
int FirmwareRun(int argc, char** argv, bool xcb, std::size_t imageBytes) {
    std::optional<QTemporaryDir> screenDir;
    if (!ChoosePlatform(xcb, screenDir)) return 1;
    PrepareApplication();
    QApplication app(argc, argv);
    SetUpApplication();

    const BenchImageFile image(imageBytes);
    if (image.Path().empty()) return 1;
    const std::string& file = image.Path();

    device::VirtualHidPlatform platform;
    sim::SimulatedUnit::Options options;
    options.ValuesHz = 1000;
    options.ChunkDelay = std::chrono::milliseconds(1);
    auto& unit = platform.AddUnit("/dev/virtual/hidraw0", options);
    prompts::ScriptedPrompts prompts;
    MainForm form(platform, prompts);
    form.show();

    // When the update ends, as the session says.
    struct EndWatch : session::SessionObserver {
        std::optional<Clock::time_point> done;
        session::FirmwareUpdate::State how{};
        void FirmwareProgress(const session::FirmwareUpdate& u) override {
            if (!u.Running() && u.Current() != session::FirmwareUpdate::State::Idle && !done) {
                done = Clock::now();
                how = u.Current();
            }
        }
    } watch;
    form.session().AddObserver(watch);

    int status = 0;
    QTimer::singleShot(0, &form, [&] {
        const auto deadline = Clock::now() + kSettleLimit;
        while (Clock::now() < deadline &&
               !(form.ShownUnit() && form.session().Known(form.ShownUnit())))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        prompts.FileAnswers = {file};
        prompts.YesNoAnswers = {true};
        const auto t0 = Clock::now();
        form.bt_FWUpdate->click();  // returns when the progress window has closed
        const bool verified = [&] {
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < until && unit.State().UpdatesVerified == 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return unit.State().UpdatesVerified == 1;
        }();
        const bool done = watch.done && watch.how == session::FirmwareUpdate::State::Done;
        const double seconds = done ? std::chrono::duration<double>(*watch.done - t0).count() : 0;
        const std::size_t chunks = (imageBytes + 31) / 32;
        std::printf(
            "firmware kib=%zu platform=%s seconds=%.3f chunks=%zu floor_s=%.3f "
            "ratio=%.3f done=%s verified=%s\n",
            imageBytes / 1024, xcb ? "xcb" : "offscreen", seconds, chunks,
            static_cast<double>(chunks) * 0.001, seconds / (static_cast<double>(chunks) * 0.001),
            done ? "yes" : "NO", verified ? "yes" : "NO");
        std::fflush(stdout);
        if (!done || !verified) status = 1;
        QApplication::quit();
    });
    app.exec();
    form.session().RemoveObserver(watch);
    form.StopSignal();
    return status;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool xcb = !args.empty() && args.front() == "--xcb";
    if (xcb) args.erase(args.begin());
    if (args.empty()) return BadArguments("too few arguments");
    const std::string mode = args[0];
    if (mode == "firmware") {
        const int kib = args.size() > 1 ? std::atoi(args[1].c_str()) : 128;
        if (kib < 4 || kib > 4096) return BadArguments("bad image size");
        return FirmwareRun(argc, argv, xcb, static_cast<std::size_t>(kib) * 1024);
    }
    if (mode != "cpu" && mode != "latency" && mode != "idle" && mode != "still" &&
        mode != "toolkit")
        return BadArguments("unknown mode");
    if (args.size() < 2) return BadArguments("too few arguments");
    const int units = std::atoi(args[1].c_str());
    if (units < (mode == "idle" ? 0 : 1) || units > kMaxUnits)
        return BadArguments("bad number of units");
    const double seconds = args.size() > 2 ? std::atof(args[2].c_str()) : 5.0;
    if (!(seconds > 0 && seconds <= 600)) return BadArguments("bad number of seconds");
    const bool toolkit = mode == "toolkit";
    if (toolkit && units != 1) return BadArguments("toolkit runs with one unit");
    const bool still = mode == "idle" || mode == "still" || toolkit;

    std::optional<QTemporaryDir> screenDir;
    if (!ChoosePlatform(xcb, screenDir)) return 1;
    PrepareApplication();
    QApplication app(argc, argv);
    SetUpApplication();

    // The probes are declared before the platform, so they outlive the units' threads.
    std::vector<std::unique_ptr<UnitProbe>> probes;
    device::VirtualHidPlatform platform;
    for (int i = 0; i < units; ++i) {
        sim::SimulatedUnit::Options options;
        options.Identity.SerialNum = 0x2A + static_cast<std::uint32_t>(i);
        options.ValuesHz = 1000;
        options.ValuesOnChangeOnly = mode == "idle" || toolkit;
        probes.push_back(std::make_unique<UnitProbe>());
        auto& unit = platform.AddUnit("/dev/virtual/hidraw" + std::to_string(i), options);
        if (still)
            for (int ch = 0; ch < 3; ++ch)
                unit.SetRaw(ch, static_cast<std::uint16_t>(20000 + ch));
        unit.SetOnValuesSent(
            [p = probes.back().get()](const pedal::Message& m) { p->OnValuesSent(m); });
    }
    prompts::ScriptedPrompts prompts;
    MainForm form(platform, prompts);
    PaintProbe paintProbe(form, *form.pb_Clutch_Output);
    PaintCounter paints(form);
    form.show();

    auto settled = [&] {
        const session::Session& s = form.session();
        if (static_cast<int>(s.Units().size()) != units) return false;
        if (units == 0) return platform.EnumerateCount() > 0;
        if (!form.ShownUnit()) return false;
        for (session::UnitId u : s.Units())
            if (s.State(u)->BuildNum == 0) return false;
        for (const auto& p : probes)
            if (!p->haveClock.load()) return false;
        return paintProbe.paints > 0;
    };

    int status = 0;
    ProcessUsage u0;
    std::map<int, std::pair<std::string, double>> threads0;
    std::vector<double> sim0(static_cast<std::size_t>(units));
    Clock::time_point t0;
    const auto started = Clock::now();
    const double refreshHz = form.screen() ? form.screen()->refreshRate() : 0.0;

    auto finish = [&] {
        const auto t1 = Clock::now();
        const ProcessUsage u1 = Usage();
        const auto threads1 = ThreadTimes();
        double simCpu = 0;
        for (std::size_t i = 0; i < probes.size(); ++i)
            simCpu += CpuSeconds(probes[i]->clock) - sim0[i];
        for (auto& p : probes)
            p->recording = false;
        paintProbe.recording = false;
        const double wall = std::chrono::duration<double>(t1 - t0).count();
        if (!prompts.Messages.empty()) {
            std::fprintf(stderr, "bench_app: the window said \"%s\"\n",
                         prompts.Messages.front().c_str());
            status = 1;
        }
        if (mode != "latency") {
            const double cpu = u1.cpu - u0.cpu;
            std::printf(
                "%s units=%d platform=%s wall_s=%.3f cpu_per_wall=%.4f app_cpu_per_wall=%.5f "
                "sim_cpu_per_wall=%.4f peak_rss_mib=%.1f output_paints_per_s=%.1f "
                "paints_per_s=%.1f most_paints_per_box_per_s=%.1f refresh_hz=%.1f ratio=%.3f "
                "threads=%s\n",
                mode.c_str(), units, xcb ? "xcb" : "offscreen", wall, cpu / wall,
                (cpu - simCpu) / wall, simCpu / wall, static_cast<double>(u1.maxRssKiB) / 1024.0,
                paintProbe.paints / wall, paints.Total() / wall, paints.MostPerSecond(), refreshHz,
                form.devicePixelRatioF(), ByThread(threads0, threads1, wall).c_str());
        } else {
            std::vector<std::pair<Clock::time_point, RawTriple>> sent;
            {
                std::lock_guard lock(probes[0]->mutex);
                sent = probes[0]->sent;
            }
            std::size_t unmatched = 0;
            const auto lat = Latencies(sent, paintProbe.painted, unmatched);
            if (lat.size() < 100) {
                std::fprintf(stderr, "bench_app: only %zu latency samples\n", lat.size());
                status = 1;
            }
            // The rhythm of the paints: the screen's frame, plus whatever kept the window's
            // thread from running.
            std::vector<double> gaps;
            const auto& p = paintProbe.painted;
            for (std::size_t i = 1; i < p.size(); ++i)
                gaps.push_back(
                    std::chrono::duration<double, std::milli>(p[i].first - p[i - 1].first).count());
            std::printf(
                "latency units=%d platform=%s wall_s=%.3f samples=%zu reports=%zu paints=%zu "
                "unmatched_paints=%zu median_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f "
                "paint_gap_median_ms=%.3f paint_gap_p99_ms=%.3f refresh_hz=%.1f\n",
                units, xcb ? "xcb" : "offscreen", wall, lat.size(), sent.size(), p.size(),
                unmatched, Quantile(lat, 0.5), Quantile(lat, 0.9), Quantile(lat, 0.99),
                lat.empty() ? 0.0 : *std::max_element(lat.begin(), lat.end()), Quantile(gaps, 0.5),
                Quantile(gaps, 0.99), refreshHz);
        }
        std::fflush(stdout);
        QApplication::quit();
    };

    auto begin = [&] {
        for (std::size_t i = 0; i < probes.size(); ++i)
            sim0[i] = CpuSeconds(probes[i]->clock);
        for (auto& p : probes) {
            std::lock_guard lock(p->mutex);
            p->sent.clear();
            p->sent.reserve(static_cast<std::size_t>(seconds * 1100) + 1000);
        }
        paintProbe.painted.reserve(static_cast<std::size_t>(seconds * 200) + 100);
        if (mode == "latency") {
            probes[0]->recording = true;
            paintProbe.recording = true;
        }
        paintProbe.paints = 0;
        paints.Reset();
        threads0 = ThreadTimes();
        u0 = Usage();
        t0 = Clock::now();
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &form, finish);
    };

    // toolkit: the boxes on show paint a column at `step`, and a timer paced like the
    // window's frames repaints them all.
    QTimer toolkitFrame;
    toolkitFrame.setSingleShot(true);
    toolkitFrame.setTimerType(Qt::PreciseTimer);
    std::vector<PictureBox*> toolkitBoxes;
    int step = 0;
    Clock::time_point nextFrame;
    const auto period = std::chrono::nanoseconds(
        static_cast<std::int64_t>(1e9 / (refreshHz >= 1.0 ? refreshHz : 60.0)));
    const auto column = [&step](const PictureBox& box) {
        const int w = std::max(1, box.width() - 2);
        return QRect(step % w, 0, 1, std::max(1, box.height() - 2));
    };
    QObject::connect(&toolkitFrame, &QTimer::timeout, &form, [&] {
        std::vector<QRect> was;
        for (PictureBox* box : toolkitBoxes)
            was.push_back(column(*box));
        ++step;
        // As the window paints a frame.
        std::vector<std::vector<QRect>> parts;
        std::vector<PictureBox::Request> requests;
        for (std::size_t i = 0; i < toolkitBoxes.size(); ++i)
            parts.push_back({was[i], column(*toolkitBoxes[i])});
        for (std::size_t i = 0; i < toolkitBoxes.size(); ++i)
            requests.push_back({toolkitBoxes[i], &parts[i]});
        if (!PictureBox::PaintNow(requests))
            for (std::size_t i = 0; i < toolkitBoxes.size(); ++i)
                toolkitBoxes[i]->UpdateInside(parts[i]);
        nextFrame += period;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFrame - Clock::now());
        toolkitFrame.start(std::max(wait, std::chrono::milliseconds(0)));
    });
    auto startToolkit = [&] {
        for (PictureBox* box : PictureBoxes(form)) {
            if (!box->isVisible()) continue;
            box->SetPaintHandler([&](PictureBox& b, drawing::Canvas& inside) {
                const QRect c = column(b);
                inside.FillRectangle(pedal::Brush{{255, 0, 0, 255}}, c.x(), c.y(), c.width(),
                                     c.height());
            });
            toolkitBoxes.push_back(box);
        }
        nextFrame = Clock::now();
        toolkitFrame.start(0);
    };

    // Wait for the units to be found, identified and on show, then warm up, then measure.
    QTimer settleCheck;
    settleCheck.setInterval(20);
    QObject::connect(&settleCheck, &QTimer::timeout, &form, [&] {
        if (settled()) {
            settleCheck.stop();
            if (!AllBoxesShown(form)) {
                status = 1;
                QApplication::quit();
                return;
            }
            if (toolkit) startToolkit();
            QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kWarmUp),
                               &form, begin);
        } else if (Clock::now() - started > kSettleLimit) {
            std::fprintf(stderr, "bench_app: the units did not settle\n");
            status = 1;
            settleCheck.stop();
            QApplication::quit();
        }
    });
    settleCheck.start();

    app.exec();
    form.StopSignal();
    return status;
}
