// The engine under every front end, with no Qt: the connected units and their discovery, the
// poll that drains each unit's messages and dispatches them, the pages (which units have a
// page, their numbers, the current unit), and every operation a user can ask for as a typed
// call on the current unit. Front ends learn what changed through SessionObserver and answer
// its questions through prompts::Prompts.
//
// Units are owned here and never handed out: a front end holds a UnitId and asks the session
// about it. Every operation that opens a dialog looks its unit up again afterwards, so a unit
// unplugged (or unplugged and plugged in again) while a dialog is open is never touched.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceScanner.h"
#include "device/HidDevice.h"
#include "device/HidPlatform.h"
#include "device/ThreadStop.h"
#include "device/UnitWake.h"
#include "pedal/Commands.h"
#include "prompts/Prompts.h"
#include "session/FirmwareUpdate.h"
#include "session/Pedals.h"
#include "session/Profiles.h"
#include "session/SessionObserver.h"
#include "session/SettingUnits.h"
#include "session/UnitId.h"
#include "session/UnitState.h"

namespace session {

// A file dialog's settings: its filter ("description|pattern|...") and preset name.
struct FileDialogSettings {
    std::string Filter;
    std::string FileName;
};
inline const FileDialogSettings FirmwareFileDialog{"bin (*.bin)|*.bin|All files (*.*)|*.*", ""};
inline const FileDialogSettings SaveSettingsDialog{"Config XML (*.xml)|*.xml|All files (*.*)|*.*",
                                                   ""};
inline const FileDialogSettings OpenSettingsDialog{"Config XML (*.xml)|*.xml|All files (*.*)|*.*",
                                                   "*.xml"};

// One unit's page: numbered from 1 in the order pages were made, never reused.
struct Page {
    UnitId Unit;
    int Number = 0;
};

// Why a channel's configuration is sent: a user's own action always sends it; a front end
// showing settings (its controls' handlers running while it sets them) sends only what the
// unit is known to hold, and nothing while the unit's own settings are on show.
enum class Origin { User, Refresh };

// The texts an operation shows when its unit went away while a dialog was open.
inline constexpr const char* UnitGoneLoadText =
    "The pedal unit was disconnected while the file was being loaded. Nothing was loaded.";
inline constexpr const char* UnitGoneUpdateText =
    "The pedal unit was disconnected before the update could start. Nothing was sent.";
inline constexpr const char* UnitGoneDuringUpdateText =
    "The pedal unit was disconnected during the firmware update. The update did not finish.";
inline constexpr const char* NoUnitText = "No pedal unit is connected.";

// The questions about settings in force on a unit but not stored in it: a unit that restarts
// or loses power goes back to what it has stored.
inline constexpr const char* UnstoredCaption = "Settings not stored";
inline constexpr const char* UnstoredBeforeCloseText =
    "The settings in use on %s are not stored in the unit. A unit that restarts or is "
    "unplugged goes back to its stored settings.\r\nStore them in the unit before closing?";
inline constexpr const char* UnstoredBeforeUpdateText =
    "The settings in use on %s are not stored in the unit. The update restarts the unit, "
    "which then goes back to its stored settings.\r\nStore them in the unit before the update?";
// What closing says of units asked to store whose acknowledgement did not come.
inline constexpr const char* StoreNotConfirmedText =
    "%s did not confirm the store in time: the settings in use may not be stored in the unit.";
inline constexpr const char* StoreUnitGoneText =
    "%s was disconnected before it confirmed the store: the settings in use may not be stored "
    "in the unit.";
// What a unit's store acknowledgement shows.
inline constexpr const char* SavedText = "Settings successfully saved to Pedal";
// The confirmation before every setting goes back to its default.
inline constexpr const char* ResetCaption = "Reset to default";
inline constexpr const char* ResetQuestionText =
    "Put every setting of the three pedals back to its default, the calibration (rest and "
    "press positions) included?\r\nThe unit keeps its stored settings until they are stored "
    "again.";
inline constexpr const char* UnitGoneResetText =
    "The pedal unit was disconnected while the question was open. Nothing was reset.";

class Session {
  public:
    // Borrows `platform` and `prompts`, which must outlive the session. Nothing is searched
    // or sent before the first Poll().
    Session(device::HidPlatform& platform, prompts::Prompts& prompts);
    // Raises the stop: every unit still connected gets its stop report; joins their threads.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void AddObserver(SessionObserver& observer);
    void RemoveObserver(SessionObserver& observer);

    // --- the poll ---

    // One poll: the first one searches for units; then, unit by unit in list order, a unit
    // whose I/O failed is dropped (and the units searched for again), every other unit's
    // queued messages are dispatched, then MessagesHandled. A dialog opened meanwhile (by an
    // observer) holds the rest of this poll; a poll run from inside it serves the other units.
    void Poll();
    // Dispatches one message of `unit` by its code (what Poll does with each).
    void ProcessCommand(UnitId unit, const pedal::Message& recvBytes);
    // Scans until no new unit is found, appends each, then updates the pages.
    void FindNewDevice();
    // Readable when a unit has queued a message to dispatch, has failed, or (once armed by
    // ArmValuesWake) has new values: the owner's loop then calls Poll (and TakeValues).
    int WakeFd() const { return wake_->fd(); }
    // Takes every unit's newest values, when they changed since they were last taken, into
    // its channels (ValuesChanged for each); true when any unit had new values. Values are
    // not dispatched by Poll: the owner takes them at its own pace (the window once a frame).
    bool TakeValues();
    // The next change of any unit's values makes WakeFd readable (once): for an owner that
    // stopped taking values because they stood still.
    void ArmValuesWake() { wake_->ArmValues(); }
    // The owner takes values about once a `period` (its frame): units streaming values then
    // read them shortly before it does (ValuesTakenNextAt), not report by report. Without a
    // pace (the default) every report is read as it comes.
    void SetValuesPace(std::chrono::nanoseconds period) { wake_->SetValuesPace(period); }
    // The owner's next TakeValues is due at `at`; none: it takes none until woken.
    void ValuesTakenNextAt(std::optional<std::chrono::steady_clock::time_point> at) {
        wake_->SetNextTake(at);
    }
    // Readable when a device arrives; -1 when arrivals are not watched.
    int ArrivalFd() const;
    // Takes the waiting arrivals; one search per unit added.
    void ArrivalReady();
    // Tells every unit's I/O thread to say goodbye and end (a window closing, a signal).
    void StopSignal();

    // --- units and pages ---

    // The units in the order they were found (the pages' order).
    std::vector<UnitId> Units() const;
    // A copy of what the session knows of `unit`; none when it is gone.
    std::optional<UnitState> State(UnitId unit) const;
    // The warning that `unit` runs another firmware build, when one is still due for it. It
    // is due from the unit's greeting and shown once the unit's settings have come, so the
    // page behind it shows them; a front end calls this when they take too long, so a unit
    // that never sends them is warned about all the same.
    void ShowBuildWarning(UnitId unit);
    // A pedal's channel of `unit`, to be read at once: valid until the session runs again.
    const pedal::Channel* PeekChannel(UnitId unit, Pedal p) const;
    bool Exists(UnitId unit) const;
    // Whether `unit` still has messages queued that its I/O thread has not written yet.
    bool SendPending(UnitId unit) const;
    // Runs `f` on the unit at once, if it is there; false when it is gone. For tests and
    // tools that act on a unit as its messages would; nothing of the unit outlives the call.
    template <typename F>
    bool WithUnit(UnitId unit, F&& f) {
        device::HidDevice* d = Find(unit);
        if (d) f(*d);
        return d != nullptr;
    }
    UnitId CurrentDevice() const { return CurrentDevice_; }
    const std::vector<Page>& Pages() const { return pages_; }
    // The selected page's index; -1 for none.
    int SelectedPage() const { return selected_; }
    // The user chose page `index`: it and its unit become current. A choice made while a
    // restarting unit is awaited stands: the unit's page is not selected when it comes back.
    void SelectPage(int index);
    // Brings the pages in line with the units: pages of dropped units go, new units get one,
    // a page is selected whenever a unit exists, its unit is current, and a new current unit
    // is shown. Called after every change of the list.
    void UpdateProductPages();
    // Pedal units the last search saw but this user may not open.
    const std::vector<std::string>& PermissionDenied() const { return scanner_.PermissionDenied(); }

    // --- what the user does to the current unit ---

    // A setting edited by the user: written into the pedal's channel and sent.
    void SetSetting(Pedal p, Setting s, double value, int point = 0);
    // Several settings of one pedal at once, sent once.
    struct SettingValue {
        Setting Which;
        double Value;
        int Point = 0;  // for MultiPointValue: 0..8
    };
    void SetSettings(Pedal p, const std::vector<SettingValue>& values);
    // The response curve's type: stored and sent, as `origin` allows.
    void SetCurveType(Pedal p, pedal::CALCTYPE type, Origin origin);
    // A curve type with its parameters, sent once.
    void SetCurve(Pedal p, pedal::CALCTYPE type, const std::vector<SettingValue>& parameters);
    // The multipoint the point editor shows (0..8); nothing is sent.
    void SelectPoint(Pedal p, int index);
    // Sends the pedal's configuration as `origin` allows (a control's handler that ran while
    // a front end showed settings calls it with Origin::Refresh).
    void UpdateConfig(Pedal p, Origin origin);
    // Calibration: the live raw position becomes the rest (or fully pressed) position.
    void CalibrateRest(Pedal p);
    void CalibratePress(Pedal p);
    // Every setting of the three pedals back to its default, sent and shown.
    void ResetToDefaults();
    // Asks the unit for its stored settings; the confirmation shows when they have come.
    void LoadFromUnit();
    // Asks the unit to store its settings; its acknowledgement shows.
    void StoreInUnit();
    // Asks `unit`, current or not, to store its settings; false when it is gone.
    bool StoreInUnit(UnitId unit);

    // --- live and stored settings ---

    // Whether `unit` has changes not stored in it: set by every change of its settings the
    // user makes (an edit, a calibration, a reset, a settings file, a profile), cleared when
    // the unit acknowledges a store, reports its stored settings again (the reply to "Load
    // setting from Pedal" or to its greeting), or greets. A channel a front end sends again
    // while only showing settings (Origin::Refresh) is no change. A unit that goes and comes
    // back is a new unit, and starts with nothing unstored. False for a unit that is gone.
    bool Unstored(UnitId unit) const;
    // The units with changes not stored in them, in list order.
    std::vector<UnitId> UnstoredUnits() const;
    // "Quorvane #n" for the unit's page, or "the pedal unit" before it has one or once gone.
    std::string UnitName(UnitId unit) const;
    // The text of a question about unstored changes (UnstoredBeforeCloseText, ...) with the
    // names of `units` ("Quorvane #1 and Quorvane #2").
    std::string UnstoredText(const char* text, const std::vector<UnitId>& units) const;
    // `text` with `names` in place of its "%s" ("A", "A and B", "A, B and C").
    static std::string NamesText(const char* text, const std::vector<std::string>& names);
    // The file dialog, then the three channels to that file.
    void SaveToFile();
    // The file dialog, the load filter, then the chosen settings sent and shown; a failed
    // load changes nothing.
    void LoadFromFile();
    // Puts `settings` (clutch, brake, throttle) in force on `unit`, current or not, as loading
    // a settings file does (TakeProfileSettings: the unit keeps its calibration): its three
    // channels sent, and shown when it is the current unit. False when the unit is gone.
    bool ApplySettings(UnitId unit, const ProfileSettings& settings);
    // ApplySettings of the profile `name`, which the session then remembers as the unit's
    // (until another profile is applied to it or it goes).
    bool ApplyProfile(UnitId unit, const std::string& name, const ProfileSettings& settings);
    // The unit now counts as having profile `name` with `settings` (just saved from its own
    // settings), as after ApplyProfile; nothing is sent. Nothing happens when the unit is gone.
    void NoteProfile(UnitId unit, const std::string& name, const ProfileSettings& settings);
    struct AppliedProfile {
        std::string Name;
        ProfileSettings Settings;  // as applied: the unit's settings differ once edited
    };
    std::optional<AppliedProfile> Applied(UnitId unit) const;
    // Asks `unit` to store its settings and returns once it acknowledged, went, or the front
    // end stopped waiting: a front end running its event loop meanwhile (so the polls go on)
    // and showing no acknowledgement box of its own.
    using StoreWait = std::function<void(UnitId unit)>;
    // The file dialog, the image check and the question; true when the image was announced
    // to the unit, whose chunk requests Poll then answers. With unstored changes the user is
    // asked first whether to store them; on Store, given `waitForStore`, the store is
    // acknowledged before the update question (one box at a time; a store not confirmed is
    // told first), else the unit stores before it reads the announcement.
    bool StartFirmwareUpdate(const StoreWait& waitForStore = {});
    // Tells the unit being updated to stop pulling its image.
    void CancelFirmwareUpdate();
    // The serial of the unit whose image was sent whole and which is awaited back: the first
    // new unit reporting it (the same unit after its restart) has its page selected, in place
    // of the page the session selected when the unit went. None when no unit is awaited.
    std::optional<std::uint32_t> AwaitedAfterRestart() const { return restart_.Serial; }
    const FirmwareUpdate& Firmware() const { return firmware_; }

    // --- state kept as the window has always named it ---

    // "Load setting from Pedal" was pressed and its confirmation is still due.
    bool ShowMessageLoadFromFW = false;
    // While true (a unit's configuration is being shown), nothing is sent.
    bool UpdateGUIConfig = false;
    // The first poll has searched for units.
    bool FirstSearch = false;
    // Page index selected at the last page update; -1 for none.
    int OldPageIndex = -1;
    // Unit pages made since start: numbers the captions, never decreases.
    int NumDeviceCounter = 0;

  private:
    device::HidDevice* Find(UnitId unit) const;
    std::optional<std::size_t> PositionOf(UnitId unit) const;
    device::HidDevice* Current() const { return Find(CurrentDevice_); }
    // Gives every unit the scanner appended a handle.
    void NameNewUnits();
    void DropUnitAt(std::size_t position);

    void ProcessComStart(UnitId unit, const pedal::Message& recvBytes);
    void ProcessLoadConfigFromHW(UnitId unit, const pedal::Message& recvBytes);
    void ProcessValues(UnitId unit, const pedal::Message& recvBytes);
    void ProcessUpdate(UnitId unit, const pedal::Message& recvBytes);
    // The update ends as `how`; its unit reads at the pace of values again.
    void EndFirmwareUpdate(FirmwareUpdate::State how);
    // Sends the current unit's three channels, then has them shown.
    void SendAndShowAllChannels();
    // Before an update of `unit` with unstored changes (and a valid image in `file`): asks
    // whether to store them first, and asks the unit to on Store. False on Cancel, or when
    // the unit went (the user has been told).
    bool StoreBeforeUpdate(UnitId unit, std::span<const std::uint8_t> file,
                           const StoreWait& waitForStore);
    // Sets or clears `unit`'s unstored mark; observers hear of a change.
    void SetUnstored(UnitId unit, bool unstored);

    template <typename F>
    void Notify(F&& f) {
        for (SessionObserver* o : std::vector<SessionObserver*>(observers_))
            f(*o);
    }

    device::HidPlatform& platform_;
    prompts::Prompts& prompts_;
    std::shared_ptr<device::ThreadStop> stop_ = std::make_shared<device::ThreadStop>();
    std::shared_ptr<device::UnitWake> wake_ = std::make_shared<device::UnitWake>();
    device::DeviceScanner scanner_;
    // Units whose messages are being dispatched: a poll run from inside a dialog one of them
    // opened leaves them (and what they queued after it) alone, so their messages keep their
    // order, while the other units are served.
    std::vector<UnitId> busy_;
    // The connected units, in the order they were found; owns them.
    device::HidDeviceList HidDevList;
    UnitId CurrentDevice_;
    std::uint64_t lastHandle_ = 0;
    std::vector<Page> pages_;
    int selected_ = -1;
    int oldPageNumber_ = 0;  // the page shown at the last update, to notice a new unit
    FirmwareUpdate firmware_;
    // The unit that was sent its whole image, followed through its restart: a unit other than
    // `From` that reports `Serial` is it, back; its page is then selected.
    struct RestartFollow {
        std::optional<std::uint32_t> Serial;
        UnitId From;
    } restart_;
    std::vector<SessionObserver*> observers_;
    std::vector<std::pair<UnitId, AppliedProfile>> applied_;
    // The units with changes not stored in them.
    std::vector<UnitId> unstored_;
    // Units that greeted with another firmware build than this program works with: the
    // warning is shown once their settings have come, so the page behind it shows them.
    std::vector<UnitId> buildWarningDue_;
};

}  // namespace session
