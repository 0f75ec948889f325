// How a front end (the window, the command line) learns what changed in the session. Every
// call comes on the session's thread, from inside a session call (a poll, an operation); a
// front end may call the session back from it. Each names its unit: a front end that shows
// one unit at a time picks what concerns it. The defaults do nothing.
#pragma once

#include <cstdint>

#include "session/FirmwareUpdate.h"
#include "session/Pedals.h"
#include "session/UnitId.h"

namespace session {

class SessionObserver {
  public:
    virtual ~SessionObserver() = default;

    // Units were found or dropped: Session::Units() says which are there now.
    virtual void UnitsChanged() {}
    // A pedal of `unit` has new settings: the unit reported them (`fromUnit`; while the
    // session tells of it, the unit's settings count as shown, so nothing a control's
    // handler asks is sent back), or a reset, a settings file or a profile put them there.
    virtual void ChannelSettingsChanged(UnitId /*unit*/, Pedal /*p*/, bool /*fromUnit*/) {}
    // `unit` has reported all three pedals' settings (after its greeting or a reload).
    virtual void SettingsReported(UnitId /*unit*/) {}
    // A values message of `unit` changed the live values of the pedals in `changed`.
    virtual void ValuesChanged(UnitId /*unit*/, PedalSet /*changed*/) {}
    // Every message `unit` had queued has been handled (once per drained unit and poll).
    virtual void MessagesHandled(UnitId /*unit*/) {}
    // `unit` answered the hello: its identity (serial, build, build date) is known.
    virtual void IdentityChanged(UnitId /*unit*/) {}
    // `unit` acknowledged a store: what it has in force is stored.
    virtual void StoreConfirmed(UnitId /*unit*/) {}
    // `unit` runs firmware build `build`, not the one this program works with.
    virtual void BuildWarning(UnitId /*unit*/, std::uint16_t /*build*/) {}
    // `unit` asked for a chunk after its image's last one: it has its whole image.
    virtual void ImageSent(UnitId /*unit*/) {}
    // The firmware update changed state or moved on (Failed: its unit went away).
    virtual void FirmwareProgress(const FirmwareUpdate& /*update*/) {}
    // The unit whose image was sent whole is back, as `unit`, after its restart.
    virtual void UnitBack(UnitId /*unit*/) {}
    // Whether `unit` has changes not stored in it (Session::Unstored) changed.
    virtual void UnstoredChanged(UnitId /*unit*/) {}
};

}  // namespace session
