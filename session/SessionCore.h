// The units under every front end, with no Qt: the connected units and their discovery, the
// poll that drains each unit's messages and dispatches them, what the session knows of each
// unit (session/UnitModel.h), which unit's settings a front end is showing, and what is in
// force and stored on each. The operations a user asks for are Session's (session/Session.h),
// which stands on this.
//
// Units are owned here and never handed out: a front end holds a UnitId and asks about it.
// Front ends learn what changed through SessionObserver.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/DeviceScanner.h"
#include "device/HidDevice.h"
#include "device/HidPlatform.h"
#include "device/ThreadStop.h"
#include "device/UnitWake.h"
#include "pedal/Commands.h"
#include "prompts/Prompts.h"
#include "session/Echo.h"
#include "session/FirmwareUpdate.h"
#include "session/Pedals.h"
#include "session/Profiles.h"
#include "session/SessionObserver.h"
#include "session/UnitId.h"
#include "session/UnitModel.h"
#include "session/UnitState.h"

namespace session {

class SessionCore;

// While it lives, a front end is putting a unit's settings into its controls: what the
// controls' handlers ask of that unit meanwhile is no edit of the user's
// (SessionCore::ShowSettings).
class ShownSettings {
  public:
    ShownSettings(ShownSettings&& other) noexcept
        : session_(std::exchange(other.session_, nullptr)), id_(other.id_) {}
    ShownSettings(const ShownSettings&) = delete;
    ShownSettings& operator=(const ShownSettings&) = delete;
    ShownSettings& operator=(ShownSettings&&) = delete;
    ~ShownSettings();

  private:
    friend class SessionCore;
    ShownSettings(SessionCore& session, std::uint64_t id) : session_(&session), id_(id) {}
    SessionCore* session_;
    std::uint64_t id_;
};

class SessionCore {
  public:
    // Borrows `platform` and `prompts`, which must outlive the units. Nothing is searched
    // or sent before the first Poll().
    SessionCore(device::HidPlatform& platform, prompts::Prompts& prompts);
    // Raises the stop: every unit still connected gets its stop report; joins their threads.
    ~SessionCore();
    SessionCore(const SessionCore&) = delete;
    SessionCore& operator=(const SessionCore&) = delete;

    void AddObserver(SessionObserver& observer);
    void RemoveObserver(SessionObserver& observer);

    // --- the poll (session/SessionCore.cpp) ---

    // One poll: the first one searches for units; then, unit by unit in list order, a unit
    // whose I/O failed is dropped (and the units searched for again), every other unit's
    // queued messages are dispatched, then MessagesHandled. A dialog opened meanwhile (by an
    // observer) holds the rest of this poll; a poll run from inside it serves the other units.
    void Poll();
    // Dispatches one message of `unit` by its code (what Poll does with each).
    void ProcessCommand(UnitId unit, const pedal::Message& recvBytes);
    // Scans until no new unit is found and appends each.
    void FindNewDevice();
    // Readable when a unit has queued a message to dispatch, has failed, or (once armed by
    // ArmValuesWake) has new values: the owner's loop then calls Poll (and TakeValues).
    int WakeFd() const { return wake_->fd(); }
    // Takes every unit's newest values, when they changed since they were last taken, into
    // its channels (ValuesChanged for each); true when any unit had new values. Values are
    // not dispatched by Poll: the owner takes them at its own pace (the window once a frame).
    bool TakeValues();
    // The next change of any unit's values makes WakeFd readable (once).
    void ArmValuesWake() { wake_->ArmValues(); }
    // The owner takes values about once a `period`: units streaming values then read them
    // shortly before it does (ValuesTakenNextAt), not report by report. Without a pace (the
    // default) every report is read as it comes.
    void SetValuesPace(std::chrono::nanoseconds period) { wake_->SetValuesPace(period); }
    void ValuesTakenNextAt(std::optional<std::chrono::steady_clock::time_point> at) {
        wake_->SetNextTake(at);
    }
    // Readable when a device arrives; -1 when arrivals are not watched.
    int ArrivalFd() const;
    // Takes the waiting arrivals; one search per unit added.
    void ArrivalReady();
    // Tells every unit's I/O thread to say goodbye and end (a window closing, a signal).
    void StopSignal();

    // --- units (session/SessionCore.cpp) ---

    // The units in the order they were found.
    std::vector<UnitId> Units() const;
    // A copy of what the session knows of `unit`; none when it is gone.
    std::optional<UnitState> State(UnitId unit) const;
    bool Exists(UnitId unit) const;
    // Every pedal of `unit` has reported its settings (it said who it is and what it holds).
    bool Known(UnitId unit) const;
    // A pedal's channel of `unit`, to be read at once: valid until the session runs again.
    const pedal::Channel* PeekChannel(UnitId unit, Pedal p) const;
    // Whether `unit` still has messages queued that its I/O thread has not written yet.
    bool SendPending(UnitId unit) const;
    // Runs `f` on the unit at once, if it is there: on what is known of it (UnitModel&), its
    // transport (device::HidDevice&), or both; false when it is gone. For tests and tools
    // that act on a unit as its messages would; nothing of the unit outlives the call.
    template <typename F>
    bool WithUnit(UnitId unit, F&& f) {
        device::HidDevice* d = Find(unit);
        UnitModel* m = ModelOf(unit);
        if (!d || !m) return false;
        if constexpr (std::is_invocable_v<F, UnitModel&>)
            f(*m);
        else if constexpr (std::is_invocable_v<F, device::HidDevice&>)
            f(*d);
        else
            f(*d, *m);
        return true;
    }
    // Pedal units the last search saw but this user may not open.
    const std::vector<std::string>& PermissionDenied() const { return scanner_.PermissionDenied(); }
    // The unit whose values a front end shows: read at the owner's pace, the others less so.
    // None: every unit at the owner's pace.
    void ShowValuesOf(UnitId unit);
    // The warning that `unit` runs another firmware build (BuildWarning), when one is still
    // due for it: due from the unit's greeting and raised once its settings have come, so a
    // view of the unit shows them; a front end calls this when they take too long.
    void ShowBuildWarning(UnitId unit);

    // --- what is shown (session/SessionShown.cpp) ---

    // A front end says it puts `unit`'s settings into its controls, for as long as the guard
    // lives: an edit of that unit asked meanwhile (its controls' handlers running) writes
    // nothing and, as `echo` allows, sends a pedal's channel again as it is. The strictest of
    // the guards held for a unit holds. While the session tells of a unit's report of its
    // settings it holds one with Echo::None itself.
    [[nodiscard]] ShownSettings ShowSettings(UnitId unit, Echo echo);
    // Whether `unit`'s settings are being shown (some guard held for it).
    bool SettingsShown(UnitId unit) const;

    // --- live and stored settings ---

    // Whether `unit` has changes not stored in it: set by every change of its settings the
    // user makes (an edit, a calibration, a reset, a settings file, a profile, a record put
    // back), cleared when the unit acknowledges a store, reports its stored settings again
    // (the reply to a reload or to its greeting), or greets. A channel sent again while its
    // settings are only shown is no change. A unit that goes and comes back is a new unit,
    // and starts with nothing unstored. False for a unit that is gone.
    bool Unstored(UnitId unit) const;
    // The units with changes not stored in them, in list order.
    std::vector<UnitId> UnstoredUnits() const;
    // The settings `unit` has stored, as far as the session knows: what the unit reported as
    // its settings when nothing was sent to it between the ask and the last channel's answer
    // (the reply to its greeting or to a reload), and, once it acknowledges a store, what was
    // in force when that store was asked (the unit answers in order). None before either; a
    // unit that greets again has just started and is learnt anew from its next report; an
    // acknowledgement of a store this session did not ask for leaves them unknown. None for a
    // unit that is gone.
    std::optional<ProfileSettings> StoredSettings(UnitId unit) const;

    // --- the firmware update's state (session/SessionFirmware.cpp) ---

    // The serial of the unit whose image was sent whole and which is awaited back: the first
    // new unit reporting it is the same unit after its restart (UnitBack). None when no unit
    // is awaited.
    std::optional<std::uint32_t> AwaitedAfterRestart() const { return restart_.Serial; }
    const FirmwareUpdate& Firmware() const { return firmware_; }

  protected:
    friend class ShownSettings;
    // The unit's transport and what is known of it; none when it is gone.
    device::HidDevice* Find(UnitId unit) const;
    UnitModel* ModelOf(UnitId unit);
    const UnitModel* ModelOf(UnitId unit) const;
    std::optional<std::size_t> PositionOf(UnitId unit) const;
    // Gives every unit the scanner appended a handle.
    void NameNewUnits();
    void DropUnitAt(std::size_t position);

    void ProcessComStart(UnitId unit, const pedal::Message& recvBytes);
    void ProcessLoadConfigFromHW(UnitId unit, const pedal::Message& recvBytes);
    void ProcessValues(UnitId unit, const pedal::Message& recvBytes);
    void ProcessUpdate(UnitId unit, const pedal::Message& recvBytes);
    // The update ends as `how`; its unit reads at the pace of values again.
    void EndFirmwareUpdate(FirmwareUpdate::State how);

    // Sends `p`'s channel of `unit` as a user's change, which marks the unit unstored.
    void SendChannel(device::HidDevice& dev, UnitModel& model, UnitId unit, Pedal p);
    // Sends `p`'s channel as it is (noting it was sent since the last ask).
    static void SendConfig(device::HidDevice& dev, UnitModel& model, Pedal p);
    // Asks the unit for its stored settings (its answer replaces no channel sent before it).
    static void AskSettings(device::HidDevice& dev, UnitModel& model);
    // Sends the unit's three channels as a user's change, then has them shown.
    void SendAndShowAllChannels(device::HidDevice& dev, UnitModel& model, UnitId unit);
    // The echo the guards held for `unit` allow; none without a guard.
    std::optional<Echo> ShownEcho(UnitId unit) const;
    void EndShown(std::uint64_t id);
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
    bool firstSearch_ = false;
    // Units whose messages are being dispatched: a poll run from inside a dialog one of them
    // opened leaves them (and what they queued after it) alone, so their messages keep their
    // order, while the other units are served.
    std::vector<UnitId> busy_;
    // The connected units' transports, in the order they were found; owns them.
    device::HidDeviceList HidDevList;
    // What is known of each of them, by handle (made when the unit is named, dropped with it).
    std::unordered_map<std::uint64_t, UnitModel> models_;
    std::uint64_t lastHandle_ = 0;
    UnitId valuesShown_;
    FirmwareUpdate firmware_;
    // The unit that was sent its whole image, followed through its restart: a unit other than
    // `From` that reports `Serial` is it, back.
    struct RestartFollow {
        std::optional<std::uint32_t> Serial;
        UnitId From;
    } restart_;
    std::vector<SessionObserver*> observers_;
    // The units with changes not stored in them.
    std::vector<UnitId> unstored_;
    // Units that greeted with another firmware build than this program works with.
    std::vector<UnitId> buildWarningDue_;
    // Per unit: store acknowledgements and complete reports of its settings, counted; what it
    // has stored as far as the session knows (StoredSettings), and what was in force at each
    // store asked of it and not acknowledged yet, oldest first.
    struct Answers {
        UnitId Unit;
        std::uint64_t Stores = 0;
        std::uint64_t Reports = 0;
        std::optional<ProfileSettings> Stored;
        std::deque<ProfileSettings> StoresAsked;
    };
    std::vector<Answers> answers_;
    Answers& AnswersOf(UnitId unit);
    const Answers* FindAnswers(UnitId unit) const;
    // The guards held: which unit's settings are shown, and how they may be echoed.
    struct Shown {
        std::uint64_t Id;
        UnitId Unit;
        Echo How;
    };
    std::vector<Shown> shown_;
    std::uint64_t lastShown_ = 0;
};

}  // namespace session
