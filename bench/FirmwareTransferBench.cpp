// Firmware transfer time through the session alone, as a front end without a window drives
// it: poll() on the session's wake fd, a poll of the session whenever it is readable. A
// simulated unit pulls an image, asking for each chunk 1 ms after the previous one reached
// it (as a USB full-speed unit polled every 1 ms would); the floor is 1 ms a chunk. bench_app
// firmware measures the same through the window.
//   bench_firmware [KiB]    (default 128: 4096 chunks)
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "device/virtual/VirtualHidPlatform.h"
#include "firmware/FirmwareImage.h"
#include "prompts/ScriptedPrompts.h"
#include "session/Session.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kChunkDelay = 1ms;

// Polls `s` as its wake fd and the platform's arrivals ask, until `done` or `limit` passes.
template <typename Done>
bool Run(session::Session& s, Done done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        pollfd fds[2] = {{s.WakeFd(), POLLIN, 0}, {s.ArrivalFd(), POLLIN, 0}};
        if (::poll(fds, s.ArrivalFd() >= 0 ? 2 : 1, 100) > 0) {
            if (fds[1].revents) s.ArrivalReady();
            s.Poll();
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long kib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 128;
    if (kib < 1 || kib > 64 * 1024) {
        std::fprintf(stderr, "usage: bench_firmware [KiB 1..65536]\n");
        return 2;
    }
    const std::size_t bytes = static_cast<std::size_t>(kib) * 1024;
    const std::size_t chunks = (bytes + 31) / 32;
    const double floor =
        static_cast<double>(chunks) * std::chrono::duration<double>(kChunkDelay).count();

    const BenchImageFile image(bytes);
    if (image.Path().empty()) return 1;
    const std::string& file = image.Path();

    device::VirtualHidPlatform platform;
    sim::SimulatedUnit::Options options;
    options.ValuesHz = 1000;  // the unit streams its values meanwhile, as a unit does
    options.ChunkDelay = kChunkDelay;
    auto& unit = platform.AddUnit("/dev/virtual/hidraw0", options);
    prompts::ScriptedPrompts prompts;
    session::Session s(platform, prompts);

    int status = 0;
    if (!Run(
            s, [&] { return s.Units().size() == 1 && s.Known(s.Units()[0]); }, 20s)) {
        std::fprintf(stderr, "bench_firmware: the unit did not settle\n");
        return 1;
    }
    prompts.YesNoAnswers = {true};
    const auto t0 = Clock::now();
    if (s.StartFirmwareUpdate(s.Units()[0], file).Result != session::UpdateStart::Kind::Started) {
        std::fprintf(stderr, "bench_firmware: the update did not start\n");
        return 1;
    }
    using State = session::FirmwareUpdate::State;
    const bool done = Run(
                          s, [&] { return !s.Firmware().Running(); }, 10min) &&
                      s.Firmware().Current() == State::Done;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool verified = Run(
        s, [&] { return unit.State().UpdatesVerified == 1; }, 10s);
    if (!done || !verified) status = 1;
    std::printf(
        "session kib=%ld seconds=%.3f chunks=%zu floor_s=%.3f ratio=%.3f done=%s "
        "verified=%s\n",
        kib, seconds, chunks, floor, seconds / floor, done ? "yes" : "NO", verified ? "yes" : "NO");
    return status;
}
