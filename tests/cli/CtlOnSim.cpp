// trimdeckctl's run on one simulated unit (serial 002A, its settings the defaults) that keeps
// its records in a folder of the test's: `ctl-on-sim LIVE_DIR ARGS...`. Tests that run many
// processes on "one unit" at once (each greets its own simulated unit with the same serial)
// use it so that the records alone carry what the runs leave in force (the program's own
// --demo units keep their settings between runs as well).
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/Ctl.h"
#include "device/virtual/VirtualHidPlatform.h"

namespace {

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

class PlainConsole final : public cli::Console {
  public:
    void Out(std::string_view text) override { WriteAll(STDOUT_FILENO, text); }
    void Err(std::string_view text) override { WriteAll(STDERR_FILENO, text); }
    bool OutIsTerminal() const override { return false; }
    bool ErrIsTerminal() const override { return false; }
    bool InIsTerminal() const override { return false; }
    std::optional<std::string> ReadLine() override { return std::nullopt; }
    std::optional<std::string> ReadInput(std::size_t, std::string& error) override {
        error = "no input";
        return std::nullopt;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string liveDir = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    device::VirtualHidPlatform platform;
    sim::SimulatedUnit::Options options;
    options.Identity.SerialNum = 0x2A;
    platform.AddUnit("/dev/virtual/hidraw0", options);
    PlainConsole console;
    return cli::Main(args, platform, console, {}, {}, liveDir, "/nonexistent/trimdeck-config");
}
