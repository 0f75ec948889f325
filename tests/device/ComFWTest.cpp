/*
 * Checks the bytes the ComFW helpers put on the wire. Each test opens a HidDevice on the host end
 * of a socket peer. The test then reads back what the unit side receives: reports whose byte 0 is
 * the report id 0, followed by the payload.
 */
#include "device/ComFW.h"

#include <gtest/gtest.h>

#include <string>

#include "pedal/Trace.h"
#include "support/SocketPeer.h"
#include "support/Wait.h"

using namespace device;
using namespace std::chrono_literals;
using testing_support::MakeReport;
using testing_support::Peer;

namespace {

class ComFWTest : public ::testing::Test {
  protected:
    Peer peer;
    std::shared_ptr<ThreadStop> stop = std::make_shared<ThreadStop>();
    std::unique_ptr<HidDevice> dev = HidDevice::Create(peer.TakeHostEnd(), "/dev/test0", stop);
};

TEST_F(ComFWTest, SendConfigTracesAndQueuesTheWholeConfigurationOfTheChannel) {
    std::vector<std::string> trace;
    // The trace sink is swapped in before the call and the previous sink is restored right after
    // it, so only this call's trace lines are captured.
    auto previous = pedal::SetTraceSink([&](std::string_view l) { trace.emplace_back(l); });
    pedal::Channel throttle(pedal::ThrottleIndex);
    throttle.CalcType = pedal::CALCTYPE::Exponential;
    throttle.Exponent = 767;
    ComFW_SendConfig(*dev, throttle);
    pedal::SetTraceSink(std::move(previous));

    EXPECT_EQ(trace, std::vector<std::string>{"SendConfig ToFW: ch: 2"});
    const auto report = peer.Next();
    ASSERT_TRUE(report);
    const auto expected = pedal::EncodeConfig(throttle);
    // Byte 0 is the report id and the encoded configuration starts at byte 1, so expected[i] must
    // equal report byte i + 1.
    EXPECT_EQ((*report)[0], 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), report->begin() + 1));
    // Every byte from 32 up to the end of the report must be zero padding.
    EXPECT_TRUE(std::all_of(report->begin() + 32, report->end(), [](auto b) { return b == 0; }));
    // Exponent 767 is 0x02FF, so the low byte 0xFF lands at report byte 14 and the high byte 0x02
    // at byte 15, low byte first.
    EXPECT_EQ((*report)[14], 0xFF);
    EXPECT_EQ((*report)[15], 0x02);
}

TEST_F(ComFWTest, OneByteRequestsAreZeroFilled) {
    for (std::uint8_t code : {pedal::CmdComStart, pedal::CmdLoadConfig, pedal::CmdSaveConfig,
                              pedal::CmdUpdateDisable}) {
        // Each single-byte command must become a report holding only that code after id 0, with
        // the rest zero-filled.
        SendCommand(*dev, code);
        EXPECT_EQ(peer.Next(), MakeReport({code}));
    }
}

}  // namespace
