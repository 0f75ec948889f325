/*
 * Runs the host's side of a firmware update on one unit. CheckAndConfirm checks the file and asks
 * the user, touching no unit. Announce then hands the checked image to the unit as FWData, resets
 * FWDataSendPos and queues the announcement. After that, each chunk request from the unit goes
 * through ComFW_AnswerChunkRequest, which reads FWData at FWDataSendPos and moves the position on.
 * The position is the only record of progress.
 */
#include "fwupdate/ComFWUpdate.h"

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "firmware/ImageCheck.h"
#include "firmware/Transfer.h"
#include "pedal/Codec.h"
#include "sys/SafeFile.h"

namespace fwupdate {

std::string ConfirmText(std::uint16_t unitBuild, std::uint16_t fileBuild,
                        const std::string& unitName) {
    // With no name the question stays "update?"; with a name of "A1" it reads "update the pedal
    // unit A1?".
    const std::string which = unitName.empty() ? "" : " the pedal unit " + unitName;
    return "Are you sure you want to update" + which +
           "?\r\nDevice current BuildNum: " + std::to_string(unitBuild) +
           "\r\nFile BuildNum: " + std::to_string(fileBuild);
}

std::optional<firmware::CheckedImage> CheckAndConfirm(std::uint16_t unitBuild,
                                                      std::span<const std::uint8_t> file,
                                                      prompts::Prompts& prompts,
                                                      const std::string& unitName) {
    try {
        // The size is tested before the file is parsed, so an oversized file is refused with the
        // system's text for EFBIG and none of its bytes are read.
        if (file.size() > MaxImageFileBytes) {  // its position could not be counted
            prompts.Message(sys::SystemErrorText(EFBIG));
            return std::nullopt;
        }
        // This call copies the image out of the file, so an allocation failure surfaces as
        // bad_alloc, which is caught below.
        firmware::CheckedImage checked = firmware::CheckImageFile(file);
        if (checked.Code != firmware::ImageCheckCode::Valid) {
            prompts.Message(firmware::InvalidImageMessage(checked.Code));
            return std::nullopt;
        }
        const bool yes =
            prompts.AskYesNo(ConfirmText(unitBuild, checked.BuildNum, unitName), "Update comfirm!");
        // A No returns nothing, just as a refusal does; only a Yes lets the image leave this
        // function.
        if (!yes) return std::nullopt;
        return checked;
    } catch (const std::bad_alloc&) {
        // Copying a large image can fail; the user sees why and nothing is sent.
        prompts.Message(sys::SystemErrorText(ENOMEM));
        return std::nullopt;
    } catch (const std::exception& e) {
        prompts.Message(e.what());
        return std::nullopt;
    }
}

void Announce(device::HidDevice& h, firmware::CheckedImage image) {
    // The length is read before the vector is moved away, because after the move image.Image no
    // longer has a reliable size.
    const auto length = static_cast<std::uint32_t>(image.Image.size());
    h.FWData = std::move(image.Image);
    // The position is reset with the new image, so the first chunk request after the announcement
    // starts at byte 0 even if an earlier transfer stopped partway.
    h.FWDataSendPos = 0;
    // FWData and the position are in place before the announcement is queued, so the unit's first
    // chunk request finds them ready.
    h.SendData(pedal::EncodeUpdateStart(length, image.ImageCrc));
}

bool ComFW_SendUpdateStart(device::HidDevice& h, std::uint16_t unitBuild,
                           std::span<const std::uint8_t> file, prompts::Prompts& prompts) {
    auto checked = CheckAndConfirm(unitBuild, file, prompts);
    if (!checked) return false;
    Announce(h, std::move(*checked));
    return true;
}

ChunkAnswer ComFW_AnswerChunkRequest(device::HidDevice& dev) {
    ChunkAnswer a;
    // A unit with no image gets no answer, and the result stays Ignored.
    if (!dev.FWData) return a;
    const std::vector<std::uint8_t>& image = *dev.FWData;
    a.Length = image.size();
    // A negative position is read as 0, so the transfer starts over from the first byte.
    a.Sent = dev.FWDataSendPos < 0 ? 0 : static_cast<std::uint64_t>(dev.FWDataSendPos);
    // For example, with Length 100 and Sent 96 this gives 4. The next request then has Sent 100,
    // gets 0 and reports AllSent.
    const std::uint32_t n = firmware::ChunkLength(a.Length, a.Sent);
    if (n == 0) {
        a.Result = ChunkAnswer::Kind::AllSent;
        return a;
    }
    // The chunk is read from the same position; bytes past the image's end are zero, so a 4-byte
    // tail is followed by 28 zeros.
    dev.SendData(pedal::EncodeUpdateData(image, static_cast<std::size_t>(a.Sent)));
    a.Sent += n;
    // The stored position fits in 32 signed bits because the file, and so the image, was capped at
    // MaxImageFileBytes.
    dev.FWDataSendPos = static_cast<std::int32_t>(a.Sent);
    a.Result = ChunkAnswer::Kind::Sent;
    return a;
}

}  // namespace fwupdate
