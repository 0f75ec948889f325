// The profile and autoswitch commands: the store and the rules edited from the command line,
// a profile saved from or applied to a unit, and the per-game switcher's loop.
#include <poll.h>

#include <cmath>

#include "cli/Json.h"
#include "cli/Runner.h"
#include "cli/Settings.h"
#include "session/Profiles.h"
#include "session/UnitState.h"
#include "session/WindowPresence.h"

namespace cli {

namespace {

using session::ProfileStore;

// Handles the profile and autoswitch commands. RunWithoutUnits answers the words that need no
// device: profile list, show, delete and rename, and autoswitch list, add, remove and default. It
// returns none for the rest, which a Runner then runs on a session: profile save and apply act on
// the chosen unit, and autoswitch with no words runs the switcher's loop. That loop looks at
// running processes once per period, pauses while a window reports itself open, and for each due
// visit SwitchUnits opens a fresh session, visits every unit and closes the session again. Fail
// prints an error with the program prefix and returns the exit code it is given.
int Fail(Console& console, const std::string& text, int exit = ExitFailed) {
    console.Err("trimdeckctl: " + text + "\n");
    return exit;
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// Args[0] is the word. Every word but list takes a profile name in Args[1], checked before the
// store is read or changed, and rename also takes the new name in Args[2].
int ProfileCommand(const Invocation& inv, Console& console, const std::string& configDir) {
    const ProfileStore store(session::ProfilesDir(configDir));
    const std::string& word = inv.Args[0];
    if (word == "list") {
        const auto list = store.List();
        // Each profile becomes an object with its name and whether it is valid, plus its error
        // when it has one, joined into an array by the same comma rule JsonObject uses.
        if (inv.Json) {
            std::string items = "[";
            for (const auto& p : list) {
                JsonObject o;
                o.Str("name", p.Name).Bool("valid", p.Error.empty());
                if (!p.Error.empty()) o.Str("error", p.Error);
                items += (items.size() > 1 ? "," : "") + o.Text();
            }
            console.Out(
                JsonObject().Str("folder", store.Dir()).Raw("profiles", items + "]").Text() + "\n");
            return ExitDone;
        }
        // An empty store is reported on the error stream, yet the command still exits as done.
        if (list.empty()) console.Err("trimdeckctl: no profiles in " + store.Dir() + "\n");
        // A profile that cannot be applied is still listed, with its reason after two spaces.
        for (const auto& p : list)
            console.Out(p.Error.empty() ? p.Name + "\n"
                                        : p.Name + "  (cannot be applied: " + p.Error + ")\n");
        return ExitDone;
    }
    const std::string& name = inv.Args[1];
    if (const auto bad = session::ProfileNameError(name)) return Fail(console, *bad, ExitUsage);
    if (word == "show") {
        std::string error;
        const auto settings = store.Read(name, error);
        if (!settings) return Fail(console, "profile " + Quoted(name) + ": " + error);
        if (inv.Json) {
            JsonObject pedals;
            // Pedals print in session::Pedals order, each one's settings taken from the entry at
            // the pedal's IndexOf position.
            for (Pedal p : session::Pedals)
                pedals.Raw(PedalName(p),
                           PedalJson((*settings)[static_cast<std::size_t>(session::IndexOf(p))], p,
                                     false));
            console.Out(JsonObject().Str("profile", name).Raw("pedals", pedals.Text()).Text() +
                        "\n");
            return ExitDone;
        }
        std::string text = "profile " + name + " (" + store.PathOf(name) + ")\n";
        for (Pedal p : session::Pedals)
            text += PedalText((*settings)[static_cast<std::size_t>(session::IndexOf(p))], p, false);
        console.Out(text);
        return ExitDone;
    }
    if (word == "delete") {
        // Remove gives an error text, or none once the profile is gone.
        if (const auto error = store.Remove(name)) return Fail(console, *error);
        console.Out(inv.Json ? JsonObject().Str("deleted", name).Text() + "\n"
                             : "deleted profile " + name + "\n");
        return ExitDone;
    }
    // rename
    const std::string& to = inv.Args[2];
    // Both names pass the same name check before Rename is tried.
    if (const auto bad = session::ProfileNameError(to)) return Fail(console, *bad, ExitUsage);
    if (const auto error = store.Rename(name, to)) return Fail(console, *error);
    console.Out(inv.Json ? JsonObject().Str("renamed", name).Str("to", to).Text() + "\n"
                         : "renamed profile " + name + " to " + to + "\n");
    return ExitDone;
}

// The rules as `autoswitch list --json` prints them.
JsonObject RulesJson(const std::string& path, const session::SwitchRules& rules) {
    // Rules are numbered from 1, the numbers that remove takes. Process and pattern appear only
    // when set, unit is null when the rule names no serial, and default is null when empty.
    std::string items = "[";
    for (std::size_t i = 0; i < rules.Rules.size(); ++i) {
        const session::SwitchRule& r = rules.Rules[i];
        JsonObject o;
        o.Int("number", static_cast<long long>(i + 1));
        if (!r.Process.empty()) o.Str("process", r.Process);
        if (!r.Pattern.empty()) o.Str("pattern", r.Pattern);
        o.Str("profile", r.Profile);
        if (r.Serial)
            o.Str("unit", session::SerialText(*r.Serial));
        else
            o.Null("unit");
        items += (items.size() > 1 ? "," : "") + o.Text();
    }
    JsonObject all;
    all.Str("file", path).Raw("rules", items + "]");
    if (rules.Default.empty())
        all.Null("default");
    else
        all.Str("default", rules.Default);
    return all;
}

int AutoswitchEdit(const Invocation& inv, Console& console, const std::string& configDir) {
    const std::string path = session::RulesPath(configDir);
    // A change holds the rules' lock from reading them to writing them: changes made at once
    // each keep what the others did.
    std::optional<session::RulesEdit> edit;
    // Begin must come before ReadRules, so that the rules written back are the ones read under the
    // lock.
    if (inv.Args[0] != "list") {
        std::string error;
        edit = session::RulesEdit::Begin(path, error);
        if (!edit) return Fail(console, error);
    }
    std::vector<std::string> errors;
    auto rules = session::ReadRules(path, errors);
    // Unreadable rules stop every word, list included: each error is printed, then the file to
    // mend is named.
    if (!rules) {
        for (const std::string& e : errors)
            console.Err("trimdeckctl: " + e + "\n");
        return Fail(console, "the rules cannot be read; mend or remove " + path);
    }
    const std::string& word = inv.Args[0];
    if (word == "list") {
        if (inv.Json) {
            console.Out(RulesJson(path, *rules).Text() + "\n");
            return ExitDone;
        }
        for (std::size_t i = 0; i < rules->Rules.size(); ++i)
            console.Out(std::to_string(i + 1) + "  " + session::RuleText(rules->Rules[i]) + " -> " +
                        rules->Rules[i].Profile + "\n");
        console.Out(rules->Default.empty() ? "default: none (units stay as they are)\n"
                                           : "default: " + rules->Default + "\n");
        return ExitDone;
    }
    std::string done;
    if (word == "add") {
        session::SwitchRule rule;
        (inv.Pattern ? rule.Pattern : rule.Process) = inv.Args[1];
        rule.Profile = inv.Args[2];
        if (!inv.Serial.empty()) {
            // A serial that cannot be parsed leaves Serial empty, which is reported as a usage
            // error.
            rule.Serial = session::SerialFromText(inv.Serial);
            if (!rule.Serial)
                return Fail(console,
                            "--serial takes a unit's serial (hexadecimal, such as 002A), not \"" +
                                inv.Serial + "\"",
                            ExitUsage);
        }
        if (const auto bad = session::RuleError(rule)) return Fail(console, *bad, ExitUsage);
        rules->Rules.push_back(rule);
        // The rule is appended, so its number is the new count: with two rules, add reports rule
        // 3.
        done = "added rule " + std::to_string(rules->Rules.size()) + ": " +
               session::RuleText(rule) + " -> " + rule.Profile;
    } else if (word == "remove") {
        const std::string& n = inv.Args[1];
        // Only 1 to 6 decimal digits are taken, so stoul can neither throw nor overflow; anything
        // else becomes 0 and fails the range check. With 3 rules, "2" removes the second, while
        // "0", "4" or "x" are usage errors.
        const bool digits =
            !n.empty() && n.size() <= 6 &&
            std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); });
        const std::size_t number = digits ? std::stoul(n) : 0;
        if (number < 1 || number > rules->Rules.size())
            return Fail(console,
                        "there is no rule \"" + n + "\" (" + std::to_string(rules->Rules.size()) +
                            " rules; see trimdeckctl autoswitch list)",
                        ExitUsage);
        // Copied before the erase, so the message can still describe the rule.
        const session::SwitchRule gone = rules->Rules[number - 1];
        rules->Rules.erase(rules->Rules.begin() + static_cast<std::ptrdiff_t>(number - 1));
        done = "removed rule " + n + ": " + session::RuleText(gone) + " -> " + gone.Profile;
    } else {  // default
        // A name sets the default after the name check; no name clears it, so units with no
        // matching rule are left as they are.
        if (inv.Args.size() > 1) {
            if (const auto bad = session::ProfileNameError(inv.Args[1]))
                return Fail(console, *bad, ExitUsage);
            rules->Default = inv.Args[1];
            done = "default: " + rules->Default;
        } else {
            rules->Default.clear();
            done = "default: none (units stay as they are)";
        }
    }
    // edit is set here: list returned above, so every path that reaches this line began an edit.
    if (const auto error = edit->Write(*rules)) return Fail(console, *error);
    // Under --json: the rules as they are now, and what was done.
    console.Out(inv.Json ? RulesJson(path, *rules).Str("done", done).Text() + "\n" : done + "\n");
    return ExitDone;
}

}  // namespace

// Returns none for any other command, for autoswitch with no words and for profile save or apply,
// all of which need units. A missing config folder fails both commands before their words are
// looked at.
std::optional<int> RunWithoutUnits(const Invocation& inv, Console& console,
                                   const std::string& configDir) {
    const bool profile = inv.Command == "profile";
    if (!profile && inv.Command != "autoswitch") return std::nullopt;
    if (configDir.empty())
        return Fail(console, "neither XDG_CONFIG_HOME nor HOME is set: no place for profiles");
    if (inv.Args.empty()) return std::nullopt;  // the switcher's loop
    const std::string& word = inv.Args[0];
    if (profile) {
        if (word == "save" || word == "apply") return std::nullopt;
        return ProfileCommand(inv, console, configDir);
    }
    return AutoswitchEdit(inv, console, configDir);
}

// --- profile save, profile apply ---------------------------------------------------------------

int Runner::ProfileSave() {
    // The unit's current clutch, brake and throttle settings are what is saved.
    const std::string& name = inv_.Args[1];
    if (const auto bad = session::ProfileNameError(name)) return Fail(*bad, ExitUsage);
    const auto s = session_->State(unit_);
    // No state means the unit is gone, and the run ends through Gone.
    if (!s) return Gone();
    const ProfileStore store(session::ProfilesDir(configDir_));
    // The window asks before it replaces a profile; here --force is the answer.
    bool exists = false;
    // Without --force, Create refuses an existing profile and sets exists, which adds the --force
    // hint; with it, Write replaces the file.
    if (const auto error = inv_.Force ? store.Write(name, SettingsOf(*s))
                                      : store.Create(name, SettingsOf(*s), exists))
        return Fail(exists ? *error + " (--force replaces it); nothing was saved" : *error);
    console_.Out(inv_.Json ? JsonObject()
                                     .Raw("unit", UnitJson(*s))
                                     .Str("profile", name)
                                     .Str("file", store.PathOf(name))
                                     .Text() +
                                 "\n"
                           : "saved the settings of unit " + UnitLine(*s) + " as profile " + name +
                                 " (" + store.PathOf(name) + ")\n");
    return ExitDone;
}

int Runner::ProfileApply() {
    // The profile is read and checked before anything is sent, so a bad profile changes nothing on
    // the unit. Then ApplyProfile sends it, Flush waits until the unit has taken it, and --store
    // stores it; otherwise the settings now in force are printed.
    const std::string& name = inv_.Args[1];
    if (const auto bad = session::ProfileNameError(name)) return Fail(*bad, ExitUsage);
    const ProfileStore store(session::ProfilesDir(configDir_));
    std::string error;
    const auto settings = store.Read(name, error);
    if (!settings)
        return Fail("profile " + Quoted(name) + " cannot be applied: " + error +
                    " (nothing was sent)");
    if (session_->ApplyProfile(unit_, name, *settings) == session::Sent::Gone) return Gone();
    // A failed flush is reported the same way as a unit that has gone.
    if (!Flush()) return Gone();
    if (inv_.Store) return Store();
    PrintSettings({session::Pedals.begin(), session::Pedals.end()}, "sent: profile " + name);
    return ExitDone;
}

// --- autoswitch --------------------------------------------------------------------------------

int Runner::Autoswitch() {
    session::Switcher switcher(session::RulesPath(configDir_),
                               inv_.Proc.empty() ? std::string("/proc") : inv_.Proc);
    // A zero or negative --period falls back to 2 seconds; a period of 0.5 gives a poll timeout of
    // 500 ms below.
    const double period = inv_.Period > 0 ? inv_.Period : 2.0;
    // A line of the log: text, or under --json a JSON line.
    const auto log = [&](const std::string& line) {
        console_.Out(inv_.Json ? JsonObject().Str("autoswitch", line).Text() + "\n"
                               : "autoswitch: " + line + "\n");
    };
    log("rules in " + session::RulesPath(configDir_) + ", profiles in " +
        session::ProfilesDir(configDir_) + ", looking every " + Number(period) + " s");
    bool visitDue = true;  // who is connected is not known yet
    bool paused = false;
    while (true) {
        for (const std::string& line : switcher.Look())
            log(line);
        // The window's presence is checked on every pass, but only a change is logged.
        const bool window = session::WindowPresence::IsOpen(liveDir_);
        if (window != paused) {
            paused = window;
            log(paused ? "a Trimdeck window is open; it follows the rules while it is"
                       : "the window closed; switching here again");
        }
        if (paused) {
            switcher.DoneAll();  // what changes meanwhile is the window's to apply
        } else {
            // A visit happens when units may have changed and some rule wants a profile, or when
            // the switcher has something due; the visit's result says whether a unit arrived
            // meanwhile, which makes another visit due.
            if ((visitDue && switcher.AnyWanted()) || switcher.AnyDue())
                visitDue = SwitchUnits(switcher);
        }
        // An interrupt seen during a visit ends the loop only here, after the visit has finished.
        if (interrupted_) break;
        // When the console reports its output closed, the loop ends at once, without the stopped
        // line.
        if (console_.OutClosed()) return ExitDone;
        // Waits up to one period for a device arrival or the interrupt descriptor: an arrival
        // makes a visit due, and an interrupt whose Take returns true ends the loop.
        pollfd fds[2] = {{platform_.arrivalFd(), POLLIN, 0}, {interrupt_.Fd, POLLIN, 0}};
        const int ms = static_cast<int>(std::lround(period * 1000));
        if (::poll(fds, 2, ms) > 0) {
            if ((fds[0].revents & POLLIN) && platform_.ReadArrivals() > 0) visitDue = true;
            if ((fds[1].revents & POLLIN) && interrupt_.Take && interrupt_.Take()) break;
        }
    }
    log("stopped");
    return ExitDone;
}

void Runner::Log(const std::string& line) {
    // Under --json these lines use the key switch, while the loop's own lines use autoswitch.
    console_.Out(inv_.Json ? JsonObject().Str("switch", line).Text() + "\n" : line + "\n");
}

bool Runner::SwitchUnits(session::Switcher& switcher) {
    // A visit: greet every unit (which puts its stored settings back in force), put back what
    // an earlier program left in force, apply what is due, keep what is in force now for the
    // next program, end the session. Each unit's record is held for the whole visit to it.
    session_ = std::make_unique<session::Session>(platform_, *this);
    session_->AddObserver(*this);
    session_->Poll();
    // The greeting's answers are awaited for at most AnswerMs, so a unit that stays silent does
    // not hold up the visit.
    PollUntil([&] { return AllKnown(); }, std::chrono::milliseconds(waits_.AnswerMs));
    const ProfileStore store(session::ProfilesDir(configDir_));
    // A snapshot of the units, compared after the visit to find any that arrived during it.
    const std::vector<UnitId> units = session_->Units();
    session::VisitHooks hooks;
    hooks.Before = [&](UnitId unit) {
        // Without a live folder, or when the record cannot be held, nothing is restored.
        if (liveDir_.empty() || !HoldRecord(unit)) return;
        RestoreLive(unit);
    };
    hooks.After = [&](UnitId unit, const session::SwitchEvent* event) {
        if (event) Log(event->Line);
        // A Ctrl-C ends the loop after the visit, not in the middle of a unit's messages:
        // what was sent is waited for and kept for the next program.
        bool flushed = Flush(unit);
        // If the first flush failed and an interrupt came, the unit gets one more wait; a unit
        // that still has not flushed keeps no record, and its record is only let go.
        if (!flushed && interrupted_) flushed = Flush(unit);
        if (flushed)
            KeepLive(unit);
        else
            ReleaseRecord(unit);
    };
    switcher.Visit(*session_, store, hooks);
    // A unit that arrived during the visit was greeted but not looked at.
    const bool again = session_->Units() != units;
    session_.reset();  // each unit gets its stop report
    // True makes the loop visit again on its next pass.
    return again;
}

}  // namespace cli
