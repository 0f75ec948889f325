/*
 * Table-driven checks of ComputeValues: each case starts from a default Channel(1), applies its
 * setup function, feeds one raw reading and expects the raw value passed through, the dead-zoned
 * value and the curved result. The cases cover calibration clamping, start and end dead zones, the
 * output limit, each curve type, an unknown curve type and a zero calibration span.
 */
#include "sim/UnitMath.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace sim;
using pedal::CALCTYPE;
using pedal::Channel;

namespace {

struct MathCase {
    const char* name;
    // Changes the default channel before the computation, so each case states only what it departs
    // from.
    void (*setup)(Channel&);
    std::uint16_t raw;
    std::uint16_t deadZone;
    std::uint16_t calculated;
};
void PrintTo(const MathCase& c, std::ostream* os) {
    *os << c.name;
}

class UnitMath : public ::testing::TestWithParam<MathCase> {};

TEST_P(UnitMath, ComputesDeadZonedAndCurvedValues) {
    const auto& p = GetParam();
    Channel c(1);
    p.setup(c);
    const auto v = ComputeValues(c, p.raw);
    EXPECT_EQ(v.Raw, p.raw);
    EXPECT_EQ(v.DeadZone, p.deadZone);
    EXPECT_EQ(v.Calculated, p.calculated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnitMath,
    ::testing::Values(
        MathCase{"DefaultsAreIdentity", [](Channel&) {}, 32768, 32768, 32768},
        MathCase{"FullTravel", [](Channel&) {}, 65535, 65535, 65535},
        MathCase{"BelowCalibMinIsRest",
                 [](Channel& c) {
                     // A reading below CalibMin clamps to rest, 0.
                     c.CalibMin = 1000;
                     c.CalibMax = 60000;
                 },
                 500, 0, 0},
        MathCase{"AboveCalibMaxIsFull",
                 [](Channel& c) {
                     c.CalibMin = 1000;
                     c.CalibMax = 60000;
                 },
                 65535, 65535, 65535},
        // Start dead zone 10 % of 59000 = 5900 raw: 6900 is where the bar's cover ends.
        MathCase{"StartDeadZoneEdge",
                 [](Channel& c) {
                     c.CalibMin = 1000;
                     c.CalibMax = 60000;
                     // The dead zones appear to be in hundredths of a percent, 1000 being 10 %.
                     c.DeadZoneMin = 1000;
                 },
                 6900, 0, 0},
        MathCase{"EndDeadZoneReachesFullEarly", [](Channel& c) { c.DeadZoneMax = 2000; }, 52428,
                 65535, 65535},
        MathCase{"OutputLimitHalves", [](Channel& c) { c.BreakOutputLimit = 500; }, 65535, 65535,
                 32768},
        MathCase{"ExponentZeroIsLinear", [](Channel& c) { c.CalcType = CALCTYPE::Exponential; },
                 16384, 16384, 16384},
        // e = 32: k = 4.2; 0.5^4.2 = 0.0544
        MathCase{"ExponentPlus32",
                 [](Channel& c) {
                     c.CalcType = CALCTYPE::Exponential;
                     c.Exponent = 64767;
                 },
                 32768, 32768, 3566},
        MathCase{"OnePointBend",
                 [](Channel& c) {
                     c.CalcType = CALCTYPE::OnePoint;
                     c.OnePointOffset = 250;
                     c.OnePointValue = 750;
                 },
                 16384, 16384, 49151},
        MathCase{"DefaultMultiPointsAreLinear",
                 [](Channel& c) { c.CalcType = CALCTYPE::MultiPoint; }, 45875, 45875, 45875},
        MathCase{"MultiPointFlatTop",
                 [](Channel& c) {
                     c.CalcType = CALCTYPE::MultiPoint;
                     // All nine points at 1000 give a flat top: an input of 3277, about 5 % of
                     // travel, already comes out at 32770, about half of full scale.
                     c.MultiPointArray = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
                 },
                 3277, 3277, 32770},
        MathCase{"UnknownTypeIsLinear", [](Channel& c) { c.CalcType = static_cast<CALCTYPE>(9); },
                 1000, 1000, 1000},
        MathCase{"InvertedCalibrationDoesNotDivideByZero",
                 [](Channel& c) {
                     // Equal bounds leave a calibration span of zero, and a reading below them
                     // must still give 0.
                     c.CalibMin = 40000;
                     c.CalibMax = 40000;
                 },
                 39999, 0, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
