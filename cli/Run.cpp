// One run of trimdeckctl on a session: find the units, wait until each has said who it is and
// what it holds, choose one, do the command, let every message reach the unit, end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/Ctl.h"
#include "cli/Runner.h"
#include "pedal/Commands.h"
#include "session/Profiles.h"
#include "session/Session.h"
#include "sys/UniqueFd.h"

namespace cli {

// Carries one run from arguments to an exit code. Main turns away bad invocations, and flash or
// reset without --yes when standard input is not a terminal, and save - with --json. Run first
// offers the command to RunWithoutUnits; otherwise a Runner's Go opens a session, waits for the
// units to answer, picks one, holds and restores its live record, runs the command through a table
// of member functions, then flushes and keeps what is in force. Helpers here hold standard input
// in a temporary file that the destructor removes, flatten text to one line and ask yes-or-no
// questions.
InputFile::~InputFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

// The file goes under TMPDIR when that is an absolute path, else /tmp. Its path is kept as soon as
// it exists, so the destructor removes it even when writing fails. Short writes loop, EINTR
// retries, and a write of zero bytes is an error.
std::optional<std::string> InputFile::Write(std::string_view bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/trimdeckctl-XXXXXX";
    const sys::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) return "cannot hold standard input in " + pattern + ": " + std::strerror(errno);
    path_ = pattern;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "cannot hold standard input in " + path_ + ": " + std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// Drops carriage returns and turns each newline into one space, first adding a stop when the line
// ends in a letter or digit: "error code: 5\nTry again" becomes "error code: 5. Try again". Blank
// lines add no further space, and trailing spaces are cut.
std::string OneLine(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            // A line that ends without a stop of its own ("error code: 5") gets one, so the
            // next line reads as the next sentence.
            if (!out.empty() && std::isalnum(static_cast<unsigned char>(out.back()))) out += '.';
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The three channels in the order UnitSettings holds them: clutch, brake, throttle.
settings::UnitSettings SettingsOf(const UnitState& s) {
    return {s.ClutchChannel, s.BreakChannel, s.ThrottleChannel};
}

bool Runner::Known(UnitId u) const {
    return session_->Known(u);
}

bool Runner::AllKnown() const {
    for (UnitId u : session_->Units())
        if (!Known(u)) return false;
    return true;
}

// The unit's position in the session's list counting from 1, the numbering --unit accepts; 0 when
// it is not there.
int Runner::IndexOf(UnitId u) const {
    const auto units = session_->Units();
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i] == u) return static_cast<int>(i) + 1;
    return 0;
}

bool Runner::Flush(UnitId unit) {
    const auto end = PollUntil([&] { return !session_->SendPending(unit); },
                               std::chrono::milliseconds(waits_.AnswerMs));
    const auto s = session_->State(unit);
    // True only when nothing was left to send within AnswerMs and the unit still has a state with
    // no error.
    return end == WaitEnd::Done && s && !s->HasError;
}

session::Wait Runner::AnswerWait() {
    return [this](const std::function<bool()>& done) {
        // How the wait ended is kept in answerEnd_, so a timeout can be told apart from success
        // afterwards.
        answerEnd_ = PollUntil(done, std::chrono::milliseconds(waits_.AnswerMs));
        return answerEnd_ == WaitEnd::Done;
    };
}

bool Runner::AskYesNo(const std::string& text, const std::string& caption) {
    // --yes answers yes without asking; when standard input is not a terminal the answer is no.
    // End of input counts as no, with a newline to end the prompt line; only y or yes, in any
    // case, means yes.
    if (inv_.Yes) return true;
    if (!console_.InIsTerminal()) return false;
    console_.Err(OneLine(caption + ": " + text) + " [y/N] ");
    const auto answer = console_.ReadLine();
    if (!answer) console_.Err("\n");
    std::string a = answer.value_or("");
    std::transform(a.begin(), a.end(), a.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return a == "y" || a == "yes";
}

// Only units that have a state are considered. With no --unit, exactly one unit is chosen,
// otherwise a usage error lists them. A --unit value with a slash is a device path; otherwise it
// is tried as a number from 1 of up to three digits, then as a serial of up to eight hex digits
// among known units: with two units, "2" picks the second, while "12" falls through to serial
// 0x12.
std::optional<UnitId> Runner::ChooseUnit(int& exit) {
    const auto units = session_->Units();
    std::vector<UnitState> states;
    for (UnitId u : units)
        if (auto s = session_->State(u)) states.push_back(*s);
    const auto listing = [&] {
        std::string text;
        for (const UnitState& s : states)
            text += (text.empty() ? "" : ", ") + UnitLine(s);
        return text;
    };
    if (inv_.Unit.empty()) {
        if (states.size() == 1) return states[0].Id;
        exit = Fail(std::to_string(states.size()) +
                        " units are connected; choose one with --unit: " + listing(),
                    ExitUsage);
        return std::nullopt;
    }
    const std::string& want = inv_.Unit;
    if (want.find('/') != std::string::npos) {
        for (const UnitState& s : states)
            if (s.DevPath == want) return s.Id;
    } else {
        const bool digits =
            std::all_of(want.begin(), want.end(), [](unsigned char c) { return std::isdigit(c); });
        if (digits && want.size() <= 3) {
            const int n = std::stoi(want);
            if (n >= 1 && n <= static_cast<int>(states.size()))
                return states[static_cast<std::size_t>(n - 1)].Id;
        }
        const bool hex =
            want.size() <= 8 &&
            std::all_of(want.begin(), want.end(), [](unsigned char c) { return std::isxdigit(c); });
        if (hex) {
            const auto serial = static_cast<std::uint32_t>(std::stoul(want, nullptr, 16));
            for (const UnitState& s : states)
                if (Known(s.Id) && s.SerialNum == serial) return s.Id;
        }
    }
    exit = Fail("no unit is \"" + want + "\"; connected: " + listing(), ExitNoUnit);
    return std::nullopt;
}

// --- the run -----------------------------------------------------------------------------------

int Runner::Go() {
    // autoswitch opens its own session for each visit, so it returns before any session is made
    // here.
    if (inv_.Command == "autoswitch") return Autoswitch();
    session_ = std::make_unique<session::Session>(platform_, *this);
    session_->AddObserver(*this);
    session_->Poll();  // the first poll searches and greets every unit
    // Each unit answers the greeting with who it is, then with its three settings.
    PollUntil([&] { return AllKnown(); }, std::chrono::milliseconds(waits_.AnswerMs));

    // Devices this user may not open are collected by the session; they explain an empty unit
    // list.
    const auto& denied = session_->PermissionDenied();
    // list prints every unit, so it runs before any unit must exist or be chosen.
    if (inv_.Command == "list") return List();
    if (session_->Units().empty()) {
        if (!denied.empty())
            return Fail("a Korvelax pedal unit is connected (" + denied.front() +
                            "), but this user may not open it: install Trimdeck's access rule "
                            "70-trimdeck.rules in /usr/lib/udev/rules.d (the trimdeck package "
                            "does this), run sudo udevadm control --reload-rules and plug the "
                            "unit in again",
                        ExitNoUnit);
        return Fail("no pedal unit is connected", ExitNoUnit);
    }
    int exit = ExitDone;
    const auto chosen = ChooseUnit(exit);
    if (!chosen) return exit;
    unit_ = *chosen;
    // A unit that did not answer within AnswerMs is named by its device path.
    if (!Known(unit_)) {
        const auto s = session_->State(unit_);
        return Fail("the unit at " + (s ? s->DevPath : std::string("?")) +
                    " did not answer within " + std::to_string(waits_.AnswerMs) + " ms");
    }
    if (!session_->Exists(unit_)) return Gone();
    // The unit a run acts on is the one whose values it reads at its pace.
    session_->ShowValuesOf(unit_);

    // The command, and whether it changes or watches settings (those warn of a build this
    // program was not made for; list and show print the build anyway).
    struct Command {
        const char* Name;
        int (Runner::*Run)();
        bool Changes;
    };
    static constexpr Command commands[] = {
        {"show", &Runner::Show, false},
        {"watch", &Runner::Watch, true},
        {"set", &Runner::Set, true},
        {"calibrate", &Runner::Calibrate, true},
        {"reset", &Runner::Reset, true},
        {"reload", &Runner::Reload, true},
        {"store", &Runner::Store, true},
        {"save", &Runner::Save, true},
        {"load", &Runner::Load, true},
        {"flash", &Runner::Flash, false},
        {"profile save", &Runner::ProfileSave, true},
        {"profile apply", &Runner::ProfileApply, true},
    };
    // Profile commands are looked up as "profile " plus their first word, such as "profile apply";
    // names must match exactly.
    const std::string c = inv_.Command == "profile" ? "profile " + inv_.Args[0] : inv_.Command;
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const Command& k) { return c == k.Name; });
    if (command == std::end(commands)) return Fail("unknown command \"" + c + "\"", ExitUsage);
    // Only commands marked as changing warn about a build other than the one this program works
    // with, and the run goes on after the warning.
    if (command->Changes) {
        const auto s = session_->State(unit_);
        if (s && s->BuildNum != pedal::RequiredBuildNum)
            console_.Err("trimdeckctl: warning: the unit runs firmware build " +
                         std::to_string(s->BuildNum) + "; this version works with build " +
                         std::to_string(pedal::RequiredBuildNum) + "\n");
    }
    // flash keeps no record, and an empty live folder means there are no records at all.
    const bool remember = !liveDir_.empty() && c != "flash";
    // From reading the record to writing it the unit's lock is held, so that runs on the unit
    // at once take turns; a watch, which changes nothing and may last, lets go after the read.
    const UnitId unit = unit_;
    // A record that cannot be held still lets the run go on, unless the wait for it was
    // interrupted.
    if (remember && !HoldRecord(unit) && interrupted_) return Fail("interrupted; nothing was sent");
    // reload skips putting the record back in force before it runs.
    if (remember && c != "reload") RestoreLive(unit);
    const bool keep = remember && c != "watch";
    // watch, and any run without a record, lets go of the lock now; the others hold it until their
    // record is written after the command.
    if (!keep) ReleaseRecord(unit);
    const int result = (this->*(command->Run))();
    if (keep) {
        Flush(unit);
        KeepLive(unit);
    }
    return result;
}

int Run(const Invocation& invocation, device::HidPlatform& platform, Console& console,
        const Interrupt& interrupt, const Waits& waits, const std::string& liveDir,
        const std::string& configDir) {
    // A config folder that is given wins; an empty one means the default from session::ConfigDir.
    const std::string config = configDir.empty() ? session::ConfigDir() : configDir;
    if (const auto done = RunWithoutUnits(invocation, console, config)) return *done;
    Runner runner(invocation, platform, console, interrupt, waits, liveDir, config);
    return runner.Go();
}

int Main(const std::vector<std::string>& args, device::HidPlatform& platform, Console& console,
         const Interrupt& interrupt, const Waits& waits, const std::string& liveDir,
         const std::string& configDir) {
    std::string error;
    const auto inv = Parse(args, error);
    if (!inv) {
        console.Err("trimdeckctl: " + error + "\n");
        return ExitUsage;
    }
    if (inv->Help) {
        console.Out(HelpText(inv->Command));
        return ExitDone;
    }
    if (inv->Version) {
        console.Out(VersionText());
        return ExitDone;
    }
    // flash and reset ask before they act, and AskYesNo answers no when standard input is not a
    // terminal, so without a terminal they need --yes up front.
    if (inv->Command == "flash" && !inv->Yes && !console.InIsTerminal()) {
        console.Err(
            "trimdeckctl: flash asks before it sends an image: answer with --yes when "
            "stdin is not a terminal\n");
        return ExitUsage;
    }
    if (inv->Command == "reset" && !inv->Yes && !console.InIsTerminal()) {
        console.Err(
            "trimdeckctl: reset asks before it puts every setting back to its default: answer "
            "with --yes when stdin is not a terminal\n");
        return ExitUsage;
    }
    // With save -, standard output carries the settings file, so JSON lines would mix into it.
    if (inv->Command == "save" && inv->Json && inv->Args[0] == "-") {
        console.Err(
            "trimdeckctl: save - writes the settings file to stdout, where --json has no "
            "place\n");
        return ExitUsage;
    }
    return Run(*inv, platform, console, interrupt, waits, liveDir, configDir);
}

}  // namespace cli
