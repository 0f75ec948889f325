// The protocol trace: every message that crosses a unit's connection, reported by the unit's
// I/O thread as it is written or read (the stop report included). For support: the window
// and its demo print it with --trace.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

#include "pedal/Commands.h"
#include "pedal/MessageText.h"

namespace device {

// Called on the I/O threads, concurrently; it must not block for long.
using MessageTraceSink =
    std::function<void(std::string_view devPath, pedal::Sender from, pedal::MessageView message)>;

// Installs `sink` (an empty function: no trace) for the units created from now on. Install it
// before the first unit exists; a unit's thread reads it once, when it starts.
void SetMessageTrace(MessageTraceSink sink);

// The sink installed now (empty when none).
MessageTraceSink CurrentMessageTrace();

// A sink that prints one line per message to `out`: the seconds since it was made, the unit's
// path, "->" for a message to the unit or "<-" for one from it, and the message described
// ("0.012345 /dev/hidraw3 -> 4 LoadConfig"). Values messages only when `values`.
MessageTraceSink PrintingTrace(std::FILE* out, bool values);

}  // namespace device
