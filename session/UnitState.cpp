/*
 * Converts unit serials and build dates between numbers and the text front ends show and read.
 */
#include "session/UnitState.h"

#include <cstdio>

#include "pedal/BuildDate.h"

namespace session {

std::string SerialText(std::uint32_t serial) {
    char text[16];
    // %04X pads with zeros to at least four uppercase digits: 42 gives "002A", and 0x12345 keeps
    // all five digits.
    std::snprintf(text, sizeof text, "%04X", serial);
    return text;
}

std::string BuildDateText(std::uint64_t ticks) {
    const auto d = pedal::BuildDateToCalendar(ticks);
    if (!d) return "???";
    return std::to_string(d->Year) + "/" + std::to_string(d->Month) + "/" + std::to_string(d->Day);
}

std::optional<std::uint32_t> SerialFromText(std::string_view text) {
    // Eight digits at most, so four bits per digit never overflow v: "2a" gives 42.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

}  // namespace session
