// What a unit's replies make known of it (session/UnitModel.h).
#include "session/UnitModel.h"

#include <gtest/gtest.h>

namespace {

TEST(UnitModelTest, IdentityReplyStoresNumbersEvenWithABadDate) {
    session::UnitModel unit;
    // Starting BuildDate at a nonzero value shows that the bad date in the reply resets it to 0
    // rather than leaving the old value.
    unit.BuildDate = 99;
    session::ComFW_ProecessComStart(unit, pedal::EncodeIdentity(17, 2023, 2, 29, 0x2A));
    EXPECT_EQ(unit.BuildNum, 17);
    EXPECT_EQ(unit.SerialNum, 0x2Au);
    EXPECT_EQ(unit.BuildDate, 0u);
}

TEST(UnitModelTest, ValuesGoIntoTheUnitsOwnChannels) {
    session::UnitModel unit;
    bool c = false, b = false, t = false;
    // Only the third entry holds nonzero values, and t alone ends true. That entry's middle value,
    // 20, lands in ThrottleChannel's ChannelValueDeadZone.
    session::ComFW_ProcessValues(unit, pedal::EncodeValues({{{0, 0, 0}, {0, 0, 0}, {10, 20, 30}}}),
                                 c, b, t);
    EXPECT_FALSE(c || b);
    EXPECT_TRUE(t);
    EXPECT_EQ(unit.ThrottleChannel.ChannelValueDeadZone, 20);
    // Channel(Pedal::Throttle) reads the same channel as ThrottleChannel.
    EXPECT_EQ(unit.Channel(session::Pedal::Throttle).ChannelValueDeadZone, 20);
    EXPECT_EQ(unit.ClutchChannel.ChannelValueDeadZone, 0);
}

}  // namespace
