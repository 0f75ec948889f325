// A HidDevice talking to a simulated unit over a socket pair, as the window will.
#include <gtest/gtest.h>

#include <poll.h>

#include <mutex>
#include <vector>

#include "device/ComFW.h"
#include "device/HidDevice.h"
#include "device/SocketConnection.h"
#include "firmware/Crc32.h"
#include "firmware/FirmwareImage.h"
#include "pedal/BuildDate.h"
#include "session/UnitModel.h"
#include "sim/SimulatedUnit.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using device::HidDevice;
using pedal::Message;
using testing_support::WaitUntil;

namespace {

// Gives each test one simulated unit; devices made by Plug connect to it, and their received
// messages are read through Next.
class EndToEnd : public ::testing::Test {
  protected:
    // What is known of the unit from its answers, as the session keeps it.
    session::UnitModel model;
    // Each call opens a new socket connection to the same unit and wraps it in a HidDevice; every
    // device made here shares one stop object, so raising it reaches them all.
    std::unique_ptr<HidDevice> Plug() {
        return HidDevice::Create(std::make_unique<device::SocketConnection>(unit.Connect()),
                                 "/dev/sim0", stop);
    }

    // The next message with `code`, skipping others (values stream all the time).
    std::optional<Message> Next(HidDevice& dev, std::uint8_t code,
                                std::chrono::milliseconds deadline = 3000ms) {
        // Drains the device's queue until a message with code arrives or the deadline passes.
        // Messages of other codes are consumed and lost, except that each values message passed is
        // kept in lastValues. Draining stops at the match, so later messages stay queued; a
        // timeout gives nullopt.
        std::optional<Message> found;
        WaitUntil(
            [&] {
                Message m;
                while (!found && dev.GetRecvMessage(m)) {
                    if (m[0] == pedal::CmdValues) lastValues = m;
                    if (m[0] == code) found = m;
                }
                return found.has_value();
            },
            deadline);
        return found;
    }

    // Values stream 500 times a second from connection on, which is why Next has to skip them; the
    // identity the first test expects is what the unit answers with this empty Identity.
    sim::SimulatedUnit unit{sim::SimulatedUnit::Options{.Identity = {}, .ValuesHz = 500}};
    // Devices are locals in each test, so they are destroyed before this shared stop object and
    // the unit.
    std::shared_ptr<device::ThreadStop> stop = std::make_shared<device::ThreadStop>();
    // Kept even while Next is looking for another code, so a test can read the latest values
    // afterwards.
    std::optional<Message> lastValues;
};

TEST_F(EndToEnd, HelloLoadConfigSaveAndValues) {
    auto dev = Plug();

    // The unit answers ComStart with its identity, and ComFW_ProecessComStart fills the model from
    // that message.
    device::SendCommand(*dev, pedal::CmdComStart);
    auto identity = Next(*dev, pedal::CmdComStart);
    ASSERT_TRUE(identity);
    session::ComFW_ProecessComStart(model, *identity);
    EXPECT_EQ(model.BuildNum, 18);
    EXPECT_EQ(model.SerialNum, 0x2Au);
    EXPECT_EQ(pedal::BuildDateToCalendar(model.BuildDate), (pedal::CalendarDate{2017, 3, 9}));

    // Load: three configuration messages, throttle last.
    device::SendCommand(*dev, pedal::CmdLoadConfig);
    // One configuration per channel, with the channel index in byte 1 counting 0, 1, 2 in that
    // order.
    for (int ch = 0; ch < 3; ++ch) {
        auto config = Next(*dev, pedal::CmdLoadConfig);
        ASSERT_TRUE(config);
        EXPECT_EQ((*config)[1], ch);
    }

    // A brake configuration sent, stored, and read back.
    model.BreakChannel.CalcType = pedal::CALCTYPE::MultiPoint;
    model.BreakChannel.MultiPointArray = {50, 150, 250, 350, 450, 550, 650, 750, 1000};
    model.BreakChannel.DeadZoneMax = 1500;
    model.BreakChannel.BreakOutputLimit = 800;
    // Only the brake channel is sent; the save command that follows must be acknowledged with its
    // own code.
    device::ComFW_SendConfig(*dev, model.BreakChannel);
    device::SendCommand(*dev, pedal::CmdSaveConfig);
    ASSERT_TRUE(Next(*dev, pedal::CmdSaveConfig)) << "save acknowledged";

    device::SendCommand(*dev, pedal::CmdLoadConfig);
    pedal::Channel readBack(1);
    for (int ch = 0; ch < 3; ++ch) {
        auto config = Next(*dev, pedal::CmdLoadConfig);
        ASSERT_TRUE(config);
        // Only channel 1, the one the brake settings were sent to, is decoded, and SameSettings
        // compares it with what was sent.
        if ((*config)[1] == 1) pedal::ComFW_ProecessConfig(readBack, *config);
    }
    EXPECT_TRUE(readBack.SameSettings(model.BreakChannel));

    // Values flow, computed through the settings just sent.
    unit.SetRaw(1, 65535);
    ASSERT_TRUE(WaitUntil([&] {
        // No message is expected to carry code 0xFF, so Next drains the whole queue for 5 ms and
        // only lastValues changes.
        Next(*dev, 0xFF, 5ms);  // collect values only
        if (!lastValues) return false;
        bool c = false, b = false, t = false;
        // The three flags are filled but not checked here.
        session::ComFW_ProcessValues(model, *lastValues, c, b, t);
        // Waits for a values message produced after SetRaw, since earlier ones still carry the old
        // raw value.
        return model.BreakChannel.ChannelValue == 65535;
    }));
    EXPECT_EQ(model.BreakChannel.ChannelValueDeadZone, 65535);
    // An output limit of 800 being 80 %, 65535 * 0.8 = 52428 exactly.
    EXPECT_EQ(model.BreakChannel.ChannelValueCalculated, 52428) << "80 % output limit";
}

TEST_F(EndToEnd, FaultSwitchesReachTheHost) {
    auto dev = Plug();
    // February 29 does not exist in 2023; the model ends with BuildDate 0 while BuildNum 17 still
    // comes through.
    unit.SetIdentity({.BuildNum = 17, .Year = 2023, .Month = 2, .Day = 29, .SerialNum = 5});
    device::SendCommand(*dev, pedal::CmdComStart);
    auto identity = Next(*dev, pedal::CmdComStart);
    ASSERT_TRUE(identity);
    session::ComFW_ProecessComStart(model, *identity);
    EXPECT_EQ(model.BuildNum, 17);
    EXPECT_EQ(model.BuildDate, 0u);

    // A message with code 0xC3 is expected in the host queue with its bytes as sent, byte 2
    // included.
    const std::uint8_t garbage[] = {0xC3, 0x00, 0xFF, 0x13};
    unit.SendMessage(garbage);
    auto odd = Next(*dev, 0xC3);
    ASSERT_TRUE(odd);
    EXPECT_EQ((*odd)[2], 0xFF);

    // The packet's first byte is not part of the message: {0, 7, 7} arrives as a message starting
    // 7, 7, and byte 2 is the zero fill.
    const std::uint8_t shortPacket[] = {0, 7, 7};  // a report cut short by the unit
    unit.SendPacket(shortPacket);
    auto cut = Next(*dev, 7);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)[2], 0) << "zero-filled to 64 bytes";

    // Periodic values are stopped so the 200 counted come from Flood alone.
    unit.SetValuesRate(0);
    unit.Flood(200);
    int values = 0;
    EXPECT_TRUE(WaitUntil([&] {
        Message m;
        while (dev->GetRecvMessage(m))
            values += m[0] == pedal::CmdValues;
        return values >= 200;
    }));
    EXPECT_FALSE(dev->HasError);

    // Unplugging closes the unit's end, which the device reports through HasError.
    unit.Unplug();
    EXPECT_TRUE(WaitUntil([&] { return dev->HasError.load(); }));
}

TEST_F(EndToEnd, FirmwareIsPulledVerifiedAndTheUnitComesBackWithTheNewBuild) {
    // The payload is sized so that the image, the file without its leading block, is exactly 4096
    // bytes, 128 chunks of 32; i ^ 0x5A keeps the bytes from being constant.
    std::vector<std::uint8_t> payload(4096 - firmware::HeaderSize);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    const auto file = firmware::MakeFirmwareFile(payload, 19);
    std::vector<std::uint8_t> image(file.begin() + firmware::LeadingBlockSize, file.end());
    ASSERT_EQ(image.size(), 4096u);
    // The CRC field is zeroed in the image before both the checksum below and the chunks are taken
    // from it, so the two describe the same bytes.
    pedal::Put32(image, firmware::FileCrcOffset, 0);

    std::atomic<bool> restarted{false};
    unit.SetOnRestart([&] { restarted = true; });
    auto dev = Plug();
    dev->SendData(pedal::EncodeUpdateStart(static_cast<std::uint32_t>(image.size()),
                                           firmware::Crc32Of(image)));
    // Answer each chunk request with the next chunk, as the window does.
    std::size_t pos = 0;
    int requests = 0;
    // Each CmdUpdateStart message from the unit asks for the next chunk; the loop also ends if
    // Next times out.
    while (auto request = Next(*dev, pedal::CmdUpdateStart)) {
        ++requests;
        // The request after the last chunk gets no data, so 128 chunk requests plus this one make
        // 129.
        if (pos >= image.size()) break;
        dev->SendData(pedal::EncodeUpdateData(image, pos));
        // Chunks are 32 bytes, the last one shorter when the image size is not a multiple of 32.
        pos += std::min<std::size_t>(32, image.size() - pos);
    }
    EXPECT_EQ(requests, 4096 / 32 + 1);
    ASSERT_TRUE(WaitUntil([&] { return restarted.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return dev->HasError.load(); })) << "a restart ends the connection";
    EXPECT_EQ(unit.State().UpdatesVerified, 1);

    // A fresh connection on the same stop object now reports build 19, the number written into the
    // file.
    auto again = Plug();
    device::SendCommand(*again, pedal::CmdComStart);
    auto identity = Next(*again, pedal::CmdComStart);
    ASSERT_TRUE(identity);
    session::UnitModel back;
    session::ComFW_ProecessComStart(back, *identity);
    EXPECT_EQ(back.BuildNum, 19);
}

TEST(SimulatedUnitRestart, UnpluggedWhileARestartIsDueComesBackWithTheNewBuildAndStays) {
    sim::SimulatedUnit::Options options;
    options.ValuesHz = 0;
    // The delay leaves time to unplug and plug in again before the restart is due.
    options.RestartDelay = std::chrono::milliseconds(300);
    sim::SimulatedUnit unit(options);
    auto stop = std::make_shared<device::ThreadStop>();
    auto dev = HidDevice::Create(std::make_unique<device::SocketConnection>(unit.Connect()),
                                 "/dev/sim0", stop);
    // A 20-byte payload of 7s with build 21; only one chunk, at position 0, is sent, and the unit
    // is expected to verify the image after it.
    const auto file = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(20, 7), 21);
    std::vector<std::uint8_t> image(file.begin() + firmware::LeadingBlockSize, file.end());
    pedal::Put32(image, firmware::FileCrcOffset, 0);
    dev->SendData(pedal::EncodeUpdateStart(static_cast<std::uint32_t>(image.size()),
                                           firmware::Crc32Of(image)));
    dev->SendData(pedal::EncodeUpdateData(image, 0));
    ASSERT_TRUE(WaitUntil([&] { return unit.State().UpdatesVerified == 1; }));

    unit.Unplug();  // before the restart is due
    auto again = HidDevice::Create(std::make_unique<device::SocketConnection>(unit.Connect()),
                                   "/dev/sim0", stop);
    // 800 ms is well past the 300 ms delay, so a restart still pending from the old connection
    // would have set HasError by then.
    EXPECT_FALSE(WaitUntil([&] { return again->HasError.load(); }, 800ms))
        << "the restart that was due must not drop the new connection";
    EXPECT_EQ(unit.State().Identity.BuildNum, 21) << "plugging in powered the new build up";
}

TEST_F(EndToEnd, CorruptImageIsRejectedAndDisableAbandonsAPull) {
    auto dev = Plug();
    std::vector<std::uint8_t> image(64, 1);
    // With this CRC the unit is expected to reject the 64 bytes of 1s once they are all in.
    dev->SendData(pedal::EncodeUpdateStart(64, 0xDEADBEEF));
    // pos takes 0, 32 and 64: three requests, two chunks sent, the third being the request that
    // follows the last chunk.
    for (std::size_t pos = 0; pos <= image.size(); pos += 32) {
        ASSERT_TRUE(Next(*dev, pedal::CmdUpdateStart));
        if (pos < image.size()) dev->SendData(pedal::EncodeUpdateData(image, pos));
    }
    ASSERT_TRUE(WaitUntil([&] { return unit.State().UpdatesRejected == 1; }));
    EXPECT_TRUE(unit.IsConnected()) << "a rejected image leaves the unit running";

    // A second pull is started, then abandoned with CmdUpdateDisable after its first request; the
    // unit drops it without an error on the host side.
    dev->SendData(pedal::EncodeUpdateStart(64, 0));
    ASSERT_TRUE(Next(*dev, pedal::CmdUpdateStart));
    device::SendCommand(*dev, pedal::CmdUpdateDisable);
    ASSERT_TRUE(WaitUntil([&] { return !unit.State().Pull.has_value(); }));
    EXPECT_FALSE(dev->HasError);
}

TEST_F(EndToEnd, ShutdownEndsWithTheStopReport) {
    auto dev = Plug();
    device::SendCommand(*dev, pedal::CmdComStart);
    ASSERT_TRUE(Next(*dev, pedal::CmdComStart));
    // Stop is raised before the device is destroyed, and the last report the unit then receives
    // must be the stop report.
    stop->Raise();
    dev.reset();
    // The wait checks only byte 1; the comparison below requires the whole report, padding
    // included, to equal a zeroed report carrying CmdComStop.
    ASSERT_TRUE(
        unit.WaitForReports([](const auto& r) { return !r.empty() && r.back()[1] == 15; }, 2000ms));
    const auto reports = unit.ReceivedReports();
    pedal::Report stopReport{};
    stopReport[1] = pedal::CmdComStop;
    EXPECT_EQ(reports.back(), stopReport);
}

}  // namespace

namespace {

TEST(SimulatedUnitTransport, ReportsWrittenJustBeforeTheHostClosesAreStillRead) {
    // A host that closes with the unit's values unread makes the unit's next read fail with
    // a reset; the reports the host wrote before closing must not be lost behind it.
    sim::SimulatedUnit unit;
    // The unit starts sending values on connection, so data waits unread on the host end.
    sys::UniqueFd host = unit.Connect();
    pollfd p{host.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "values are waiting, unread";
    pedal::Report report{};
    report[1] = pedal::CmdComStop;
    ASSERT_EQ(device::WritePacket(host.get(), report, 1000ms), device::IoResult::Ok);
    host.reset();
    EXPECT_TRUE(
        unit.WaitForReports([](const auto& r) { return r.size() == 1 && r[0][1] == 15; }, 2000ms));
    // After reading the report, the unit also notices the closed host and disconnects.
    EXPECT_TRUE(WaitUntil([&] { return !unit.IsConnected(); }));
}

TEST(SimulatedUnitObservation, OnValuesSentSeesEveryValuesMessageTheHostReadsAndNothingElse) {
    std::mutex mutex;
    std::vector<Message> sent;  // declared before the unit, so it outlives the unit's thread
    sim::SimulatedUnit unit;
    // This raw value comes back below from bytes 13 and 14 of each values message.
    unit.SetRaw(2, 1234);
    unit.SetOnValuesSent([&](const Message& m) {
        std::lock_guard lock(mutex);
        sent.push_back(m);
    });
    auto stop = std::make_shared<device::ThreadStop>();
    auto dev = HidDevice::Create(std::make_unique<device::SocketConnection>(unit.Connect()),
                                 "/dev/sim0", stop);
    // ComStart makes the unit send an identity reply as well, which the observer must not see.
    device::SendCommand(*dev, pedal::CmdComStart);

    std::vector<Message> read;
    bool identitySeen = false;
    ASSERT_TRUE(WaitUntil([&] {
        Message m;
        while (dev->GetRecvMessage(m)) {
            if (m[0] == pedal::CmdValues) read.push_back(m);
            identitySeen |= m[0] == pedal::CmdComStart;
        }
        // Seeing the identity reply proves a non-values message passed while the observer was
        // attached.
        return identitySeen && read.size() >= 20;
    }));
    // The observer runs just after each write, so the host may read a message a moment
    // before the observer has seen it.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return sent.size() >= read.size();
    }));
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Index for index, so the observer saw the same messages in the same order the host read
        // them, with nothing extra before them.
        ASSERT_EQ(sent[i], read[i]) << "message " << i << ": in the order the host reads them";
        // << binds tighter than |, so this is byte 13 | (byte 14 << 8), little-endian: 1234 is
        // 0x04D2, bytes 0xD2 then 0x04.
        EXPECT_EQ(sent[i][13] | sent[i][14] << 8, 1234) << "the throttle's held raw value";
    }
    for (const Message& m : sent)
        EXPECT_EQ(m[0], pedal::CmdValues) << "values messages only";
}

}  // namespace
