// What a run of trimdeckctl leaves in force on a unit without storing it, kept for the next
// run. A host program's first contact asks the unit for its settings, and the unit answers
// by putting its stored settings back in force: without this record every run would undo the
// unstored changes of the run before (`set` then `store` would store the old settings).
//
// One small file per unit serial in the user's runtime folder ($XDG_RUNTIME_DIR/trimdeck,
// gone at logout or reboot) holds the stored settings the run saw and the settings it left
// in force. The next run puts those back in force only when the unit still has the same
// stored settings; when they changed (another program stored something meanwhile), the
// record is dropped with a warning instead of undoing that. A run holds the unit's lock
// (unit-SERIAL.lock beside the record) from reading the record to writing it, so runs on one
// unit at once take turns and none loses what another left in force.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pedal/Channel.h"
#include "settings/UnitRecord.h"
#include "sys/PrivateFolder.h"

namespace cli {

using settings::UnitSettings;  // clutch, brake, throttle
using LiveRecord = settings::UnitRecord;
using settings::SameSettings;

// The folder for the records: $XDG_RUNTIME_DIR/trimdeck; empty when XDG_RUNTIME_DIR is not set
// (then no run remembers anything).
std::string DefaultLiveDir();

// The records of one folder, held open. The folder and the runtime folder it is in must be
// this user's alone (sys/PrivateFolder.h): a record is opened without following a symbolic
// link, and something other than a regular file at a record's name is never read or replaced.
class LiveRecords {
  public:
    // The records in `dir` (made for this user alone when missing); none with `error` saying
    // why the folder cannot be used.
    static std::optional<LiveRecords> Open(const std::string& dir, std::string& error);

    // Holds the record of the unit with `serial` for a read, change and write: another run
    // asking for it meanwhile waits, up to `limit` or until `cancelFd` is readable. None with
    // `error` (interrupted: `interrupted` is set).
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
    Found Read(std::uint32_t serial, LiveRecord& record, std::string& error) const;
    // Writes the record; the error text when it could not.
    std::optional<std::string> Write(std::uint32_t serial, const LiveRecord& record) const;
    void Remove(std::uint32_t serial) const;

    std::string PathOf(std::uint32_t serial) const;

  private:
    explicit LiveRecords(sys::PrivateFolder folder) : folder_(std::move(folder)) {}
    sys::PrivateFolder folder_;
};

}  // namespace cli
