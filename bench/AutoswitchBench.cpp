// The per-game switcher's cost on a busy system: PROCESSES child processes that only wait, a
// switcher on the real /proc with a rule file of a few process and pattern rules (none of
// which matches, so every rule is tried on every process), and a look every 2 s as
// trimdeckctl autoswitch makes it: the scan, then whether each of two units is due. Prints
// the CPU this process used (user and system) over SECONDS of wall time, divided by that
// time. The window starts with the children running and old (seen in more looks than a
// young process is read again), as on a desktop where a game is the only newcomer. Each
// look reads the name of half of the processes again (so that one that runs another
// program is seen within two looks); every 30th look lists the tree whatever loadavg says
// and reads every process whole (full_reads says how many of those the window holds: a
// window of 60 s holds one whole cycle of them, one of 20 s none); first_look_ms is the CPU
// of a switcher's first look, which reads every process in the same way.
//   bench_autoswitch [PROCESSES] [SECONDS]    (default 500 and 20)
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session/Autoswitch.h"

namespace {

constexpr double kPeriodS = 2.0;

double CpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Child processes that wait for a signal; killed and reaped when this goes, however the
// bench ends (and by the kernel if this process dies first).
class Children {
  public:
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children() {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    bool Start(int count) {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid < 0) {
                std::perror("bench_autoswitch: fork");
                return false;
            }
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);
                for (;;)
                    ::pause();
            }
            pids_.push_back(pid);
        }
        return true;
    }

  private:
    std::vector<pid_t> pids_;
};

// A scratch configuration folder, removed with what it holds.
class TempConfig {
  public:
    TempConfig() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "trimdeck-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;
    ~TempConfig() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const long processes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 500;
    const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 20.0;
    if (processes < 0 || processes > 20000 || !(seconds >= kPeriodS) || seconds > 3600) {
        std::fprintf(stderr, "usage: bench_autoswitch [PROCESSES 0..20000] [SECONDS 2..3600]\n");
        return 2;
    }

    const TempConfig config;
    if (config.Path().empty()) {
        std::perror("bench_autoswitch: mkdtemp");
        return 1;
    }
    session::SwitchRules rules;
    rules.Rules = {
        {"acc.exe", {}, "GT3", std::nullopt}, {{}, "*AssettoCorsa*.exe*", "AC", std::nullopt},
        {"rFactor2.exe", {}, "LMP", 0x2A},    {{}, R"(*\iRacing\*.exe*)", "iRacing", std::nullopt},
        {"AMS2AVX.exe", {}, "AMS2", 0x2B},
    };
    rules.Default = "Road";
    const std::string rulesPath = session::RulesPath(config.Path());
    if (const auto error = session::WriteRules(rulesPath, rules)) {
        std::fprintf(stderr, "bench_autoswitch: %s\n", error->c_str());
        return 1;
    }

    Children children;
    if (!children.Start(static_cast<int>(processes))) return 1;

    session::Switcher switcher(rulesPath);
    const std::uint32_t units[] = {0x2A, 0x2B};
    bool failed = false;
    // One look as the switcher's loop makes it; its CPU time in ms.
    const auto look = [&] {
        const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (const std::string& line : switcher.Look()) {
            std::fprintf(stderr, "bench_autoswitch: %s\n", line.c_str());
            failed = true;
        }
        for (const std::uint32_t unit : units)
            if (switcher.Due(unit)) switcher.Done(unit);
        return (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e3;
    };

    // The first look reads every process; the next few read the children again while they
    // are young.
    const double firstLookMs = look();
    for (int i = 1; i < session::ProcessScanner::kYoungScans; ++i)
        look();
    if (switcher.WantedFor(units[0]).Profile != "Road") {
        std::fprintf(stderr, "bench_autoswitch: a rule matched: %s\n",
                     switcher.WantedFor(units[0]).Process.c_str());
        failed = true;
    }

    int looked = session::ProcessScanner::kYoungScans;
    int fullReads = 0;
    std::vector<double> looks;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const double wall0 = CpuSeconds(CLOCK_MONOTONIC);
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto periods = static_cast<long>(seconds / kPeriodS);
    for (long i = 0; i < periods; ++i) {
        looks.push_back(look());
        if (++looked % session::ProcessScanner::kFullReadEvery == 0) ++fullReads;
        next.tv_sec += static_cast<time_t>(kPeriodS);
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = CpuSeconds(CLOCK_MONOTONIC) - wall0;

    std::printf(
        "autoswitch processes=%ld wall_s=%.1f looks=%zu full_reads=%d cpu_per_wall=%.6f "
        "look_ms_median=%.3f look_ms_max=%.3f first_look_ms=%.3f\n",
        processes, wall, looks.size(), fullReads, cpu / wall, Median(looks),
        looks.empty() ? 0.0 : *std::max_element(looks.begin(), looks.end()), firstLookMs);
    return failed ? 1 : 0;
}
