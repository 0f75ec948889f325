#include "sys/TimerFd.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

namespace {

using Clock = sys::TimerFd::Clock;
using namespace std::chrono_literals;

bool Readable(const sys::TimerFd& t, int ms = 0) {
    pollfd p{t.fd(), POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

// Fires at the moment it is set to, not before; stays readable until taken; a later setting
// replaces an earlier one; a moment passed fires at once; a cancelled timer never fires.
TEST(TimerFd, FiresAtItsMomentOnceAndCanBeMovedOrCancelled) {
    sys::TimerFd t;
    EXPECT_FALSE(Readable(t));
    EXPECT_FALSE(t.Take()) << "never set";

    const auto at = Clock::now() + 30ms;
    t.SetAt(at);
    EXPECT_FALSE(Readable(t));
    ASSERT_TRUE(Readable(t, 2000));
    EXPECT_GE(Clock::now(), at) << "not before its moment";
    EXPECT_TRUE(Readable(t)) << "until taken";
    EXPECT_TRUE(t.Take());
    EXPECT_FALSE(Readable(t));
    EXPECT_FALSE(t.Take());

    t.SetAt(Clock::now() - 1s);
    EXPECT_TRUE(Readable(t, 2000)) << "a moment passed";
    EXPECT_TRUE(t.Take());
    t.SetAt(Clock::time_point{});
    EXPECT_TRUE(Readable(t, 2000)) << "the clock's epoch, not an unset timer";
    EXPECT_TRUE(t.Take());

    t.SetAt(Clock::now() + 1h);
    t.SetAt(Clock::now() + 20ms);  // moved nearer
    EXPECT_TRUE(Readable(t, 2000));
    EXPECT_TRUE(t.Take());

    t.SetAt(Clock::now() + 20ms);
    t.Cancel();
    EXPECT_FALSE(Readable(t, 100));
    t.SetAt(Clock::now() - 1ms);
    ASSERT_TRUE(Readable(t, 2000));
    t.Cancel();
    EXPECT_FALSE(Readable(t)) << "what had fired is taken too";
}

}  // namespace
