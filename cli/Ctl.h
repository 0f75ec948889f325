// trimdeckctl: the session driven from a terminal or a script. One run parses its arguments,
// finds the units, waits until each has told who it is and what it holds, does one command
// on one unit and ends (each unit gets its stop report when the session ends).
//
// No Qt. The program (cli/main.cpp) hands a run the platform (hidraw, or simulated units for
// --demo), its console and the termination signals; tests hand it a virtual platform, a
// console that records, and an interrupt they raise themselves.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/HidPlatform.h"

namespace cli {

// What a run ends with, as documented in trimdeckctl(1).
enum Exit : int {
    ExitDone = 0,    // the command did what it was asked
    ExitFailed = 1,  // it could not (a unit did not answer, a file, a mismatch, a cancel)
    ExitUsage = 2,   // the command line is wrong (unknown command, bad value, which unit?)
    ExitNoUnit = 3,  // no unit is connected, or none this user may open
};

// Where a run writes and reads.
class Console {
  public:
    virtual ~Console() = default;
    virtual void Out(std::string_view text) = 0;  // stdout
    virtual void Err(std::string_view text) = 0;  // stderr
    virtual bool OutIsTerminal() const = 0;
    virtual bool ErrIsTerminal() const = 0;
    virtual bool InIsTerminal() const = 0;
    // One line typed on the terminal, without its newline; none at the end of input.
    virtual std::optional<std::string> ReadLine() = 0;
    // Standard input whole, at most `maxBytes` bytes; none when it could not be read, with
    // `error` saying why (also when it holds more).
    virtual std::optional<std::string> ReadInput(std::size_t maxBytes, std::string& error) = 0;
    // The terminal's width in columns (80 when unknown).
    virtual int Columns() const { return 80; }
    // Whether stdout is gone (a pipe whose reader ended): a command that streams stops.
    virtual bool OutClosed() const { return false; }
};

// Ctrl-C and its kin: a file descriptor readable while one is pending, and a call that
// takes it (true when it was one).
struct Interrupt {
    int Fd = -1;
    std::function<bool()> Take;
};

// How long a run waits for a unit (overridable, so tests of a silent unit end quickly).
struct Waits {
    int AnswerMs = 3000;    // identity, settings, acknowledgements
    int RestartMs = 30000;  // a unit's return after a firmware image
};

// The parsed command line.
struct Invocation {
    std::string Command;            // "list", "show", ... ; empty with --help alone
    std::vector<std::string> Args;  // the command's operands
    std::string Unit;               // --unit, empty when not given
    bool Json = false;              // --json
    int DemoUnits = 0;              // --demo[=N]: N simulated units; 0 without --demo
    bool DemoReset = false;         // --demo-reset: the demo units start as new
    bool Help = false;              // --help
    bool Version = false;           // --version
    bool Yes = false;               // flash and reset --yes
    bool Verify = false;            // store --verify
    std::string Only;               // load --only LIST
    double Rate = 0;                // watch --rate HZ (0: the default)
    long Count = 0;                 // watch --count N (0: until interrupted)
    std::string TraceOption;        // "", "--trace" or "--trace=all"
    bool Store = false;             // profile apply --store
    bool Force = false;             // profile save --force
    bool Pattern = false;           // autoswitch add --pattern
    std::string Serial;             // autoswitch add --serial SERIAL
    std::string Proc;               // autoswitch --proc DIR ("/proc" when empty)
    double Period = 0;              // autoswitch --period SECONDS (0: the default, 2)
};

// Parses `args` (without the program's name). On a usage error: none, and `error` says why
// in one line.
std::optional<Invocation> Parse(const std::vector<std::string>& args, std::string& error);

// The help text of the whole program, or of one command.
std::string HelpText(const std::string& command = {});
// "trimdeckctl VERSION" and a newline.
std::string VersionText();

// Runs a parsed invocation on `platform`; returns its exit code. Everything it prints goes
// to `console`. With a `liveDir`, what a run leaves in force on a unit without storing it is
// put back in force by the next run (session/UnitRecords.h); without, every run starts from the
// unit's stored settings.
// Profiles and the per-game rules are kept in `configDir` (session::ConfigDir() when empty).
int Run(const Invocation& invocation, device::HidPlatform& platform, Console& console,
        const Interrupt& interrupt = {}, const Waits& waits = {}, const std::string& liveDir = {},
        const std::string& configDir = {});

// Parse, then Run; usage errors are printed as the program prints them (exit 2).
int Main(const std::vector<std::string>& args, device::HidPlatform& platform, Console& console,
         const Interrupt& interrupt = {}, const Waits& waits = {}, const std::string& liveDir = {},
         const std::string& configDir = {});

}  // namespace cli
