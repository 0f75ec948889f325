// The settings a user edits, in the units the window shows them (percent, the exponent), with
// the ranges of the window's boxes, and the one conversion between those and the unit's own
// units. Every front end (the window's boxes, the command line) goes through it, so a value
// means the same everywhere. Conversions round to the nearest stored unit (truncating after a
// single-precision step would store 52 for a dead zone of 0.53), so every value a box can
// hold converts to a setting and back to exactly that value.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "pedal/Channel.h"

namespace session {

inline std::int32_t Nearest(double v) {
    return static_cast<std::int32_t>(std::lround(v));
}

// Start and end dead zones: percent with three decimals <-> hundredths of a percent.
inline std::int32_t DeadZoneFromBox(double percent) {
    return Nearest(percent * 100.0);
}
inline double DeadZoneToBox(std::int32_t field) {
    return field / 100.0;
}
// The brake's end dead zone is shown as the maximum force that remains.
inline std::int32_t BreakForceFromBox(double percent) {
    return Nearest(10000.0 - percent * 100.0);
}
inline double BreakForceToBox(std::int32_t field) {
    return 100.0 - field / 100.0;
}
// Output limit and multipoint values: percent with one decimal <-> tenths of a percent.
inline std::int32_t TenthsFromBox(double percent) {
    return Nearest(percent * 10.0);
}
inline double TenthsToBox(std::int32_t field) {
    return field / 10.0;
}
// Exponent: -32.0..32.0 <-> exponent x 1000 + 32767.
inline std::int32_t ExponentFromBox(double e) {
    return Nearest(e * 1000.0 + 32767.0);
}
inline double ExponentToBox(std::int32_t field) {
    return (field - 32767) / 1000.0;
}
// One-point value and offset: percent above or below the middle <-> 500 + tenths.
inline std::int32_t OnePointFromBox(double v) {
    return 500 + Nearest(v * 10.0);
}
inline double OnePointToBox(std::int32_t field) {
    return field / 10.0 - 50.0;
}

// The settings edited one value at a time.
enum class Setting {
    StartDeadZone,    // percent of the calibrated span
    EndDeadZone,      // percent; the brake's is the force that remains ("Maximum Break Force")
    OutputLimit,      // percent of full output (the brake's)
    Exponent,         // the exponential curve's exponent
    OnePointValue,    // the bend point's output, percent above or below the middle
    OnePointOffset,   // the bend point's input, percent above or below the middle
    MultiPointValue,  // one of the nine points' output, percent
};

// What a setting's box holds: its bounds, the step its value is a multiple of, the decimals
// it shows, its arrows' step and its value before any unit is shown.
struct SettingRange {
    double Min, Max;
    double Resolution;
    int Decimals;
    double Step;
    double Initial;
};
const SettingRange& RangeOf(Setting s);

// The point editor's index box: points 1 to 9.
inline constexpr SettingRange PointIndexRange{1, 9, 1, 0, 1, 1};

// `value` as text at the setting's step: the shortest decimal that is a whole number of
// steps and nearest to it ("91.96", "-12.5", "90"; never "-0"), so the double a conversion
// makes (100 - 804 / 100.0 is 91.96000000000001) prints as the box shows it. A value off the
// step (a unit may report any field) keeps the decimals of the finest field (an exponent's
// thousandths) rather than be shown as another.
std::string ValueText(Setting s, double value);

// Writes `value` (in the range, a multiple of its resolution) into the field of `c` the
// setting names; `point` (0..8) chooses the multipoint. The brake's end dead zone is its force.
void WriteSetting(pedal::Channel& c, Setting s, double value, int point = 0);
// What the field means in the setting's units; not brought into the range (a unit may report
// any value).
double ReadSetting(const pedal::Channel& c, Setting s, int point = 0);

}  // namespace session
