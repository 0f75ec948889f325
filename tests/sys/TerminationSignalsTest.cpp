// Termination signals read from a descriptor instead of ending the process, and the second one
// ending it. Each case runs in a child process of its own: signals are process-wide, and the
// child has only the thread that blocks them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "sys/TerminationSignals.h"

namespace {

struct Outcome {
    std::string said;  // what the child wrote before it ended
    int status = 0;    // its wait status
};

// Forks; the child runs `body` with a pipe to write to, then exits 0.
template <typename Body>
Outcome InChild(Body body) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        body(out[1]);
        ::_exit(0);
    }
    ::close(out[1]);
    Outcome o;
    char buf[128];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        o.said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, &o.status, 0);
    return o;
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
}

TEST(TerminationSignals, EachIsReadFromTheDescriptorAndTheProcessLivesOn) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const Outcome o = InChild([sig](int out) {
            sys::TerminationSignals signals;
            ::kill(::getpid(), sig);
            const bool readable = Readable(signals.fd());
            const int first = signals.Take();
            const int second = signals.Take();
            ::dprintf(out, "%d %d %d", readable, first, second);
        });
        EXPECT_EQ(o.said, "1 " + std::to_string(sig) + " 0") << "signal " << sig;
        EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << "signal " << sig;
    }
}

TEST(TerminationSignals, AfterTheFirstTheNextEndsTheProcessAtOnce) {
    const Outcome o = InChild([](int out) {
        sys::TerminationSignals signals;
        ::kill(::getpid(), SIGTERM);
        Readable(signals.fd());
        ::dprintf(out, "%d", signals.Take());
        signals.LetTheNextEndTheProcess();
        ::kill(::getpid(), SIGINT);
        ::dprintf(out, " still here");
    });
    EXPECT_EQ(o.said, std::to_string(SIGTERM));
    EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGINT);
}

}  // namespace
