/*
 * Turns each curve preset into nine multipoint outputs. Shape maps an input fraction to an output
 * fraction, and PresetPoints samples it at inputs 0.1 to 0.9, rounds through the stored unit to
 * the box's step and clamps to the multipoint range. PresetSettings wraps those points as settings
 * indexed 0..8.
 */
#include "session/CurvePresets.h"

#include <cmath>

#include "session/SettingUnits.h"

namespace session {

std::string NameOf(CurvePreset preset) {
    switch (preset) {
        case CurvePreset::Linear:
            return "Linear";
        case CurvePreset::Progressive:
            return "Progressive";
        case CurvePreset::Degressive:
            return "Degressive";
        case CurvePreset::SCurve:
            return "S-curve";
    }
    // Reached only for a value outside the four enumerators, which falls back to Linear's name.
    return "Linear";
}

namespace {

// The shape's output (0..1) at input x (0..1).
double Shape(CurvePreset preset, double x) {
    switch (preset) {
        case CurvePreset::Linear:
            return x;
        case CurvePreset::Progressive:
            return x * x;
        case CurvePreset::Degressive:
            return 1 - (1 - x) * (1 - x);
        case CurvePreset::SCurve:
            // At x = 0.5 this gives 0.25 * 2 = 0.5, and it is 0 at x = 0 and 1 at x = 1.
            return x * x * (3 - 2 * x);
    }
    return x;
}

}  // namespace

std::array<double, 9> PresetPoints(CurvePreset preset) {
    const SettingRange& range = RangeOf(Setting::MultiPointValue);
    std::array<double, 9> points{};
    for (int i = 0; i < 9; ++i) {
        // For example, i = 4 gives x = 0.5, which Progressive maps to 0.25: 25 percent before
        // rounding.
        const double x = (i + 1) / 10.0;
        // To the box's step, through the stored unit, so the value is exactly what a box holds.
        const double percent = TenthsToBox(TenthsFromBox(Shape(preset, x) * 100.0));
        points[static_cast<std::size_t>(i)] = std::fmin(range.Max, std::fmax(range.Min, percent));
    }
    return points;
}

std::vector<SettingValue> PresetSettings(CurvePreset preset) {
    std::vector<SettingValue> out;
    const auto points = PresetPoints(preset);
    for (int i = 0; i < 9; ++i)
        out.push_back({Setting::MultiPointValue, points[static_cast<std::size_t>(i)], i});
    return out;
}

}  // namespace session
