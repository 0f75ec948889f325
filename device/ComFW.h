// The protocol's messages to a unit, queued on its transport. What the unit's replies mean for
// what is known of it is the session's (session/UnitModel.h).
#pragma once

#include "device/HidDevice.h"
#include "pedal/Codec.h"

namespace device {

// Queues the configuration of `c` on `h` (code 3), after a trace line.
void ComFW_SendConfig(HidDevice& h, const pedal::Channel& c);

// Queues a one-byte request (CmdComStart, CmdLoadConfig, CmdSaveConfig, CmdUpdateDisable).
void SendCommand(HidDevice& h, std::uint8_t code);

}  // namespace device
