// Per-game switching: the rule file and its errors, what each unit should have for a list of
// running processes, the scan of a proc-like tree, and the switcher's bookkeeping over time.
#include "session/Autoswitch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/FileFixtures.h"
#include "support/Wait.h"
#include "sys/UniqueFd.h"

namespace {

using session::ProcessScanner;
using session::RunningProcess;
using session::Switcher;
using session::SwitchRule;
using session::SwitchRules;
using settings_test::TempDir;
using settings_test::WriteFile;

// A rule names a process or a pattern and leaves the other empty. A serial, when given, limits the
// rule to that unit.
SwitchRule ByProcess(std::string process, std::string profile,
                     std::optional<std::uint32_t> serial = std::nullopt) {
    return {std::move(process), {}, std::move(profile), serial};
}
// Builds a pattern rule, leaving the process empty and passing the serial through unchanged.
SwitchRule ByPattern(std::string pattern, std::string profile,
                     std::optional<std::uint32_t> serial = std::nullopt) {
    return {{}, std::move(pattern), std::move(profile), serial};
}

// A tree laid out like /proc: a folder per process holding comm (its name and a newline)
// and cmdline (its arguments, each ended by a NUL).
class FakeProc {
  public:
    // The root is made at once, so a tree with no process folder scans as an empty list rather
    // than as a failure.
    explicit FakeProc(std::string root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_);
    }
    const std::string& Root() const { return root_; }
    // Add makes the folder, while Set only rewrites the two files, so Set on a PID not yet added
    // fails to write.
    void Add(int pid, const std::string& comm, const std::vector<std::string>& argv) {
        std::filesystem::create_directories(Dir(pid));
        Set(pid, comm, argv);
    }
    // What a process that rewrites its name and command line leaves there.
    void Set(int pid, const std::string& comm, const std::vector<std::string>& argv) {
        // Each argument ends with a NUL, as in the kernel's cmdline; no arguments leave an empty
        // file.
        std::string cmdline;
        for (const std::string& a : argv)
            cmdline += a + '\0';
        WriteFile(Dir(pid) + "/comm", comm + "\n");
        WriteFile(Dir(pid) + "/cmdline", cmdline);
    }
    // Removing the whole folder stands for a process that ended.
    void Remove(int pid) { std::filesystem::remove_all(Dir(pid)); }
    std::string Dir(int pid) const { return root_ + "/" + std::to_string(pid); }

  private:
    std::string root_;
};

// --- the rule file ----------------------------------------------------------------------------

TEST(AutoswitchRules, BadFilesAreRefusedWithEachProblemsLineAndColumn) {
    // Every case reuses one path, so each write replaces the previous case's text.
    const TempDir tmp;
    const std::string path = tmp / "autoswitch.xml";
    const std::string head = "<autoswitch version=\"1\">\n";
    const std::string tail = "</autoswitch>\n";
    // Each error gives the line and column of the offending element, counting from 1, so
    // indentation shifts the column: a tab gives 2:2. One file can report several problems, as the
    // four bad serials show.
    const struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> errors;  // each after "PATH:"
    } cases[] = {
        {"not XML",
         head + "  <rule process=\"acc\" profile=\"GT3\">\n" + tail,
         {"3:3: not well-formed XML: Start-end tags mismatch"}},
        {"not XML at all", "acc GT3\n", {"2:1: not well-formed XML: No document element found"}},
        {"wrong root",
         "<?xml version=\"1.0\"?>\n<rules version=\"1\"/>\n",
         {"2:1: the root element must be <autoswitch>"}},
        {"no version", "<autoswitch>\n" + tail, {"1:1: <autoswitch> needs version=\"1\""}},
        {"wrong version",
         "\n <autoswitch version=\"2\">\n" + tail,
         {"2:2: version \"2\" of the rules is not known (this program reads version 1)"}},
        {"unknown element",
         head + "  <rule process=\"acc\" profile=\"GT3\"/>\n  <game name=\"acc\"/>\n" + tail,
         {"3:3: unknown element <game> (expected <rule> or <default>)"}},
        {"unknown attribute of a rule",
         head + "  <rule process=\"acc\" profile=\"GT3\" when=\"night\"/>\n" + tail,
         {"2:3: <rule> has no attribute when"}},
        {"unknown attribute of the default",
         head + "  <default profile=\"Road\" unit=\"2A\"/>\n" + tail,
         {"2:3: <default> has no attribute unit"}},
        {"rule without profile",
         head + "  <rule process=\"acc\"/>\n" + tail,
         {"2:3: <rule>: a rule needs a profile"}},
        {"rule with process and pattern",
         head + "<rule process=\"acc\" pattern=\"*acc*\" profile=\"GT3\"/>\n" + tail,
         {"2:1: <rule>: a rule names a process or a pattern (one of the two)"}},
        {"rule with neither",
         head + "\t<rule profile=\"GT3\" unit=\"002A\"/>\n" + tail,
         {"2:2: <rule>: a rule names a process or a pattern (one of the two)"}},
        {"bad unit serials",
         head + "  <rule process=\"acc\" profile=\"GT3\" unit=\"12G\"/>\n" +
             "  <rule process=\"acc\" profile=\"GT3\" unit=\"123456789\"/>\n" +
             "  <rule process=\"acc\" profile=\"GT3\" unit=\"\"/>\n" +
             "  <rule process=\"acc\" profile=\"GT3\" unit=\"-2A\"/>\n" + tail,
         {"2:3: unit=\"12G\" is not a serial (hexadecimal, such as 002A)",
          "3:3: unit=\"123456789\" is not a serial (hexadecimal, such as 002A)",
          "4:3: unit=\"\" is not a serial (hexadecimal, such as 002A)",
          "5:3: unit=\"-2A\" is not a serial (hexadecimal, such as 002A)"}},
        {"bad profile names",
         head + "  <rule process=\"acc\" profile=\"GT3/wet\"/>\n  <default profile=\".road\"/>\n" +
             tail,
         {"2:3: <rule>: a profile name may not contain '/'",
          "3:3: <default>: a profile name may not start with '.'"}},
        {"default without profile",
         head + "  <default/>\n" + tail,
         {"2:3: <default>: a profile needs a name"}},
        {"two defaults",
         head + "  <default profile=\"Road\"/>\n  <rule process=\"acc\" profile=\"GT3\"/>\n" +
             "  <default profile=\"Rain\"/>\n" + tail,
         {"4:3: there is more than one <default>"}},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        // The list starts with a stale entry, so the comparison shows ReadRules replaces the list
        // rather than adding to it.
        std::vector<std::string> errors{"stale"};
        // Any problem refuses the whole file with nullopt rather than keeping the rules that were
        // valid.
        EXPECT_EQ(session::ReadRules(path, errors), std::nullopt) << c.what;
        std::vector<std::string> expected;
        for (const std::string& e : c.errors)
            expected.push_back(path + ":" + e);
        EXPECT_EQ(errors, expected) << c.what;
    }
}

TEST(AutoswitchRules, AMissingFileHoldsNoRulesAndNoError) {
    const TempDir tmp;
    std::vector<std::string> errors{"stale"};
    // A file that does not exist is read as no rules and no default, and the stale entry is
    // cleared.
    const auto rules = session::ReadRules(tmp / "autoswitch.xml", errors);
    ASSERT_TRUE(rules.has_value());
    EXPECT_EQ(*rules, SwitchRules{});
    EXPECT_TRUE(errors.empty());
    // A folder where the file should be is a problem, not a missing file.
    std::filesystem::create_directory(tmp / "folder.xml");
    // Unlike a missing file, a path that cannot be read as a file is an error naming the path and
    // the system's reason.
    EXPECT_EQ(session::ReadRules(tmp / "folder.xml", errors), std::nullopt);
    EXPECT_EQ(errors,
              std::vector<std::string>{"cannot read " + (tmp / "folder.xml") + ": Is a directory"});
}

TEST(AutoswitchRules, WrittenRulesReadBackTheSame) {
    const TempDir tmp;
    // The values need escaping in XML or are edge cases: ampersands, quotes, angle brackets,
    // apostrophes, backslashes, non-ASCII text, serial 0 and the largest 32-bit serial. Serial 0
    // stays a unit rule, distinct from a rule for all units.
    const SwitchRules rules{
        {
            ByProcess("acc", "GT3"),
            ByPattern(R"(*Assetto & "Corsa" <Competizione>*.exe* 'x')", "GT3 & <LMP>"),
            ByProcess("AC2-Win64-Shipping.exe", "Brake only", 0x2A),
            ByPattern(R"(*\Games\iRacing\*)", "Nürburgring 🏁", 0xDEADBEEF),
            ByProcess("rf2", "Road", 0),
        },
        "Road & \"rain\"",
    };
    // The folders under the temporary root are not made here, so WriteRules must create them.
    const std::string path = tmp / "config/trimdeck/autoswitch.xml";
    ASSERT_EQ(session::WriteRules(path, rules), std::nullopt);
    std::vector<std::string> errors;
    const auto read = session::ReadRules(path, errors);
    ASSERT_TRUE(read.has_value()) << testing::PrintToString(errors);
    EXPECT_EQ(*read, rules);
    // The file on disk must be exactly RulesText's output for these rules.
    EXPECT_EQ(settings_test::ReadFile(path), session::RulesText(rules));

    // Writing empty rules over the earlier file must read back as empty, not as what was there
    // before.
    const SwitchRules none;
    ASSERT_EQ(session::WriteRules(path, none), std::nullopt);
    EXPECT_EQ(session::ReadRules(path, errors), none);
}

// The rules are written in the user's own folder only, and replacing them replaces the file's
// name: a link planted as the rules file is replaced itself, its target never written.
TEST(AutoswitchRules, WritingNeverGoesThroughALinkOrIntoAFolderOthersMayWriteIn) {
    const TempDir tmp;
    const std::string dir = tmp / "trimdeck", path = dir + "/autoswitch.xml";
    std::filesystem::create_directories(dir);
    WriteFile(tmp / "victim", "keep me\n");
    // The rules path is planted as a symlink to a file outside the rules folder.
    std::filesystem::create_symlink(tmp / "victim", path);
    const SwitchRules rules{{ByProcess("acc", "GT3")}, "Road"};

    // The write succeeds by replacing the link itself: the target keeps its text and the path
    // becomes a plain file.
    ASSERT_EQ(session::WriteRules(path, rules), std::nullopt);
    EXPECT_EQ(settings_test::ReadFile(tmp / "victim"), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(settings_test::ReadFile(path), session::RulesText(rules));

    // Once the folder is writable by everyone, writing is refused before anything changes. The
    // message names the folder, its mode and the chmod that mends it.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const auto refused = session::WriteRules(path, SwitchRules{});
    EXPECT_EQ(refused, "cannot use " + dir +
                           ": other users may write in it (mode 0777; chmod go-w " + dir +
                           " mends it)");
    EXPECT_EQ(settings_test::ReadFile(path), session::RulesText(rules));
    std::string error;
    // Starting an edit through RulesEdit is refused as well for that folder.
    EXPECT_FALSE(session::RulesEdit::Begin(path, error));
}

TEST(AutoswitchRules, RuleTextNamesWhatItMatches) {
    // RuleText names the match, and the unit only for a unit rule, as four or more hex digits.
    EXPECT_EQ(session::RuleText(ByProcess("acc", "GT3")), "process acc");
    EXPECT_EQ(session::RuleText(ByPattern("*acc*.exe*", "GT3", 0x2A)),
              "pattern *acc*.exe* on unit 002A");
    // RuleError gives the first problem of a single rule, or nullopt when the rule is usable; a
    // pattern of "*" alone is allowed.
    EXPECT_EQ(session::RuleError(ByProcess("acc", "")), "a rule needs a profile");
    EXPECT_EQ(session::RuleError(ByPattern("*", "GT3")), std::nullopt);
}

// --- what a unit should have ------------------------------------------------------------------

struct Proc {
    // One fake process for the tables: PID, the name written to comm, and the arguments written to
    // cmdline.
    int pid;
    std::string comm;
    std::vector<std::string> argv;
};

TEST(AutoswitchMatch, TheFirstMatchingRuleForTheUnitWinsElseTheDefault) {
    // Background processes in every case. accounts-daemon is there for the whole-name case, where
    // a rule for "accounts" must not match it.
    const std::vector<Proc> desktop = {
        {1, "systemd", {"/sbin/init", "splash"}},
        {2, "kthreadd", {}},
        {880, "steam", {"/home/ada/.steam/ubuntu12_32/steam", "-silent"}},
        {1200, "accounts-daemon", {"/usr/libexec/accounts-daemon"}},
    };
    const Proc acc{4100, "acc.exe", {"C:\\Games\\ACC\\acc.exe", "-dx11"}};
    // Under Wine the kernel's name may be the loader's: only the first argument tells.
    const Proc accUnderWine{4101, "preloader", {"C:\\Games\\ACC\\acc.exe"}};
    // The game path appears only as a later argument, so just a pattern over the joined command
    // line can find it; the match also ignores case.
    const Proc proton{5000,
                      "proton",
                      {"/home/ada/Steam/steamapps/common/Proton 8.0/proton", "waitforexitandrun",
                       "/home/ada/Steam/steamapps/common/Assetto Corsa/AssettoCorsa.exe"}};
    const Proc ams2{3000, "AMS2AVX.exe", {"Z:\\games\\Automobilista 2\\AMS2AVX.exe"}};
    // The kernel's name is the game's while the first argument is a launcher script, so a process
    // rule must match on the name.
    const Proc nativeGame{6000, "F1_24", {"/opt/launcher.sh"}};
    // Game processes are appended after the desktop list, so they come later in the scan.
    const auto with = [&](std::vector<Proc> more) {
        std::vector<Proc> all = desktop;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };

    // Each case gives the rules, the running processes and the unit serial. It expects the
    // profile, the index of the winning rule counting from 0 (-1 for the default or for nothing)
    // and the matched process's name (empty when no rule won). The cases show three things. Rule
    // order in the file decides, not process order. A rule for another unit is skipped and later
    // rules still count. A process with no command line matches no pattern, not even "*".
    const struct Case {
        const char* what;
        SwitchRules rules;
        std::vector<Proc> running;
        std::uint32_t serial;
        std::string profile;
        int rule;
        std::string process;
    } cases[] = {
        {"the kernel's name, ignoring case",
         {{ByProcess("f1_24", "F1")}, ""},
         with({nativeGame}),
         0x2A,
         "F1",
         0,
         "F1_24"},
        {"the last part of a Windows path in the first argument, ignoring case",
         {{ByProcess("ACC.EXE", "GT3")}, ""},
         with({accUnderWine}),
         0x2A,
         "GT3",
         0,
         "preloader"},
        {"a whole name only", {{ByProcess("accounts", "X")}, ""}, desktop, 0x2A, "", -1, ""},
        {"a pattern over arguments joined by spaces",
         {{ByPattern("*proton waitforexitandrun *assetto corsa/*.exe", "AC")}, ""},
         with({proton}),
         0x2A,
         "AC",
         0,
         "proton"},
        {"a pattern holding a Windows path",
         {{ByPattern(R"(*\Games\ACC\*)", "GT3")}, ""},
         with({acc}),
         0x2A,
         "GT3",
         0,
         "acc.exe"},
        {"a pattern and a process without a command line",
         {{ByPattern("*", "Any")}, "Road"},
         {{2, "kthreadd", {}}},
         0x2A,
         "Road",
         -1,
         ""},
        {"a unit's own rule first, for that unit",
         {{ByProcess("acc.exe", "GT3 2A", 0x2A), ByProcess("acc.exe", "GT3")}, ""},
         with({acc}),
         0x2A,
         "GT3 2A",
         0,
         "acc.exe"},
        {"a unit's own rule first, for another unit",
         {{ByProcess("acc.exe", "GT3 2A", 0x2A), ByProcess("acc.exe", "GT3")}, ""},
         with({acc}),
         0x2B,
         "GT3",
         1,
         "acc.exe"},
        {"a rule for all units before a unit's own",
         {{ByProcess("acc.exe", "GT3"), ByProcess("acc.exe", "GT3 2A", 0x2A)}, ""},
         with({acc}),
         0x2A,
         "GT3",
         0,
         "acc.exe"},
        {"only another unit's rule matches",
         {{ByProcess("acc.exe", "GT3 2A", 0x2A)}, "Road"},
         with({acc}),
         0x2B,
         "Road",
         -1,
         ""},
        {"the first rule in the file, not the first process",
         {{ByProcess("acc.exe", "GT3"), ByPattern("*automobilista*", "AMS2")}, ""},
         with({ams2, acc}),
         0x2A,
         "GT3",
         0,
         "acc.exe"},
        {"the first rule in the file, the other order",
         {{ByPattern("*automobilista*", "AMS2"), ByProcess("acc.exe", "GT3")}, ""},
         with({ams2, acc}),
         0x2A,
         "AMS2",
         0,
         "AMS2AVX.exe"},
        {"the default when nothing matches",
         {{ByProcess("acc.exe", "GT3")}, "Road"},
         desktop,
         0x2A,
         "Road",
         -1,
         ""},
        {"nothing when nothing matches and there is no default",
         {{ByProcess("acc.exe", "GT3")}, ""},
         desktop,
         0x2A,
         "",
         -1,
         ""},
        {"no rules, no processes", {}, {}, 0x2A, "", -1, ""},
    };
    // Each case gets its own tree and scanner, so no case sees another's processes or scan
    // history.
    for (const Case& c : cases) {
        const TempDir tmp;
        FakeProc proc(tmp / "proc");
        for (const Proc& p : c.running)
            proc.Add(p.pid, p.comm, p.argv);
        ProcessScanner scanner(proc.Root());
        const auto running = scanner.Scan();
        ASSERT_TRUE(running.has_value()) << c.what;
        // Counting the scanned processes first makes sure every fake process was listed before
        // matching is judged.
        ASSERT_EQ(running->size(), c.running.size()) << c.what;
        // The free function is used here without a Switcher, so only rules, processes and serial
        // decide the result.
        const session::Wanted w = session::WantedFor(c.rules, *running, c.serial);
        EXPECT_EQ(w.Profile, c.profile) << c.what;
        EXPECT_EQ(w.Rule, c.rule) << c.what;
        EXPECT_EQ(w.Process, c.process) << c.what;
    }
}

// --- the scan ---------------------------------------------------------------------------------

TEST(AutoswitchScanner, ListsEveryProcessFolderAndNothingElse) {
    const TempDir tmp;
    FakeProc proc(tmp / "proc");
    proc.Add(1, "systemd", {"/sbin/init", "splash"});
    proc.Add(4100, "preloader", {"C:\\Games\\ACC\\acc.exe", "-dx11", ""});
    proc.Add(7, "kworker/0:1", {});
    proc.Add(123456, "Game Thread", {"/opt/My Game/bin/game", "--name", "Spa Francorchamps"});
    // Not processes: other names, a numbered file, a process folder gone empty.
    for (const char* name : {"self", "sys", "12abc", "0", "007"}) {
        // These names are either not all digits or start with 0 ("0" and "007"), so they are not
        // taken as PIDs even though they hold valid comm and cmdline files.
        const std::string dir = proc.Root() + "/" + name;
        std::filesystem::create_directory(dir);
        WriteFile(dir + "/comm", "bash\n");
        WriteFile(dir + "/cmdline", std::string("bash\0", 5));
    }
    // A numbered plain file and a process folder with no files are both left out.
    WriteFile(proc.Root() + "/99", "");
    std::filesystem::create_directory(proc.Dir(300));

    ProcessScanner scanner(proc.Root());
    const auto running = scanner.Scan();
    ASSERT_TRUE(running.has_value());
    // The list comes sorted by PID (1, 7, 4100, 123456) whatever the folder order. The name loses
    // its trailing newline but keeps a slash or spaces. Program is the first argument after its
    // last '/' or '\', empty with no arguments. The command line joins arguments with single
    // spaces, and an empty last argument adds no trailing space.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "systemd", "init", "/sbin/init splash"},
        {"7", "kworker/0:1", "", ""},
        {"4100", "preloader", "acc.exe", "C:\\Games\\ACC\\acc.exe -dx11"},
        {"123456", "Game Thread", "game", "/opt/My Game/bin/game --name Spa Francorchamps"},
    };
    std::vector<std::vector<std::string>> got;
    for (const RunningProcess& p : *running)
        got.push_back({std::to_string(p.Pid), p.Name, p.Program, p.CommandLine});
    EXPECT_EQ(got, expected);

    // A root that does not exist fails with nullopt rather than giving an empty list.
    EXPECT_EQ(ProcessScanner(tmp / "missing").Scan(), std::nullopt);
}

// A process that leaves is dropped at the next scan, whether it is young or old.
TEST(AutoswitchScanner, SeesProcessesComeAndGo) {
    const TempDir tmp;
    FakeProc proc(tmp / "proc");
    proc.Add(1, "systemd", {"/sbin/init"});
    ProcessScanner scanner(proc.Root());
    const auto pids = [&] {
        std::vector<int> list;
        const std::vector<RunningProcess> running = scanner.Scan().value();
        for (const RunningProcess& p : running)
            list.push_back(p.Pid);
        return list;
    };
    EXPECT_EQ(pids(), std::vector<int>{1});
    proc.Add(4100, "acc.exe", {"acc.exe"});
    EXPECT_EQ(pids(), (std::vector<int>{1, 4100}));
    // After these kYoungScans further scans, 4100 is no longer young, so the removal below is that
    // of an old process.
    for (int i = 0; i < ProcessScanner::kYoungScans; ++i)
        EXPECT_EQ(pids(), (std::vector<int>{1, 4100}));
    proc.Remove(4100);
    EXPECT_EQ(pids(), std::vector<int>{1}) << "an old process that left";
    proc.Add(4200, "acc.exe", {"acc.exe"});
    EXPECT_EQ(pids(), (std::vector<int>{1, 4200}));
    proc.Remove(4200);
    EXPECT_EQ(pids(), std::vector<int>{1}) << "a young process that left";
}

// Each call to commandOf is one Scan, and scans counts them, so the scan numbers below are the
// scanner's own.
TEST(AutoswitchScanner, AYoungProcessIsReadAgainAtEachScanAndANewProgramWithinTwo) {
    const TempDir tmp;
    FakeProc proc(tmp / "proc");
    ProcessScanner scanner(proc.Root());
    int scans = 0;
    const auto commandOf = [&](int pid) {
        ++scans;
        const std::vector<RunningProcess> running = scanner.Scan().value();
        for (const RunningProcess& p : running)
            if (p.Pid == pid) return p.Name + "|" + p.Program + "|" + p.CommandLine;
        return std::string("gone");
    };
    proc.Add(1, "systemd", {"/sbin/init"});
    proc.Add(2, "kthreadd", {});
    EXPECT_EQ(commandOf(1), "systemd|init|/sbin/init");
    // A game started through Wine: the loader first, the game's own command line a moment
    // later, in the last scan in which the process is young: read at once.
    proc.Add(4100, "start.exe", {"C:\\windows\\system32\\start.exe", "/unix", "acc.exe"});
    // born is the number of the scan that first sees 4100, counted as the first of its young
    // scans.
    const int born = scans + 1;
    EXPECT_EQ(commandOf(4100),
              "start.exe|start.exe|C:\\windows\\system32\\start.exe /unix acc.exe");
    // Stops just before scan born + kYoungScans - 1, the last in which 4100 is still young, so the
    // rewrite below is read in that very scan.
    while (scans < born + ProcessScanner::kYoungScans - 2)
        commandOf(4100);
    proc.Set(4100, "acc.exe", {"C:\\Games\\ACC\\acc.exe", "-dx11"});
    EXPECT_EQ(commandOf(4100), "acc.exe|acc.exe|C:\\Games\\ACC\\acc.exe -dx11")
        << "read again in its scan " << scans - born + 1;

    // Old processes (also ones running at the first scan, of an age nobody knows), long
    // before the full listing: one that runs another program (a new name) is read whole
    // within two scans, whichever PID and scan it falls on.
    const struct {
        // Alternating PIDs and going back to earlier names makes each change land on a different
        // PID and scan; every change gives the process a new name.
        int pid;
        std::string comm;
        std::vector<std::string> argv;
    } changes[] = {
        {1, "bash", {"/bin/bash", "run-game"}},
        {2, "rF2", {"/opt/rF2/rF2", "+fullscreen"}},
        {4100, "wine64-preload", {"C:\\Games\\ACC\\acc.exe", "-dx12"}},
        {2, "kthreadd", {}},
        {1, "systemd", {"/sbin/init"}},
        {4100, "acc.exe", {"C:\\Games\\ACC\\acc.exe", "-dx11"}},
        {2, "rF2", {"rF2"}},
    };
    for (const auto& c : changes) {
        // Builds the expected reading the way the scanner forms it: name, then the first argument
        // after its last '/' or '\', then the arguments joined by single spaces.
        std::string want = c.comm + "|";
        std::string line;
        for (const std::string& a : c.argv)
            line += (line.empty() ? "" : " ") + a;
        if (!c.argv.empty())
            want += c.argv[0].substr(c.argv[0].find_last_of("/\\") == std::string::npos
                                         ? 0
                                         : c.argv[0].find_last_of("/\\") + 1);
        want += "|" + line;
        proc.Set(c.pid, c.comm, c.argv);
        const int from = scans;
        std::string seen;
        // Scans at most twice, stopping as soon as the new reading shows.
        while (scans - from < 2 && seen != want)
            seen = commandOf(c.pid);
        EXPECT_EQ(seen, want) << "within 2 scans, from scan " << from;
    }

    // A command line rewritten under the same name is read at the full listing.
    proc.Set(4100, "acc.exe", {"C:\\Games\\ACC\\acc.exe", "-dx12"});
    // The full listing must still lie ahead, or the loop below would check nothing.
    ASSERT_LT(scans, ProcessScanner::kFullReadEvery - 1);
    // Until scan kFullReadEvery the old command line is still reported, since only the arguments
    // changed and the name did not.
    while (scans < ProcessScanner::kFullReadEvery - 1)
        EXPECT_EQ(commandOf(4100), "acc.exe|acc.exe|C:\\Games\\ACC\\acc.exe -dx11")
            << "scan " << scans;
    // This is scan number kFullReadEvery, the full listing, which reads every process again.
    EXPECT_EQ(commandOf(4100), "acc.exe|acc.exe|C:\\Games\\ACC\\acc.exe -dx12");
}

// A shell that waits for a line on its stdin, then execs cat (which waits for the end of its
// input); ended and reaped with its owner.
class ExecingChild {
  public:
    // The pipe is close-on-exec. The dup2 in the file actions gives the child a stdin without that
    // flag, so the child keeps only fd 0 of the pipe.
    ExecingChild() {
        int fds[2];
        // On a failed pipe pid_ stays -1, which the test's ASSERT_GT catches and the destructor
        // skips.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // The parent's read end is closed when the constructor returns, leaving the child the only
        // reader.
        const sys::UniqueFd in(fds[0]);
        input_ = sys::UniqueFd(fds[1]);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in.get(), STDIN_FILENO);
        // posix_spawn takes non-const char pointers, so the arguments live in writable arrays.
        char sh[] = "sh", c[] = "-c", script[] = "read line; exec cat >/dev/null";
        char* argv[] = {sh, c, script, nullptr};
        // The child gets an empty environment.
        char* envp[] = {nullptr};
        // Resets pid_ on failure so that the destructor never waits on a process that does not
        // exist.
        if (::posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv, envp) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ExecingChild(const ExecingChild&) = delete;
    ExecingChild& operator=(const ExecingChild&) = delete;
    // The order matters: closing the write end first lets read or cat see the end of input and
    // exit, so the wait below can return.
    ~ExecingChild() {
        // Retries waitpid only when a signal interrupts it; any other failure ends the loop.
        input_ = sys::UniqueFd();  // cat (or the shell) reads the end of its input
        if (pid_ > 0)
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    pid_t Pid() const { return pid_; }
    // One line finishes the shell's read, after which it execs cat under the same PID.
    bool Go() { return ::write(input_.get(), "go\n", 3) == 3; }
    // Reads the child's name from the real /proc; the result is empty if the file cannot be read.
    std::string Comm() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }

  private:
    sys::UniqueFd input_;
    pid_t pid_ = -1;
};

// Runs against the real /proc through Update and Running instead of Scan.
TEST(AutoswitchScanner, ARealProcessThatExecsIsSeenWithinTwoScans) {
    ExecingChild child;
    ASSERT_GT(child.Pid(), 0);
    // Waits until the spawned shell shows as sh, so the scan starts from a settled name.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return child.Comm() == "sh"; }));
    ProcessScanner scanner("/proc");
    const auto find = [&]() -> std::optional<RunningProcess> {
        for (const RunningProcess& p : scanner.Running())
            if (p.Pid == child.Pid()) return p;
        return std::nullopt;
    };
    // The child is there at the scanner's first update, so it counts as an old process.
    ASSERT_TRUE(scanner.Update());
    ASSERT_TRUE(find());
    EXPECT_EQ(find()->Name, "sh");
    // Arguments holding spaces are joined unchanged, so the command line cannot be split back into
    // its arguments.
    EXPECT_EQ(find()->CommandLine, "sh -c read line; exec cat >/dev/null");

    // Running at the first scan: an old process, whose exec makes no task.
    ASSERT_TRUE(child.Go());
    // The exec keeps the PID, so the scanner must notice the new name within two updates.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return child.Comm() == "cat"; }));
    // Updates at most twice, stopping once cat is seen.
    for (int scan = 0; scan < 2 && !(find() && find()->Name == "cat"); ++scan)
        ASSERT_TRUE(scanner.Update());
    ASSERT_TRUE(find());
    EXPECT_EQ(find()->Name, "cat");
    EXPECT_EQ(find()->Program, "cat");
    EXPECT_EQ(find()->CommandLine, "cat");
}

TEST(AutoswitchScanner, AProcessWhoseFilesVanishedIsLeftOut) {
    const TempDir tmp;
    FakeProc proc(tmp / "proc");
    proc.Add(1, "systemd", {"/sbin/init"});
    ProcessScanner scanner(proc.Root());
    ASSERT_EQ(scanner.Scan().value().size(), 1u);
    proc.Add(4100, "acc.exe", {"acc.exe"});  // started since: young, read at every scan
    ASSERT_EQ(scanner.Scan().value().size(), 2u);
    // A process ending between the listing and the reading: its folder is there, empty.
    std::filesystem::remove(proc.Dir(4100) + "/comm");
    // Both files are gone while the folder stays, as for a process that ended between listing and
    // reading.
    std::filesystem::remove(proc.Dir(4100) + "/cmdline");
    // Such a process is dropped rather than reported with an empty name.
    const auto running = scanner.Scan().value();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].Pid, 1);
}

// The tree's loadavg as the kernel writes it: the count of tasks and the last PID given out.
void SetTasks(const FakeProc& proc, int tasks, int lastPid) {
    // The fourth field is running/total tasks and the fifth is the last PID given out, the two
    // values the scanner compares between scans.
    WriteFile(proc.Root() + "/loadavg",
              "0.52 0.58 0.59 2/" + std::to_string(tasks) + " " + std::to_string(lastPid) + "\n");
}

// Reduces a scan to its PIDs, in the scanner's order.
std::vector<int> PidsOf(const std::vector<RunningProcess>& running) {
    std::vector<int> pids;
    for (const RunningProcess& p : running)
        pids.push_back(p.Pid);
    return pids;
}

// Changes counts the updates in which the list or any reading changed. The counter stays put when
// an update finds all as before.
TEST(AutoswitchScanner, ListsTheTreeAgainOnlyWhenItsTasksChanged) {
    const TempDir tmp;
    FakeProc proc(tmp / "proc");
    proc.Add(1, "systemd", {"/sbin/init"});
    SetTasks(proc, 100, 4000);
    ProcessScanner scanner(proc.Root());
    // scans counts updates here, so the full listing arrives at update kFullReadEvery.
    int scans = 0;
    const auto pids = [&] {
        ++scans;
        EXPECT_TRUE(scanner.Update());
        return PidsOf(scanner.Running());
    };
    EXPECT_EQ(pids(), std::vector<int>{1});
    // Later steps are measured from this count, so the test does not depend on the counter's
    // starting value.
    const std::uint64_t changes = scanner.Changes();

    // A folder that appears while loadavg says no task was made is not listed (the tree is
    // taken to be as it was)...
    proc.Add(4100, "acc.exe", {"acc.exe"});
    // The task count and last PID are unchanged, so the folder is not listed and the counter stays
    // put.
    EXPECT_EQ(pids(), std::vector<int>{1});
    EXPECT_EQ(scanner.Changes(), changes) << "nothing changed";
    // ...and is once the last PID moved on.
    SetTasks(proc, 101, 4100);
    // The moved last PID brings a listing; adding 4100 counts as one change.
    EXPECT_EQ(pids(), (std::vector<int>{1, 4100}));
    EXPECT_EQ(scanner.Changes(), changes + 1);

    // A young process is read again without a listing.
    proc.Set(4100, "acc.exe", {"C:\\Games\\ACC\\acc.exe"});
    // 4100 is young, so it is read again and its new command line counts as a change.
    pids();
    EXPECT_EQ(scanner.Running()[1].CommandLine, "C:\\Games\\ACC\\acc.exe");
    EXPECT_EQ(scanner.Changes(), changes + 2);
    pids();
    EXPECT_EQ(scanner.Changes(), changes + 2) << "read again, the same";

    // A process that ended lowers the count of tasks.
    proc.Remove(4100);
    // Lowering the task count with the last PID unchanged is enough to bring a listing that drops
    // 4100.
    SetTasks(proc, 100, 4100);
    EXPECT_EQ(pids(), std::vector<int>{1});
    EXPECT_EQ(scanner.Changes(), changes + 3);

    // The full read lists the tree whatever loadavg says.
    proc.Add(4200, "rf2", {"rf2"});
    // 4200 is hidden because loadavg still reads 100 and 4100 until the full listing.
    while (scans < ProcessScanner::kFullReadEvery - 1)
        EXPECT_EQ(pids(), std::vector<int>{1}) << "scan " << scans;
    EXPECT_EQ(pids(), (std::vector<int>{1, 4200}));
    EXPECT_EQ(scanner.Changes(), changes + 4);
}

TEST(AutoswitchScanner, ABadOrMissingLoadavgMeansAListingEveryScan) {
    // An empty file, a line missing the last PID, garbage, and "-" for no file at all.
    for (const std::string loadavg : {"", "0.52 0.58 0.59 2/100\n", "garbage\n", "-"}) {
        const TempDir tmp;
        FakeProc proc(tmp / "proc");
        proc.Add(1, "systemd", {"/sbin/init"});
        // "-" only marks the case where no loadavg is written.
        if (loadavg != "-") WriteFile(proc.Root() + "/loadavg", loadavg);
        ProcessScanner scanner(proc.Root());
        ASSERT_TRUE(scanner.Update());
        proc.Add(4100, "acc.exe", {"acc.exe"});
        // The second update lists again despite no usable loadavg, so 4100 appears right away.
        ASSERT_TRUE(scanner.Update());
        EXPECT_EQ(PidsOf(scanner.Running()), (std::vector<int>{1, 4100})) << '"' << loadavg << '"';
    }
}

TEST(AutoswitchScanner, AFailedScanKeepsWhatWasSeen) {
    const TempDir tmp;
    FakeProc proc(tmp / "proc");
    proc.Add(1, "systemd", {"/sbin/init"});
    proc.Add(4100, "acc.exe", {"acc.exe"});
    ProcessScanner scanner(proc.Root());
    ASSERT_TRUE(scanner.Update());
    // Moving the root away makes the tree unreadable from the scanner's path.
    std::filesystem::rename(proc.Root(), tmp / "elsewhere");
    // Update reports the failure and Scan gives nullopt, while Running keeps the last good list.
    EXPECT_FALSE(scanner.Update());
    EXPECT_EQ(scanner.Scan(), std::nullopt);
    EXPECT_EQ(PidsOf(scanner.Running()), (std::vector<int>{1, 4100}));
}

// --- the switcher -----------------------------------------------------------------------------

class SwitcherTest : public ::testing::Test {
  protected:
    // Members are made in declaration order, and proc and rulesPath use tmp, so tmp must stay
    // first.
    TempDir tmp;
    FakeProc proc{tmp / "proc"};
    std::string rulesPath = tmp / "config/autoswitch.xml";

    // PID 1 runs in every test, so the tree is never empty.
    SwitcherTest() { proc.Add(1, "systemd", {"/sbin/init"}); }
    void WriteRules(const SwitchRules& rules) {
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_EQ(session::WriteRules(rulesPath, rules), std::nullopt);
    }
    // Two serials, to tell each unit's bookkeeping apart.
    static constexpr std::uint32_t A = 0x2A, B = 0x2B;
};

// Due compares the wanted profile with the one last marked Done for that unit. A unit never marked
// counts as having none, so it is due only once something is wanted. Forget drops the mark.
TEST_F(SwitcherTest, DueFollowsAGameWithoutADefault) {
    WriteRules({{ByProcess("acc", "GT3")}, ""});
    Switcher s(rulesPath, proc.Root());
    // Look returns the lines to log; an empty list means nothing went wrong.
    EXPECT_EQ(s.Look(), std::vector<std::string>{});
    EXPECT_EQ(s.WantedFor(A).Profile, "");
    EXPECT_FALSE(s.Due(A)) << "nothing wanted, nothing done";

    proc.Add(4100, "acc", {"acc"});
    s.Look();
    EXPECT_EQ(s.WantedFor(A).Profile, "GT3");
    EXPECT_TRUE(s.Due(A));
    EXPECT_TRUE(s.Due(B));
    // Done records the profile now wanted as the one applied to that unit only.
    s.Done(A);
    EXPECT_FALSE(s.Due(A));
    EXPECT_TRUE(s.Due(B)) << "done for one unit only";
    s.Look();
    EXPECT_FALSE(s.Due(A)) << "the game still running is nothing new";
    // SwitchText numbers rules from 1, while Wanted::Rule counts from 0.
    EXPECT_EQ(Switcher::SwitchText(A, s.WantedFor(A), s.Rules()),
              "unit 002A: profile \"GT3\" (rule 1: process acc, seen in acc)");

    // With the game gone nothing is wanted, which differs from the GT3 marked done, so the unit is
    // due again.
    proc.Remove(4100);
    s.Look();
    EXPECT_EQ(s.WantedFor(A).Profile, "");
    EXPECT_TRUE(s.Due(A)) << "the game left";
    EXPECT_FALSE(s.Due(B)) << "nothing was done for it and nothing is wanted";
    s.Done(A);
    EXPECT_FALSE(s.Due(A));

    // A new PID running the same game makes it wanted again after the unit was marked done with
    // nothing.
    proc.Add(4300, "acc", {"acc"});
    s.Look();
    EXPECT_TRUE(s.Due(A)) << "the game again";
    s.Done(A);
    EXPECT_FALSE(s.Due(A));
    // A forgotten unit has no mark, so the wanted GT3 is due at once.
    s.Forget(A);
    EXPECT_TRUE(s.Due(A)) << "a unit that came back";
}

TEST_F(SwitcherTest, DueFollowsAGameWithADefault) {
    // The only rule is for unit A, so unit B can only ever want the default.
    WriteRules({{ByProcess("acc", "GT3", A)}, "Road"});
    Switcher s(rulesPath, proc.Root());
    s.Look();
    // A unit never marked done is due for the default, since the default is something wanted.
    EXPECT_TRUE(s.Due(A)) << "the default is due on a unit never seen";
    EXPECT_EQ(Switcher::SwitchText(A, s.WantedFor(A), s.Rules()),
              "unit 002A: profile \"Road\" (default: no rule matches)");
    s.Done(A);
    s.Done(B);
    EXPECT_FALSE(s.Due(A));

    // The game's rule changes what A wants; B still wants Road, which is already marked done for
    // it.
    proc.Add(4100, "acc", {"acc"});
    s.Look();
    EXPECT_TRUE(s.Due(A));
    EXPECT_FALSE(s.Due(B)) << "the rule is for the other unit";
    EXPECT_EQ(Switcher::SwitchText(A, s.WantedFor(A), s.Rules()),
              "unit 002A: profile \"GT3\" (rule 1: process acc on unit 002A, seen in acc)");
    s.Done(A);
    EXPECT_FALSE(s.Due(A));

    // When the game leaves, A falls back to the default, which differs from the GT3 marked done.
    proc.Remove(4100);
    s.Look();
    EXPECT_TRUE(s.Due(A));
    EXPECT_EQ(s.WantedFor(A).Profile, "Road");
    s.Done(A);
    EXPECT_FALSE(s.Due(A));
    s.Forget(A);
    EXPECT_TRUE(s.Due(A));
}

// The rules file is read again at each Look when it changed, and the checks below include a change
// that keeps the same size and times.
TEST_F(SwitcherTest, ARuleFileChangedOnDiskIsReadAtTheNextLook) {
    proc.Add(4100, "acc", {"acc"});
    WriteRules({{ByProcess("acc", "GT3")}, ""});
    // Keeps the first file's times so they can be put back after the second write.
    struct stat first {};
    ASSERT_EQ(::stat(rulesPath.c_str(), &first), 0);
    Switcher s(rulesPath, proc.Root());
    s.Look();
    EXPECT_EQ(s.WantedFor(A).Profile, "GT3");

    // Rules of the same size written within one tick of the file system's clock: the same
    // size and modification time as the file read before.
    WriteRules({{ByProcess("acc", "GT4")}, ""});
    // GT4 has as many bytes as GT3, and the times are reset to the first file's, yet the new rules
    // are still taken.
    const timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, rulesPath.c_str(), times, 0), 0);
    // A successful reread logs nothing.
    EXPECT_EQ(s.Look(), std::vector<std::string>{});
    EXPECT_EQ(s.WantedFor(A).Profile, "GT4");

    // The acc rule is now second, behind an rf2 rule that matches nothing, and the default Road is
    // ignored because a rule matched.
    WriteRules({{ByProcess("rf2", "LMP"), ByProcess("acc", "GT3 dry")}, "Road"});
    s.Look();
    EXPECT_EQ(s.WantedFor(A).Profile, "GT3 dry");
    EXPECT_EQ(s.Rules().Rules.size(), 2u);

    // A file removed means no rules at all, unlike a broken file, which keeps the rules in force.
    std::filesystem::remove(rulesPath);
    EXPECT_EQ(s.Look(), std::vector<std::string>{});
    EXPECT_EQ(s.Rules(), SwitchRules{}) << "no file, no rules";
    EXPECT_EQ(s.WantedFor(A).Profile, "");
}

// A broken file keeps the rules in force and is logged once.
TEST_F(SwitcherTest, ABrokenRuleFileKeepsTheRulesInForceAndIsLoggedOnce) {
    proc.Add(4100, "acc", {"acc"});
    const SwitchRules good{{ByProcess("acc", "GT3")}, "Road"};
    WriteRules(good);
    Switcher s(rulesPath, proc.Root());
    EXPECT_EQ(s.Look(), std::vector<std::string>{});

    // Both problems of this file are reported, each with its path, line and column.
    WriteFile(
        rulesPath,
        "<autoswitch version=\"1\">\n  <rule process=\"acc\"/>\n  <default/>\n</autoswitch>\n");
    // The file's problems come first, followed by one line saying the old rules stay.
    EXPECT_EQ(s.Look(), (std::vector<std::string>{
                            rulesPath + ":2:3: <rule>: a rule needs a profile",
                            rulesPath + ":3:3: <default>: a profile needs a name",
                            "the rules in force stay as they were",
                        }));
    EXPECT_EQ(s.Rules(), good);
    EXPECT_EQ(s.WantedFor(A).Profile, "GT3");
    // The same broken file is not logged again at later looks.
    EXPECT_EQ(s.Look(), std::vector<std::string>{}) << "said once";
    EXPECT_EQ(s.Look(), std::vector<std::string>{});

    // A file that is good again is taken at the next Look without any message.
    WriteRules({{ByProcess("acc", "GT3 wet")}, ""});
    EXPECT_EQ(s.Look(), std::vector<std::string>{});
    EXPECT_EQ(s.WantedFor(A).Profile, "GT3 wet");
}

// A process tree that cannot be read is logged once per failure.
TEST_F(SwitcherTest, AProcessTreeThatCannotBeReadIsLoggedOncePerFailure) {
    WriteRules({{ByProcess("acc", "GT3")}, ""});
    // The root does not exist yet, so the first Look fails.
    const std::string root = tmp / "other-proc";
    Switcher s(rulesPath, root);
    EXPECT_EQ(s.Look(), std::vector<std::string>{"cannot read the running processes"});
    EXPECT_EQ(s.Look(), std::vector<std::string>{});
    // Making the tree recovers silently, and the new process is matched at the next Look.
    FakeProc other(root);
    other.Add(4100, "acc", {"acc"});
    EXPECT_EQ(s.Look(), std::vector<std::string>{});
    EXPECT_EQ(s.WantedFor(A).Profile, "GT3");
    // A new failure is logged again, and the processes seen last keep deciding what is wanted.
    std::filesystem::remove_all(root);
    EXPECT_EQ(s.Look(), std::vector<std::string>{"cannot read the running processes"});
    EXPECT_EQ(s.WantedFor(A).Profile, "GT3") << "what was seen last stays";
}

}  // namespace
