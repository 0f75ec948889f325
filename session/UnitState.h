// A copy of what the session knows of one unit, for front ends and tests: taken at once,
// kept as long as wanted, never a reference into the unit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pedal/Channel.h"
#include "session/Pedals.h"
#include "session/UnitId.h"
#include "session/UnitModel.h"

namespace session {

// What the session knows of the unit (its UnitModel: identity, channels, what is known of
// them), and what it knows about it besides.
struct UnitState : UnitModel {
    UnitId Id;
    std::string DevPath;            // the interface the unit was found under
    bool HasError = false;          // its connection failed; the next poll drops it
    bool HasFirmwareImage = false;  // an update's image is there for chunk requests
    std::uint64_t FirmwareImageLength = 0;
    std::int32_t FWDataSendPos = 0;
    std::uint64_t ValuesRead = 0;  // values messages read from the unit so far
    bool Unstored = false;         // changes not stored in the unit (Session::Unstored)
};

// A serial as every front end shows it: four or more hexadecimal digits ("002A").
std::string SerialText(std::uint32_t serial);
// A serial as a person types it: 1 to 8 hexadecimal digits, any case; none otherwise.
std::optional<std::uint32_t> SerialFromText(std::string_view text);
// A build date as the window shows it ("2017/3/9"); "???" for none.
std::string BuildDateText(std::uint64_t ticks);

}  // namespace session
