// trimdeckctl: Korvelax pedal units from a terminal or a script, on the same session as the
// window. See `trimdeckctl --help` and trimdeckctl(1).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/Ctl.h"
#include "device/MessageTrace.h"
#include "device/linux/LinuxHidPlatform.h"
#include "device/virtual/DemoUnits.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "session/WindowPresence.h"
#include "sys/TerminationSignals.h"

namespace {

// False when the other end is gone (a closed pipe: nothing more can be said there).
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class ProcessConsole final : public cli::Console {
  public:
    void Out(std::string_view text) override {
        if (!WriteAll(STDOUT_FILENO, text)) outClosed_ = true;
    }
    void Err(std::string_view text) override { WriteAll(STDERR_FILENO, text); }
    bool OutIsTerminal() const override { return ::isatty(STDOUT_FILENO) == 1; }
    bool ErrIsTerminal() const override { return ::isatty(STDERR_FILENO) == 1; }
    bool InIsTerminal() const override { return ::isatty(STDIN_FILENO) == 1; }
    std::optional<std::string> ReadLine() override {
        std::string line;
        if (!std::getline(std::cin, line)) return std::nullopt;
        return line;
    }
    std::optional<std::string> ReadInput(std::size_t maxBytes, std::string& error) override {
        std::string all;
        char chunk[65536];
        while (true) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read standard input: " + std::string(std::strerror(errno));
                return std::nullopt;
            }
            if (n == 0) return all;
            all.append(chunk, static_cast<std::size_t>(n));
            if (all.size() > maxBytes) {
                error =
                    "standard input is too large (at most " + std::to_string(maxBytes) + " bytes)";
                return std::nullopt;
            }
        }
    }
    int Columns() const override {
        winsize w{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
        return 80;
    }
    bool OutClosed() const override { return outClosed_; }

  private:
    bool outClosed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    sys::TerminationSignals termination;  // first: every thread started later inherits the mask
    // A closed stdout (`trimdeckctl watch | head`) is a failed write, not the end of the
    // process: the units still get their stop report.
    ::signal(SIGPIPE, SIG_IGN);
    ProcessConsole console;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto inv = cli::Parse(args, error);
    if (!inv || inv->Help || inv->Version) {
        device::VirtualHidPlatform none;  // help, version and usage errors touch no unit
        return cli::Main(args, none, console);
    }
    if (!inv->TraceOption.empty())
        device::SetMessageTrace(device::PrintingTrace(stderr, inv->TraceOption == "--trace=all"));

    cli::Interrupt interrupt{termination.fd(), [&] { return termination.Take() != 0; }};
    if (inv->DemoUnits > 0) {
        // Units that stay plugged in between runs, with the records of a real unit's runs kept
        // beside them.
        const std::string keep = device::DefaultDemoDir();
        if (inv->DemoReset)
            if (const auto error = device::DemoUnits::Forget(keep)) {
                console.Err("trimdeckctl: " + *error + "\n");
                return cli::ExitFailed;
            }
        std::vector<std::string> warnings;
        device::DemoUnits::Options options;
        options.Count = inv->DemoUnits;
        device::DemoUnits demo(options, keep, warnings);
        for (const std::string& w : warnings)
            console.Err("trimdeckctl: warning: " + w + "\n");
        const int result = cli::Main(args, demo.Platform(), console, interrupt, {}, keep);
        for (const std::string& w : demo.Keep())
            console.Err("trimdeckctl: warning: " + w + "\n");
        return result;
    }
    auto platform = device::LinuxHidPlatform::Create();
    if (!platform) {
        console.Err("trimdeckctl: cannot reach the system's device manager (libudev)\n");
        return cli::ExitFailed;
    }
    return cli::Main(args, *platform, console, interrupt, {}, session::RuntimeDir());
}
