// The records of what runs leave in force without storing it (session/UnitRecords.h): the
// unit's record held, what an earlier program left put back in force, what this run leaves
// kept for the next, each outcome worded for the terminal.
#include "cli/Runner.h"
#include "session/Session.h"

namespace cli {

bool Runner::HoldRecord(UnitId unit) {
    if (!recordsTried_) {
        recordsTried_ = true;
        std::string error;
        records_ = session::InForceRecords::Open(liveDir_, error);
        if (!records_)  // said once, however many units and visits follow
            Warn(error + "; what a run leaves in force is not kept for the next");
    }
    if (!records_) return false;
    using Kind = session::InForceRecords::HoldResult::Kind;
    const auto held = records_->Hold(*session_, unit, kRecordLockLimit, interrupt_.Fd);
    switch (held.Result) {
        case Kind::Held:
            return true;
        case Kind::Interrupted:
            if (interrupt_.Take && interrupt_.Take()) interrupted_ = true;
            return false;
        case Kind::Busy:
            Warn(held.Reason +
                 "; starting from the unit's stored settings, and what this run leaves in "
                 "force is not kept");
            return false;
        case Kind::NotKnown:
        case Kind::Gone:
            return false;
    }
    return false;
}

void Runner::RestoreLive(UnitId unit) {
    if (!records_) return;
    using Kind = session::InForceRecords::RestoreResult::Kind;
    const auto restored = records_->Restore(*session_, unit);
    switch (restored.Result) {
        case Kind::Restored:
            Flush(unit);
            return;
        case Kind::Dropped:
            Warn(restored.Reason + "; it is dropped and nothing of it was sent");
            return;
        case Kind::Blocked:
            Warn(restored.Reason + "; what this run leaves in force is not kept");
            return;
        case Kind::StoredChanged:
            Warn(
                "the unit's stored settings changed since an earlier run left settings in force "
                "without storing them; those settings are dropped");
            return;
        case Kind::None:
        case Kind::NotHeld:
        case Kind::NotKnown:
        case Kind::Gone:
            return;
    }
}

void Runner::KeepLive(UnitId unit) {
    if (!records_) return;
    const auto kept = records_->Keep(*session_, unit);
    if (kept.Result == session::InForceRecords::KeepResult::Kind::Failed)
        Warn("the settings left in force could not be kept for the next run: " + kept.Reason);
}

void Runner::ReleaseRecord(UnitId unit) {
    if (records_) records_->Release(unit);
}

}  // namespace cli
