// While a window is open it holds the units: the per-game switcher leaves them alone and
// the window follows the rules itself, so no unit has two programs sending it settings. A
// window says it is open by holding a shared lock on a file in the user's runtime folder;
// the lock goes with the window's process, however it ends.
#pragma once

#include <optional>
#include <string>

#include "sys/UniqueFd.h"

namespace session {

// $XDG_RUNTIME_DIR/trimdeck; empty when XDG_RUNTIME_DIR is not set or not absolute.
std::string RuntimeDir();

class WindowPresence {
  public:
    // Says a window is open for as long as the result lives; none when `runtimeDir` is empty
    // or cannot be used (the window then runs without saying so).
    static std::optional<WindowPresence> Announce(const std::string& runtimeDir);
    // Whether a window says it is open.
    static bool IsOpen(const std::string& runtimeDir);

  private:
    explicit WindowPresence(sys::UniqueFd fd) : fd_(std::move(fd)) {}
    sys::UniqueFd fd_;
};

}  // namespace session
