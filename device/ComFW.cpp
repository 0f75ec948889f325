/*
 * Queues messages to a unit on its transport: a channel's encoded configuration after a trace
 * line, or a one-byte command.
 */
#include "device/ComFW.h"

#include <string>

#include "pedal/Trace.h"

namespace device {

void ComFW_SendConfig(HidDevice& h, const pedal::Channel& c) {
    pedal::DebugTrace("SendConfig ToFW: ch: " + std::to_string(c.ChannelIndex()));
    h.SendData(pedal::EncodeConfig(c, pedal::CmdSendConfig));
}

void SendCommand(HidDevice& h, std::uint8_t code) {
    const std::uint8_t message[1] = {code};
    h.SendData(message);
}

}  // namespace device
