// The firmware update's side of the protocol on one unit: announcing a checked image and
// answering the unit's chunk requests. Dialogs go through Prompts; no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "device/HidDevice.h"
#include "firmware/ImageCheck.h"
#include "prompts/Prompts.h"

namespace fwupdate {

// The largest image file that is read, refused from its size before a byte of it is: far
// above what any unit's flash holds, so a wrong file (a disk image, a video) costs nothing;
// well within the 32 signed bits the transfer counts its position in.
inline constexpr std::size_t MaxImageFileBytes = 16 * 1024 * 1024;

// The question asked before an update: "Are you sure you want to update?" with the unit's
// and the file's build numbers. With a `unitName` (the unit's serial, when several units are
// connected) it asks "... update the pedal unit NAME?".
std::string ConfirmText(std::uint16_t unitBuild, std::uint16_t fileBuild,
                        const std::string& unitName = {});

// Checks the image file `file` (codes 5, 1, 2, 3, each shown as its message) and asks the
// user ConfirmText(unitBuild, the file's build, unitName) ("Update comfirm!"). The checked
// image on Yes; nothing on a refusal, a No or a failure (the user has been told). Nothing of
// a unit is touched, so the unit may come and go while the question is open.
std::optional<firmware::CheckedImage> CheckAndConfirm(std::uint16_t unitBuild,
                                                      std::span<const std::uint8_t> file,
                                                      prompts::Prompts& prompts,
                                                      const std::string& unitName = {});

// Makes `image` the unit's FWData, sets FWDataSendPos to 0 and queues the announcement
// (code 32, image length, image CRC). Window's thread.
void Announce(device::HidDevice& h, firmware::CheckedImage image);

// CheckAndConfirm with the unit's build `unitBuild`, then Announce on Yes: true when the
// announcement was queued. On a refusal, a No or a failure nothing is sent and the unit's FWData
// and FWDataSendPos stay as they were, so no byte of a refused file can ever be handed out as a
// chunk. `h` must stay alive while the question is open.
bool ComFW_SendUpdateStart(device::HidDevice& h, std::uint16_t unitBuild,
                           std::span<const std::uint8_t> file, prompts::Prompts& prompts);

// What one chunk request of a unit led to.
struct ChunkAnswer {
    enum class Kind {
        Ignored,  // the unit has no image
        Sent,     // the next chunk was queued; Sent bytes of Length are now out
        AllSent,  // nothing was left: the transfer is complete
    };
    Kind Result = Kind::Ignored;
    std::uint64_t Sent = 0;
    std::uint64_t Length = 0;
};

// Answers one chunk request of `dev`: queues the next chunk of its FWData (code 33, up to
// 32 bytes, zero-filled) and moves FWDataSendPos on. The request carries no position, so a
// repeated request gets the next chunk. Window's thread.
ChunkAnswer ComFW_AnswerChunkRequest(device::HidDevice& dev);

}  // namespace fwupdate
