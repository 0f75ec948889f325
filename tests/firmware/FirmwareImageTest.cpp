/*
 * Checks that MakeFirmwareFile lays out a zero-padded leading block, a 12-byte header (marker
 * 'Q','v', 16-bit build, 32-bit total length, 32-bit CRC), then the payload. It also checks that
 * ReadImageHeader parses that header from the image after the leading block and rejects short
 * input or a wrong marker.
 */
#include "firmware/FirmwareImage.h"

#include <gtest/gtest.h>

#include "firmware/Crc32.h"
#include "pedal/Codec.h"

using namespace firmware;

namespace {

TEST(FirmwareImage, MadeFileCarriesMarkerBuildLengthAndItsOwnCrc) {
    const std::vector<std::uint8_t> payload(100, 0xAB);
    const std::vector<std::uint8_t> lead(10, 0x55);
    auto file = MakeFirmwareFile(payload, 19, lead);

    // The size is 2048 + 12 + 100 = 2160. The 10 lead bytes start the block, and the rest is
    // zero-filled, as file[10] shows.
    ASSERT_EQ(file.size(), 2048u + 12u + 100u);
    EXPECT_EQ(file[0], 0x55);
    EXPECT_EQ(file[10], 0x00);
    EXPECT_EQ(file[2048], 'Q');
    EXPECT_EQ(file[2049], 'v');
    EXPECT_EQ(pedal::Get16(file, 2050), 19);
    // The total length counts the leading block too, giving 2160 here.
    EXPECT_EQ(pedal::Get32(file, 2052), file.size());

    const std::uint32_t stored = pedal::Get32(file, 2056);
    // Zeroing the field in place restores the bytes the CRC was computed over.
    pedal::Put32(file, 2056, 0);
    EXPECT_EQ(Crc32Of(file), stored) << "the file CRC is taken with its own field zeroed";
}

TEST(FirmwareImage, HeaderIsReadFromTheSentImageOnly) {
    const auto file = MakeFirmwareFile(std::vector<std::uint8_t>(5, 1), 23);
    const std::span<const std::uint8_t> image(file.data() + LeadingBlockSize,
                                              file.size() - LeadingBlockSize);
    const auto header = ReadImageHeader(image);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->BuildNum, 23);
    EXPECT_EQ(header->TotalLength, file.size());

    // 11 bytes is one short of the 12-byte header.
    EXPECT_FALSE(ReadImageHeader(image.first(11))) << "too short for the header";
    std::vector<std::uint8_t> swapped(image.begin(), image.end());
    std::swap(swapped[0], swapped[1]);
    EXPECT_FALSE(ReadImageHeader(swapped)) << "marker bytes swapped";
}

}  // namespace
