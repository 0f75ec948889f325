// How the units' I/O threads wake their owner's loop: one eventfd for all the units of an
// owner, which its loop watches (a QSocketNotifier in the window, poll() in a command-line
// tool). A unit signals it when it queues a message that is not a values message, when its
// connection fails, and when its live values change while the owner has asked to hear of
// it (ArmValues); values that change all the time are taken by the owner at its own pace.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "sys/EventFd.h"

namespace device {

class UnitWake {
  public:
    int fd() const { return fd_.fd(); }
    // Any thread.
    void Signal() { fd_.Signal(); }
    // Owner: takes the signal; the fd is unreadable until the next one.
    bool Reset() { return fd_.Reset(); }
    // Owner: the next change of any unit's values signals (once).
    void ArmValues() { valuesArmed_.store(true); }
    // I/O threads: a unit's values changed.
    void ValuesChanged() {
        if (valuesArmed_.exchange(false)) fd_.Signal();
    }

    // --- the pace of values ---
    // With a period, a unit that has just read nothing but values reads its connection
    // again only shortly before the owner next takes values (its next frame), or a period
    // from now while the owner takes none: a unit streaming values at 1 kHz then wakes about
    // once a frame instead of once a report, and what the owner shows is as fresh as before.
    // 0 (the default): every report is read as it comes.
    using Clock = std::chrono::steady_clock;
    void SetValuesPace(std::chrono::nanoseconds period) { period_.store(period.count()); }
    // Owner: it takes values next at `at` (its next frame); none: not until it is woken.
    void SetNextTake(std::optional<Clock::time_point> at) {
        nextTake_.store(at ? at->time_since_epoch().count() : 0);
    }
    // I/O threads, after a read of nothing but values: when to read again; none: at once.
    // A little before the owner next takes values, so they are there when it does; when that
    // moment has passed, a little before the take after it (what comes in meanwhile waits
    // for that frame, as it would have had to anyway). A unit whose values are not on show
    // reads them less often, but often enough that its reports never overflow the kernel's
    // buffer (64 reports: 64 ms of a unit reporting at 1 kHz).
    std::optional<Clock::time_point> NextValuesRead(Clock::time_point now, bool shown) const {
        const auto period = std::chrono::nanoseconds(period_.load());
        if (period.count() <= 0) return std::nullopt;
        if (!shown) return now + UnshownPace;
        const auto next = nextTake_.load();
        if (next == 0) return now + period;
        Clock::time_point at = Clock::time_point(Clock::duration(next)) - ReadAhead;
        while (at <= now)
            at += period;
        return at;
    }
    static constexpr std::chrono::microseconds ReadAhead{500};
    static constexpr std::chrono::milliseconds UnshownPace{30};
    static_assert(UnshownPace < std::chrono::milliseconds(64), "the kernel keeps 64 reports");

  private:
    sys::EventFd fd_;
    std::atomic<bool> valuesArmed_{true};
    std::atomic<std::int64_t> period_{0};
    std::atomic<Clock::rep> nextTake_{0};
};

}  // namespace device
