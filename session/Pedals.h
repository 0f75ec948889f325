// The three pedals of a unit, each one channel: the one table the session and its front ends
// share for a pedal's index, its name and its tag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pedal/Channel.h"

namespace session {

enum class Pedal {
    Clutch = pedal::ClutchIndex,
    Break = pedal::BreakIndex,
    Throttle = pedal::ThrottleIndex,
};
inline constexpr std::array<Pedal, 3> Pedals{Pedal::Clutch, Pedal::Break, Pedal::Throttle};

// The channel number of a pedal (0 clutch, 1 brake, 2 throttle).
constexpr int IndexOf(Pedal p) {
    return static_cast<int>(p);
}
// "Clutch", "Break", "Throttle": in control names, captions and the settings file.
const char* NameOf(Pedal p);
// "CLUTCH", "BREAK", "THROTTLE": the tag on a pedal's controls.
const char* TagOf(Pedal p);
std::optional<Pedal> PedalOfTag(std::string_view tag);
// The pedal a configuration message's channel number names: 1 the brake, 2 the throttle, any
// other number the clutch.
Pedal PedalOfChannelNumber(int channel);

// Some of the three pedals.
class PedalSet {
  public:
    void Add(Pedal p) { bits_ |= Bit(p); }
    bool Has(Pedal p) const { return (bits_ & Bit(p)) != 0; }
    bool Empty() const { return bits_ == 0; }
    PedalSet& operator|=(PedalSet o) {
        bits_ |= o.bits_;
        return *this;
    }
    bool operator==(const PedalSet&) const = default;

  private:
    static std::uint8_t Bit(Pedal p) { return static_cast<std::uint8_t>(1u << IndexOf(p)); }
    std::uint8_t bits_ = 0;
};

}  // namespace session
