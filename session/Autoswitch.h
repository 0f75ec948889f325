// Per-game switching: rules that name a profile for the processes that may be running (a
// game by its process name, or a pattern over its command line, where a game run through
// Wine or Proton shows its .exe), optionally for one unit only, and a default profile for
// when no rule matches; the scan of the running processes; and what each unit should have.
//
// The rules live in autoswitch.xml in the configuration folder:
//
//     <autoswitch version="1">
//       <rule process="acc" profile="GT3"/>
//       <rule pattern="*AssettoCorsa*.exe*" profile="GT3" unit="002A"/>
//       <default profile="Road"/>
//     </autoswitch>
//
// The first rule (in file order) that matches a running process and applies to the unit
// wins. A process name matches a process's name (as the kernel keeps it) or the last part of
// its first argument (after '/' or '\'), ignoring case. A pattern is a shell wildcard pattern
// (*, ?, [...]) over the whole command line, arguments joined by spaces, ignoring case; a
// backslash in it is an ordinary character, so a Windows path matches as it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "session/Profiles.h"
#include "session/UnitId.h"
#include "sys/PrivateFolder.h"

namespace session {

struct SwitchRule {
    std::string Process;  // a process name; or
    std::string Pattern;  // a pattern over the command line (exactly one of the two is set)
    std::string Profile;
    std::optional<std::uint32_t> Serial;  // only for the unit with this serial

    bool operator==(const SwitchRule&) const = default;
};

struct SwitchRules {
    std::vector<SwitchRule> Rules;
    std::string Default;  // empty: no default (units are left as they are)

    bool operator==(const SwitchRules&) const = default;
};

// Where the rules of `configDir` live.
std::string RulesPath(const std::string& configDir);

// Reads the rules at `path`. A missing file holds no rules. Otherwise none, with `errors`
// holding one line per problem ("autoswitch.xml:3:5: <rule> needs a profile"), each with
// its line and column.
std::optional<SwitchRules> ReadRules(const std::string& path, std::vector<std::string>& errors);
// The text of a rule file holding `rules`.
std::string RulesText(const SwitchRules& rules);
// Writes `rules` to `path` whole or not at all, under the rules' lock (RulesEdit); the error
// text when it could not.
std::optional<std::string> WriteRules(const std::string& path, const SwitchRules& rules);

// The rules file held for a change: while it lives no other program changes the rules, so a
// change read, made and written under it loses no one else's. The folder (made for this user
// alone when missing) must be this user's alone (sys/PrivateFolder.h); writing replaces the
// file's name, never a symbolic link's target.
class RulesEdit {
  public:
    // Takes the lock of the rules at `path` (.autoswitch.xml.lock beside them), waiting a
    // while for another program's change to end; none with `error` saying why not.
    static std::optional<RulesEdit> Begin(const std::string& path, std::string& error);
    // Writes `rules` whole or not at all; the error text when it could not.
    std::optional<std::string> Write(const SwitchRules& rules) const;

  private:
    RulesEdit(sys::PrivateFolder folder, sys::FileLock lock, std::string name)
        : folder_(std::move(folder)), lock_(std::move(lock)), name_(std::move(name)) {}
    sys::PrivateFolder folder_;
    sys::FileLock lock_;
    std::string name_;
};
// Why `rule` cannot be kept (no profile, not exactly one of process and pattern, a bad
// profile name); none when it can.
std::optional<std::string> RuleError(const SwitchRule& rule);
// "process acc", "pattern *acc*.exe*", with " on unit 002A" when it has a serial.
std::string RuleText(const SwitchRule& rule);

struct RunningProcess {
    int Pid = 0;
    std::string Name;         // the kernel's name of it (comm)
    std::string Program;      // the last part of its first argument, after '/' or '\\'
    std::string CommandLine;  // its arguments joined by spaces
};

// Whether `rule` matches `process` (the unit is not looked at).
bool RuleMatches(const SwitchRule& rule, const RunningProcess& process);

// What a unit should have now.
struct Wanted {
    std::string Profile;  // empty: nothing (no rule matches and there is no default)
    int Rule = -1;        // the index of the rule that matched; -1 for the default
    std::string Process;  // the name of the process it matched
};
Wanted WantedFor(const SwitchRules& rules, const std::vector<RunningProcess>& running,
                 std::uint32_t serial);

// The running processes, read from a proc file system (/proc, or a tree laid out like it).
// A scan lists the process folders and reads a new process's name and command line. A
// process may run another program at any time (a launcher that execs the game), and a
// program takes the name of its file when it starts, so every process's name (comm, a few
// bytes) is read again at every other scan (by PID, half of the processes at each) and its
// command line with it when the name changed: a process that runs another program is seen
// within two scans. A young process, which may still rewrite its command line as a program
// started through Wine does, is read whole at each scan (what runs at the first scan is not
// taken for young); an old one's command line rewritten under the same name is read at the
// full listing. The listing itself, the dearest part of a scan, is
// skipped while the tree's loadavg shows the same count of tasks and the same last process
// ID as at the last listing: then no task was made (the last ID would have moved on) and
// none ended (the count would be lower), unless as many ended as were made in a PID
// namespace this one does not see, which the next change or the full listing (every
// kFullReadEvery scans, which reads every process whole) catches.
class ProcessScanner {
  public:
    explicit ProcessScanner(std::string procRoot = "/proc") : root_(std::move(procRoot)) {}
    // The processes running now, by PID; none when the folder cannot be read.
    std::optional<std::vector<RunningProcess>> Scan();
    // Scan into Running(), which keeps what the last scan saw when this one fails (false).
    bool Update();
    const std::vector<RunningProcess>& Running() const { return running_; }
    // How many scans changed Running() (a process came, went, or read again differed).
    std::uint64_t Changes() const { return changes_; }
    // Scans during which a process is read whole at each, and scans between full listings.
    static constexpr int kYoungScans = 5;
    static constexpr int kFullReadEvery = 30;

  private:
    // Each reads from the tree open as `root`.
    bool ReadName(int root, int pid, std::string& name) const;
    void ReadCommandLine(int root, RunningProcess& p) const;
    bool ReadProcess(int root, RunningProcess& p) const;
    // Reads running_[at]'s name again, and its command line when the name changed or
    // `commandLine`; false when it is gone.
    bool Reread(int root, std::size_t at, bool commandLine);
    std::string root_;
    std::vector<RunningProcess> running_;     // by PID
    std::vector<int> firstSeen_;              // the scan that first saw each of running_
    std::optional<std::string> listedTasks_;  // the tasks' stamp at the last listing
    int scans_ = 0;
    bool changed_ = false;
    std::uint64_t changes_ = 0;
};

}  // namespace session

namespace session {

class Session;

// Whether putting `next` on a unit that has `inForce` in force, not stored in it, replaces
// edits of the user's: settings that `next` changes and that are not just the profile the
// unit was last given (`last`, when it had one), which the switch merely follows.
bool SwitchReplacesEdits(const ProfileSettings& inForce, const ProfileSettings& next,
                         const std::optional<ProfileSettings>& last);

// What a visit (Switcher::Visit) did about a unit that was due and for which a profile is
// wanted. A unit that was not due, or for which nothing is wanted, or that went away before
// its profile was sent, has none.
struct SwitchEvent {
    enum class Kind {
        Applied,     // the profile was put on the unit (sent, Session::ApplyProfile)
        NotApplied,  // the profile could not be read (`Error`): nothing was sent, and it is not
                     // tried again until another profile is wanted
    };
    UnitId Unit;
    std::uint32_t Serial = 0;
    Wanted Want;  // the profile, and the rule that wants it
    Kind Result = Kind::NotApplied;
    std::string Error;           // NotApplied: why the profile could not be read
    bool ReplacedEdits = false;  // Applied: it replaced changes not stored in the unit
    std::string Line;            // the log line: SwitchText, or NotAppliedText
};

// What a front end does around each unit of a visit; each may be empty. Each runs on the
// session's thread and may run the session (poll it, wait for a unit to catch up); the
// switcher looks the unit up again after each, and a unit gone meanwhile gets no switch.
struct VisitHooks {
    // First, for every unit whose settings are known, due or not (the command line holds the
    // unit's record and puts back what an earlier program left in force on it).
    std::function<void(UnitId)> Before;
    // Right before a profile is put on the unit, once it is read (the window commits a number
    // being typed on the unit it shows, an edit the switch then replaces).
    std::function<void(UnitId)> BeforeSwitch;
    // Last, for every unit Before was called for, also one gone meanwhile: what the switcher
    // did (none when nothing was tried). The command line waits until the unit has everything
    // sent and keeps its record; the window tells of replaced edits.
    std::function<void(UnitId, const SwitchEvent*)> After;
};

// Follows the rules over time for front ends that apply profiles (the switcher, the window).
// Each Look reads the rules again when their file changed (a file with errors leaves the
// rules in force as they were) and scans the processes (only when there is a rule to match
// them); a unit is due when what it should have differs from what was last done for it.
class Switcher {
  public:
    explicit Switcher(std::string rulesPath, std::string procRoot = "/proc");
    // One look. Returns what to log: the errors of a rule file that changed (once per change),
    // or that the processes could not be read.
    std::vector<std::string> Look();
    const SwitchRules& Rules() const { return rules_; }
    // What the unit with `serial` should have, after the last look.
    Wanted WantedFor(std::uint32_t serial) const;
    // Whether that is not what was last done for the unit (a unit never seen has had
    // nothing). A unit for which nothing is wanted any more is due too: nothing is applied
    // then, but the next wanted profile is due again.
    bool Due(std::uint32_t serial) const;
    // What the unit should have has been done (applied, or tried and failed: it is not tried
    // again until another profile is wanted).
    void Done(std::uint32_t serial);
    // The unit went: when it comes back it is due again.
    void Forget(std::uint32_t serial);
    // Every unit seen so far has what it should have (another program took care of it).
    void DoneAll();
    // Whether some unit could want a profile now: there is a default, or a rule matches a
    // running process (whatever its unit).
    bool AnyWanted() const;
    // The profile last done for the unit (empty: none, or the unit was never seen).
    std::string DoneFor(std::uint32_t serial) const;
    // The line a switch logs: `unit 002A: profile "GT3" (rule 1: process acc, seen in acc)`,
    // with ", replacing changes not stored in the unit" when `replacedEdits`.
    static std::string SwitchText(std::uint32_t serial, const Wanted& wanted,
                                  const SwitchRules& rules, bool replacedEdits = false);
    // The line of a profile that could not be read: `unit 002A: profile "GT3" not applied: ...`.
    static std::string NotAppliedText(std::uint32_t serial, const Wanted& wanted,
                                      const std::string& error);

    // One visit of the session's units after a Look, the same for every front end. Each unit
    // whose settings are known (one not known yet is looked at next time), in list order:
    // hooks.Before; when it is due and a profile is wanted, the profile read from `profiles`,
    // hooks.BeforeSwitch and Session::ApplyProfile, and Done (also when the profile could
    // not be read); hooks.After. The switcher itself sends a profile, to its unit alone.
    // Whether the switch replaces changes not stored in the unit is decided from the session:
    // the unit has some (Session::Unstored) and its settings in force differ from the profile
    // it was last given (Session::Applied; in a session that gave it none, as the command
    // line's fresh one, the profile last done for its serial, read from `profiles`). The
    // serials seen at the last visit and not at this one (unplugged, gone during the visit,
    // or not known now) are forgotten, so a unit that comes back is due again. Returns what
    // was done, in list order.
    std::vector<SwitchEvent> Visit(Session& session, const ProfileStore& profiles,
                                   const VisitHooks& hooks = {});
    // Whether a unit seen at the last visit is due now (the command line's switcher then
    // greets the units again).
    bool AnyDue() const;

  private:
    // Whether putting `next` on `unit` replaces changes not stored in it (see Visit).
    bool ReplacesEdits(const Session& session, const ProfileStore& profiles, UnitId unit,
                       std::uint32_t serial, const ProfileSettings& next) const;

    std::string rulesPath_;
    ProcessScanner scanner_;
    SwitchRules rules_;
    // For each rule, the index in the scanner's processes of the first one it matches (-1 for
    // none), as of the scanner's changes counted in matchedChanges_ (none: not yet matched).
    std::vector<int> matched_;
    std::optional<std::uint64_t> matchedChanges_;
    // The rule file as last read: its modification time, size and inode (a file replaced
    // whole within one tick of the file system's clock, at the same size, is another inode);
    // none before the first read or when it is missing.
    struct FileStamp {
        std::int64_t Modified;
        std::int64_t Size;
        std::uint64_t Inode;
        bool operator==(const FileStamp&) const = default;
    };
    std::optional<FileStamp> fileStamp_;
    bool read_ = false;
    bool scanFailed_ = false;
    std::unordered_map<std::uint32_t, std::string> done_;
    // The serials of the units the last visit looked at (and still found there).
    std::vector<std::uint32_t> seen_;
};

}  // namespace session
