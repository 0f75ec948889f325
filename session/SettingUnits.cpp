/*
 * Converts each user-edited setting between the value its box shows and the channel field that
 * holds it, and prints such values. RangeOf gives each setting's bounds and step. ValueText prints
 * a value to that step. WriteSetting and ReadSetting pick the channel field for a setting and use
 * the header's conversions, where the brake's end dead zone counts as its remaining force.
 */
#include "session/SettingUnits.h"

#include <charconv>
#include <cstdlib>

namespace session {

namespace {

// The decimals of a step (0.01: 2, 0.1: 1, 1: 0).
int DecimalsOf(double step) {
    // Multiplies the step by ten until it is whole to within 1e-9, counting each time, up to six:
    // 0.01 becomes 0.1, then about 1, which gives 2.
    int decimals = 0;
    for (double scaled = step; decimals < 6 && std::abs(scaled - std::round(scaled)) > 1e-9;
         scaled *= 10)
        ++decimals;
    return decimals;
}

// The finest field any setting is kept in: the exponent's thousandths.
constexpr int kFinestDecimals = 3;

}  // namespace

const SettingRange& RangeOf(Setting s) {
    // The dead-zone boxes show three decimals, but their settings are hundredths of a percent.
    static constexpr SettingRange DeadZone{0, 100, 0.01, 3, 1, 0};
    static constexpr SettingRange EndDeadZone{0, 100, 0.01, 3, 1, 100};
    static constexpr SettingRange Limit{0, 100, 0.1, 1, 1, 100};
    static constexpr SettingRange Exp{-32, 32, 0.1, 1, 0.1, 0};
    static constexpr SettingRange OnePoint{-49, 49, 0.1, 1, 1, 0};
    static constexpr SettingRange Point{0, 100, 0.1, 1, 1, 10};
    switch (s) {
        case Setting::StartDeadZone:
            return DeadZone;
        case Setting::EndDeadZone:
            return EndDeadZone;
        case Setting::OutputLimit:
            return Limit;
        case Setting::Exponent:
            return Exp;
        case Setting::OnePointValue:
        case Setting::OnePointOffset:
            return OnePoint;
        case Setting::MultiPointValue:
            return Point;
    }
    // A value outside the enumerators gets the dead-zone range.
    return DeadZone;
}

std::string ValueText(Setting s, double value) {
    // A NaN or infinite value prints as "0".
    if (!std::isfinite(value)) return "0";
    const double step = RangeOf(s).Resolution;
    const double steps = value / step;
    // A value counts as on the step when value divided by step is within 1e-6 of a whole number.
    // For example, 91.96000000000001 / 0.01 is about 9196, so it is on the step, takes two
    // decimals and prints as "91.96". An exponent of 1.234 is 12.34 steps, so it is off the step
    // and keeps three decimals.
    const bool onStep = std::abs(steps - std::round(steps)) < 1e-6;
    const int decimals = onStep ? DecimalsOf(step) : kFinestDecimals;
    // to_chars: the same text whatever the process's locale (the window sets one).
    char text[400];
    const auto r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // If to_chars reports an error, the result is "0", as for a non-finite value.
    if (r.ec != std::errc()) return "0";
    std::string out(text, r.ptr);
    // Trailing zeros are trimmed only when there is a decimal point, so "90.0" becomes "90" while
    // "100" keeps its zeros.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // A tiny negative value, such as -0.0001 off the step, prints "-0.000", which is trimmed to
    // "-0" and then shown as "0".
    if (out == "-0") out = "0";
    return out;
}

void WriteSetting(pedal::Channel& c, Setting s, double value, int point) {
    // Only the brake's end dead zone is stored as the force that remains, so the same box value
    // becomes a different field on the brake.
    const bool brake = c.ChannelIndex() == pedal::BreakIndex;
    switch (s) {
        case Setting::StartDeadZone:
            c.DeadZoneMin = DeadZoneFromBox(value);
            break;
        case Setting::EndDeadZone:
            c.DeadZoneMax = brake ? BreakForceFromBox(value) : DeadZoneFromBox(value);
            break;
        case Setting::OutputLimit:
            c.BreakOutputLimit = TenthsFromBox(value);
            break;
        case Setting::Exponent:
            c.Exponent = ExponentFromBox(value);
            break;
        case Setting::OnePointValue:
            c.OnePointValue = OnePointFromBox(value);
            break;
        case Setting::OnePointOffset:
            c.OnePointOffset = OnePointFromBox(value);
            break;
        case Setting::MultiPointValue:
            // A point outside the array leaves the channel unchanged.
            if (point >= 0 && point < static_cast<int>(c.MultiPointArray.size()))
                c.MultiPointArray[static_cast<std::size_t>(point)] = TenthsFromBox(value);
            break;
    }
}

double ReadSetting(const pedal::Channel& c, Setting s, int point) {
    const bool brake = c.ChannelIndex() == pedal::BreakIndex;
    switch (s) {
        case Setting::StartDeadZone:
            return DeadZoneToBox(c.DeadZoneMin);
        case Setting::EndDeadZone:
            return brake ? BreakForceToBox(c.DeadZoneMax) : DeadZoneToBox(c.DeadZoneMax);
        case Setting::OutputLimit:
            return TenthsToBox(c.BreakOutputLimit);
        case Setting::Exponent:
            return ExponentToBox(c.Exponent);
        case Setting::OnePointValue:
            return OnePointToBox(c.OnePointValue);
        case Setting::OnePointOffset:
            return OnePointToBox(c.OnePointOffset);
        case Setting::MultiPointValue:
            if (point >= 0 && point < static_cast<int>(c.MultiPointArray.size()))
                return TenthsToBox(c.MultiPointArray[static_cast<std::size_t>(point)]);
            // A point outside the array reads as 0.
            return 0;
    }
    return 0;
}

}  // namespace session
