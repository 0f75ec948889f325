/*
 * Renders a pedal message as one line of text: its code number, a name and the fields it carries.
 * The same code means different things depending on who sent it, so the name and the fields depend
 * on the Sender. Configuration fields are decoded through the real decoder, so the line shows what
 * the host actually takes from the message.
 */
#include "pedal/MessageText.h"

#include <cstdio>

#include "pedal/Codec.h"

namespace pedal {

namespace {

std::string Number(long long v) {
    return std::to_string(v);
}

// The settings a configuration message carries, as the decoder reads them.
std::string ConfigFields(MessageView m) {
    // A scratch channel; its index does not matter because the channel number is printed from byte
    // 1. Only the parameters the decoder fills are printed, so its defaults never appear.
    Channel c(ClutchIndex);
    ComFW_ProecessConfig(c, m);
    std::string s = " ch=" + Number(m[1]) + " calib=" + Number(c.CalibMin) + ".." +
                    Number(c.CalibMax) + " deadzone=" + Number(c.DeadZoneMin) + ".." +
                    Number(c.DeadZoneMax) + " limit=" + Number(c.BreakOutputLimit) +
                    " curve=" + Number(static_cast<int>(c.CalcType));
    switch (c.CalcType) {
        case CALCTYPE::Exponential:
            s += " exponent=" + Number(c.Exponent);
            break;
        case CALCTYPE::OnePoint:
            s += " point=" + Number(c.OnePointValue) + " offset=" + Number(c.OnePointOffset);
            break;
        case CALCTYPE::MultiPoint:
            s += " points=";
            for (std::size_t k = 0; k < c.MultiPointArray.size(); ++k)
                s += (k ? "," : "") + Number(c.MultiPointArray[k]);
            break;
        default:
            break;
    }
    return s;
}

std::string IdentityFields(MessageView m) {
    char serial[16];
    // The serial is printed as uppercase hex with at least four digits, so 0x1A shows as "001A".
    // Sixteen characters hold the eight digits a 32-bit value can need.
    std::snprintf(serial, sizeof serial, "%04X", Get32(m, 10));
    // The date is printed as raw numbers without the validity check DecodeIdentity applies, so an
    // impossible date still shows.
    return " build=" + Number(Get16(m, 4)) + " date=" + Number(Get16(m, 6)) + "/" + Number(m[8]) +
           "/" + Number(m[9]) + " serial=" + serial;
}

std::string ValuesFields(MessageView m) {
    static const char* const names[3] = {"clutch", "brake", "throttle"};
    std::string s;
    for (std::size_t i = 0; i < 3; ++i)
        s += std::string(" ") + names[i] + "=" + Number(Get16(m, 1 + 6 * i)) + "/" +
             Number(Get16(m, 3 + 6 * i)) + "/" + Number(Get16(m, 5 + 6 * i));
    return s;
}

std::string UpdateStartFields(MessageView m) {
    char crc[16];
    // The CRC is printed as eight hex digits, so 0xABC shows as "00000ABC".
    std::snprintf(crc, sizeof crc, "%08X", Get32(m, 5));
    return " length=" + Number(Get32(m, 1)) + " crc=" + crc;
}

}  // namespace

std::string DescribeMessage(MessageView m, Sender from) {
    const bool host = from == Sender::Host;
    const std::string code = Number(m[0]);
    // Codes that both sides use get a direction-dependent name; for example, CmdUpdateStart from
    // the unit is a chunk request.
    switch (m[0]) {
        case CmdComStart:
            return code + (host ? " Hello" : " Identity" + IdentityFields(m));
        case CmdSendConfig:
            return code + " SendConfig" + ConfigFields(m);
        case CmdLoadConfig:
            return code + (host ? " LoadConfig" : " Config" + ConfigFields(m));
        case CmdSaveConfig:
            return code + (host ? " SaveConfig" : " Saved");
        case CmdComStop:
            return code + " Stop";
        case CmdValues:
            // A values message from the host carries no values, so only the unit's version gets
            // fields.
            return code + " Values" + (host ? "" : ValuesFields(m));
        case CmdUpdateStart:
            return code + (host ? " UpdateStart" + UpdateStartFields(m) : " ChunkRequest");
        case CmdUpdateData:
            return code + " UpdateData";
        case CmdUpdateDisable:
            return code + " UpdateDisable";
        default:
            // An unknown code still shows its number, for example "99 ?".
            return code + " ?";
    }
}

}  // namespace pedal
