#include "session/Autoswitch.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>

#include <pugixml.hpp>

#include "session/Profiles.h"
#include "session/Session.h"
#include "session/UnitState.h"
#include "settings/XmlText.h"
#include "sys/PrivateFolder.h"
#include "sys/SafeFile.h"
#include "sys/UniqueFd.h"

namespace session {

namespace {

constexpr const char* kRoot = "autoswitch";
constexpr const char* kVersion = "1";
constexpr std::size_t kMaxRulesBytes = 1024 * 1024;
// How long a change of the rules waits for another program's change to end.
constexpr std::chrono::milliseconds kRulesLockLimit{10000};
// A command line is read up to this many bytes (the kernel's own limit on a page of it is
// larger, but a game's name comes early).
constexpr std::size_t kMaxCommandLine = 4096;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads at most `max` (up to kMaxCommandLine) bytes of a file of the proc file system
// (whose size says nothing). Such a file gives all it has to one read, so a read that
// gives less than was asked is its end (which saves a read of nothing per file).
// `path` is taken from the folder open as `dir`.
std::optional<std::string> ReadSmall(int dir, const char* path, std::size_t max) {
    const sys::UniqueFd fd(::openat(dir, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::nullopt;
    char text[kMaxCommandLine];
    max = std::min(max, sizeof text);
    std::size_t got = 0;
    while (got < max) {
        const std::size_t want = max - got;
        const ssize_t n = ::read(fd.get(), text + got, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want) break;
    }
    return std::string(text, got);
}

// The count of tasks and the last process ID given out, from the proc file system's
// loadavg ("0.08 0.03 0.01 1/523 4242"); none when it cannot be read.
std::optional<std::string> TaskStamp(int root) {
    const auto text = ReadSmall(root, "loadavg", 128);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    for (int field = 0; field < 3; ++field) {
        const auto space = rest.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(space + 1);
    }
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || rest.find(' ') == std::string_view::npos)
        return std::nullopt;
    return std::string(rest.substr(slash + 1));
}

// "PID/NAME", for a read relative to the tree.
struct ProcPath {
    ProcPath(int pid, std::string_view name) {
        char* at = std::to_chars(text, text + 16, pid).ptr;
        *at++ = '/';
        at = std::copy(name.begin(), name.end(), at);
        *at = '\0';
    }
    char text[32];
};

}  // namespace

std::string RulesPath(const std::string& configDir) {
    return configDir + "/autoswitch.xml";
}

std::optional<std::string> RuleError(const SwitchRule& rule) {
    if (rule.Process.empty() == rule.Pattern.empty())
        return "a rule names a process or a pattern (one of the two)";
    if (rule.Profile.empty()) return "a rule needs a profile";
    if (const auto bad = ProfileNameError(rule.Profile)) return bad;
    return std::nullopt;
}

std::string RuleText(const SwitchRule& rule) {
    std::string text = rule.Process.empty() ? "pattern " + rule.Pattern : "process " + rule.Process;
    if (rule.Serial) text += " on unit " + SerialText(*rule.Serial);
    return text;
}

std::optional<SwitchRules> ReadRules(const std::string& path, std::vector<std::string>& errors) {
    errors.clear();
    const sys::FileContent file = sys::ReadRegularFile(path, kMaxRulesBytes);
    if (!file.Ok()) {
        if (file.Errno == ENOENT) return SwitchRules{};
        errors.push_back(file.Error);
        return std::nullopt;
    }
    const std::vector<std::uint8_t>& bytes = file.Bytes;
    // An element's place is its name's; a person looks for its '<'.
    const auto at = [](pugi::xml_node n) {
        return std::max<std::ptrdiff_t>(n.offset_debug() - 1, 0);
    };
    const auto error = [&](std::ptrdiff_t offset, const std::string& text) {
        const auto where = settings::LineColumnOf(
            bytes, static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
        errors.push_back(path + ":" + std::to_string(where.Line) + ":" +
                         std::to_string(where.Column) + ": " + text);
    };
    pugi::xml_document xml;
    // No DTD is read and no entity but XML's own is expanded.
    const pugi::xml_parse_result parsed = xml.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
        error(parsed.offset, std::string("not well-formed XML: ") + parsed.description());
        return std::nullopt;
    }
    const pugi::xml_node root = xml.document_element();
    if (!root || std::strcmp(root.name(), kRoot) != 0) {
        error(root ? at(root) : 0, "the root element must be <autoswitch>");
        return std::nullopt;
    }
    const pugi::xml_attribute version = root.attribute("version");
    if (!version) {
        error(at(root), "<autoswitch> needs version=\"1\"");
        return std::nullopt;
    }
    if (std::strcmp(version.value(), kVersion) != 0) {
        error(at(root), std::string("version \"") + version.value() +
                            "\" of the rules is not known (this program reads version 1)");
        return std::nullopt;
    }
    SwitchRules rules;
    bool haveDefault = false;
    for (const pugi::xml_node n : root.children()) {
        if (n.type() != pugi::node_element) continue;
        const std::string name = n.name();
        const bool isRule = name == "rule";
        if (!isRule && name != "default") {
            error(at(n), "unknown element <" + name + "> (expected <rule> or <default>)");
            continue;
        }
        SwitchRule rule;
        bool ok = true;
        for (const pugi::xml_attribute a : n.attributes()) {
            const std::string key = a.name();
            const std::string value = a.value();
            if (key == "profile") {
                rule.Profile = value;
            } else if (isRule && key == "process") {
                rule.Process = value;
            } else if (isRule && key == "pattern") {
                rule.Pattern = value;
            } else if (isRule && key == "unit") {
                rule.Serial = SerialFromText(value);
                if (!rule.Serial) {
                    error(at(n), "unit=\"" + settings::Shortened(value) +
                                     "\" is not a serial (hexadecimal, such as 002A)");
                    ok = false;
                }
            } else {
                error(at(n), "<" + name + "> has no attribute " + key);
                ok = false;
            }
        }
        if (!ok) continue;
        if (isRule) {
            if (const auto bad = RuleError(rule)) {
                error(at(n), "<rule>: " + *bad);
                continue;
            }
            rules.Rules.push_back(std::move(rule));
            continue;
        }
        if (haveDefault) {
            error(at(n), "there is more than one <default>");
            continue;
        }
        haveDefault = true;
        if (const auto bad = ProfileNameError(rule.Profile)) {
            error(at(n), "<default>: " + *bad);
            continue;
        }
        rules.Default = rule.Profile;
    }
    if (!errors.empty()) return std::nullopt;
    return rules;
}

std::string RulesText(const SwitchRules& rules) {
    pugi::xml_document xml;
    pugi::xml_node decl = xml.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = xml.append_child(kRoot);
    root.append_attribute("version") = kVersion;
    for (const SwitchRule& r : rules.Rules) {
        pugi::xml_node n = root.append_child("rule");
        if (!r.Process.empty()) n.append_attribute("process") = r.Process.c_str();
        if (!r.Pattern.empty()) n.append_attribute("pattern") = r.Pattern.c_str();
        n.append_attribute("profile") = r.Profile.c_str();
        if (r.Serial) n.append_attribute("unit") = SerialText(*r.Serial).c_str();
    }
    if (!rules.Default.empty())
        root.append_child("default").append_attribute("profile") = rules.Default.c_str();
    struct Writer final : pugi::xml_writer {
        std::string text;
        void write(const void* data, std::size_t size) override {
            text.append(static_cast<const char*>(data), size);
        }
    } writer;
    xml.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return writer.text;
}

std::optional<std::string> WriteRules(const std::string& path, const SwitchRules& rules) {
    std::string error;
    const auto edit = RulesEdit::Begin(path, error);
    if (!edit) return error;
    return edit->Write(rules);
}

std::optional<RulesEdit> RulesEdit::Begin(const std::string& path, std::string& error) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    sys::FolderError failed;
    auto folder = sys::PrivateFolder::Open(dir, sys::PrivateFolder::Make::Yes, failed);
    if (!folder) {
        error = failed.Text;
        return std::nullopt;
    }
    auto lock = folder->Lock("." + name + ".lock", kRulesLockLimit, failed);
    if (!lock) {
        error = failed.Text;
        return std::nullopt;
    }
    return RulesEdit(std::move(*folder), std::move(*lock), name);
}

std::optional<std::string> RulesEdit::Write(const SwitchRules& rules) const {
    return folder_.Replace(name_, RulesText(rules), sys::PrivateFolder::AtName::Replace, 0666);
}

bool RuleMatches(const SwitchRule& rule, const RunningProcess& process) {
    if (!rule.Process.empty())
        return SameIgnoringCase(rule.Process, process.Name) ||
               SameIgnoringCase(rule.Process, process.Program);
    // A backslash is a character like any other: a Windows path in a pattern matches itself.
    return !process.CommandLine.empty() &&
           ::fnmatch(rule.Pattern.c_str(), process.CommandLine.c_str(),
                     FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

Wanted WantedFor(const SwitchRules& rules, const std::vector<RunningProcess>& running,
                 std::uint32_t serial) {
    for (std::size_t i = 0; i < rules.Rules.size(); ++i) {
        const SwitchRule& rule = rules.Rules[i];
        if (rule.Serial && *rule.Serial != serial) continue;
        for (const RunningProcess& p : running)
            if (RuleMatches(rule, p)) return {rule.Profile, static_cast<int>(i), p.Name};
    }
    return {rules.Default, -1, {}};
}

bool ProcessScanner::ReadName(int root, int pid, std::string& name) const {
    auto comm = ReadSmall(root, ProcPath(pid, "comm").text, 64);
    if (!comm) return false;
    while (!comm->empty() && comm->back() == '\n')
        comm->pop_back();
    name = std::move(*comm);
    return true;
}

void ProcessScanner::ReadCommandLine(int root, RunningProcess& p) const {
    std::string args =
        ReadSmall(root, ProcPath(p.Pid, "cmdline").text, kMaxCommandLine).value_or(std::string());
    while (!args.empty() && args.back() == '\0')
        args.pop_back();
    const std::string_view first = std::string_view(args).substr(0, args.find('\0'));
    const auto cut = first.find_last_of("/\\");
    p.Program = cut == std::string_view::npos ? first : first.substr(cut + 1);
    std::replace(args.begin(), args.end(), '\0', ' ');
    p.CommandLine = std::move(args);
}

bool ProcessScanner::ReadProcess(int root, RunningProcess& p) const {
    if (!ReadName(root, p.Pid, p.Name)) return false;
    ReadCommandLine(root, p);
    return true;
}

bool ProcessScanner::Reread(int root, std::size_t at, bool commandLine) {
    RunningProcess& p = running_[at];
    std::string name;
    if (!ReadName(root, p.Pid, name)) return false;
    // A new name is a new program (an exec): its command line is read at once.
    if (name == p.Name && !commandLine) return true;
    RunningProcess fresh;
    fresh.Pid = p.Pid;
    fresh.Name = std::move(name);
    ReadCommandLine(root, fresh);
    if (fresh.Name != p.Name || fresh.Program != p.Program || fresh.CommandLine != p.CommandLine) {
        p = std::move(fresh);
        changed_ = true;
    }
    return true;
}

bool ProcessScanner::Update() {
    const int scan = scans_ + 1;
    const bool full = scan % kFullReadEvery == 0;
    const auto young = [&](std::size_t at) { return scan - firstSeen_[at] < kYoungScans; };
    // Every process's name is read again at every other scan (half of them at each, by
    // PID), a young one's at each; the command line with it when the name changed, while the
    // process is young and at the full read.
    const auto due = [&](std::size_t at) {
        return full || young(at) || (running_[at].Pid + scan) % 2 == 0;
    };
    changed_ = false;
    const sys::UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return false;
    // Taken before the listing: a task made while the folder is read changes it for the next
    // scan.
    std::optional<std::string> tasks = TaskStamp(root.get());
    if (full || !tasks || tasks != listedTasks_) {
        std::vector<int> pids;
        {
            const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(root_.c_str()), ::closedir);
            if (!d) return false;
            pids.reserve(running_.size() + 64);
            while (const dirent* e = ::readdir(d.get())) {
                const char* s = e->d_name;
                if (*s < '1' || *s > '9') continue;
                int pid = 0;
                bool digits = true;
                for (; *s; ++s) {
                    if (*s < '0' || *s > '9' || pid > 100000000) {
                        digits = false;
                        break;
                    }
                    pid = pid * 10 + (*s - '0');
                }
                if (digits) pids.push_back(pid);
            }
        }
        // The proc file system lists by PID already; another tree may not.
        std::sort(pids.begin(), pids.end());
        pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
        // Both by PID: the processes known before are met in the order they are listed.
        std::vector<RunningProcess> now;
        std::vector<int> seen;
        now.reserve(pids.size());
        seen.reserve(pids.size());
        std::size_t old = 0;
        for (const int pid : pids) {
            while (old < running_.size() && running_[old].Pid < pid) {
                ++old;  // gone
                changed_ = true;
            }
            if (old < running_.size() && running_[old].Pid == pid) {
                const std::size_t at = old++;
                if (due(at) && !Reread(root.get(), at, full || young(at))) {
                    changed_ = true;  // gone since it was listed
                    continue;
                }
                now.push_back(std::move(running_[at]));
                seen.push_back(firstSeen_[at]);
            } else {
                RunningProcess& p = now.emplace_back();
                p.Pid = pid;
                if (!ReadProcess(root.get(), p)) {
                    now.pop_back();  // gone already
                    continue;
                }
                // What runs at the first scan was running before anyone looked: not young
                // (else the first few scans would each read every process again).
                seen.push_back(scans_ == 0 ? scan - kYoungScans : scan);
                changed_ = true;
            }
        }
        if (old < running_.size()) changed_ = true;
        running_ = std::move(now);
        firstSeen_ = std::move(seen);
        listedTasks_ = std::move(tasks);
    } else {
        // No task was made or ended since the listing; a process may have run another program
        // (an exec makes no task).
        std::size_t kept = 0;
        for (std::size_t at = 0; at < running_.size(); ++at) {
            if (due(at) && !Reread(root.get(), at, full || young(at))) continue;
            if (kept != at) {
                running_[kept] = std::move(running_[at]);
                firstSeen_[kept] = firstSeen_[at];
            }
            ++kept;
        }
        if (kept != running_.size()) changed_ = true;
        running_.resize(kept);
        firstSeen_.resize(kept);
    }
    scans_ = scan;
    if (changed_) ++changes_;
    return true;
}

std::optional<std::vector<RunningProcess>> ProcessScanner::Scan() {
    if (!Update()) return std::nullopt;
    return running_;
}

}  // namespace session

namespace session {

Switcher::Switcher(std::string rulesPath, std::string procRoot)
    : rulesPath_(std::move(rulesPath)), scanner_(std::move(procRoot)) {}

std::vector<std::string> Switcher::Look() {
    std::vector<std::string> log;
    struct stat st {};
    std::optional<FileStamp> stamp;
    if (::stat(rulesPath_.c_str(), &st) == 0)
        stamp = FileStamp{
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
    if (!read_ || stamp != fileStamp_) {
        read_ = true;
        fileStamp_ = stamp;
        std::vector<std::string> errors;
        if (auto rules = ReadRules(rulesPath_, errors)) {
            rules_ = std::move(*rules);
            matchedChanges_.reset();
        } else {
            for (std::string& e : errors)
                log.push_back(std::move(e));
            log.push_back("the rules in force stay as they were");
        }
    }
    // Without a rule no process can matter (a default alone applies whatever runs): no scan.
    if (rules_.Rules.empty()) {
        matched_.clear();
        return log;
    }
    // A failed scan leaves what the last one saw.
    if (scanner_.Update()) {
        scanFailed_ = false;
    } else if (!scanFailed_) {
        scanFailed_ = true;
        log.push_back("cannot read the running processes");
    }
    // Each rule is tried on the processes when either changed, whatever the units ask.
    if (matchedChanges_ != scanner_.Changes()) {
        matchedChanges_ = scanner_.Changes();
        const std::vector<RunningProcess>& running = scanner_.Running();
        matched_.assign(rules_.Rules.size(), -1);
        for (std::size_t i = 0; i < rules_.Rules.size(); ++i)
            for (std::size_t p = 0; p < running.size(); ++p)
                if (RuleMatches(rules_.Rules[i], running[p])) {
                    matched_[i] = static_cast<int>(p);
                    break;
                }
    }
    return log;
}

Wanted Switcher::WantedFor(std::uint32_t serial) const {
    // As session::WantedFor over the rules and the processes of the last look.
    for (std::size_t i = 0; i < matched_.size(); ++i) {
        const SwitchRule& rule = rules_.Rules[i];
        if ((rule.Serial && *rule.Serial != serial) || matched_[i] < 0) continue;
        return {rule.Profile, static_cast<int>(i),
                scanner_.Running()[static_cast<std::size_t>(matched_[i])].Name};
    }
    return {rules_.Default, -1, {}};
}

bool Switcher::Due(std::uint32_t serial) const {
    const auto was = done_.find(serial);
    return WantedFor(serial).Profile != (was == done_.end() ? std::string() : was->second);
}

void Switcher::Done(std::uint32_t serial) {
    done_[serial] = WantedFor(serial).Profile;
}

void Switcher::Forget(std::uint32_t serial) {
    done_.erase(serial);
}

void Switcher::DoneAll() {
    for (auto& [serial, profile] : done_)
        profile = WantedFor(serial).Profile;
}

bool Switcher::AnyWanted() const {
    return !rules_.Default.empty() ||
           std::any_of(matched_.begin(), matched_.end(), [](int m) { return m >= 0; });
}

std::string Switcher::DoneFor(std::uint32_t serial) const {
    const auto was = done_.find(serial);
    return was == done_.end() ? std::string() : was->second;
}

bool SwitchReplacesEdits(const ProfileSettings& inForce, const ProfileSettings& next,
                         const std::optional<ProfileSettings>& last) {
    return !SameProfileSettings(inForce, next) && !(last && SameProfileSettings(inForce, *last));
}

std::string Switcher::NotAppliedText(std::uint32_t serial, const Wanted& wanted,
                                     const std::string& error) {
    return "unit " + SerialText(serial) + ": profile \"" + wanted.Profile +
           "\" not applied: " + error;
}

bool Switcher::ReplacesEdits(const Session& session, const ProfileStore& profiles, UnitId unit,
                             std::uint32_t serial, const ProfileSettings& next) const {
    const auto state = session.State(unit);
    if (!state || !session.Unstored(unit)) return false;
    std::optional<ProfileSettings> last;
    if (const auto applied = session.Applied(unit)) {
        last = applied->Settings;
    } else if (const std::string was = DoneFor(serial); !was.empty()) {
        std::string error;
        last = profiles.Read(was, error);  // gone or broken since: none to follow
    }
    return SwitchReplacesEdits({state->ClutchChannel, state->BreakChannel, state->ThrottleChannel},
                               next, last);
}

std::vector<SwitchEvent> Switcher::Visit(Session& session, const ProfileStore& profiles,
                                         const VisitHooks& hooks) {
    std::vector<SwitchEvent> events;
    std::vector<std::uint32_t> looked, seen;  // every unit looked at; those still there
    for (const UnitId unit : session.Units()) {
        // A unit is switched once it has said what it holds: its own report, still to come,
        // would otherwise overwrite what it is given.
        if (!session.Known(unit)) continue;
        const std::uint32_t serial = session.State(unit)->SerialNum;
        looked.push_back(serial);
        if (hooks.Before) hooks.Before(unit);
        std::optional<SwitchEvent> event;
        if (session.Exists(unit) && Due(serial)) {
            const Wanted wanted = WantedFor(serial);
            bool gone = false;
            if (!wanted.Profile.empty()) {
                event.emplace();
                event->Unit = unit;
                event->Serial = serial;
                event->Want = wanted;
                std::string error;
                if (const auto next = profiles.Read(wanted.Profile, error)) {
                    if (hooks.BeforeSwitch) hooks.BeforeSwitch(unit);
                    const bool edits = ReplacesEdits(session, profiles, unit, serial, *next);
                    gone = session.ApplyProfile(unit, wanted.Profile, *next) == Sent::Gone;
                    event->Result = SwitchEvent::Kind::Applied;
                    event->ReplacedEdits = edits;
                    event->Line = SwitchText(serial, wanted, rules_, edits);
                } else {
                    event->Result = SwitchEvent::Kind::NotApplied;
                    event->Line = NotAppliedText(serial, wanted, error);
                    event->Error = std::move(error);
                }
                if (gone) event.reset();
            }
            // A profile that cannot be read is not tried again until another is wanted; a
            // unit gone is forgotten below, and due again when it comes back.
            if (!gone) Done(serial);
        }
        if (hooks.After) hooks.After(unit, event ? &*event : nullptr);
        if (event) events.push_back(std::move(*event));
        if (session.Exists(unit)) seen.push_back(serial);
    }
    const auto gone = [&](std::uint32_t serial) {
        return std::find(seen.begin(), seen.end(), serial) == seen.end();
    };
    for (const auto* serials : {&seen_, &looked})
        for (const std::uint32_t serial : *serials)
            if (gone(serial)) Forget(serial);
    seen_ = std::move(seen);
    return events;
}

bool Switcher::AnyDue() const {
    return std::any_of(seen_.begin(), seen_.end(), [&](std::uint32_t s) { return Due(s); });
}

std::string Switcher::SwitchText(std::uint32_t serial, const Wanted& wanted,
                                 const SwitchRules& rules, bool replacedEdits) {
    std::string text = "unit " + SerialText(serial) + ": profile \"" + wanted.Profile + "\" (";
    if (wanted.Rule >= 0 && static_cast<std::size_t>(wanted.Rule) < rules.Rules.size())
        text += "rule " + std::to_string(wanted.Rule + 1) + ": " +
                RuleText(rules.Rules[static_cast<std::size_t>(wanted.Rule)]) + ", seen in " +
                wanted.Process + ")";
    else
        text += "default: no rule matches)";
    if (replacedEdits) text += ", replacing changes not stored in the unit";
    return text;
}

}  // namespace session
