// How a front end (the window, the command line) learns what changed in the session. Every
// call comes on the session's thread, from inside a session call (a poll, an operation); a
// front end may call the session back from it. The defaults do nothing.
#pragma once

#include <string>

#include "session/FirmwareUpdate.h"
#include "session/Pedals.h"
#include "session/UnitId.h"

namespace session {

class SessionObserver {
  public:
    virtual ~SessionObserver() = default;

    // Units were found or dropped, or another page is selected: the pages, the selection and
    // the current unit are as Session::Pages() and Session::CurrentDevice() say now.
    virtual void UnitsChanged() {}
    // A pedal of the current unit has settings to show: the unit reported them (`fromUnit`;
    // nothing a control's handler does then is sent back), or a reset, a file load or a
    // change of the current unit put them there.
    virtual void ChannelSettingsChanged(Pedal /*p*/, bool /*fromUnit*/) {}
    // A values message of `unit` changed the live values of the pedals in `changed`.
    virtual void ValuesChanged(UnitId /*unit*/, PedalSet /*changed*/) {}
    // Every message `unit` had queued has been handled (once per drained unit and poll).
    virtual void MessagesHandled(UnitId /*unit*/) {}
    // The identity of `unit` (serial, build, build date) is to be shown: it answered the
    // hello (any unit, current or not), or it became the current unit.
    virtual void IdentityChanged(UnitId /*unit*/) {}
    // A text for the user that a unit's message or an update's end calls for (a save
    // acknowledgement, the load confirmation, the build warning, the end of an update).
    virtual void ShowText(const std::string& /*text*/) {}
    // The firmware update changed state or moved on.
    virtual void FirmwareProgress(const FirmwareUpdate& /*update*/) {}
    // Whether `unit` has changes not stored in it (Session::Unstored) changed.
    virtual void UnstoredChanged(UnitId /*unit*/) {}
};

}  // namespace session
