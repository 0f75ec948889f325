// The simulated units of `trimdeckctl --demo` and `trimdeck-demo`, made to behave like units
// that stay plugged in: each unit's stored settings and the settings in force are kept
// between runs, so a sequence of runs (`set`, then `store --verify` in the next) meets the
// same unit, as it would on hardware.
//
// The units are kept in the user's runtime folder ($XDG_RUNTIME_DIR/trimdeck/demo, gone at
// logout or reboot), one small file a unit (sim-SERIAL) in the format of trimdeckctl's unit
// records, under the same rules: the folder must be this user's alone, a file there is never
// reached through a symbolic link, and every value read back is checked as a settings file's
// is (a unit whose file fails starts as new, with a warning). Two runs at once each have
// their own copies of the units; when a run ends it writes back only the units it changed, so
// the other run's units stay as that run left them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/virtual/VirtualHidPlatform.h"
#include "pedal/Channel.h"
#include "pedal/Commands.h"

namespace device {

// $XDG_RUNTIME_DIR/trimdeck/demo; empty when XDG_RUNTIME_DIR is not set or not absolute
// (then the demo units start as new at every run).
std::string DefaultDemoDir();

class DemoUnits {
  public:
    static constexpr int kMaxUnits = 8;
    struct Options {
        int Count = 1;  // 1 to kMaxUnits; serials 002A, 002B, ...
        std::uint16_t Build = pedal::RequiredBuildNum;
        std::chrono::microseconds ChunkDelay{1000};
    };

    // Plugs in `options.Count` units on a platform of their own, each with the settings the
    // last run left it (from `keepDir`; none kept there, or `keepDir` empty: as new). What
    // could not be used is said in `warnings`, one line each.
    DemoUnits(const Options& options, std::string keepDir, std::vector<std::string>& warnings);
    DemoUnits(const DemoUnits&) = delete;
    DemoUnits& operator=(const DemoUnits&) = delete;

    VirtualHidPlatform& Platform() { return platform_; }
    int Count() const { return static_cast<int>(units_.size()); }
    // The unit at `index` (0 to Count() - 1), for a test to change as a host would.
    sim::SimulatedUnit& Unit(int index) { return *units_.at(static_cast<std::size_t>(index)); }

    // Keeps for the next run what each unit this run changed holds now; the lines to warn of
    // (a folder or a file that could not be written).
    std::vector<std::string> Keep();

    // Forgets every unit kept in `keepDir`, and the records trimdeckctl keeps for them there;
    // the error text when the folder cannot be used.
    static std::optional<std::string> Forget(const std::string& keepDir);

  private:
    using Settings = std::array<pedal::Channel, 3>;
    struct Kept {
        Settings Stored{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
        Settings Live{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
    };
    Kept Now(int index) const;

    std::string keepDir_;
    VirtualHidPlatform platform_;
    std::vector<sim::SimulatedUnit*> units_;  // owned by platform_, which they live as long as
    std::vector<Kept> atStart_;
};

}  // namespace device
