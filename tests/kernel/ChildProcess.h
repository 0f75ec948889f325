// Our own programs (the window and the command-line tool) run by the guest program as
// children: with arguments and an environment of their own, stdin from /dev/null, stdout and
// stderr through one pipe that is echoed to the console line by line (with a prefix) and
// kept, so a check can wait for a line, signal the program and take its exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kernel_test {

struct ProgramRun {
    std::string Program;            // absolute path
    std::vector<std::string> Args;  // after argv[0]
    std::vector<std::string> Env;   // "NAME=value": the program's whole environment
    std::string Label;              // prefix of its echoed lines (its file name when empty)
};

// A wait status in words: "exit status 0", "killed by signal 15 (Terminated)".
std::string DescribeStatus(int waitStatus);
// Whether a wait status is a normal exit with status 0.
bool ExitedCleanly(int waitStatus);

// One running child. The destructor kills (SIGKILL) and reaps a child still running, and
// takes the last of its output, on every path out of a check.
class ChildProcess {
  public:
    explicit ChildProcess(const ProgramRun& run);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Why it did not start.
    const std::string& Error() const { return error_; }
    pid_t Pid() const { return pid_; }

    // Sends `signal`; false when the child has already been reaped (or never started).
    bool Signal(int signal);
    // Waits up to `deadline` for the child to end and reaps it; its wait status, or none
    // while it still runs. A zero deadline only looks.
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline);
    // Its wait status once it has been reaped.
    std::optional<int> Status() const { return status_; }

    // Everything it has written so far, stdout and stderr in the order written.
    std::string Output() const;
    // Waits up to `deadline` for `text` to appear in its output.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds deadline) const;
    // Once the child has been reaped: all it wrote, after the last of it has been read.
    std::string FinalOutput();

  private:
    void ReadOutput();
    bool Reap(bool block);

    std::string label_;
    std::string error_;
    pid_t pid_ = -1;
    int outFd_ = -1;  // the pipe's read end
    std::optional<int> status_;
    mutable std::mutex mutex_;
    mutable std::condition_variable grew_;
    std::string output_;
    bool reaped_ = false;  // tells the reader to stop once the pipe has nothing left
    std::thread reader_;
};

// What a program run to its end left.
struct Finished {
    bool Started = false;
    std::string Error;          // why it did not start
    std::optional<int> Status;  // none: still running at the deadline, so it was killed
    std::string Output;
};
// Runs a program to its end, killing it if it is still running after `deadline`.
Finished RunToEnd(const ProgramRun& run, std::chrono::milliseconds deadline);

}  // namespace kernel_test
