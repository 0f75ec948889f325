// The names the command line gives pedals, settings and load-filter items, and the checks of
// the values typed for them: the window's ranges and steps, nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pedal/Channel.h"
#include "prompts/LoadFilter.h"
#include "session/Pedals.h"
#include "session/Session.h"
#include "session/SettingUnits.h"

namespace cli {

// "clutch", "brake", "throttle".
const char* PedalName(session::Pedal p);
std::optional<session::Pedal> PedalNamed(std::string_view name);

// "linear", "exponential", "one-point", "multi-point"; null for a type no unit should report.
const char* CurveName(pedal::CALCTYPE type);

// What `set PEDAL SETTING VALUE...` asks for, checked.
struct SetRequest {
    session::Pedal Pedal = session::Pedal::Clutch;
    std::vector<session::SettingValue> Values;
    std::optional<pedal::CALCTYPE> Curve;  // `set PEDAL curve TYPE ...`
    std::string Text;                      // the words as given, for the report
};
// Checks `args` (PEDAL SETTING VALUE...); on a mistake none, with `error` one line naming
// what is accepted.
std::optional<SetRequest> ParseSet(const std::vector<std::string>& args, std::string& error);

// The ticks of a load-filter list ("clutch.start,brake.limit"); none with `error` when an
// item is unknown.
std::optional<prompts::LoadFilter> ParseOnly(std::string_view list, std::string& error);
// Every item ParseOnly knows, in order.
const std::vector<std::string>& OnlyItems();

// A finite number written out in full (digits, a point, a sign; no exponent, no spaces,
// nothing after it); none otherwise.
std::optional<double> ReadNumber(std::string_view text);

// A pedal's settings as `show` prints them: a JSON object, or a few lines of text; without
// the calibration for what holds none (a profile).
std::string PedalJson(const pedal::Channel& c, session::Pedal p, bool calibration = true);
std::string PedalText(const pedal::Channel& c, session::Pedal p, bool calibration = true);

// A setting of `c` as every command prints it, in text and in JSON: at its step
// (session::ValueText).
std::string SettingValue(const pedal::Channel& c, session::Setting s, int point = 0);

// A number that is no setting as the command line prints it: the shortest text that reads
// back as `v`.
std::string Number(double v);

}  // namespace cli
