/*
 * Checks the Channel record for one pedal axis, which splits into settings and live state.
 * Settings are compared by SameSettings, copied by AssignSettings and restored by ResetDefault.
 * The live values, the index and selected are left alone by those calls, except that ResetDefault
 * also zeroes selected. Drawing geometry is registered statically with SetChannelGUIInfo, and each
 * constructor takes the entry for its index, so registration has to come before construction.
 */
#include "pedal/Channel.h"

#include <gtest/gtest.h>

#include "pedal/ChannelGlobal.h"

using namespace pedal;

namespace {

// Offsets every coordinate's first value by k, so the three registrations differ and a channel
// pointing at the wrong pedal's geometry fails the equality.
ChannelGUIInfo Geometry(int k) {
    return {{376 + k, 27}, {200 + k, 25}, {29 + k, 199}, {210 + k, 209}};
}

TEST(Channel, NewChannelHoldsDefaultsAndZeroLiveValues) {
    Channel c(1);
    EXPECT_EQ(c.ChannelIndex(), 1);
    EXPECT_EQ(c.ChannelValue, 0);
    EXPECT_EQ(c.ChannelValueDeadZone, 0);
    EXPECT_EQ(c.ChannelValueCalculated, 0);
    EXPECT_EQ(c.CalibMin, 0);
    EXPECT_EQ(c.CalibMax, 65535);
    EXPECT_EQ(c.DeadZoneMin, 0);
    EXPECT_EQ(c.DeadZoneMax, 0);
    EXPECT_EQ(c.BreakOutputLimit, 1000);
    EXPECT_EQ(c.CalcType, CALCTYPE::Linear);
    EXPECT_EQ(c.Exponent, 32767);
    EXPECT_EQ(c.OnePointValue, 500);
    EXPECT_EQ(c.OnePointOffset, 500);
    EXPECT_EQ(c.MultiPointArray,
              (std::array<std::int32_t, 9>{100, 200, 300, 400, 500, 600, 700, 800, 900}));
    EXPECT_EQ(c.selected, 0);
}

TEST(Channel, EachPedalTakesItsOwnGeometryOnceAtConstruction) {
    // The constructor's index picks one of the three registered geometries; the variable names
    // here read 0 as clutch, 1 as brake and 2 as throttle.
    Channel::SetChannelGUIInfo(Geometry(1), Geometry(2), Geometry(3));
    Channel clutch(0), brake(1), throttle(2);
    EXPECT_EQ(*clutch.guiInfo, Geometry(1));
    EXPECT_EQ(*brake.guiInfo, Geometry(2));
    EXPECT_EQ(*throttle.guiInfo, Geometry(3));

    Channel::SetChannelGUIInfo(Geometry(7), Geometry(8), Geometry(9));
    // A channel keeps the geometry it got when it was built. Only a channel constructed after the
    // second registration sees Geometry(8).
    EXPECT_EQ(*brake.guiInfo, Geometry(2)) << "later registrations do not reach existing channels";
    EXPECT_EQ(*Channel(1).guiInfo, Geometry(8));
    // The shared pen and cover brush are expected at these fixed values whatever geometry was
    // registered.
    EXPECT_EQ(ChannelGlobal::LinePen, (Pen{{255, 54, 182, 227}, 2.0f}));
    EXPECT_EQ(ChannelGlobal::CoverBlack, (Brush{{60, 0, 0, 0}}));
}

TEST(Channel, ResetDefaultRestoresSettingsAndKeepsLiveValues) {
    Channel c(2);
    // Every field is moved off its default so that ResetDefault must restore each setting, while
    // the live values set here are expected to survive it.
    c.ChannelValue = 111;
    c.ChannelValueDeadZone = 222;
    c.ChannelValueCalculated = 333;
    c.CalibMin = 5;
    c.CalibMax = 6;
    c.DeadZoneMin = 7;
    c.DeadZoneMax = 8;
    c.BreakOutputLimit = 9;
    c.CalcType = CALCTYPE::OnePoint;
    c.Exponent = 10;
    c.OnePointValue = 11;
    c.OnePointOffset = 12;
    c.MultiPointArray.fill(13);
    c.selected = 4;

    c.ResetDefault();

    // A fresh channel of the same index serves as the reference for the defaults, so this check
    // follows any change to them.
    EXPECT_TRUE(c.SameSettings(Channel(2)));
    EXPECT_EQ(c.selected, 0);
    EXPECT_EQ(c.ChannelValue, 111);
    EXPECT_EQ(c.ChannelValueDeadZone, 222);
    EXPECT_EQ(c.ChannelValueCalculated, 333);
    EXPECT_EQ(c.ChannelIndex(), 2);
}

TEST(Channel, AssignSettingsTakesSettingsOnlyAndKeepsTheAxis) {
    Channel from(0);
    from.ChannelValue = 5;
    from.DeadZoneMax = 77;
    from.CalcType = CALCTYPE::OnePoint;
    from.MultiPointArray.fill(3);
    from.selected = 6;
    Channel to(2);
    to.AssignSettings(from);
    // SameSettings holds even though ChannelValue (5 against 0) and selected (6 against 0) differ,
    // so it compares settings only, and AssignSettings copies neither of those nor the index.
    EXPECT_TRUE(to.SameSettings(from));
    EXPECT_EQ(to.ChannelIndex(), 2);
    EXPECT_EQ(to.ChannelValue, 0);
    EXPECT_EQ(to.selected, 0);
}

TEST(Channel, SwitchingCurveTypeKeepsEveryTypesParameters) {
    Channel c(0);
    c.CalcType = CALCTYPE::MultiPoint;
    c.MultiPointArray = {5, 15, 25, 35, 45, 55, 65, 75, 85};
    c.Exponent = 767;
    // A snapshot before toggling the type: assigning CalcType alone must clear neither the
    // exponent nor the points of the other types.
    const Channel before = c;
    c.CalcType = CALCTYPE::Linear;
    c.CalcType = CALCTYPE::MultiPoint;
    EXPECT_TRUE(c.SameSettings(before));
}

}  // namespace
