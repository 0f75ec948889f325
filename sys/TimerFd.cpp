#include "sys/TimerFd.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace sys {

TimerFd::TimerFd() : fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (!fd_) throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

void TimerFd::SetAt(Clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    itimerspec spec{};
    // A zero time would unset the timer: the earliest moment there is stands for "at once".
    const auto count = ns.count() > 0 ? ns.count() : 1;
    spec.it_value.tv_sec = static_cast<time_t>(count / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(count % 1000000000);
    // Fails only for a bad fd or time, neither of which can be given here.
    [[maybe_unused]] const int r = ::timerfd_settime(fd_.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

void TimerFd::Cancel() {
    const itimerspec none{};
    [[maybe_unused]] const int r = ::timerfd_settime(fd_.get(), 0, &none, nullptr);
    Take();
}

bool TimerFd::Take() {
    std::uint64_t expirations = 0;
    return ::read(fd_.get(), &expirations, sizeof expirations) ==
           static_cast<ssize_t>(sizeof expirations);
}

}  // namespace sys
