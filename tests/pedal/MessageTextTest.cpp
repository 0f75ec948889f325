// The protocol trace's description of each message, in both directions.
#include <gtest/gtest.h>

#include "pedal/Codec.h"
#include "pedal/MessageText.h"

namespace {

using pedal::Sender;

// Turns a short byte list into a Message through ToMessage, for commands that are only a code or a
// few bytes.
pedal::Message Bytes(std::initializer_list<std::uint8_t> bytes) {
    return pedal::ToMessage(std::vector<std::uint8_t>(bytes));
}

// Config, identity, values and update-start messages are built with the codec's own encoders, so
// the expected text also checks that encoder and describer agree on the layout.
TEST(MessageText, NamesEachCodeByWhoSentItAndDecodesItsFields) {
    pedal::Channel brake(pedal::BreakIndex);
    brake.DeadZoneMin = 250;
    brake.DeadZoneMax = 9000;
    brake.BreakOutputLimit = 800;
    brake.CalcType = pedal::CALCTYPE::OnePoint;
    brake.OnePointValue = 625;
    brake.OnePointOffset = 400;
    pedal::Channel throttle(pedal::ThrottleIndex);
    throttle.CalcType = pedal::CALCTYPE::MultiPoint;
    throttle.MultiPointArray = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Each case pairs a message with its sender, because one code reads differently per direction:
    // 1 is Hello from the host but Identity from the unit, 4 LoadConfig or Config, 5 SaveConfig or
    // Saved, and 32 UpdateStart or ChunkRequest. A config shows only its curve's parameters (point
    // and offset for curve 2, points for curve 3). The serial prints as four hex digits, and a
    // code unknown for its sender prints as the number and "?".
    const struct {
        pedal::Message message;
        Sender from;
        const char* text;
    } cases[] = {
        {Bytes({1}), Sender::Host, "1 Hello"},
        {pedal::EncodeIdentity(18, 2017, 3, 9, 0x2A), Sender::Unit,
         "1 Identity build=18 date=2017/3/9 serial=002A"},
        {pedal::ToMessage(pedal::EncodeConfig(brake)), Sender::Host,
         "3 SendConfig ch=1 calib=0..65535 deadzone=250..9000 limit=800 curve=2 point=625 "
         "offset=400"},
        {pedal::ToMessage(pedal::EncodeConfig(throttle, pedal::CmdLoadConfig)), Sender::Unit,
         "4 Config ch=2 calib=0..65535 deadzone=0..0 limit=1000 curve=3 points=1,2,3,4,5,6,7,8,9"},
        {Bytes({4}), Sender::Host, "4 LoadConfig"},
        {Bytes({5}), Sender::Host, "5 SaveConfig"},
        {Bytes({5}), Sender::Unit, "5 Saved"},
        {Bytes({15}), Sender::Host, "15 Stop"},
        {pedal::EncodeValues({{{1, 2, 3}, {4, 5, 6}, {65535, 0, 7}}}), Sender::Unit,
         "16 Values clutch=1/2/3 brake=4/5/6 throttle=65535/0/7"},
        {pedal::ToMessage(pedal::EncodeUpdateStart(131072, 0xCBF43926)), Sender::Host,
         "32 UpdateStart length=131072 crc=CBF43926"},
        {Bytes({32}), Sender::Unit, "32 ChunkRequest"},
        {Bytes({33, 1, 2}), Sender::Host, "33 UpdateData"},
        {Bytes({34}), Sender::Host, "34 UpdateDisable"},
        {Bytes({2}), Sender::Unit, "2 ?"},
        {Bytes({255}), Sender::Host, "255 ?"},
    };
    // The whole string must match, so any change to field names, their order or the separators
    // shows here.
    for (const auto& c : cases)
        EXPECT_EQ(pedal::DescribeMessage(c.message, c.from), c.text);
}

}  // namespace
