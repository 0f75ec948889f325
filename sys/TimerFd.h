// A one-shot timer that poll() can wait on: a CLOCK_MONOTONIC timerfd owned by one object. It
// fires at a moment to the microsecond, where the toolkit's timers count whole milliseconds.
#pragma once

#include <chrono>

#include "sys/UniqueFd.h"

namespace sys {

class TimerFd {
  public:
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
    // Throws std::system_error when no timerfd can be made.
    TimerFd();

    int fd() const { return fd_.get(); }
    // The fd turns readable at `at` (at once when `at` has passed) and stays so until Take().
    // Replaces any earlier setting.
    void SetAt(Clock::time_point at);
    // Unsets it, and takes what had fired.
    void Cancel();
    // Makes the fd unreadable again; returns whether the timer had fired.
    bool Take();

  private:
    UniqueFd fd_;
};

}  // namespace sys
