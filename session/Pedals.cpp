/*
 * Maps pedals to display names and upper-case tags and back. PedalOfTag looks for an exact,
 * case-sensitive tag among the three pedals, and PedalOfChannelNumber falls back to the clutch for
 * an unknown number.
 */
#include "session/Pedals.h"

namespace session {

const char* NameOf(Pedal p) {
    switch (p) {
        case Pedal::Clutch:
            return "Clutch";
        case Pedal::Break:
            return "Break";
        case Pedal::Throttle:
            return "Throttle";
    }
    // Only for a value outside the three enumerators.
    return "";
}

const char* TagOf(Pedal p) {
    switch (p) {
        case Pedal::Clutch:
            return "CLUTCH";
        case Pedal::Break:
            return "BREAK";
        case Pedal::Throttle:
            return "THROTTLE";
    }
    return "";
}

std::optional<Pedal> PedalOfTag(std::string_view tag) {
    for (Pedal p : Pedals)
        if (tag == TagOf(p)) return p;
    return std::nullopt;
}

Pedal PedalOfChannelNumber(int channel) {
    return channel == pedal::BreakIndex      ? Pedal::Break
           : channel == pedal::ThrottleIndex ? Pedal::Throttle
                                             : Pedal::Clutch;
}

}  // namespace session
