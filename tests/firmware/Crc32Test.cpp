/*
 * Tests the table-driven CRC-32 functions (crc32, crc32end, Crc32Of) against the standard check
 * value, empty and negative-length input, and a bitwise reference register over random buffers. It
 * also splits each buffer across two crc32 calls to show that the running value carries over.
 */
#include "firmware/Crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

using namespace firmware;

namespace {

// The register algorithm exactly as the unit's firmware documents it: bits reversed in,
// MSB-first shift with 0x04C11DB7, all 32 bits reversed and complemented at the end.
std::uint32_t ReferenceCrc(const std::vector<std::uint8_t>& data) {
    // rev mirrors the low `bits` bits of v; for example, rev(0x01, 8) is 0x80.
    auto rev = [](std::uint32_t v, int bits) {
        std::uint32_t r = 0;
        for (int i = 0; i < bits; ++i)
            r |= ((v >> i) & 1u) << (bits - 1 - i);
        return r;
    };
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::uint8_t b : data) {
        // The reflected byte enters the top byte of the register because the shift below runs
        // MSB-first.
        reg ^= rev(b, 8) << 24;
        for (int k = 0; k < 8; ++k)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    }
    return ~rev(reg, 32);
}

std::vector<std::uint8_t> Of(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Crc32, StandardCheckValueAndEmptyBuffer) {
    EXPECT_EQ(Crc32Of(Of("123456789")), 0xCBF43926u);
    // With no bytes read, the start value 0xFFFFFFFF finishes as 0, which matches a final
    // complement.
    EXPECT_EQ(crc32end(crc32(nullptr, 0, 0xFFFFFFFFu)), 0u);
    EXPECT_EQ(crc32(nullptr, -5, 0x12345678u), 0x12345678u) << "a negative count reads nothing";
}

TEST(Crc32, TableMatchesTheBitwiseRegisterOnRandomBuffersAndSplits) {
    std::mt19937 rng(7);
    // The lengths straddle 32 and include 1. The fixed seed 7 keeps every run repeatable.
    for (int len : {1, 2, 3, 31, 32, 33, 255, 4096}) {
        std::vector<std::uint8_t> data(len);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        const std::uint32_t expected = ReferenceCrc(data);
        EXPECT_EQ(Crc32Of(data), expected) << "length " << len;
        // The running value carries across calls.
        const int half = len / 2;
        // mid is the unfinished running value, so it can seed the second call. For len 1, half is
        // 0 and the first call reads nothing.
        const std::uint32_t mid = crc32(data.data(), half, 0xFFFFFFFFu);
        EXPECT_EQ(crc32end(crc32(data.data() + half, len - half, mid)), expected);
    }
}

}  // namespace
