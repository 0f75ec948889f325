/*
 * Translates between the command line's words and session settings: pedal and curve names, strict
 * decimal reading, range-and-step checks, and the parsing of `set` and `--only` arguments.
 * ParseSet reads PEDAL, then SETTING, then the values, and stops at the first mistake with one
 * line in `error` naming what is accepted. On success it returns a SetRequest whose Values each
 * carry a setting, a number and a point index. The brake uses other names: its max-force is the
 * EndDeadZone setting, and only the brake has output-limit. PedalJson and PedalText print a
 * channel in the same order with the same digits, both through SettingValue.
 */
#include "cli/Settings.h"

#include <array>
#include <charconv>
#include <cmath>

#include "cli/Json.h"
#include "session/SettingUnits.h"

namespace cli {

using session::Pedal;
using session::Setting;

// Falls back to "clutch" after the switch for a value outside the three enumerators, so the result
// is never null.
const char* PedalName(Pedal p) {
    switch (p) {
        case Pedal::Clutch:
            return "clutch";
        case Pedal::Break:
            return "brake";
        case Pedal::Throttle:
            return "throttle";
    }
    return "clutch";
}

// Compares with PedalName for each entry of session::Pedals, so the accepted words are exactly the
// printed ones; matching is case-sensitive, so "Brake" gives none.
std::optional<Pedal> PedalNamed(std::string_view name) {
    for (Pedal p : session::Pedals)
        if (name == PedalName(p)) return p;
    return std::nullopt;
}

// Unlike PedalName, returns null for a code outside the four enumerators, so callers must check
// before printing.
const char* CurveName(pedal::CALCTYPE type) {
    switch (type) {
        case pedal::CALCTYPE::Linear:
            return "linear";
        case pedal::CALCTYPE::Exponential:
            return "exponential";
        case pedal::CALCTYPE::OnePoint:
            return "one-point";
        case pedal::CALCTYPE::MultiPoint:
            return "multi-point";
    }
    return nullptr;
}

std::optional<double> ReadNumber(std::string_view text) {
    // Empty text and a leading '+' give none; chars_format::fixed also refuses exponent forms such
    // as "1e2".
    if (text.empty() || text.front() == '+') return std::nullopt;
    double v = 0;
    const auto r =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    // Succeeds only when every character was consumed, so "12.5 " or "12.5%" gives none; the
    // isfinite test refuses "inf" and "nan".
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Reads the raw value at `point` and formats it at the setting's step; in this file the point is
// nonzero only for MultiPointValue.
std::string SettingValue(const pedal::Channel& c, session::Setting s, int point) {
    return session::ValueText(s, session::ReadSetting(c, s, point));
}

std::string Number(double v) {
    // -0.0 compares equal to 0, so this assignment turns it into +0 before printing.
    if (v == 0) v = 0;  // no "-0"
    std::array<char, 32> buf{};
    // to_chars with no format gives the shortest text that reads back exactly, e.g. 0.1 prints
    // "0.1" and 100 prints "100".
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

namespace {

// Whether `v` is in the setting's range and a whole number of its steps.
bool Fits(double v, const session::SettingRange& r) {
    // The 1e-9 margin lets a value that lands a hair outside Min or Max through floating-point
    // rounding still pass.
    if (v < r.Min - 1e-9 || v > r.Max + 1e-9) return false;
    // Counts steps from zero, not from Min: with Resolution 0.5, 12.5 gives 25 steps and fits,
    // while 12.25 gives 24.5 and is refused.
    const double steps = v / r.Resolution;
    return std::abs(steps - std::round(steps)) < 1e-6;
}

std::string RangeText(const session::SettingRange& r) {
    return "a number from " + Number(r.Min) + " to " + Number(r.Max) + " in steps of " +
           Number(r.Resolution);
}

// Pairs the word typed after the pedal with the setting it changes.
struct Named {
    const char* Name;
    Setting Which;
};
// The settings `set` takes one value for, by pedal.
std::vector<Named> SingleSettings(Pedal p) {
    // The brake's second word, max-force, is stored in EndDeadZone, and only the brake has
    // output-limit; this order is the order SettingNames lists them.
    if (p == Pedal::Break)
        return {{"start-deadzone", Setting::StartDeadZone},
                {"max-force", Setting::EndDeadZone},
                {"output-limit", Setting::OutputLimit}};
    return {{"start-deadzone", Setting::StartDeadZone}, {"end-deadzone", Setting::EndDeadZone}};
}

// For the clutch this gives "start-deadzone, end-deadzone, curve"; curve is always last because
// ParseSet handles it separately.
std::string SettingNames(Pedal p) {
    std::string names;
    for (const Named& n : SingleSettings(p))
        names += std::string(n.Name) + ", ";
    return names + "curve";
}

// Splits at every comma and keeps empty pieces: "1,,2" gives "1", "", "2", and empty text gives
// one empty piece, so a stray comma shows up as a bad value instead of vanishing.
std::vector<std::string> SplitCommas(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // When no comma is left, comma is npos and substr takes the rest of the text.
        parts.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

std::optional<SetRequest> ParseSet(const std::vector<std::string>& args, std::string& error) {
    if (args.empty()) {
        error = "set needs PEDAL SETTING VALUE (e.g. set brake max-force 90)";
        return std::nullopt;
    }
    const auto pedal = PedalNamed(args[0]);
    if (!pedal) {
        error = "unknown pedal \"" + args[0] + "\" (clutch, brake or throttle)";
        return std::nullopt;
    }
    SetRequest req;
    req.Pedal = *pedal;
    // Joins every argument, pedal included, with single spaces: {"brake","max-force","90"} gives
    // "brake max-force 90".
    for (const std::string& a : args)
        req.Text += (req.Text.empty() ? "" : " ") + a;
    const std::string who = args[0];
    if (args.size() < 2) {
        error = "set " + who + " needs a setting: " + SettingNames(*pedal);
        return std::nullopt;
    }
    const std::string& name = args[1];
    // Everything after the setting name; the count is checked per setting below.
    const std::vector<std::string> values(args.begin() + 2, args.end());

    // A one-value setting returns as soon as its name matches; any other name falls through to the
    // curve check.
    for (const Named& n : SingleSettings(*pedal)) {
        if (name != n.Name) continue;
        const auto& range = session::RangeOf(n.Which);
        const std::string what = who + " " + name + " takes " + RangeText(range);
        if (values.size() != 1) {
            // With no value the message only states the range; with two or more it adds ", one
            // value".
            error = what + (values.empty() ? "" : ", one value");
            return std::nullopt;
        }
        const auto v = ReadNumber(values[0]);
        if (!v || !Fits(*v, range)) {
            error = what + ", not \"" + values[0] + "\"";
            return std::nullopt;
        }
        req.Values.push_back({n.Which, *v, 0});
        return req;
    }
    if (name != "curve") {
        // A name that belongs to another pedal gets "has no setting". For example, `set clutch
        // output-limit 5` reports that the clutch lacks output-limit, not that the word is
        // unknown.
        const bool elsewhere =
            name == "end-deadzone" || name == "max-force" || name == "output-limit";
        error = (elsewhere ? who + " has no setting \"" : "unknown setting \"") + name + "\" (" +
                who + ": " + SettingNames(*pedal) + ")";
        return std::nullopt;
    }

    // The first value is the curve type and the rest are its parameters; with no values both are
    // empty, and the empty type reaches the last branch.
    const std::string type = values.empty() ? std::string() : values[0];
    const std::vector<std::string> params(values.begin() + (values.empty() ? 0 : 1), values.end());
    const std::string curve = who + " curve " + type;
    // Returns true, with `error` set, when the parameter count differs from `n`.
    const auto wrongCount = [&](std::size_t n, const std::string& takes) {
        if (params.size() == n) return false;
        error = curve + " takes " + takes;
        return true;
    };
    // Checks one parameter against its setting's range and appends it with point 0; a failure
    // leaves earlier parameters in req.Values, but the request is then discarded.
    const auto one = [&](Setting s, const std::string& text, const std::string& what) -> bool {
        const auto& range = session::RangeOf(s);
        const auto v = ReadNumber(text);
        if (!v || !Fits(*v, range)) {
            error = curve + " takes " + what + " as " + RangeText(range) + ", not \"" + text + "\"";
            return false;
        }
        req.Values.push_back({s, *v, 0});
        return true;
    };
    if (type == "linear") {
        if (wrongCount(0, "no value")) return std::nullopt;
        req.Curve = pedal::CALCTYPE::Linear;
    } else if (type == "exponential") {
        if (wrongCount(1, "one exponent, " + RangeText(session::RangeOf(Setting::Exponent))))
            return std::nullopt;
        if (!one(Setting::Exponent, params[0], "its exponent")) return std::nullopt;
        req.Curve = pedal::CALCTYPE::Exponential;
    } else if (type == "one-point") {
        if (wrongCount(2,
                       "VALUE OFFSET, each " + RangeText(session::RangeOf(Setting::OnePointValue))))
            return std::nullopt;
        // The value is checked before the offset, so the error names the first bad one.
        if (!one(Setting::OnePointValue, params[0], "its value") ||
            !one(Setting::OnePointOffset, params[1], "its offset"))
            return std::nullopt;
        req.Curve = pedal::CALCTYPE::OnePoint;
    } else if (type == "multi-point") {
        const auto& range = session::RangeOf(Setting::MultiPointValue);
        const std::string takes = "nine values separated by commas, each " + RangeText(range);
        if (wrongCount(1, takes)) return std::nullopt;
        // The nine points arrive as one comma-separated word; its pieces become points 0 to 8 in
        // order.
        const auto parts = SplitCommas(params[0]);
        if (parts.size() != 9) {
            error = curve + " takes " + takes + ", not \"" + params[0] + "\"";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto v = ReadNumber(parts[i]);
            if (!v || !Fits(*v, range)) {
                error = curve + " takes " + takes + ", not \"" + parts[i] + "\"";
                return std::nullopt;
            }
            req.Values.push_back({Setting::MultiPointValue, *v, static_cast<int>(i)});
        }
        req.Curve = pedal::CALCTYPE::MultiPoint;
    } else {
        // The "not" part is left off when no type was typed.
        error = who +
                " curve takes linear, exponential E, one-point VALUE OFFSET or "
                "multi-point V1,...,V9" +
                (type.empty() ? std::string() : ", not \"" + type + "\"");
        return std::nullopt;
    }
    return req;
}

namespace {

struct OnlyItem {
    const char* Name;
    bool prompts::LoadFilter::*Tick;
};
// Maps each `--only` item to the LoadFilter flag it sets through a pointer to member; this order
// is the order OnlyItems and the error message list them.
const std::array<OnlyItem, 10> kOnly{{
    {"clutch.start", &prompts::LoadFilter::ClutchStartDead},
    {"clutch.end", &prompts::LoadFilter::ClutchEndDead},
    {"clutch.curve", &prompts::LoadFilter::ClutchAdj},
    {"brake.start", &prompts::LoadFilter::BreakStartDead},
    {"brake.end", &prompts::LoadFilter::BreakEndDead},
    {"brake.limit", &prompts::LoadFilter::BreakBreakLimit},
    {"brake.curve", &prompts::LoadFilter::BreakAdj},
    {"throttle.start", &prompts::LoadFilter::ThrottleStartDead},
    {"throttle.end", &prompts::LoadFilter::ThrottleEndDead},
    {"throttle.curve", &prompts::LoadFilter::ThrottleAdj},
}};

}  // namespace

const std::vector<std::string>& OnlyItems() {
    // Built once on the first call from kOnly's names and kept for the process, so the returned
    // reference stays valid.
    static const std::vector<std::string> items = [] {
        std::vector<std::string> v;
        for (const OnlyItem& i : kOnly)
            v.emplace_back(i.Name);
        return v;
    }();
    return items;
}

std::optional<prompts::LoadFilter> ParseOnly(std::string_view list, std::string& error) {
    // Starts with no ticks; each named item sets its flag, and repeating an item changes nothing.
    prompts::LoadFilter filter = prompts::LoadFilter::None();
    // An empty list splits into one empty item, so it is refused as unknown.
    for (const std::string& item : SplitCommas(list)) {
        bool known = false;
        // Scans every entry without stopping at a match; the names in kOnly are distinct, so one
        // item sets at most one flag.
        for (const OnlyItem& i : kOnly)
            if (item == i.Name) {
                filter.*(i.Tick) = true;
                known = true;
            }
        if (!known) {
            std::string all;
            for (const OnlyItem& i : kOnly)
                all += (all.empty() ? "" : ", ") + std::string(i.Name);
            error = "--only: unknown item \"" + item + "\" (" + all + ")";
            return std::nullopt;
        }
    }
    return filter;
}

// Keys are the `set` words with underscores. The curve is a nested object whose members depend on
// its type, e.g. {"type":"exponential","exponent":...}, and multi-point points form an array of
// nine.
std::string PedalJson(const pedal::Channel& c, session::Pedal p, bool calibration) {
    // The same decimal text as PedalText: a JSON number needs no more.
    const auto value = [&](Setting s, int point = 0) { return SettingValue(c, s, point); };
    JsonObject o;
    o.Raw("start_deadzone", value(Setting::StartDeadZone));
    if (p == session::Pedal::Break) {
        o.Raw("max_force", value(Setting::EndDeadZone));
        o.Raw("output_limit", value(Setting::OutputLimit));
    } else {
        o.Raw("end_deadzone", value(Setting::EndDeadZone));
    }
    JsonObject curve;
    switch (c.CalcType) {
        case pedal::CALCTYPE::Linear:
            curve.Str("type", "linear");
            break;
        case pedal::CALCTYPE::Exponential:
            curve.Str("type", "exponential").Raw("exponent", value(Setting::Exponent));
            break;
        case pedal::CALCTYPE::OnePoint:
            curve.Str("type", "one-point")
                .Raw("value", value(Setting::OnePointValue))
                .Raw("offset", value(Setting::OnePointOffset));
            break;
        case pedal::CALCTYPE::MultiPoint: {
            std::string points = "[";
            for (int i = 0; i < 9; ++i)
                points += (i ? "," : "") + value(Setting::MultiPointValue, i);
            curve.Str("type", "multi-point").Raw("points", points + "]");
            break;
        }
        // A code outside the four types is reported with its number, so the output is still one
        // complete object.
        default:
            curve.Str("type", "unknown").Int("code", static_cast<long long>(c.CalcType));
            break;
    }
    o.Raw("curve", curve.Text());
    if (calibration)
        o.Raw("calibration", JsonObject().Int("rest", c.CalibMin).Int("press", c.CalibMax).Text());
    return o.Text();
}

std::string PedalText(const pedal::Channel& c, session::Pedal p, bool calibration) {
    std::string t = std::string(PedalName(p)) + "\n";
    const auto row = [&](const char* name, const std::string& value) {
        std::string n = name;
        // Pads names to 16 columns so the values line up, e.g. "curve" gets 11 spaces; resize
        // would cut a longer name.
        n.resize(16, ' ');
        t += "  " + n + value + "\n";
    };
    const auto value = [&](Setting s, int point = 0) { return SettingValue(c, s, point); };
    row("start-deadzone", value(Setting::StartDeadZone) + " %");
    // The brake prints max-force and output-limit where the other pedals print end-deadzone,
    // matching the words `set` accepts.
    if (p == session::Pedal::Break) {
        row("max-force", value(Setting::EndDeadZone) + " %");
        row("output-limit", value(Setting::OutputLimit) + " %");
    } else {
        row("end-deadzone", value(Setting::EndDeadZone) + " %");
    }
    std::string curve;
    switch (c.CalcType) {
        case pedal::CALCTYPE::Linear:
            curve = "linear";
            break;
        case pedal::CALCTYPE::Exponential:
            curve = "exponential " + value(Setting::Exponent);
            break;
        case pedal::CALCTYPE::OnePoint:
            curve =
                "one-point " + value(Setting::OnePointValue) + " " + value(Setting::OnePointOffset);
            break;
        case pedal::CALCTYPE::MultiPoint:
            curve = "multi-point ";
            // Points are joined with commas and no spaces, the same form `set PEDAL curve
            // multi-point` reads.
            for (int i = 0; i < 9; ++i)
                curve += (i ? "," : "") + value(Setting::MultiPointValue, i);
            break;
        default:
            // A code outside the four types is printed as a number, not dropped.
            curve = "unknown type " + std::to_string(static_cast<long long>(c.CalcType));
            break;
    }
    row("curve", curve);
    if (calibration)
        row("calibration",
            "rest " + std::to_string(c.CalibMin) + ", press " + std::to_string(c.CalibMax));
    return t;
}

}  // namespace cli
