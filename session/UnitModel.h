// What the session knows of one unit: who it is and its three pedals' channels (their settings
// and live values), and which of them the unit has reported. The session owns one per unit;
// the unit's device::HidDevice is only the transport of its messages.
#pragma once

#include <array>
#include <cstdint>

#include "pedal/Channel.h"
#include "pedal/Codec.h"
#include "session/Pedals.h"

namespace session {

struct UnitModel {
    // Identity from the unit's reply to the hello.
    std::uint32_t SerialNum = 0;
    std::uint16_t BuildNum = 0;
    std::uint64_t BuildDate = 0;

    pedal::Channel ClutchChannel{pedal::ClutchIndex};
    pedal::Channel BreakChannel{pedal::BreakIndex};
    pedal::Channel ThrottleChannel{pedal::ThrottleIndex};

    // Per channel: whether the host knows the settings the unit works with, because the unit
    // has reported them or the host has sent them. Until then the channel holds defaults that
    // nobody chose, which only a user's own action may send.
    std::array<bool, 3> SettingsKnown{};
    // Per channel: whether the host has sent the channel since it last asked the unit for its
    // settings. The unit answers in order, so its answer to that ask was made before the
    // channel came and no longer holds: the unit works with what was sent.
    std::array<bool, 3> SentSinceAsked{};

    pedal::Channel& Channel(Pedal p) {
        return p == Pedal::Break      ? BreakChannel
               : p == Pedal::Throttle ? ThrottleChannel
                                      : ClutchChannel;
    }
    const pedal::Channel& Channel(Pedal p) const {
        return p == Pedal::Break      ? BreakChannel
               : p == Pedal::Throttle ? ThrottleChannel
                                      : ClutchChannel;
    }
};

// Decodes an identity reply into the unit's SerialNum, BuildNum and BuildDate (0 when the
// reported date is not a real date; the numbers are kept all the same).
void ComFW_ProecessComStart(UnitModel& unit, pedal::MessageView recvBytes);
// Stores a values message in the unit's channels; sets each flag whose channel changed.
void ComFW_ProcessValues(UnitModel& unit, pedal::MessageView recvBytes, bool& NeedUpdateClutch,
                         bool& NeedUpdateBreak, bool& NeedUpdateThrottle);

}  // namespace session
