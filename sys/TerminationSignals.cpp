#include "sys/TerminationSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace sys {

namespace {
sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, s);
    return set;
}
}  // namespace

TerminationSignals::TerminationSignals() : set_(TerminationSet()) {
    if (const int err = ::pthread_sigmask(SIG_BLOCK, &set_, nullptr); err != 0)
        throw std::system_error(err, std::generic_category(), "pthread_sigmask");
    fd_.reset(::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) throw std::system_error(errno, std::generic_category(), "signalfd");
}

int TerminationSignals::Take() {
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = ::read(fd_.get(), &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

void TerminationSignals::LetTheNextEndTheProcess() {
    // The other threads keep them blocked, so the kernel delivers them to this one, where
    // the default action ends the process.
    ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
}

}  // namespace sys
