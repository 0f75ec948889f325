// Ready-made multipoint curves: the nine points' outputs of a few usual shapes, in the window's
// units (percent of full output, one decimal), each point at its input of 10 % .. 90 %.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "session/Session.h"

namespace session {

enum class CurvePreset {
    Linear,       // output = input
    Progressive,  // soft at first, steep at the end: input squared
    Degressive,   // steep at first, soft at the end: the mirror of progressive
    SCurve,       // soft at both ends, steep in the middle: 3x^2 - 2x^3
};
inline constexpr std::array<CurvePreset, 4> AllCurvePresets{
    CurvePreset::Linear, CurvePreset::Progressive, CurvePreset::Degressive, CurvePreset::SCurve};

// Its name as a menu shows it ("Linear", "Progressive", "Degressive", "S-curve").
std::string NameOf(CurvePreset preset);
// The nine outputs in percent: multiples of the multipoint box's 0.1, within its range, rising.
std::array<double, 9> PresetPoints(CurvePreset preset);
// The same as the multipoint settings a Session::SetCurve takes.
std::vector<SettingValue> PresetSettings(CurvePreset preset);

}  // namespace session
