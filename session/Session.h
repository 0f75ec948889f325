// What the user does to a unit, for every front end, with no Qt: edit a setting, calibrate,
// reset, ask the unit to send or store its settings, save and load a settings file, put a
// profile or a record of settings in force, update the firmware. Each operation names the
// unit it is for and returns a typed outcome (session/Outcomes.h) from which the front end
// chooses its own words; a unit that is gone makes it return "gone", and no operation ever
// acts on another unit than the one it names. An operation that opens a dialog looks its
// unit up again afterwards, so a unit unplugged (or unplugged and plugged in again) while a
// dialog is open is never touched. The units themselves, the poll and what is known of each
// unit are SessionCore's (session/SessionCore.h); which unit a front end shows, and how it lays its
// units out, is the front end's own business.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/Outcomes.h"
#include "session/SessionCore.h"
#include "session/SettingUnits.h"

namespace session {

// Which end of its travel a pedal is calibrated at.
enum class PedalEnd { Rest, Press };

// A setting of one pedal with its value (a multipoint's point 0..8 with it).
struct SettingValue {
    Setting Which;
    double Value;
    int Point = 0;
};

// Three channels (clutch, brake, throttle) to a settings file at `path`, whole or not at all
// (what Session::Save writes; a front end saves with it what a unit held before it went).
SaveResult SaveSettingsFile(const std::string& path, const ProfileSettings& channels);

class Session : public SessionCore {
  public:
    using SessionCore::SessionCore;

    // --- what the user does to a unit (session/SessionOperations.cpp) ---

    // A setting edited by the user: written into the pedal's channel and sent.
    Sent SetSetting(UnitId unit, Pedal p, Setting s, double value, int point = 0);
    // Several settings of one pedal at once, sent once.
    Sent SetSettings(UnitId unit, Pedal p, const std::vector<SettingValue>& values);
    // The response curve's type.
    Sent SetCurveType(UnitId unit, Pedal p, pedal::CALCTYPE type);
    // A curve type with its parameters, sent once.
    Sent SetCurve(UnitId unit, Pedal p, pedal::CALCTYPE type,
                  const std::vector<SettingValue>& parameters);
    // The multipoint a point editor shows (0..8); nothing is sent.
    Sent SelectPoint(UnitId unit, Pedal p, int index);
    // The pedal's raw position the unit reported last becomes its rest or pressed position.
    Sent Calibrate(UnitId unit, Pedal p, PedalEnd end);
    // Every setting of the three pedals back to its default, sent (ChannelSettingsChanged).
    Sent Reset(UnitId unit);
    // Asks the unit for its stored settings (SettingsReported when they have come); with a
    // wait, until they came.
    Sent Reload(UnitId unit);
    ReloadResult Reload(UnitId unit, const Wait& wait);
    // Asks the unit to store its settings (StoreConfirmed when it acknowledges); with a
    // wait, until it acknowledged.
    Sent Store(UnitId unit);
    StoreResult Store(UnitId unit, const Wait& wait);
    // The unit's three channels, as they are now, to a settings file at `path`.
    SaveResult Save(UnitId unit, const std::string& path);
    // A settings file read into copies (`parts` chooses what to take, once the file is known
    // to be a settings file), then the chosen settings sent: a failed load changes nothing.
    using ChooseParts = std::function<std::optional<prompts::LoadFilter>()>;
    LoadResult Load(UnitId unit, const std::string& path, const ChooseParts& parts);
    // Puts `live` in force on the unit: each pedal whose settings differ from what it has in
    // force is given them and sent (what a record of settings left in force brings back).
    Sent PutInForce(UnitId unit, const ProfileSettings& live);
    // Puts `settings` in force as loading a settings file does (TakeProfileSettings: the unit
    // keeps its calibration): its three channels sent.
    Sent ApplySettings(UnitId unit, const ProfileSettings& settings);
    // ApplySettings of the profile `name`, which the session then remembers as the unit's
    // (until another profile is applied to it or it goes).
    Sent ApplyProfile(UnitId unit, const std::string& name, const ProfileSettings& settings);
    // The unit now counts as having profile `name` with `settings` (just saved from its own
    // settings), as after ApplyProfile; nothing is sent.
    void NoteProfile(UnitId unit, const std::string& name, const ProfileSettings& settings);
    struct AppliedProfile {
        std::string Name;
        ProfileSettings Settings;  // as applied: the unit's settings differ once edited
    };
    std::optional<AppliedProfile> Applied(UnitId unit) const;

    // --- firmware (session/SessionFirmware.cpp) ---

    // Checks the image at `path` for `unit`, asks the user to confirm it (with several units
    // connected the question names the unit by its serial) and announces it to the unit,
    // whose chunk requests Poll then answers.
    UpdateStart StartFirmwareUpdate(UnitId unit, const std::string& path);
    // Whether the image at `path` would pass the check (read and checked, nothing asked).
    static bool ImageValid(const std::string& path);
    // Tells the unit being updated to stop pulling its image.
    void CancelFirmwareUpdate();

  private:
    // An edit of one pedal: while the unit's settings are shown, what showing allows (nothing
    // written); else `write` on the channel, which is then sent.
    template <typename F>
    Sent Edit(UnitId unit, Pedal p, F&& write);

    // The profile each unit was last given (or saved as), while it is there.
    std::vector<std::pair<UnitId, AppliedProfile>> applied_;
};

}  // namespace session
