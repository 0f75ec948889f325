/*
 * Tests the firmware file check on files built by MakeFirmwareFile, laid out as a 2048-byte
 * leading block, a 12-byte header (marker, build number, stated length, CRC) and the payload. One
 * valid file is damaged in many ways, and each must be refused with its own code, no image, and a
 * message made of that code and its explanation. Files with two faults show the order of the
 * checks: the marker is judged before the length, and the length before the CRC. A valid file
 * yields the bytes from offset 2048 on, with its CRC field zeroed, plus that image's CRC.
 */
#include "firmware/ImageCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "firmware/Crc32.h"
#include "firmware/FirmwareImage.h"
#include "pedal/Codec.h"

using namespace firmware;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the buffer with seed + 7 x index, wrapping at 256 (seed 3 gives 3, 10, 17, ...), so
// neighbouring bytes differ and a swap or a flip changes the content.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// A valid file: a leading block that is not all zeros, build 19, 100 payload bytes.
Bytes ValidFile() {
    // That makes 2048 + 12 header + 100 payload = 2160 bytes, so the last payload byte sits at
    // offset 2159.
    return MakeFirmwareFile(Pattern(100, 3), 19, Pattern(2048, 11));
}

// Checks `file` from a heap block of exactly its size, so a read past its end is caught by
// the address sanitizer even where a vector's spare capacity would hide it.
CheckedImage CheckExact(const Bytes& file) {
    auto exact = std::make_unique<std::uint8_t[]>(file.size());
    std::copy(file.begin(), file.end(), exact.get());
    return CheckImageFile({exact.get(), file.size()});
}

// One way to damage the valid file, paired with the code the check must then give; the name is
// what PrintTo shows for the case.
struct Corruption {
    const char* name;
    std::function<void(Bytes&)> apply;
    ImageCheckCode code;
};
void PrintTo(const Corruption& c, std::ostream* os) {
    *os << c.name;
}

class Corrupted : public ::testing::TestWithParam<Corruption> {};

TEST_P(Corrupted, IsRefusedWithItsCodeAndNoImage) {
    Bytes file = ValidFile();
    // The damage goes onto a fresh copy each run, so one case's changes never carry into the next.
    GetParam().apply(file);
    const CheckedImage checked = CheckExact(file);
    EXPECT_EQ(checked.Code, GetParam().code);
    EXPECT_TRUE(checked.Image.empty());
    // A refused file still has a message: the code as a number, a CR LF, then the explanation for
    // that code.
    EXPECT_EQ(InvalidImageMessage(checked.Code),
              "Not valid Firmware file, error code: " +
                  std::to_string(static_cast<int>(GetParam().code)) + "\r\n" +
                  InvalidImageExplanation(GetParam().code));
}

// Each code the check gives has its own line, saying what the check found.
TEST(ImageCheck, EachCodeIsShownWithTheLineSayingWhatIsWrong) {
    const struct {
        ImageCheckCode code;
        const char* message;
    } cases[] = {
        {ImageCheckCode::TooShort,
         "Not valid Firmware file, error code: 5\r\nThe file is too short to be a firmware "
         "image: it needs at least 2060 bytes."},
        {ImageCheckCode::BadMarker,
         "Not valid Firmware file, error code: 1\r\nThe file has no firmware header: the bytes "
         "at offset 2048 are not the marker \"Qv\"."},
        {ImageCheckCode::LengthMismatch,
         "Not valid Firmware file, error code: 2\r\nThe length stated in the file's header is "
         "not the file's length: the file was cut short or has bytes added."},
        {ImageCheckCode::CrcMismatch,
         "Not valid Firmware file, error code: 3\r\nThe file's CRC-32 is not the one stated in "
         "its header: the file is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(InvalidImageMessage(c.code), c.message);
    }
    // 4 lies among the codes above but is none of them, so it must fall to the generic explanation
    // rather than borrow a real one.
    EXPECT_EQ(InvalidImageExplanation(static_cast<ImageCheckCode>(4)),
              "The image check gave an unknown code.")
        << "a code the check never gives is not explained as one it gives";
}

// Cut truncates to n bytes, and Flip toggles the lowest bit of one byte. StatedLength rewrites the
// 32-bit length field at 2052 to the file size plus delta, e.g. 2160 + 1 = 2161; the CRC, which
// covers that field, goes stale too.
const auto Cut = [](std::size_t n) { return [n](Bytes& f) { f.resize(n); }; };
const auto Flip = [](std::size_t at) { return [at](Bytes& f) { f[at] ^= 0x01; }; };
const auto StatedLength = [](std::int64_t delta) {
    return
        [delta](Bytes& f) { pedal::Put32(f, 2052, static_cast<std::uint32_t>(f.size() + delta)); };
};

// Offsets follow the layout: marker at 2048-2049, build at 2050-2051, length at 2052-2055, CRC at
// 2056-2059 and payload from 2060. A flip that leaves marker and length intact is caught only by
// the CRC.
INSTANTIATE_TEST_SUITE_P(
    ImageCheck, Corrupted,
    ::testing::Values(
        Corruption{"empty", Cut(0), ImageCheckCode::TooShort},
        Corruption{"2047 bytes", Cut(2047), ImageCheckCode::TooShort},
        // 2048..2059 bytes cannot hold the header: refused as too short, nothing read past.
        Corruption{"2048 bytes", Cut(2048), ImageCheckCode::TooShort},
        Corruption{"2050 bytes, marker present", Cut(2050), ImageCheckCode::TooShort},
        Corruption{"2059 bytes", Cut(2059), ImageCheckCode::TooShort},
        Corruption{"marker swapped", [](Bytes& f) { std::swap(f[2048], f[2049]); },
                   ImageCheckCode::BadMarker},
        Corruption{"second marker byte", Flip(2049), ImageCheckCode::BadMarker},
        Corruption{"marker and length wrong: marker first",
                   [](Bytes& f) {
                       // The marker is broken and the added byte also breaks the length; expecting
                       // BadMarker shows the marker is checked first.
                       f[2048] = 0;
                       f.push_back(0);
                   },
                   ImageCheckCode::BadMarker},
        Corruption{"stated length one more", StatedLength(+1), ImageCheckCode::LengthMismatch},
        Corruption{"stated length one less", StatedLength(-1), ImageCheckCode::LengthMismatch},
        Corruption{"one byte appended", [](Bytes& f) { f.push_back(0); },
                   ImageCheckCode::LengthMismatch},
        Corruption{"length and CRC wrong: length first",
                   [](Bytes& f) {
                       // Flipping byte 0 spoils the CRC and dropping the last byte spoils the
                       // length; expecting LengthMismatch shows the length is checked before the
                       // CRC.
                       f[0] ^= 1;
                       f.pop_back();
                   },
                   ImageCheckCode::LengthMismatch},
        Corruption{"byte in the leading block", Flip(0), ImageCheckCode::CrcMismatch},
        Corruption{"last byte of the leading block", Flip(2047), ImageCheckCode::CrcMismatch},
        Corruption{"build number", Flip(2050), ImageCheckCode::CrcMismatch},
        Corruption{"stored CRC", Flip(2059), ImageCheckCode::CrcMismatch},
        Corruption{"first payload byte", Flip(2060), ImageCheckCode::CrcMismatch},
        Corruption{"last payload byte", [](Bytes& f) { f.back() ^= 0x80; },
                   ImageCheckCode::CrcMismatch}));

TEST(ImageCheck, ValidFileGivesTheFileFrom2048WithItsCrcFieldZeroedAndThatImagesCrc) {
    const Bytes file = ValidFile();
    const CheckedImage checked = CheckExact(file);
    ASSERT_EQ(checked.Code, ImageCheckCode::Valid);
    EXPECT_EQ(checked.BuildNum, 19);

    // The image starts at the header, so its CRC field sits at offset 8 rather than 2056.
    Bytes expected(file.begin() + 2048, file.end());
    ASSERT_NE(pedal::Get32(expected, 8), 0u) << "the stored CRC must be visible before zeroing";
    pedal::Put32(expected, 8, 0);
    EXPECT_EQ(checked.Image, expected);
    EXPECT_EQ(checked.Image.size(), file.size() - 2048);
    // ImageCrc is taken over the zeroed image, not the whole file that the stored CRC covers.
    EXPECT_EQ(checked.ImageCrc, Crc32Of(expected));
}

TEST(ImageCheck, ChangedFilePassesOnceItsStoredCrcIsTheStandardCrcOfTheFileWithTheFieldZeroed) {
    // One byte in each region the CRC covers: leading block, build number, payload.
    for (std::size_t at : {std::size_t{5}, std::size_t{2050}, std::size_t{2100}}) {
        Bytes file = ValidFile();
        file[at] ^= 0x5A;
        // The stored CRC is defined over the file with that field zero, so the field is cleared
        // before the CRC is taken and then overwritten with the result.
        pedal::Put32(file, 2056, 0);
        pedal::Put32(file, 2056, Crc32Of(file));
        EXPECT_EQ(CheckExact(file).Code, ImageCheckCode::Valid) << "byte " << at;
    }
}

TEST(ImageCheck, HeaderOnlyFileIsValidAndItsImageIsTheTwelveHeaderBytes) {
    const Bytes file = MakeFirmwareFile({}, 7);
    // No payload and the default leading block leave just 2048 + 12 bytes.
    ASSERT_EQ(file.size(), 2060u);
    const CheckedImage checked = CheckExact(file);
    ASSERT_EQ(checked.Code, ImageCheckCode::Valid);
    // Marker, build 7 as a little-endian 16-bit value, stated length 2060 = 0x080C little-endian,
    // then the zeroed CRC field.
    EXPECT_EQ(checked.Image, (Bytes{'Q', 'v', 7, 0, 0x0C, 0x08, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
