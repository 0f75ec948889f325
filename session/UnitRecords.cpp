#include "session/UnitRecords.h"

#include <algorithm>
#include <cerrno>

#include "session/Pedals.h"
#include "session/UnitState.h"

namespace session {

namespace {

// The first line of every record (the records began as trimdeckctl's; the text stays so
// that records kept by earlier versions are still read).
constexpr const char* kHeader = "trimdeckctl unit settings 1";
constexpr std::size_t kMaxRecordBytes = 4096;

std::string NameOf(std::uint32_t serial) {
    return "unit-" + SerialText(serial);
}

settings::UnitSettings InForce(const UnitState& s) {
    return {s.ClutchChannel, s.BreakChannel, s.ThrottleChannel};
}

// Whether a unit works alike with `a` and `b`: every setting a configuration message carries
// is the same (the calibration, the dead zones, the output limit, the curve type and that
// curve's parameters). The parameters of the other curves are never sent nor reported, so
// the session's copy of them and the unit's own may differ without meaning anything.
bool SameAtWork(const settings::UnitSettings& a, const settings::UnitSettings& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const pedal::Channel& x = a[i];
        const pedal::Channel& y = b[i];
        if (x.CalibMin != y.CalibMin || x.CalibMax != y.CalibMax ||
            x.DeadZoneMin != y.DeadZoneMin || x.DeadZoneMax != y.DeadZoneMax ||
            x.BreakOutputLimit != y.BreakOutputLimit || x.CalcType != y.CalcType)
            return false;
        switch (x.CalcType) {
            case pedal::CALCTYPE::Exponential:
                if (x.Exponent != y.Exponent) return false;
                break;
            case pedal::CALCTYPE::OnePoint:
                if (x.OnePointValue != y.OnePointValue || x.OnePointOffset != y.OnePointOffset)
                    return false;
                break;
            case pedal::CALCTYPE::MultiPoint:
                if (x.MultiPointArray != y.MultiPointArray) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

// --- the folder --------------------------------------------------------------------------------

std::optional<UnitRecords> UnitRecords::Open(const std::string& dir, std::string& error) {
    sys::FolderError failed;
    auto folder = sys::PrivateFolder::OpenWithParent(dir, sys::PrivateFolder::Make::Yes, failed);
    if (!folder) {
        error = failed.Text;
        return std::nullopt;
    }
    return UnitRecords(std::move(*folder));
}

std::string UnitRecords::PathOf(std::uint32_t serial) const {
    return folder_.PathOf(NameOf(serial));
}

std::optional<sys::FileLock> UnitRecords::Lock(std::uint32_t serial,
                                               std::chrono::milliseconds limit, int cancelFd,
                                               std::string& error, bool& interrupted) const {
    sys::FolderError failed;
    auto lock = folder_.Lock(NameOf(serial) + ".lock", limit, failed, cancelFd);
    interrupted = !lock && failed.Errno == EINTR;
    if (!lock) error = failed.Text;
    return lock;
}

UnitRecords::Found UnitRecords::Read(std::uint32_t serial, UnitRecord& record,
                                     std::string& error) const {
    const sys::FileContent file = folder_.Read(NameOf(serial), kMaxRecordBytes);
    if (!file.Ok()) {
        if (file.Errno == ENOENT) return Found::None;
        error = file.Error;
        if (file.Errno == ELOOP || file.Errno == 0) return Found::Blocked;  // a link, a FIFO
        Remove(serial);
        return Found::Dropped;
    }
    const std::string_view text(reinterpret_cast<const char*>(file.Bytes.data()),
                                file.Bytes.size());
    auto read = settings::ReadUnitRecord(text, kHeader, error);
    if (!read) {
        error = PathOf(serial) + " " + error;
        Remove(serial);
        return Found::Dropped;
    }
    record = std::move(*read);
    return Found::Record;
}

std::optional<std::string> UnitRecords::Write(std::uint32_t serial,
                                              const UnitRecord& record) const {
    const std::string text = settings::UnitRecordText(kHeader, record);
    return folder_.Replace(NameOf(serial), text, sys::PrivateFolder::AtName::OnlyRegular);
}

void UnitRecords::Remove(std::uint32_t serial) const {
    folder_.Remove(NameOf(serial));
}

// --- the keeper --------------------------------------------------------------------------------

std::optional<InForceRecords> InForceRecords::Open(const std::string& dir, std::string& error) {
    auto records = UnitRecords::Open(dir, error);
    if (!records) return std::nullopt;
    return InForceRecords(std::move(*records));
}

InForceRecords::Held* InForceRecords::Find(UnitId unit) {
    for (Held& h : held_)
        if (h.Unit == unit) return &h;
    return nullptr;
}

bool InForceRecords::Holds(UnitId unit) const {
    return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.Unit == unit; });
}

InForceRecords::HoldResult InForceRecords::Hold(const Session& session, UnitId unit,
                                                std::chrono::milliseconds limit, int cancelFd) {
    using Kind = HoldResult::Kind;
    const auto state = session.State(unit);
    if (!state) return {Kind::Gone, {}};
    if (!session.Known(unit)) return {Kind::NotKnown, {}};
    if (Holds(unit)) return {Kind::Held, {}};
    // A lock is one open file's: asked for again through another file here, it would wait on
    // itself. Two units with one serial take turns as two programs would.
    for (const Held& h : held_)
        if (h.Serial == state->SerialNum)
            return {Kind::Busy, records_.PathOf(h.Serial) +
                                    " is held for another unit with serial " +
                                    SerialText(h.Serial)};
    std::string error;
    bool interrupted = false;
    auto lock = records_.Lock(state->SerialNum, limit, cancelFd, error, interrupted);
    if (!lock) return {interrupted ? Kind::Interrupted : Kind::Busy, error};
    held_.push_back(Held{unit, state->SerialNum, std::move(*lock)});
    return {Kind::Held, {}};
}

InForceRecords::RestoreResult InForceRecords::Restore(Session& session, UnitId unit) {
    using Kind = RestoreResult::Kind;
    if (!session.Exists(unit)) return {Kind::Gone, {}};
    Held* held = Find(unit);
    if (!held) return {Kind::NotHeld, {}};
    const auto stored = session.StoredSettings(unit);
    if (!stored) return {Kind::NotKnown, {}};
    UnitRecord record;
    std::string error;
    switch (records_.Read(held->Serial, record, error)) {
        case UnitRecords::Found::None:
            return {Kind::None, {}};
        case UnitRecords::Found::Dropped:
            return {Kind::Dropped, error};
        case UnitRecords::Found::Blocked:
            held->Blocked = true;
            return {Kind::Blocked, error};
        case UnitRecords::Found::Record:
            break;
    }
    // Another program stored settings since the record was kept: they win, and what the
    // record left in force on top of the old ones is not put back over them.
    if (!SameAtWork(record.Stored, *stored)) {
        records_.Remove(held->Serial);
        return {Kind::StoredChanged, {}};
    }
    if (session.PutInForce(unit, record.Live) == Sent::Gone) return {Kind::Gone, {}};
    return {Kind::Restored, {}};
}

InForceRecords::KeepResult InForceRecords::Keep(const Session& session, UnitId unit) {
    using Kind = KeepResult::Kind;
    const auto at =
        std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.Unit == unit; });
    if (at == held_.end()) return {Kind::Skipped, {}};
    // The lock goes when this ends, whatever happens here.
    const Held held = std::move(*at);
    held_.erase(at);
    if (held.Blocked) return {Kind::Skipped, {}};
    const auto state = session.State(unit);
    const auto stored = session.StoredSettings(unit);
    if (!state || state->HasError || !session.Known(unit) || !stored) return {Kind::Skipped, {}};
    if (session.SendPending(unit)) return {Kind::Pending, {}};
    const settings::UnitSettings live = InForce(*state);
    if (SameAtWork(live, *stored)) {
        records_.Remove(held.Serial);
        return {Kind::Removed, {}};
    }
    if (auto error = records_.Write(held.Serial, UnitRecord{*stored, live}))
        return {Kind::Failed, std::move(*error)};
    return {Kind::Written, {}};
}

void InForceRecords::Release(UnitId unit) {
    std::erase_if(held_, [&](const Held& h) { return h.Unit == unit; });
}

}  // namespace session
