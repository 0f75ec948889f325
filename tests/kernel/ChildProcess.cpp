/*
 * Runs a program as a child through posix_spawn, with stdin from /dev/null and stdout and stderr
 * sharing one pipe. A reader thread echoes that pipe line by line under a label and appends it to
 * a buffer that is guarded by the mutex. Any failure in the constructor leaves an error text and
 * pid_ at -1, and the calls that act on the child check Started() first. Reap stores the wait
 * status and sets reaped_, which lets the reader stop once the pipe falls idle. The destructor
 * kills and reaps a child that is still running, then joins the reader.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/Wait.h"

namespace kernel_test {

std::string DescribeStatus(int s) {
    if (WIFEXITED(s)) return "exit status " + std::to_string(WEXITSTATUS(s));
    if (WIFSIGNALED(s))
        return "killed by signal " + std::to_string(WTERMSIG(s)) + " (" + ::strsignal(WTERMSIG(s)) +
               ")";
    // Neither exited nor signalled, for example stopped: the raw status number is shown.
    return "wait status " + std::to_string(s);
}

bool ExitedCleanly(int s) {
    return WIFEXITED(s) && WEXITSTATUS(s) == 0;
}

namespace {

// The pointers borrow each string's buffer, so the strings must outlive the spawn and must not be
// resized; the trailing nullptr ends the array as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

ChildProcess::ChildProcess(const ProgramRun& run) {
    // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept;
    // "/bin/trimdeck" gives "trimdeck".
    label_ = run.Label.empty() ? run.Program.substr(run.Program.rfind('/') + 1) : run.Label;
    if (::access(run.Program.c_str(), X_OK) != 0) {
        error_ = "no program at " + run.Program + " (" + std::strerror(errno) + ")";
        return;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of the spawned program; only the dup2 copies on 1 and 2
    // reach it.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);  // dup2 drops close-on-exec
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // The child starts with the usual signal dispositions and nothing blocked, whatever this
    // program was started with, so what it does on a signal is its own doing.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGCHLD})
        sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args{run.Program};
    args.insert(args.end(), run.Args.begin(), run.Args.end());
    std::vector<std::string> env = run.Env;
    const auto argv = Pointers(args);
    const auto envp = Pointers(env);
    pid_t pid = -1;
    const int err =
        ::posix_spawn(&pid, run.Program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (err != 0) {
        ::close(fds[0]);
        error_ = "cannot start " + run.Program + " (" + std::strerror(err) + ")";
        return;
    }
    // The parent's write end is already closed, so the reader sees end of file once every holder
    // of the child's copies has gone.
    pid_ = pid;
    outFd_ = fds[0];
    reader_ = std::thread([this] { ReadOutput(); });
}

ChildProcess::~ChildProcess() {
    if (Started() && !status_) {
        ::kill(pid_, SIGKILL);
        Reap(true);
    }
    if (reader_.joinable()) reader_.join();
    if (outFd_ >= 0) ::close(outFd_);
}

bool ChildProcess::Reap(bool block) {
    // A second waitpid on a reaped pid would fail, so a stored status answers at once.
    if (status_) return true;
    int s = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &s, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // WNOHANG gives 0 while the child runs, and an error gives -1; both leave it unreaped.
    if (r != pid_) return false;
    status_ = s;
    // reaped_ is read by the reader thread, so it is set under the lock.
    std::lock_guard lock(mutex_);
    reaped_ = true;
    return true;
}

bool ChildProcess::Signal(int signal) {
    if (!Started() || status_) return false;
    return ::kill(pid_, signal) == 0;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds deadline) {
    if (!Started()) return std::nullopt;
    testing_support::WaitUntil([&] { return Reap(false); }, deadline);
    return status_;
}

std::string ChildProcess::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::string ChildProcess::FinalOutput() {
    // The join waits only once the child is reaped, since before that the reader may run on for as
    // long as the child does.
    if (status_ && reader_.joinable()) reader_.join();
    return Output();
}

bool ChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before any wait, so text already present returns true at once.
    return grew_.wait_for(lock, deadline, [&] { return output_.find(text) != std::string::npos; });
}

// Until the pipe ends, or the child has been reaped and nothing more comes (a process it
// left behind may hold the pipe open).
void ChildProcess::ReadOutput() {
    std::string line;
    char buf[4096];
    for (;;) {
        pollfd p{outFd_, POLLIN, 0};
        // The 50 ms timeout lets the loop see reaped_ even while a leftover process keeps the pipe
        // open without writing.
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            std::lock_guard lock(mutex_);
            if (reaped_ || ready < 0) break;
            continue;
        }
        const ssize_t n = ::read(outFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Echoed before it is kept, so a check that waited for a line comes after it.
        line.append(buf, static_cast<std::size_t>(n));
        // Each complete line is printed and erased, and a partial tail waits for the next read:
        // "ab\ncd" prints "ab" and keeps "cd".
        for (std::size_t nl; (nl = line.find('\n')) != std::string::npos; line.erase(0, nl + 1))
            std::printf("    %s| %.*s\n", label_.c_str(), static_cast<int>(nl), line.data());
        std::fflush(stdout);
        {
            std::lock_guard lock(mutex_);
            output_.append(buf, static_cast<std::size_t>(n));
        }
        grew_.notify_all();
    }
    // A last line without a newline is still echoed.
    if (!line.empty()) std::printf("    %s| %s\n", label_.c_str(), line.c_str());
    std::fflush(stdout);
}

Finished RunToEnd(const ProgramRun& run, std::chrono::milliseconds deadline) {
    Finished f;
    ChildProcess child(run);
    f.Started = child.Started();
    f.Error = child.Error();
    if (!f.Started) return f;
    f.Status = child.WaitForExit(deadline);
    // After a kill the child is waited for again, so it is reaped and FinalOutput can join the
    // reader.
    if (!f.Status) {
        ::kill(child.Pid(), SIGKILL);
        child.WaitForExit(deadline);
    }
    f.Output = child.FinalOutput();
    return f;
}

}  // namespace kernel_test
