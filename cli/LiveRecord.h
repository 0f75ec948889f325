// What a run of trimdeckctl leaves in force on a unit without storing it, kept for the next
// run. A host program's first contact asks the unit for its settings, and the unit answers
// by putting its stored settings back in force: without this record every run would undo the
// unstored changes of the run before (`set` then `store` would store the old settings).
//
// One small file per unit serial in the user's runtime folder ($XDG_RUNTIME_DIR/trimdeck,
// gone at logout or reboot) holds the stored settings the run saw and the settings it left
// in force. The next run puts those back in force only when the unit still has the same
// stored settings; when they changed (another program stored something meanwhile), the
// record is dropped with a warning instead of undoing that.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pedal/Channel.h"

namespace cli {

using UnitSettings = std::array<pedal::Channel, 3>;  // clutch, brake, throttle

struct LiveRecord {
    UnitSettings Stored{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
    UnitSettings Live{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
};

// The folder for the records: $XDG_RUNTIME_DIR/trimdeck; empty when XDG_RUNTIME_DIR is not set
// (then no run remembers anything).
std::string DefaultLiveDir();

// The record of the unit with `serial` in `dir`; none when there is none. A record that cannot
// be read or makes no sense is none too, with `error` saying why.
std::optional<LiveRecord> ReadLiveRecord(const std::string& dir, std::uint32_t serial,
                                         std::string& error);
// Writes the record (the folder made for this user alone when missing); the error text when
// it could not.
std::optional<std::string> WriteLiveRecord(const std::string& dir, std::uint32_t serial,
                                           const LiveRecord& record);
void RemoveLiveRecord(const std::string& dir, std::uint32_t serial);

bool SameSettings(const UnitSettings& a, const UnitSettings& b);

}  // namespace cli
