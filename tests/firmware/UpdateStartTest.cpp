// Announcing an image on a unit and answering its chunk requests, on a unit whose other
// end the test holds.
#include "fwupdate/ComFWUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "firmware/Crc32.h"
#include "firmware/FirmwareImage.h"
#include "pedal/Codec.h"
#include "prompts/ScriptedPrompts.h"
#include "support/SocketPeer.h"

using namespace fwupdate;
using testing_support::Peer;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets a fresh peer, device and scripted prompts; the device writes its reports to the
// end the test reads through peer.
class UpdateStartTest : public ::testing::Test {
  protected:
    // The unit's build, shown in the confirmation beside the file's build 19.
    static constexpr std::uint16_t UnitBuild = 18;

    // Everything the host wrote before a marker it queues now (the queue is FIFO).
    std::vector<pedal::Report> SentSoFar() {
        // The marker goes through the same FIFO send queue as earlier reports, so reading up to it
        // collects exactly what was queued before it.
        const std::uint8_t marker[] = {0x7E};
        dev->SendData(marker);
        std::vector<pedal::Report> sent;
        while (auto r = peer.Next()) {
            // The marker byte lands at index 1, where each report's command byte sits.
            if ((*r)[1] == 0x7E) return sent;
            sent.push_back(*r);
        }
        // Reached when the peer runs out of reports before the marker shows up.
        ADD_FAILURE() << "the marker never arrived";
        return sent;
    }

    Peer peer;
    std::shared_ptr<device::ThreadStop> stop = std::make_shared<device::ThreadStop>();
    std::unique_ptr<device::HidDevice> dev =
        device::HidDevice::Create(peer.TakeHostEnd(), "/dev/test0", stop);
    prompts::ScriptedPrompts prompts;
    // 40 payload bytes make a 52-byte image: the 12 header bytes plus the payload.
    const Bytes file = firmware::MakeFirmwareFile(Bytes(40, 0xC3), 19);
};

TEST_F(UpdateStartTest, YesQueuesLengthAndCrcOfTheImageAndMakesItTheUnitsData) {
    prompts.YesNoAnswers = {true};
    // A stale send position that a successful start must reset to 0.
    dev->FWDataSendPos = 99;
    ASSERT_TRUE(ComFW_SendUpdateStart(*dev, UnitBuild, file, prompts));

    EXPECT_EQ(prompts.Shown,
              std::vector<std::string>{"Update comfirm!: Are you sure you want to update?\r\n"
                                       "Device current BuildNum: 18\r\nFile BuildNum: 19"});
    Bytes image(file.begin() + 2048, file.end());
    ASSERT_EQ(image.size(), 52u);
    std::fill(image.begin() + 8, image.begin() + 12, 0);  // the CRC field
    EXPECT_EQ(dev->FWData, image);
    EXPECT_EQ(dev->FWDataSendPos, 0);

    const auto sent = SentSoFar();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], pedal::CmdUpdateStart);
    EXPECT_EQ(pedal::Get32(sent[0], 2), 52u);
    // The start report carries the image length at byte 2 and the image's CRC at byte 6, each 32
    // bits, with zeros after.
    EXPECT_EQ(pedal::Get32(sent[0], 6), firmware::Crc32Of(image));
    EXPECT_TRUE(std::all_of(sent[0].begin() + 10, sent[0].end(), [](auto b) { return b == 0; }));
}

TEST_F(UpdateStartTest, RefusalOrNoSendsNothingAndLeavesTheUnitsTransferAsItWas) {
    Bytes corrupt = file;
    // Byte 100 lies in the leading block, so only the CRC check fails, giving code 3.
    corrupt[100] ^= 1;
    struct Case {
        const char* name;
        const Bytes& file;
        bool answer;
        std::vector<std::string> messages;
    } cases[] = {
        {"No", file, false, {}},
        {"corrupt",
         corrupt,
         true,
         {"Not valid Firmware file, error code: 3\r\nThe file's CRC-32 is not the one stated "
          "in its header: the file is damaged."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Messages.clear();
        prompts.YesNoAnswers = {c.answer};
        // Sentinel data and position that a refused start must leave as they are.
        dev->FWData = Bytes{1, 2, 3};
        dev->FWDataSendPos = 2;

        EXPECT_FALSE(ComFW_SendUpdateStart(*dev, UnitBuild, c.file, prompts));
        EXPECT_EQ(prompts.Messages, c.messages);
        EXPECT_EQ(dev->FWData, (Bytes{1, 2, 3}));
        EXPECT_EQ(dev->FWDataSendPos, 2);
        EXPECT_TRUE(SentSoFar().empty());
    }
    // Each case sets a single answer; the No case uses it up, while the corrupt case, run last,
    // leaves its answer unused.
    EXPECT_EQ(prompts.YesNoAnswers.size(), 1u) << "the corrupt file is refused before the question";
}

TEST_F(UpdateStartTest, EachRequestGetsTheNextChunkUntilNothingIsLeft) {
    // The fixture's device holds no image yet, so a request is ignored.
    EXPECT_EQ(ComFW_AnswerChunkRequest(*dev).Result, ChunkAnswer::Kind::Ignored) << "no image";

    // 33 bytes need two chunks of at most 32 (32, then the 1 left), so a third request finds
    // nothing to send.
    Bytes image(33);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i + 1);
    dev->FWData = image;
    dev->FWDataSendPos = 0;
    const ChunkAnswer first = ComFW_AnswerChunkRequest(*dev);
    const ChunkAnswer second = ComFW_AnswerChunkRequest(*dev);
    const ChunkAnswer third = ComFW_AnswerChunkRequest(*dev);
    EXPECT_EQ(first.Result, ChunkAnswer::Kind::Sent);
    EXPECT_EQ(first.Sent, 32u);
    // Sent is the running position after the chunk, not the chunk's size.
    EXPECT_EQ(second.Sent, 33u);
    EXPECT_EQ(second.Length, 33u);
    EXPECT_EQ(third.Result, ChunkAnswer::Kind::AllSent);
    EXPECT_EQ(dev->FWDataSendPos, 33);

    const auto sent = SentSoFar();
    ASSERT_EQ(sent.size(), 2u) << "nothing is sent for the request after the last chunk";
    // Each chunk report has the command at byte 1 and data from byte 2, padded with zeros.
    pedal::Report chunk1{}, chunk2{};
    chunk1[1] = chunk2[1] = pedal::CmdUpdateData;
    // image[i] is i + 1, so the first chunk holds 1..32 and the one byte left is 33.
    std::copy(image.begin(), image.begin() + 32, chunk1.begin() + 2);
    chunk2[2] = 33;  // the one byte left, then zeros
    EXPECT_EQ(sent[0], chunk1);
    EXPECT_EQ(sent[1], chunk2);
}

}  // namespace
