// What the session's operations tell their front ends: typed outcomes, never display text.
// Each front end chooses its own words for them (the window the texts its users know, the
// command line its own).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "prompts/LoadFilter.h"

namespace session {

// An operation that sends to a unit: it was sent (or, while the unit's settings are being
// shown, handled as showing them), or the unit is gone and nothing was done to any unit.
enum class Sent { Done, Gone };

// A store asked of a unit: the unit acknowledged it, did not before the front end stopped
// waiting, or went away first.
enum class StoreResult { Confirmed, NotConfirmed, Gone };

// The unit's stored settings asked for again: they came (and are in force), did not come
// before the front end stopped waiting, or the unit went away.
enum class ReloadResult { Reported, NotReported, Gone };

// Why a file could not be read or written: the system's error number (0 when the failure is
// not the system's) and the reason in the system's words. `Document`: the settings document
// itself could not be made (the XML library ran out of memory), nothing was written.
struct FileError {
    int Code = 0;
    std::string Text;
    bool Document = false;
};

// A settings file written from a unit's settings: written, not written (`Error`), or the unit
// is gone (nothing was written).
struct SaveResult {
    enum class Kind { Saved, Failed, Gone };
    Kind Result = Kind::Saved;
    FileError Error;
};

// What loading a settings file into a unit did.
struct LoadResult {
    enum class Kind {
        Applied,       // the chosen parts are in force on the unit, sent
        Cancelled,     // the user chose no parts: nothing changed
        NotSettings,   // not a settings file
        WrongVersion,  // a settings file of another version
        WrongModel,    // a settings file of another model
        Failed,        // unreadable, or a value no unit takes: `Failure` says why
        Gone,          // the unit went away: nothing was sent to any unit
    };
    Kind Result = Kind::Failed;
    prompts::LoadFilter Parts;       // Applied: the parts taken from the file
    std::vector<std::string> Notes;  // what the reader said of values it took or refused
    std::string Failure;             // Failed: the reason, as the reader words it
};

// The start of a firmware update.
struct UpdateStart {
    enum class Kind {
        Started,    // the image was announced; the unit pulls its chunks
        Declined,   // the image is not valid or the user said no: the check told why
        FileError,  // the image file could not be read: `Error`
        Gone,       // the unit went away: nothing was sent
    };
    Kind Result = Kind::Declined;
    FileError Error;
};

// A front end's wait for a unit's answer: runs its event loop (so the session's poll goes
// on) until `done` holds or the front end stops waiting (its own deadline, the user's
// interrupt); returns done().
using Wait = std::function<bool(const std::function<bool()>& done)>;

}  // namespace session
