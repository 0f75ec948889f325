// SIGTERM (logout, a service manager), SIGINT (Ctrl-C) and SIGHUP (the terminal closed) as
// events a program's loop reads from a file descriptor, so the program ends through its usual
// shutdown (each unit gets its stop report) instead of being killed where it stands.
#pragma once

#include <signal.h>

#include "sys/UniqueFd.h"

namespace sys {

class TerminationSignals {
  public:
    // Blocks the three signals in the calling thread, which every thread started later
    // inherits, and opens a signalfd that is readable while one of them is pending. Make it
    // first thing in main(), before any other thread exists. Throws std::system_error when
    // the kernel refuses.
    TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    int fd() const { return fd_.get(); }
    // Takes one pending signal and returns its number; 0 when none is pending.
    int Take();
    // From now on such a signal ends the process at once, by its default action: the shutdown
    // the first one started should not have to finish if the user insists. Calling thread.
    void LetTheNextEndTheProcess();

  private:
    sigset_t set_;
    UniqueFd fd_;
};

}  // namespace sys
