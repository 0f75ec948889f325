// What a program leaves in force on a unit without storing it, kept for the next program that
// talks to the unit. A host program's first contact asks the unit for its settings, and the
// unit answers by putting its stored settings back in force: without a record every program
// would undo the unstored changes of the one before it (trimdeckctl's `set` then `store` would
// store the old settings, and the switcher's visit would undo a run's `set`).
//
// One small file per unit serial in the user's runtime folder ($XDG_RUNTIME_DIR/trimdeck,
// session::RuntimeDir(), gone at logout or reboot) holds the stored settings the program saw
// and the settings it left in force (the text is settings/UnitRecord.h). The next program puts
// those back in force only when the unit still has the same stored settings; when they
// changed (another program stored something meanwhile), the record is dropped instead of
// undoing that. A program holds the unit's lock (unit-SERIAL.lock beside the record) from
// reading the record to writing it, so programs on one unit take turns and none loses what
// another left in force.
//
// Two levels: UnitRecords is the folder of records (read, write, remove, lock by serial);
// InForceRecords keeps them for a front end on a Session, unit by unit, with typed outcomes
// from which the front end words its warnings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/Session.h"
#include "session/UnitId.h"
#include "settings/UnitRecord.h"
#include "sys/PrivateFolder.h"

namespace session {

using UnitRecord = settings::UnitRecord;

// The records of one folder, held open. The folder and the runtime folder it is in must be
// this user's alone (sys/PrivateFolder.h): a record is opened without following a symbolic
// link, and something other than a regular file at a record's name is never read or replaced.
class UnitRecords {
  public:
    // The records in `dir` (made for this user alone when missing); none with `error` saying
    // why the folder cannot be used.
    static std::optional<UnitRecords> Open(const std::string& dir, std::string& error);

    // Holds the record of the unit with `serial` for a read, change and write: another
    // program asking for it meanwhile waits, up to `limit` or until `cancelFd` is readable.
    // None with `error` (interrupted: `interrupted` is set).
    std::optional<sys::FileLock> Lock(std::uint32_t serial, std::chrono::milliseconds limit,
                                      int cancelFd, std::string& error, bool& interrupted) const;

    enum class Found {
        None,     // no record
        Record,   // the record, its every value one a settings file could hold
        Dropped,  // a record that could not be read, made no sense or held values no unit
                  // takes: removed, `error` says why
        Blocked,  // something other than a regular file is at the name: left alone, `error`
                  // says what; no record is kept there
    };
    Found Read(std::uint32_t serial, UnitRecord& record, std::string& error) const;
    // Writes the record whole or not at all; the error text when it could not.
    std::optional<std::string> Write(std::uint32_t serial, const UnitRecord& record) const;
    void Remove(std::uint32_t serial) const;

    std::string PathOf(std::uint32_t serial) const;
    const std::string& Dir() const { return folder_.Path(); }

  private:
    explicit UnitRecords(sys::PrivateFolder folder) : folder_(std::move(folder)) {}
    sys::PrivateFolder folder_;
};

// A front end's keeper of the records on a session: for each unit it works on, Hold the
// unit's record (its lock), Restore what an earlier program left in force, let the user (or
// the switcher) act, then Keep what is left in force now. What the unit has stored is what
// the session knows of it (Session::StoredSettings). Units are named by their UnitId; the
// keeper holds at most one lock per unit and lets go of it at Keep or Release, or when it
// ends. Not thread-safe: used on the session's thread.
class InForceRecords {
  public:
    // The records in `dir` (RuntimeDir() for the user's own); none with `error` saying why the
    // folder cannot be used (then nothing is kept).
    static std::optional<InForceRecords> Open(const std::string& dir, std::string& error);

    struct HoldResult {
        enum class Kind {
            Held,         // the unit's record is held (also when it already was)
            Busy,         // another program held it past the limit, or this keeper holds
                          // it for another unit with the same serial: `Reason`
            Interrupted,  // `cancelFd` became readable while waiting
            NotKnown,     // the unit has not said who it is and what it holds yet
            Gone,         // the unit is not there
        };
        Kind Result = Kind::Gone;
        std::string Reason;
    };
    // Takes the record lock of `unit` (by its serial), waiting for another program up to
    // `limit` or until `cancelFd` (when not -1) is readable.
    HoldResult Hold(const Session& session, UnitId unit, std::chrono::milliseconds limit,
                    int cancelFd = -1);
    bool Holds(UnitId unit) const;

    struct RestoreResult {
        enum class Kind {
            None,           // no record: nothing sent
            Restored,       // the record's settings in force are in force again (those
                            // that differed were sent)
            StoredChanged,  // the unit's stored settings are not the record's any more:
                            // the record is removed, nothing of it sent
            Dropped,        // a record that made no sense or held values no unit takes:
                            // removed, nothing of it sent; `Reason`
            Blocked,        // something other than a record is at its name: left alone, and
                            // nothing is kept there (Keep skips); `Reason`
            NotHeld,        // the record is not held (Hold first): nothing read
            NotKnown,       // what the unit has stored is not known: nothing read
            Gone,           // the unit is not there
        };
        Kind Result = Kind::Gone;
        std::string Reason;
    };
    // Puts back in force on `unit` what an earlier program left in force on it without
    // storing it (Session::PutInForce: each channel that differs, sent as a change of the
    // user's), when the unit still has the stored settings the record saw.
    RestoreResult Restore(Session& session, UnitId unit);

    struct KeepResult {
        enum class Kind {
            Written,  // the settings in force differ from those stored: the record says so
            Removed,  // they are those stored: no record is left
            Failed,   // the record could not be written: `Reason`
            Pending,  // what was sent to the unit has not all been written to it yet: the
                      // record was left as it was
            Skipped,  // not held, blocked, the unit gone, or what it has stored not known:
                      // the record was left as it was
        };
        Kind Result = Kind::Skipped;
        std::string Reason;
    };
    // Keeps what is in force on `unit` now for the next program, and lets go of its record
    // (whatever the outcome). What was sent must have been written to the unit first (a front
    // end waits until Session::SendPending is false), else Pending: a record must not promise
    // settings the unit never got.
    KeepResult Keep(const Session& session, UnitId unit);
    // Lets go of `unit`'s record without writing it (a watch, which changes nothing and may
    // last; a unit gone).
    void Release(UnitId unit);

    const UnitRecords& Records() const { return records_; }

  private:
    explicit InForceRecords(UnitRecords records) : records_(std::move(records)) {}
    struct Held {
        UnitId Unit;
        std::uint32_t Serial = 0;
        sys::FileLock Lock;
        bool Blocked = false;  // something other than a record is at its name
    };
    Held* Find(UnitId unit);

    UnitRecords records_;
    std::vector<Held> held_;
};

}  // namespace session
