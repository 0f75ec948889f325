// A unit's stored settings and the settings it has in force, as a small text file of whole
// numbers: trimdeckctl's unit records and the demo units kept between runs. Each file starts
// with a header line naming what it is; then one line for each channel's stored settings and
// one for its settings in force:
//
//     stored 0 CALIBMIN CALIBMAX DZMIN DZMAX LIMIT TYPE EXPONENT ONEPOINT OFFSET P1 .. P5
//     ...
//     live 2 ...
//
// What is read back goes to a unit as it is, so every value must be one a settings file
// could put there (settings::ChannelSettingsError).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pedal/Channel.h"

namespace settings {

// A unit's three channels' settings: clutch, brake, throttle.
using UnitSettings = std::array<pedal::Channel, 3>;

struct UnitRecord {
    UnitSettings Stored{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
    UnitSettings Live{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
};

// The text of `record` under `header`.
std::string UnitRecordText(std::string_view header, const UnitRecord& record);

// The record `text` holds; none when it is not one under `header` (another header, a line
// missing or not understood) or holds a value no settings file could put on a unit, with
// `error` saying so after the file's name: "is not a record of this program", "holds settings
// no unit takes (the brake's output limit 5000 is outside 0..1000)".
std::optional<UnitRecord> ReadUnitRecord(std::string_view text, std::string_view header,
                                         std::string& error);

bool SameSettings(const UnitSettings& a, const UnitSettings& b);

}  // namespace settings
