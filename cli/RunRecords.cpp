// The records of what runs leave in force without storing it: the unit's record held, what an
// earlier run left put back in force, what this run leaves kept for the next.
#include <utility>

#include "cli/LiveRecord.h"
#include "cli/Runner.h"
#include "session/Session.h"

namespace cli {

bool Runner::HoldRecord() {
    if (unitLock_) return true;
    if (!recordsTried_) {
        recordsTried_ = true;
        std::string error;
        records_ = LiveRecords::Open(liveDir_, error);
        if (!records_)  // said once, however many units and visits follow
            Warn(error + "; what a run leaves in force is not kept for the next");
    }
    if (!records_) return false;
    const auto s = session_->State(unit_);
    if (!s) return false;
    std::string error;
    bool interrupted = false;
    unitLock_ = records_->Lock(s->SerialNum, kRecordLockLimit, interrupt_.Fd, error, interrupted);
    if (interrupted && interrupt_.Take && interrupt_.Take()) interrupted_ = true;
    if (!unitLock_ && !interrupted_)
        Warn(error +
             "; starting from the unit's stored settings, and what this run leaves in "
             "force is not kept");
    return unitLock_.has_value();
}

void Runner::RestoreLive() {
    if (!unitLock_) return;
    const auto s = session_->State(unit_);
    LiveRecord record;
    std::string error;
    switch (records_->Read(s->SerialNum, record, error)) {
        case LiveRecords::Found::None:
            return;
        case LiveRecords::Found::Dropped:
            Warn(error + "; it is dropped and nothing of it was sent");
            return;
        case LiveRecords::Found::Blocked:
            recordBlocked_ = true;
            Warn(error + "; what this run leaves in force is not kept");
            return;
        case LiveRecords::Found::Record:
            break;
    }
    if (!SameSettings(record.Stored, *stored_)) {
        records_->Remove(s->SerialNum);
        Warn(
            "the unit's stored settings changed since an earlier run left settings in force "
            "without storing them; those settings are dropped");
        return;
    }
    session_->PutInForce(unit_, record.Live);
    Flush();
}

void Runner::KeepLive() {
    // The lock goes when this ends, whatever happens here.
    const std::optional<sys::FileLock> held = std::move(unitLock_);
    unitLock_.reset();
    if (!held || std::exchange(recordBlocked_, false)) return;
    const auto s = session_->State(unit_);
    if (!s || !stored_ || !Known(unit_)) return;
    const UnitSettings live = SettingsOf(*s);
    if (SameSettings(live, *stored_)) {
        records_->Remove(s->SerialNum);
        return;
    }
    LiveRecord record;
    record.Stored = *stored_;
    record.Live = live;
    if (const auto error = records_->Write(s->SerialNum, record))
        Warn("the settings left in force could not be kept for the next run: " + *error);
}

}  // namespace cli
