#include "session/UnitState.h"

#include <cstdio>

#include "pedal/BuildDate.h"

namespace session {

std::string SerialText(std::uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", serial);
    return text;
}

std::string BuildDateText(std::uint64_t ticks) {
    const auto d = pedal::BuildDateToCalendar(ticks);
    if (!d) return "???";
    return std::to_string(d->Year) + "/" + std::to_string(d->Month) + "/" + std::to_string(d->Day);
}

}  // namespace session
