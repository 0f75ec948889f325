/*
 * Checks UnitWake::NextValuesRead, which picks when a unit whose last read held only values reads
 * its connection again. The choice is made from the values pace, the owner's next take and whether
 * the unit is on show.
 */
#include "device/UnitWake.h"

#include <gtest/gtest.h>

using namespace device;
using namespace std::chrono_literals;

namespace {

// When a unit that has just read nothing but values reads its connection again.
TEST(UnitWakeTest, ValuesAreReadJustBeforeTheOwnersNextFrameOrLaterWhenNotOnShow) {
    // A fixed time point keeps every expected offset exact.
    const UnitWake::Clock::time_point now{std::chrono::seconds(100)};
    // One frame of 16667 µs is the pace in the paced cases.
    constexpr auto frame = std::chrono::microseconds(16667);
    struct Case {
        const char* what;
        std::chrono::nanoseconds pace;                     // 0: every report as it comes
        std::optional<std::chrono::nanoseconds> nextTake;  // from now; none: the owner takes none
        bool shown;
        std::optional<std::chrono::nanoseconds> expected;  // from now; none: at once
    };
    // Worked case: the take was 3 ms ago with a pace of one frame, so the read lands one frame
    // after that take less ReadAhead. Takes four frames further back give the same answer, because
    // the next frame still to come is chosen.
    const Case cases[] = {
        {"no pace: at once", 0ns, 5ms, true, std::nullopt},
        {"no pace, not on show: still at once", 0ns, 5ms, false, std::nullopt},
        {"frame ahead: just before it", frame, 5ms, true, 5ms - UnitWake::ReadAhead},
        {"frame passed: just before the one after", frame, -3ms, true,
         -3ms + frame - UnitWake::ReadAhead},
        {"frames long passed: the next one to come", frame, -3ms - 4 * frame, true,
         -3ms + frame - UnitWake::ReadAhead},
        {"owner takes none: a period on", frame, std::nullopt, true, frame},
        {"not on show: the slower pace", frame, 5ms, false, UnitWake::UnshownPace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitWake wake;
        wake.SetValuesPace(c.pace);
        // Offsets become absolute times from now, and none is passed on as nullopt.
        wake.SetNextTake(c.nextTake ? std::optional(now + *c.nextTake) : std::nullopt);
        const auto at = wake.NextValuesRead(now, c.shown);
        // A nullopt result means read at once, so presence must match before any offset is
        // compared.
        ASSERT_EQ(at.has_value(), c.expected.has_value());
        if (at) {
            EXPECT_EQ(*at - now, *c.expected);
        }
    }
}

}  // namespace
