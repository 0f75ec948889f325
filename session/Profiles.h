// Profiles: named settings files kept in the user's configuration folder, so that a set of
// settings can be put on a unit by name (from the window, from trimdeckctl, or by the
// per-game switcher). A profile is a settings file in the window's format, nothing more: any
// file the window saves is a valid profile, and a profile loads with "Load settings from
// file". The store reads through the safe reader; every change is made in the checked folder
// under the store's lock, and replacing a profile replaces its name, never a link's target.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pedal/Channel.h"
#include "sys/PrivateFolder.h"

namespace session {

// A unit's three channels' settings: clutch, brake, throttle.
using ProfileSettings = std::array<pedal::Channel, 3>;

// The program's configuration folder: $XDG_CONFIG_HOME/trimdeck, or ~/.config/trimdeck when
// XDG_CONFIG_HOME is unset, empty or relative; empty when HOME is not set either.
std::string ConfigDir();
// Where the profiles of `configDir` live.
std::string ProfilesDir(const std::string& configDir);

// Why `name` cannot name a profile ("a profile name may not contain '/'"); none when it can.
// A name is 1 to 100 bytes of well-formed UTF-8 without '/', '\\', control characters or a
// leading '.', and neither only spaces nor with a space at either end.
std::optional<std::string> ProfileNameError(std::string_view name);

// Puts on `onto` what a settings file holds of `from`, as loading the file onto the unit
// would: the dead zones (the brake: its maximum force and its output limit), the curve type
// and that curve's parameters. The calibration, which no file holds, and the parameters of
// the other curve types stay as they were.
void TakeProfileSettings(pedal::Channel& onto, const pedal::Channel& from);
// Whether two units' settings agree in all that a settings file holds (as above).
bool SameProfileSettings(const ProfileSettings& a, const ProfileSettings& b);

struct ProfileEntry {
    std::string Name;
    std::string Error;  // why it cannot be applied; empty when it can
};

class ProfileStore {
  public:
    explicit ProfileStore(std::string dir) : dir_(std::move(dir)) {}
    const std::string& Dir() const { return dir_; }
    // The file of profile `name` (checked by the caller).
    std::string PathOf(std::string_view name) const;

    // Every profile (every NAME.xml in the folder with a valid name), by name; one that
    // cannot be read or is not a valid settings file carries its error. A missing folder
    // holds no profile.
    std::vector<ProfileEntry> List() const;
    // The settings of profile `name`, read and checked as the window loads a file (every
    // setting taken); none with `error` saying why, also for a file whose values the
    // window would question.
    std::optional<ProfileSettings> Read(std::string_view name, std::string& error) const;
    // Writes `settings` as profile `name` (made or replaced whole); the folder is made when
    // missing. The error text when it could not (also when the folder, or the configuration
    // folder it is in, is not this user's alone).
    std::optional<std::string> Write(std::string_view name, const ProfileSettings& settings) const;
    // Writes `settings` as a new profile `name`: refused when one of that name exists (also
    // one made meanwhile by another program), which stays as it was. The error text when it
    // could not; `exists` tells the refusal from other failures.
    std::optional<std::string> Create(std::string_view name, const ProfileSettings& settings,
                                      bool& exists) const;
    std::optional<std::string> Remove(std::string_view name) const;
    // Renames `from` to `to`; refused when `to` exists.
    std::optional<std::string> Rename(std::string_view from, std::string_view to) const;

  private:
    // The folder, checked (it and the configuration folder above it are this user's alone),
    // and the store's lock (.profiles.lock in the configuration folder), held by every change: none
    // with `error` saying why (empty when the folder is not there and was not to be made).
    struct Held {
        sys::PrivateFolder folder;
        sys::FileLock lock;
    };
    std::optional<Held> Hold(bool make, std::string& error) const;

    std::string dir_;
};

}  // namespace session
