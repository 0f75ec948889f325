// The command line: options anywhere, one command, its operands; every mistake found here,
// before any unit is touched.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "cli/Ctl.h"
#include "cli/Settings.h"

namespace cli {

namespace {

// One command's entry. Synopsis heads the command's own --help and every usage error. Help is
// wrapped to 79 columns there. MinArgs and MaxArgs bound its operand count in Parse, except for
// set (ParseSet decides) and for profile and autoswitch (the word table in Parse decides). Usage
// and Summary make its row in the general help.
struct CommandInfo {
    const char* Synopsis;
    const char* Help;
    std::size_t MinArgs, MaxArgs;
    const char* Usage = "";    // the short form --help lists
    const char* Summary = "";  // its one line there
};

// Built once, on the first call, as a function-local static; HelpText and Parse both look commands
// up here. A new command needs an entry here and its name in HelpText's fixed list, where at()
// would throw std::out_of_range for a name missing from this map.
const std::map<std::string, CommandInfo>& Commands() {
    static const std::map<std::string, CommandInfo> commands{
        {"list",
         {"list",
          "Every unit: index, hidraw path, serial, build and build date; units this user "
          "may not open, with what to do.",
          0, 0, "list", "every unit: index, path, serial, build"}},
        {"show",
         {"show [PEDAL...]",
          "The unit's identity and the settings of its pedals (all three by "
          "default) in percent, the curve and the raw calibration.",
          0, 3, "show [PEDAL...]", "the unit and its pedals' settings"}},
        {"watch",
         {"watch [--rate HZ] [--count N]",
          "Each pedal's raw position, position after the dead zones and output, HZ times a "
          "second (1-1000, default 20): bars on a terminal, one line a sample otherwise. "
          "--count ends after N samples, Ctrl-C at any time.",
          0, 0, "watch", "the pedals' live positions (--rate, --count)"}},
        {"set",
         {"set PEDAL SETTING VALUE...",
          "Sends one setting at once (not stored in the unit). SETTING: start-deadzone P, "
          "end-deadzone P (clutch, throttle), max-force P (brake), output-limit P (brake), "
          "curve linear | curve exponential E | curve one-point VALUE OFFSET | curve "
          "multi-point V1,...,V9.",
          2, 4, "set PEDAL SETTING V...", "send one setting (see SETTING below)"}},
        {"calibrate",
         {"calibrate PEDAL rest|press",
          "The pedal's live raw position becomes its rest (or fully pressed) position. The "
          "brake is calibrated at rest only (its full press is its maximum force).",
          2, 2, "calibrate PEDAL rest|press", "the live position becomes rest or pressed"}},
        {"reset",
         {"reset [--yes]",
          "Every setting of the three pedals, the calibration included, back to its default. "
          "Asks first, as the window does; --yes (-y) answers (needed without a terminal).",
          0, 0, "reset", "every setting to its default (asks; --yes)"}},
        {"reload",
         {"reload", "The unit's stored settings are put in force again and shown.", 0, 0, "reload",
          "the unit's stored settings back in force"}},
        {"store",
         {"store [--verify]",
          "The unit stores its settings. --verify reads them back and compares every field.", 0, 0,
          "store", "the unit stores its settings (--verify)"}},
        {"save",
         {"save FILE|-",
          "The three pedals' settings to a settings file; - writes it to standard output.", 1, 1,
          "save FILE|-", "the settings to a file (-: stdout)"}},
        {"load",
         {"load FILE|- [--only LIST]",
          "Settings from a settings file (- reads standard input), all or the items of LIST "
          "(clutch.start, clutch.end, "
          "clutch.curve, brake.start, brake.end, brake.limit, brake.curve, throttle.start, "
          "throttle.end, throttle.curve), sent at once.",
          1, 1, "load FILE|-", "settings from a file (-: stdin; --only)"}},
        {"flash",
         {"flash IMAGE [--yes]",
          "Updates the unit's firmware; --yes (-y) answers the question (needed without a "
          "terminal). Ctrl-C cancels the transfer.",
          1, 1, "flash IMAGE", "update the firmware (asks; --yes)"}},
        {"profile",
         {"profile list | show NAME | save NAME [--force] | apply NAME [--store] | delete NAME | "
          "rename OLD NEW",
          "Profiles: named settings files in ~/.config/trimdeck/profiles. list and show need "
          "no unit; save keeps the unit's settings as profile NAME (an existing one only "
          "with --force); apply sends profile NAME's settings to the unit at once, --store then "
          "has "
          "the unit store them; rename never replaces a profile.",
          1, 3, "profile WORD ...", "list, show, save, apply, delete, rename"}},
        {"autoswitch",
         {"autoswitch [--period S] [--proc DIR] | list | add [--pattern] WHAT PROFILE "
          "[--serial SERIAL] | remove N | default [PROFILE]",
          "Without a word: runs in the foreground, looks at the running processes every S "
          "seconds (0.1-2, default 2) and, when the first rule that matches changes, applies "
          "its profile to every connected unit (the default profile when none matches; units "
          "plugged in later too), one line per switch. While a Trimdeck window is open it "
          "leaves the units to the window, which follows the same rules. list, add, remove "
          "and default edit the rules in ~/.config/trimdeck/autoswitch.xml: WHAT is a process "
          "name, or with --pattern a pattern over the command line (* ? [...], any case); "
          "--serial makes a rule for one unit only; remove takes the rule's number from list; "
          "default without a profile leaves units as they are when no rule matches.",
          0, 3, "autoswitch [WORD ...]", "per-game switching; list, add, remove, default"}},
    };
    return commands;
}

// Succeeds only if the whole of `text` is a base-10 long: "3x" fails because from_chars stops at
// 'x', "+3" fails because from_chars takes no plus sign, and a value past long's range fails with
// result_out_of_range. "-2" parses, so callers check the range themselves.
bool ReadWhole(std::string_view text, long& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

// TRIMDECK_VERSION comes from the build and is appended after the program's name.
std::string VersionText() {
    return std::string("trimdeckctl ") + TRIMDECK_VERSION + "\n";
}

namespace {

// `text` broken into lines of at most `width` columns, each after `indent` spaces.
std::string Wrap(std::string_view text, std::size_t width, std::size_t indent = 0) {
    // Words are split at single spaces and kept whole. The first word on a line is placed even if
    // it alone is wider than `width`.
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // Flushes the line before a word that would overrun. With indent 0 and width 79, a
        // 75-column line and a 5-letter word give 75 + 1 + 5 = 81 > 79, so the word starts the
        // next line.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        // Skips the space after the word; after the last word `end` is text.size(), so `start`
        // passes the end and the loop stops.
        start = end + 1;
    }
    // The last, partly filled line; empty `text` gives an empty string.
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

// "  NAME  DESCRIPTION", the description from column 30 (on the next line after a long
// name).
std::string Row(const std::string& name, const std::string& description) {
    // The `+ 2` keeps at least two spaces between name and description. "calibrate PEDAL
    // rest|press" (26 characters) makes a 28-column row, 28 + 2 = 30 is not over 30, so it is
    // padded to column 30. A name of 27 or more puts the description on the next line, indented
    // 30.
    constexpr std::size_t kColumn = 30;
    std::string row = "  " + name;
    if (row.size() + 2 > kColumn)
        row += "\n" + std::string(kColumn, ' ');
    else
        row.resize(kColumn, ' ');
    return row + description + "\n";
}

}  // namespace

// A known command gets only its own synopsis and help. An empty name, or any name not in
// Commands(), gets the whole program's help.
std::string HelpText(const std::string& command) {
    const auto& commands = Commands();
    if (const auto it = commands.find(command); it != commands.end())
        return Wrap("Usage: trimdeckctl [OPTIONS] " + std::string(it->second.Synopsis), 79) + "\n" +
               Wrap(it->second.Help, 79) +
               "\nSee trimdeckctl --help for the options, man trimdeckctl for more.\n";
    std::string text =
        "Usage: trimdeckctl [OPTIONS] COMMAND [ARGS]\n"
        "Configures Korvelax pedal units from a terminal or a script.\n\n"
        "Commands:\n";
    // The general list keeps this fixed order, not the map's alphabetical one.
    for (const char* name : {"list", "show", "watch", "set", "calibrate", "reset", "reload",
                             "store", "save", "load", "flash", "profile", "autoswitch"})
        text += Row(commands.at(name).Usage, commands.at(name).Summary);
    text +=
        "\nPEDAL is clutch, brake or throttle. SETTING: start-deadzone P, end-deadzone P,\n"
        "max-force P, output-limit P, curve linear|exponential E|one-point V O|\n"
        "multi-point V1,...,V9. COMMAND --help tells more of one command.\n\n"
        "Options:\n";
    // Shown in this order. The table is separate from Parse, so an option added there needs a row
    // here too.
    const std::pair<const char*, const char*> options[] = {
        {"--unit INDEX|SERIAL|PATH", "the unit to act on (with several connected)"},
        {"--json", "print JSON (one object; JSON lines for watch)"},
        {"--demo[=N]", "N simulated units (1-8, default 1), no hardware"},
        {"--demo-reset", "with --demo: forget what earlier runs left on them"},
        {"--trace[=all]", "every message to or from a unit, on stderr"},
        {"--help, -h", "this help; COMMAND --help for one command"},
        {"--version", "the version"},
        {"--rate HZ", "watch: samples a second (1-1000, default 20)"},
        {"--count N", "watch: end after N samples"},
        {"--verify", "store: read the stored settings back, compare"},
        {"--only LIST", "load: only these items (see load --help)"},
        {"--yes, -y", "reset, flash: answer yes to the question"},
        {"--force", "profile save: replace a profile of that name"},
        {"--store", "profile apply: then have the unit store them"},
        {"--pattern", "autoswitch add: WHAT is a command-line pattern"},
        {"--serial SERIAL", "autoswitch add: the rule is for that unit only"},
        {"--period S", "autoswitch: seconds between looks (0.1-2)"},
        {"--proc DIR", "autoswitch: the proc tree to look at"},
    };
    for (const auto& [name, description] : options)
        text += Row(name, description);
    // The numbers are those of the Exit enum.
    text += "\nExit status: 0 done, 1 failed, 2 usage, 3 no unit or no permission.\n";
    return text;
}

// A single pass splits the arguments into options and operands; the first operand is the command
// and the rest are its operands. Options may come before the command, so each one is only noted
// during the pass, in the local flags below. After the pass come these checks, in order: help and
// version, the demo pairing, the command name, which command each option belongs to, the operand
// count, and pedal names. The first failure sets `error` and returns none.
std::optional<Invocation> Parse(const std::vector<std::string>& args, std::string& error) {
    Invocation inv;
    bool yes = false, verify = false, only = false, rate = false, count = false;
    bool store = false, force = false, pattern = false, serial = false, proc = false,
         period = false;
    bool operandsOnly = false;
    // Takes "--name=value" or "--name value". The second form advances `i`, so the value is never
    // read as an operand, even when it starts with '-'. "--unit=" yields an empty value, which the
    // callers of --unit, --serial and --proc refuse.
    const auto valueOf = [&](std::size_t& i, const std::string& name, std::string& out) -> bool {
        const std::string& a = args[i];
        if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) {
            out = a.substr(name.size() + 1);
            return true;
        }
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        out = args[++i];
        return true;
    };
    // An exact match or a "name=" prefix, so "--units" does not count as "--unit".
    const auto is = [](const std::string& a, const std::string& name) {
        return a == name || a.rfind(name + "=", 0) == 0;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A negative number is an operand (set throttle curve exponential -1.5).
        const bool negative = a.size() > 1 && a[0] == '-' &&
                              (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
        // After "--", every argument is an operand, "--help" included.
        if (operandsOnly || a.empty() || a[0] != '-' || a == "-" || negative) {
            if (inv.Command.empty())
                inv.Command = a;
            else
                inv.Args.push_back(a);
            continue;
        }
        std::string v;
        if (a == "--") {
            operandsOnly = true;
        } else if (a == "--help" || a == "-h") {
            inv.Help = true;
        } else if (a == "--version") {
            inv.Version = true;
        } else if (a == "--json") {
            inv.Json = true;
        } else if (a == "--yes" || a == "-y") {
            yes = inv.Yes = true;
        } else if (a == "--verify") {
            verify = inv.Verify = true;
        } else if (a == "--trace" || a == "--trace=all") {
            inv.TraceOption = a;
        } else if (a == "--demo") {
            inv.DemoUnits = 1;
        } else if (a == "--demo-reset") {
            inv.DemoReset = true;
        } else if (a.rfind("--demo=", 0) == 0) {
            long n = 0;
            if (!ReadWhole(a.substr(7), n) || n < 1 || n > 8) {
                error = "--demo takes a number of units from 1 to 8, not \"" + a.substr(7) + "\"";
                return std::nullopt;
            }
            inv.DemoUnits = static_cast<int>(n);
        } else if (is(a, "--unit")) {
            if (!valueOf(i, "--unit", inv.Unit)) return std::nullopt;
            if (inv.Unit.empty()) {
                error = "--unit needs an index, a serial or a path";
                return std::nullopt;
            }
        } else if (is(a, "--only")) {
            if (!valueOf(i, "--only", inv.Only)) return std::nullopt;
            only = true;
            // The --only list is checked now, so a bad item is reported before any unit is
            // touched.
            if (!ParseOnly(inv.Only, error)) return std::nullopt;
        } else if (is(a, "--rate")) {
            if (!valueOf(i, "--rate", v)) return std::nullopt;
            const auto hz = ReadNumber(v);
            // Written as a negated range so that any value not inside 1..1000, a NaN included, is
            // refused.
            if (!hz || !(*hz >= 1 && *hz <= 1000)) {
                error =
                    "--rate takes a number of samples a second from 1 to 1000, not \"" + v + "\"";
                return std::nullopt;
            }
            inv.Rate = *hz;
            rate = true;
        } else if (is(a, "--count")) {
            if (!valueOf(i, "--count", v)) return std::nullopt;
            // 0 is refused here, although a Count of 0 means "until interrupted"; that is only the
            // value when --count is absent.
            if (!ReadWhole(v, inv.Count) || inv.Count < 1) {
                error = "--count takes a whole number of samples from 1 up, not \"" + v + "\"";
                return std::nullopt;
            }
            count = true;
        } else if (a == "--store") {
            store = inv.Store = true;
        } else if (a == "--force") {
            force = inv.Force = true;
        } else if (a == "--pattern") {
            pattern = inv.Pattern = true;
        } else if (is(a, "--serial")) {
            if (!valueOf(i, "--serial", inv.Serial)) return std::nullopt;
            if (inv.Serial.empty()) {
                error = "--serial needs a unit's serial (hexadecimal, such as 002A)";
                return std::nullopt;
            }
            serial = true;
        } else if (is(a, "--proc")) {
            if (!valueOf(i, "--proc", inv.Proc)) return std::nullopt;
            if (inv.Proc.empty()) {
                error = "--proc needs a folder";
                return std::nullopt;
            }
            proc = true;
        } else if (is(a, "--period")) {
            if (!valueOf(i, "--period", v)) return std::nullopt;
            const auto s = ReadNumber(v);
            if (!s || !(*s >= 0.1 && *s <= 2)) {
                error = "--period takes a number of seconds from 0.1 to 2, not \"" + v + "\"";
                return std::nullopt;
            }
            inv.Period = *s;
            period = true;
        } else if (a.rfind("--trace=", 0) == 0) {
            error = "unknown --trace value \"" + a.substr(8) + "\" (use --trace or --trace=all)";
            return std::nullopt;
        } else {
            error = "unknown option " + a + " (see trimdeckctl --help)";
            return std::nullopt;
        }
    }
    // Returned before any command check and before Rate gets its default, so "--help" with an
    // unknown command still succeeds here.
    if (inv.Help || inv.Version) return inv;
    if (inv.DemoReset && inv.DemoUnits == 0) {
        error = "--demo-reset goes with --demo";
        return std::nullopt;
    }
    if (inv.Command.empty()) {
        error = "no command given (see trimdeckctl --help)";
        return std::nullopt;
    }
    const auto& commands = Commands();
    const auto it = commands.find(inv.Command);
    if (it == commands.end()) {
        error = "unknown command \"" + inv.Command + "\" (see trimdeckctl --help)";
        return std::nullopt;
    }
    // Passes when the option was not given or the command owns it. Otherwise it writes, for
    // example, "--rate belongs to watch, not show".
    const auto belongs = [&](bool given, const char* option, const char* command) {
        if (!given || inv.Command == command) return true;
        error = std::string(option) + " belongs to " + command + ", not " + inv.Command;
        return false;
    };
    // Checked on its own because --yes belongs to two commands.
    if ((yes && inv.Command != "flash" && inv.Command != "reset")) {
        error = "--yes belongs to flash and reset, not " + inv.Command;
        return std::nullopt;
    }
    if (!belongs(verify, "--verify", "store") || !belongs(only, "--only", "load") ||
        !belongs(rate, "--rate", "watch") || !belongs(count, "--count", "watch"))
        return std::nullopt;

    // The word after profile or autoswitch, and what each takes.
    const std::string sub = inv.Args.empty() ? std::string() : inv.Args[0];
    // Like `belongs`, but the word after the command must match too. An empty word means
    // autoswitch with no word, and the message then drops the space. "profile save X --store"
    // gives "--store belongs to profile apply, not profile save".
    const auto belongsToSub = [&](bool given, const char* option, const char* command,
                                  const char* word) {
        if (!given || (inv.Command == command && sub == word)) return true;
        error = std::string(option) + " belongs to " + command + (*word ? " " : "") + word +
                ", not " + inv.Command + (sub.empty() ? "" : " " + sub);
        return false;
    };
    if (!belongsToSub(store, "--store", "profile", "apply") ||
        !belongsToSub(force, "--force", "profile", "save") ||
        !belongsToSub(pattern, "--pattern", "autoswitch", "add") ||
        !belongsToSub(serial, "--serial", "autoswitch", "add") ||
        !belongsToSub(proc, "--proc", "autoswitch", "") ||
        !belongsToSub(period, "--period", "autoswitch", ""))
        return std::nullopt;

    const CommandInfo& info = it->second;
    // For these two commands the word table alone decides the operand count, and Commands()'
    // MinArgs and MaxArgs are not consulted. An unknown word finds no entry and gets the usage
    // line.
    if (inv.Command == "profile" || inv.Command == "autoswitch") {
        struct Word {
            const char* Command;
            const char* Name;
            std::size_t Operands;
            std::size_t MaxOperands;
        };
        static constexpr Word words[] = {
            {"profile", "list", 0, 0},       {"profile", "show", 1, 1},
            {"profile", "save", 1, 1},       {"profile", "apply", 1, 1},
            {"profile", "delete", 1, 1},     {"profile", "rename", 2, 2},
            {"autoswitch", "", 0, 0},        {"autoswitch", "list", 0, 0},
            {"autoswitch", "add", 2, 2},     {"autoswitch", "remove", 1, 1},
            {"autoswitch", "default", 0, 1},
        };
        const auto w = std::find_if(std::begin(words), std::end(words), [&](const Word& k) {
            return inv.Command == k.Command && sub == k.Name;
        });
        // Operands after the word: "profile rename a b" has Args [rename, a, b], giving 2, which
        // rename allows. A bare "autoswitch" matches the entry with the empty word, with 0
        // operands.
        const std::size_t operands = inv.Args.empty() ? 0 : inv.Args.size() - 1;
        if (w == std::end(words) || operands < w->Operands || operands > w->MaxOperands) {
            error = "usage: trimdeckctl " + std::string(info.Synopsis);
            return std::nullopt;
        }
        // The same watch default as at the end, because this branch returns early.
        if (inv.Rate == 0) inv.Rate = 20;
        return inv;
    }
    // ParseSet checks set's operands itself, in place of the 2..4 count.
    if (inv.Command == "set") {
        if (!ParseSet(inv.Args, error)) return std::nullopt;
    } else if (inv.Args.size() < info.MinArgs || inv.Args.size() > info.MaxArgs) {
        error = "usage: trimdeckctl " + std::string(info.Synopsis);
        return std::nullopt;
    }
    // Every pedal name given is checked; none given means all three.
    if (inv.Command == "show") {
        for (const std::string& p : inv.Args)
            if (!PedalNamed(p)) {
                error = "unknown pedal \"" + p + "\" (clutch, brake or throttle)";
                return std::nullopt;
            }
    }
    // The count check above allows exactly two operands, so Args[0] and Args[1] exist.
    if (inv.Command == "calibrate") {
        if (!PedalNamed(inv.Args[0])) {
            error = "unknown pedal \"" + inv.Args[0] + "\" (clutch, brake or throttle)";
            return std::nullopt;
        }
        if (inv.Args[1] != "rest" && inv.Args[1] != "press") {
            error =
                "calibrate " + inv.Args[0] + " takes rest or press, not \"" + inv.Args[1] + "\"";
            return std::nullopt;
        }
        // The enumerator is spelled Break in session::Pedal. The brake is refused a pressed
        // position.
        if (*PedalNamed(inv.Args[0]) == session::Pedal::Break && inv.Args[1] == "press") {
            error =
                "calibrate brake takes rest only: the window has no pressed position for the "
                "brake, whose full press is its maximum force (set brake max-force P)";
            return std::nullopt;
        }
    }
    // A watch run without --rate samples 20 times a second; Period is left at 0, meaning its own
    // default.
    if (inv.Rate == 0) inv.Rate = 20;
    return inv;
}

}  // namespace cli
