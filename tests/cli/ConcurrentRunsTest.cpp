// Many runs at once, as separate processes on real files: each read, change and write of a
// file they share is done under its lock, so none loses what another wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/Autoswitch.h"
#include "session/SettingUnits.h"
#include "session/UnitRecords.h"
#include "settings/FileFixtures.h"
#include "support/Wait.h"

// The test's own environment, read through the global the C library keeps; each run gets it after
// the given entries.
extern char** environ;

namespace {

// How one run ended: its waitpid status, left at -1 until the run is reaped, and all it wrote to
// stderr.
struct Ended {
    int status = -1;
    std::string err;
};

// Starts every command line at once, each a process of its own with its stderr in a file,
// and waits (with a deadline) until all have ended.
std::vector<Ended> RunAtOnce(const std::vector<std::vector<std::string>>& commands,
                             const std::vector<std::string>& environment,
                             const settings_test::TempDir& tmp) {
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);  // the test's own after the test's: the first of a name wins
    // envp points into the strings of env, so env must outlive every posix_spawn below; the
    // trailing nullptr ends the array as posix_spawn needs.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // A copy of the arguments, because argv needs char* and the commands are const.
        std::vector<std::string> args = commands[i];
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input and output go to /dev/null, so no run waits for input; only stderr is
        // kept, in a file per run named by its index.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string err = tmp / ("err-" + std::to_string(i));
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // If the spawn does not set pid, it stays -1, and the waits below skip any pid that is not
        // positive.
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0)
            << argv[0];
        posix_spawn_file_actions_destroy(&actions);
        pids.push_back(pid);
    }
    // A reaped run's pid becomes 0, so it is waited for only once; left counts the runs still
    // going, and the poll stops when it reaches 0 or after 120 seconds.
    std::vector<Ended> ended(commands.size());
    std::size_t left = commands.size();
    const bool all = testing_support::WaitUntil(
        [&] {
            for (std::size_t i = 0; i < pids.size(); ++i) {
                if (pids[i] <= 0) continue;
                if (::waitpid(pids[i], &ended[i].status, WNOHANG) == pids[i]) {
                    pids[i] = 0;
                    --left;
                }
            }
            return left == 0;
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(all) << left << " runs did not end";
    // Runs still going past the deadline are killed and reaped, so none outlives the test; then
    // each stderr file is read back whole, empty when the run wrote nothing.
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (pids[i] > 0) {
            ::kill(pids[i], SIGKILL);
            ::waitpid(pids[i], &ended[i].status, 0);
        }
        std::ifstream in(tmp / ("err-" + std::to_string(i)));
        std::stringstream text;
        text << in.rdbuf();
        ended[i].err = text.str();
    }
    return ended;
}

// How many processes each test starts at once; the second test checks that its list of settings
// has exactly this many.
constexpr int kRuns = 8;

// Eight runs each add a rule for a different game to the one shared rules file; afterwards all of
// game0 to game7 must be in it.
TEST(ConcurrentRuns, EveryAutoswitchAddKeepsItsRule) {
    const settings_test::TempDir tmp;
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < kRuns; ++i)
        commands.push_back({TRIMDECKCTL_PATH, "autoswitch", "add", "game" + std::to_string(i),
                            "Profile" + std::to_string(i)});
    // The config home points into the temporary folder, so every run reads and writes the same
    // rules file, under tmp/trimdeck.
    const auto ended = RunAtOnce(commands, {"XDG_CONFIG_HOME=" + tmp.path()}, tmp);
    for (const Ended& e : ended)
        EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.status << " " << e.err;

    std::vector<std::string> errors;
    const auto rules = session::ReadRules(session::RulesPath(tmp / "trimdeck"), errors);
    ASSERT_TRUE(rules) << (errors.empty() ? "" : errors[0]);
    std::vector<std::string> processes;
    for (const auto& r : rules->Rules)
        processes.push_back(r.Process);
    // Sorted before comparing, because the order in which the runs took the lock is not fixed.
    std::sort(processes.begin(), processes.end());
    std::vector<std::string> want;
    for (int i = 0; i < kRuns; ++i)
        want.push_back("game" + std::to_string(i));
    EXPECT_EQ(processes, want);
}

// Eight runs change eight different settings of one unit at once: the record the last one
// leaves holds every change, as the runs one after another would have left it.
TEST(ConcurrentRuns, EverySetOnOneUnitStaysInForce) {
    const settings_test::TempDir tmp;
    const std::string live = tmp / "trimdeck";
    const std::vector<std::vector<std::string>> sets = {
        {"set", "clutch", "start-deadzone", "1"},
        {"set", "clutch", "end-deadzone", "90"},
        {"set", "clutch", "curve", "exponential", "2"},
        {"set", "brake", "start-deadzone", "2"},
        {"set", "brake", "max-force", "80"},
        {"set", "brake", "output-limit", "70"},
        {"set", "throttle", "start-deadzone", "3"},
        {"set", "throttle", "end-deadzone", "95"},
    };
    ASSERT_EQ(static_cast<int>(sets.size()), kRuns);
    std::vector<std::vector<std::string>> commands;
    for (const auto& s : sets) {
        // Each command is the simulator-backed program with the live folder, followed by one set
        // command.
        commands.push_back({CTL_ON_SIM_PATH, live});
        commands.back().insert(commands.back().end(), s.begin(), s.end());
    }
    const auto ended = RunAtOnce(commands, {}, tmp);
    for (const Ended& e : ended) {
        EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.status << " " << e.err;
        EXPECT_EQ(e.err, "");
    }

    std::string error;
    const auto records = session::UnitRecords::Open(live, error);
    ASSERT_TRUE(records) << error;
    session::UnitRecord record;
    // The runs must leave a record for key 0x2A; the checks below read its Live channels.
    ASSERT_EQ(records->Read(0x2A, record, error), session::UnitRecords::Found::Record) << error;
    using namespace session;
    // Channels 0 to 2 of Live are taken as clutch, brake and throttle, the order the set commands
    // name them in.
    const pedal::Channel &clutch = record.Live[0], &brake = record.Live[1],
                         &throttle = record.Live[2];
    EXPECT_EQ(clutch.DeadZoneMin, DeadZoneFromBox(1));
    EXPECT_EQ(clutch.DeadZoneMax, DeadZoneFromBox(90));
    EXPECT_EQ(clutch.CalcType, pedal::CALCTYPE::Exponential);
    EXPECT_EQ(clutch.Exponent, ExponentFromBox(2));
    EXPECT_EQ(brake.DeadZoneMin, DeadZoneFromBox(2));
    // The brake's max-force is kept in DeadZoneMax, the field that holds end-deadzone for the
    // other pedals.
    EXPECT_EQ(brake.DeadZoneMax, BreakForceFromBox(80));
    // Output-limit is kept in BreakOutputLimit, which counts tenths.
    EXPECT_EQ(brake.BreakOutputLimit, TenthsFromBox(70));
    EXPECT_EQ(throttle.DeadZoneMin, DeadZoneFromBox(3));
    EXPECT_EQ(throttle.DeadZoneMax, DeadZoneFromBox(95));
}

}  // namespace
