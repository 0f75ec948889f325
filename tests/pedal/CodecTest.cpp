/*
 * Checks the byte codec between host and pedal unit. It covers the 31-byte config message that
 * EncodeConfig builds from a Channel and ComFW_ProecessConfig reads back, plus the identity reply,
 * the live-values message and the firmware announcement and chunks. Multi-byte fields are
 * little-endian, and unit replies here are built by hand with Put16. Byte 12 holds the curve type,
 * and bytes 13 to 30 carry only that type's parameters, so both encoding and decoding branch on
 * it. Decoding writes into existing Channel objects and reports changed live values through flags
 * the caller owns.
 */
#include "pedal/Codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "pedal/BuildDate.h"

using namespace pedal;
using ::testing::ElementsAreArray;

namespace {

// Copies the half-open range [from, to) of a message so gmock can compare one slice of it.
std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> s, std::size_t from, std::size_t to) {
    return {s.begin() + from, s.begin() + to};
}

// Each curve parameter holds a non-default value, so the curve cases can show which parameters
// travel and that all others are sent as zero.
Channel WithEveryCurveParameterSet(int index, CALCTYPE type) {
    Channel c(index);
    c.CalibMin = 0x1234;
    c.CalibMax = 0xFEDC;
    c.DeadZoneMin = 250;
    c.DeadZoneMax = 10000;
    c.BreakOutputLimit = 750;
    c.CalcType = type;
    c.Exponent = 767;  // exponent -32.0
    c.OnePointValue = 600;
    c.OnePointOffset = 0x0102;
    c.MultiPointArray = {100, 200, 300, 400, 500, 600, 700, 800, 900};
    return c;
}

TEST(EncodeConfig, FixedFieldsAreLittleEndianAfterCodeAndChannel) {
    const auto m = EncodeConfig(WithEveryCurveParameterSet(2, CALCTYPE::Linear));
    // Traced: command 3, channel 2, CalibMin 0x1234 as 34 12, CalibMax 0xFEDC as DC FE,
    // DeadZoneMin 250 as FA 00, DeadZoneMax 10000 (0x2710) as 10 27, BreakOutputLimit 750 (0x02EE)
    // as EE 02, and type Linear as 0.
    EXPECT_THAT(Bytes(m, 0, 13), ElementsAreArray<std::uint8_t>({3, 2, 0x34, 0x12, 0xDC, 0xFE, 0xFA,
                                                                 0x00, 0x10, 0x27, 0xEE, 0x02, 0}));
}

struct CurveCase {
    const char* name;
    CALCTYPE type;
    std::vector<std::uint8_t> bytes13to30;
};
// Lets gtest name a failing parameter by its case name instead of printing its bytes.
void PrintTo(const CurveCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeConfigCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(EncodeConfigCurve, OnlyTheParametersOfTheTypeInForceTravel) {
    const auto& p = GetParam();
    const auto m = EncodeConfig(WithEveryCurveParameterSet(1, p.type));
    // Every curve type, the unknown one included, gives a message of the same 31 bytes.
    EXPECT_EQ(m.size(), 31u);
    EXPECT_EQ(m[12], static_cast<std::uint8_t>(p.type));
    EXPECT_THAT(Bytes(m, 13, 31), ElementsAreArray(p.bytes13to30));
}

std::vector<std::uint8_t> Zeros(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0);
}
// Pads a parameter prefix with zeros up to the 18 parameter bytes, taking front by value so the
// caller's list is not needed afterwards.
std::vector<std::uint8_t> Then(std::vector<std::uint8_t> front, std::size_t zeros) {
    front.resize(front.size() + zeros, 0);
    return front;
}

// Traced: 767 is 0x02FF, sent as FF 02. OnePointValue 600 (0x0258) and OnePointOffset 0x0102 go as
// 58 02 02 01. The nine points go as pairs, from 100 as 64 00 up to 900 (0x0384) as 84 03. Linear
// and type 7 send no parameter, so all 18 bytes are zero.
INSTANTIATE_TEST_SUITE_P(
    Types, EncodeConfigCurve,
    ::testing::Values(CurveCase{"Linear", CALCTYPE::Linear, Zeros(18)},
                      CurveCase{"ExponentMinus32", CALCTYPE::Exponential, Then({0xFF, 0x02}, 16)},
                      CurveCase{"OnePoint", CALCTYPE::OnePoint, Then({0x58, 0x02, 0x02, 0x01}, 14)},
                      CurveCase{"DefaultMultiPoints",
                                CALCTYPE::MultiPoint,
                                {0x64, 0, 0xC8, 0, 0x2C, 1, 0x90, 1, 0xF4, 1, 0x58, 2, 0xBC, 2,
                                 0x20, 3, 0x84, 3}},
                      CurveCase{"UnknownType7", static_cast<CALCTYPE>(7), Zeros(18)}),
    [](const auto& info) { return info.param.name; });

// Builds a config reply as the unit sends it, under the CmdLoadConfig code for channel 0. Every
// parameter byte is set to fill, so whatever 16-bit field the decoder reads comes out as fill in
// both bytes.
Message ConfigFromUnit(std::uint8_t type, std::uint8_t fill) {
    Message m{};
    m[0] = CmdLoadConfig;
    m[1] = 0;
    Put16(m, 2, 100);
    Put16(m, 4, 65000);
    Put16(m, 6, 300);
    Put16(m, 8, 400);
    Put16(m, 10, 900);
    m[12] = type;
    for (std::size_t i = 13; i <= 30; ++i)
        m[i] = fill;
    return m;
}

TEST(ProecessConfig, ExponentialMessageUpdatesOnlyTheExponent) {
    Channel c(0);
    c.OnePointValue = 321;
    c.MultiPointArray.fill(42);
    c.ChannelValue = 77;
    c.selected = 3;
    // Type 1 is Exponential. Only the exponent is read from the parameter bytes, giving 0x1111.
    // The other types' parameters, the live value and selected keep their earlier values.
    ComFW_ProecessConfig(c, ConfigFromUnit(1, 0x11));

    EXPECT_EQ(c.CalibMin, 100);
    EXPECT_EQ(c.CalibMax, 65000);
    EXPECT_EQ(c.DeadZoneMin, 300);
    EXPECT_EQ(c.DeadZoneMax, 400);
    EXPECT_EQ(c.BreakOutputLimit, 900);
    EXPECT_EQ(c.CalcType, CALCTYPE::Exponential);
    EXPECT_EQ(c.Exponent, 0x1111);
    EXPECT_EQ(c.OnePointValue, 321);
    EXPECT_EQ(c.OnePointOffset, 500);
    EXPECT_EQ(c.MultiPointArray, (std::array<std::int32_t, 9>{42, 42, 42, 42, 42, 42, 42, 42, 42}));
    EXPECT_EQ(c.ChannelValue, 77);
    EXPECT_EQ(c.selected, 3);
}

TEST(ProecessConfig, OnePointAndMultiPointMessagesFillTheirParameters) {
    Channel c(0);
    // Type 2 fills both one-point fields with 0x0202 and leaves the exponent at 32767. Type 3
    // fills the nine points and leaves the one-point value at 500.
    ComFW_ProecessConfig(c, ConfigFromUnit(2, 0x02));
    EXPECT_EQ(c.OnePointValue, 0x0202);
    EXPECT_EQ(c.OnePointOffset, 0x0202);
    EXPECT_EQ(c.Exponent, 32767);

    Channel m(0);
    ComFW_ProecessConfig(m, ConfigFromUnit(3, 0xFF));
    // Points are read as unsigned 16-bit values into 32-bit storage, so FF FF becomes 65535 rather
    // than a negative number.
    for (auto v : m.MultiPointArray)
        EXPECT_EQ(v, 65535) << "0xFFFF is 65535, never -1";
    EXPECT_EQ(m.OnePointValue, 500);
}

TEST(ProecessConfig, UnknownTypeIsStoredWithNoParameterAndSentBackBare) {
    Channel c(0);
    // Type 7 is stored as its raw number and takes no parameter, so every parameter keeps its
    // default.
    ComFW_ProecessConfig(c, ConfigFromUnit(7, 0x33));
    EXPECT_EQ(static_cast<int>(c.CalcType), 7);
    EXPECT_TRUE(c.Exponent == 32767 && c.OnePointValue == 500 &&
                c.MultiPointArray == DefaultMultiPoints);
    // Encoding the stored type 7 again sends back the type byte with all parameters zeroed.
    const auto back = EncodeConfig(c);
    EXPECT_EQ(back[12], 7);
    EXPECT_THAT(Bytes(back, 13, 31), ElementsAreArray(Zeros(18)));
}

struct IdentityCase {
    const char* name;
    int year, month, day;
    bool validDate;
};
void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentityReply : public ::testing::TestWithParam<IdentityCase> {};

// The identity reply carries the build at byte 4, the year as 16 bits at 6, the month at 8, the
// day at 9, and the serial little-endian at 10 and 11 (1 + 2 * 256 = 513).
TEST_P(IdentityReply, KeepsNumbersAndTakesOnlyRealDates) {
    const auto& p = GetParam();
    Message m{};
    m[0] = CmdComStart;
    m[4] = 18;  // build 18
    Put16(m, 6, p.year);
    m[8] = static_cast<std::uint8_t>(p.month);
    m[9] = static_cast<std::uint8_t>(p.day);
    m[10] = 1;  // serial 513
    m[11] = 2;
    const Identity id = DecodeIdentity(m);
    EXPECT_EQ(id.BuildNum, 18);
    EXPECT_EQ(id.SerialNum, 513u);
    // A real date must give what BuildDateTicks gives for it. An impossible one gives 0, while the
    // build number and serial are still kept.
    if (p.validDate)
        EXPECT_EQ(id.BuildDate, *BuildDateTicks(p.year, p.month, p.day));
    else
        EXPECT_EQ(id.BuildDate, 0u);
}

// The cases cover the leap rules (no 29 February in 2023 or 1900, one in 2000), month 0 and 13,
// day 0, 31 April, and years 0 and 10000 outside the range taken.
INSTANTIATE_TEST_SUITE_P(Dates, IdentityReply,
                         ::testing::Values(IdentityCase{"Feb29_2023", 2023, 2, 29, false},
                                           IdentityCase{"Feb29_1900", 1900, 2, 29, false},
                                           IdentityCase{"Feb29_2000", 2000, 2, 29, true},
                                           IdentityCase{"Month0", 2017, 0, 9, false},
                                           IdentityCase{"Month13", 2017, 13, 9, false},
                                           IdentityCase{"Day0", 2017, 3, 0, false},
                                           IdentityCase{"Apr31", 2017, 4, 31, false},
                                           IdentityCase{"Year0", 0, 3, 9, false},
                                           IdentityCase{"Year10000", 10000, 1, 1, false},
                                           IdentityCase{"Mar9_2017", 2017, 3, 9, true}),
                         [](const auto& info) { return info.param.name; });

// Each call stores all nine values but raises a channel's flag only when its values differ from
// what it held. A flag is only ever set, so the caller must reset the flags between calls.
TEST(DecodeValues, FlagsOnlyChangedChannelsAndAlwaysStores) {
    Channel clutch(0), brake(1), throttle(2);
    const auto first =
        EncodeValues({LiveValues{1, 2, 3}, LiveValues{4, 5, 6}, LiveValues{7, 8, 9}});
    bool c = false, b = false, t = false;
    // First decode: every channel goes from zero to new values, so all three flags rise; the third
    // value of each triple lands in ChannelValueCalculated.
    DecodeValues(first, clutch, brake, throttle, c, b, t);
    EXPECT_TRUE(c && b && t);
    EXPECT_EQ(brake.ChannelValueCalculated, 6);

    c = b = t = false;
    DecodeValues(first, clutch, brake, throttle, c, b, t);
    EXPECT_FALSE(c || b || t) << "equal values set no flag";

    // Only the brake's calculated value changes, to 0xFFFF, which reads back as 65535.
    const auto brakeOnly =
        EncodeValues({LiveValues{1, 2, 3}, LiveValues{4, 5, 0xFFFF}, LiveValues{7, 8, 9}});
    DecodeValues(brakeOnly, clutch, brake, throttle, c, b, t);
    EXPECT_FALSE(c);
    EXPECT_TRUE(b);
    EXPECT_FALSE(t);
    EXPECT_EQ(brake.ChannelValueCalculated, 65535);

    c = true;
    DecodeValues(brakeOnly, clutch, brake, throttle, c, b, t);
    EXPECT_TRUE(c) << "the decoder never clears a flag";
}

// Byte i holds i, so each field is its low byte plus 256 times its high byte. The order from byte
// 1 to 18 is clutch, brake, throttle, each as raw, dead-zone and calculated value.
TEST(DecodeValues, ReadsTheLayoutByteForByte) {
    Message m{};
    m[0] = CmdValues;
    for (std::size_t i = 1; i <= 18; ++i)
        m[i] = static_cast<std::uint8_t>(i);
    Channel clutch(0), brake(1), throttle(2);
    bool c = false, b = false, t = false;
    DecodeValues(m, clutch, brake, throttle, c, b, t);
    EXPECT_EQ(clutch.ChannelValue, 1 + 256 * 2);
    EXPECT_EQ(clutch.ChannelValueDeadZone, 3 + 256 * 4);
    EXPECT_EQ(clutch.ChannelValueCalculated, 5 + 256 * 6);
    EXPECT_EQ(brake.ChannelValue, 7 + 256 * 8);
    EXPECT_EQ(throttle.ChannelValueCalculated, 17 + 256 * 18);
}

TEST(FirmwareMessages, AnnouncementAndChunksAreLaidOutByteForByte) {
    // The announcement is code 32, then the length and the CRC, each as four little-endian bytes.
    const auto start = EncodeUpdateStart(0x01020304, 0xCBF43926);
    EXPECT_THAT(start, ElementsAreArray<std::uint8_t>({32, 4, 3, 2, 1, 0x26, 0x39, 0xF4, 0xCB}));

    std::vector<std::uint8_t> image(33);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i + 1);
    // A chunk is the code 33 followed by 32 image bytes taken from the given offset.
    const auto first = EncodeUpdateData(image, 0);
    EXPECT_EQ(first[0], 33);
    EXPECT_THAT(Bytes(first, 1, 33), ElementsAreArray(Bytes(image, 0, 32)));
    // The chunk at offset 32 holds only the image's last byte, which is 33, and the 31 bytes past
    // the image end are zero.
    const auto last = EncodeUpdateData(image, 32);
    EXPECT_EQ(last[1], 33);
    EXPECT_THAT(Bytes(last, 2, 33), ElementsAreArray(Zeros(31)))
        << "a short last chunk is zero-filled";
}

}  // namespace
