/*
 * Fills a UnitModel from the unit's messages by passing them to the pedal codec's decoders, which
 * yield the identity and the channel values.
 */
#include "session/UnitModel.h"

namespace session {

void ComFW_ProecessComStart(UnitModel& unit, pedal::MessageView recvBytes) {
    const pedal::Identity id = pedal::DecodeIdentity(recvBytes);
    unit.SerialNum = id.SerialNum;
    unit.BuildNum = id.BuildNum;
    unit.BuildDate = id.BuildDate;
}

// The channels and their flags are passed to the codec in the same clutch, brake, throttle order.
void ComFW_ProcessValues(UnitModel& unit, pedal::MessageView recvBytes, bool& NeedUpdateClutch,
                         bool& NeedUpdateBreak, bool& NeedUpdateThrottle) {
    pedal::DecodeValues(recvBytes, unit.ClutchChannel, unit.BreakChannel, unit.ThrottleChannel,
                        NeedUpdateClutch, NeedUpdateBreak, NeedUpdateThrottle);
}

}  // namespace session
