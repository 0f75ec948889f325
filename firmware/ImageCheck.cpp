/*
 * Checks a firmware image file and, when it passes, builds the image that is sent to a unit: the
 * file from LeadingBlockSize on, with its CRC field zeroed. CheckImageFile runs the checks in a
 * fixed order and stops at the first failure, recording the reason in CheckedImage::Code. Only a
 * valid result carries the image, its build number and its CRC. The two text functions turn a code
 * into what the user is shown.
 */
#include "firmware/ImageCheck.h"

#include <algorithm>
#include <array>
#include <limits>

#include "firmware/Crc32.h"
#include "firmware/FirmwareImage.h"
#include "pedal/Codec.h"

namespace firmware {
namespace {

// Runs the CRC register over a buffer of any size (crc32 counts in signed 32 bits).
std::uint32_t Feed(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // crc32 takes its length as a signed 32-bit count, so a larger buffer is fed in pieces of at
    // most 2147483647 bytes. For example, 3000000000 bytes go as 2147483647, then 852516353, with
    // the register carried from one call to the next.
    constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
    for (std::size_t at = 0; at < bytes.size(); at += kMax) {
        const std::size_t n = std::min(kMax, bytes.size() - at);
        crc = crc32(bytes.data() + at, static_cast<std::int32_t>(n), crc);
    }
    return crc;
}

}  // namespace

CheckedImage CheckImageFile(std::span<const std::uint8_t> file) {
    CheckedImage out;
    // A fresh CheckedImage already holds TooShort, so returning it untouched reports that code.
    // This test comes before any header read, so the subspan and the offsets below stay inside the
    // file.
    if (file.size() < LeadingBlockSize + HeaderSize) return out;  // TooShort

    const auto header = file.subspan(LeadingBlockSize, HeaderSize);
    if (header[0] != Marker0 || header[1] != Marker1) {
        out.Code = ImageCheckCode::BadMarker;
        return out;
    }
    const std::uint16_t buildNum = pedal::Get16(header, BuildNumOffset);
    const std::uint32_t totalLength = pedal::Get32(header, TotalLengthOffset);
    const std::uint32_t fileCrc = pedal::Get32(header, FileCrcOffset);
    // The stated length counts the whole file, leading block included, so a truncated or padded
    // file stops here, before the CRC is computed.
    if (totalLength != file.size()) {
        out.Code = ImageCheckCode::LengthMismatch;
        return out;
    }

    // The file's CRC with its own four bytes taken as zero, without copying the file.
    constexpr std::size_t crcAt = LeadingBlockSize + FileCrcOffset;
    constexpr std::array<std::uint8_t, 4> zero{};
    // The register starts at 0xFFFFFFFF. The three feeds cover the bytes before the CRC field,
    // four zero bytes in its place, and everything after it, so the stored CRC does not take part
    // in its own check.
    std::uint32_t crc = Feed(file.first(crcAt), 0xFFFFFFFFu);
    crc = Feed(zero, crc);
    crc = Feed(file.subspan(crcAt + zero.size()), crc);
    // crc32end finishes the running register before it is compared with the value stored in the
    // header.
    if (crc32end(crc) != fileCrc) {
        out.Code = ImageCheckCode::CrcMismatch;
        return out;
    }

    // The image starts at the header, so the header travels with it; offsets in the header are
    // therefore also offsets in Image.
    out.Image.assign(file.begin() + LeadingBlockSize, file.end());
    // The CRC field is zeroed in the copy as well, so ImageCrc is taken over the same bytes the
    // file's own CRC covered.
    std::fill_n(out.Image.begin() + FileCrcOffset, zero.size(), 0);
    out.ImageCrc = Crc32Of(out.Image);
    out.BuildNum = buildNum;
    out.Code = ImageCheckCode::Valid;
    return out;
}

std::string InvalidImageExplanation(ImageCheckCode code) {
    switch (code) {
        case ImageCheckCode::Valid:
            return "The file is a valid firmware image.";
        case ImageCheckCode::BadMarker:
            return "The file has no firmware header: the bytes at offset 2048 are not the marker "
                   "\"Qv\".";
        case ImageCheckCode::LengthMismatch:
            return "The length stated in the file's header is not the file's length: the file "
                   "was cut short or has bytes added.";
        case ImageCheckCode::CrcMismatch:
            return "The file's CRC-32 is not the one stated in its header: the file is damaged.";
        case ImageCheckCode::TooShort:
            return "The file is too short to be a firmware image: it needs at least " +
                   std::to_string(LeadingBlockSize + HeaderSize) + " bytes.";
    }
    // Reached only for a value outside the enumerators, for example a code cast from 4.
    return "The image check gave an unknown code.";
}

std::string InvalidImageMessage(ImageCheckCode code) {
    // The code is shown as its integer value, so CrcMismatch reads "error code: 3".
    return "Not valid Firmware file, error code: " + std::to_string(static_cast<int>(code)) +
           "\r\n" + InvalidImageExplanation(code);
}

}  // namespace firmware
