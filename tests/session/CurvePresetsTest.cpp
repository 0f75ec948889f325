// The multipoint presets: values a box can hold, rising, and each of the shape it is named for.
#include "session/CurvePresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "session/SettingUnits.h"

namespace {

using session::CurvePreset;

TEST(CurvePresets, EveryPresetHoldsNineRisingValuesTheBoxCanHold) {
    const auto& range = session::RangeOf(session::Setting::MultiPointValue);
    std::set<std::string> names;
    for (CurvePreset preset : session::AllCurvePresets) {
        const std::string name = session::NameOf(preset);
        EXPECT_TRUE(names.insert(name).second) << "two presets named " << name;
        const auto points = session::PresetPoints(preset);
        double previous = range.Min;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double v = points[i];
            EXPECT_GE(v, range.Min) << name << " point " << i;
            EXPECT_LE(v, range.Max) << name << " point " << i;
            EXPECT_EQ(session::TenthsToBox(session::TenthsFromBox(v)), v)
                << name << " point " << i << " is no multiple of the box's step";
            EXPECT_GT(v, previous) << name << " point " << i << " does not rise";
            previous = v;
        }
        const auto settings = session::PresetSettings(preset);
        ASSERT_EQ(settings.size(), 9u) << name;
        for (std::size_t i = 0; i < settings.size(); ++i) {
            EXPECT_EQ(settings[i].Which, session::Setting::MultiPointValue);
            EXPECT_EQ(settings[i].Point, static_cast<int>(i));
            EXPECT_EQ(settings[i].Value, points[i]);
        }
    }
}

// Against the straight line through the points' inputs (10 % .. 90 %): linear on it,
// progressive below, degressive above and mirrored to progressive, the S below in its first
// half, above in its second, through the middle and symmetric about it.
TEST(CurvePresets, EachPresetHasItsShape) {
    const auto linear = session::PresetPoints(CurvePreset::Linear);
    const auto progressive = session::PresetPoints(CurvePreset::Progressive);
    const auto degressive = session::PresetPoints(CurvePreset::Degressive);
    const auto s = session::PresetPoints(CurvePreset::SCurve);
    for (std::size_t i = 0; i < 9; ++i) {
        const double input = 10.0 * static_cast<double>(i + 1);
        EXPECT_DOUBLE_EQ(linear[i], input) << i;
        EXPECT_LT(progressive[i], input) << i;
        EXPECT_GT(degressive[i], input) << i;
        EXPECT_NEAR(degressive[i], 100.0 - progressive[8 - i], 1e-9) << i;
        if (i < 4) {
            EXPECT_LT(s[i], input) << i;
        } else if (i > 4) {
            EXPECT_GT(s[i], input) << i;
        }
        EXPECT_NEAR(s[i] + s[8 - i], 100.0, 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(s[4], 50.0);
    // The S is steepest in the middle, flattest at the ends.
    EXPECT_GT(s[5] - s[4], s[1] - s[0]);
}

}  // namespace
