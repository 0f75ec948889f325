/*
 * Keeps the settings of simulated demo units from one run to the next, one record file a unit in a
 * private folder. The constructor opens the folder and takes its lock, reads each unit's record,
 * loads it into a new simulated unit, and notes what each unit held at the start in `atStart_`,
 * which runs parallel to `units_`. The lock lasts only while the constructor reads. Keep opens the
 * folder and locks it again, then writes only the units whose settings differ from `atStart_`.
 * When the folder cannot be used, `keepDir_` is cleared and Keep does nothing.
 */
#include "device/virtual/DemoUnits.h"

#include <cerrno>
#include <cstdlib>

#include "settings/UnitRecord.h"
#include "sys/PrivateFolder.h"

namespace device {

namespace {

// Written into every record by Keep and given to ReadUnitRecord on reading, so both sides use the
// same header.
constexpr const char* kHeader = "trimdeck demo unit 1";
constexpr std::size_t kMaxKeptBytes = 4096;
// Unit `i` gets serial kFirstSerial + i, for its identity and for its file name.
constexpr std::uint32_t kFirstSerial = 0x2A;
constexpr std::chrono::milliseconds kLockLimit{5000};
// The constructor, Keep and Forget all lock this same name in the folder.
constexpr const char* kLockName = "demo.lock";

// Four uppercase hex digits, highest first; bits above the lowest 16 are dropped: 0x2A gives
// "002A", 0x12345 gives "2345".
std::string SerialName(std::uint32_t serial) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(serial >> shift) & 0xF];
    return text;
}

// Index 1 gives "sim-002B".
std::string KeptName(int index) {
    return "sim-" + SerialName(kFirstSerial + static_cast<std::uint32_t>(index));
}

// The folder `dir` (.../trimdeck/demo), made when missing with trimdeck/ above it; it, the
// folder above and the runtime folder must be this user's alone.
std::optional<sys::PrivateFolder> OpenFolder(const std::string& dir, std::string& error) {
    const std::size_t slash = dir.rfind('/');
    sys::FolderError failed;
    std::optional<sys::PrivateFolder> folder;
    // With no slash, or only a leading one as in "/demo", there is no folder above to open, so
    // `dir` itself is opened.
    if (slash == std::string::npos || slash == 0) {
        folder = sys::PrivateFolder::Open(dir, sys::PrivateFolder::Make::Yes, failed);
    } else if (auto above = sys::PrivateFolder::OpenWithParent(
                   dir.substr(0, slash), sys::PrivateFolder::Make::Yes, failed)) {
        // Otherwise the folder above is opened (with its own parent) first, and `dir`'s last name
        // is opened inside it, made when missing.
        folder = above->Sub(dir.substr(slash + 1), sys::PrivateFolder::Make::Yes, failed);
    }
    if (!folder) error = failed.Text;
    return folder;
}

}  // namespace

std::string DefaultDemoDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return {};
    return std::string(runtime) + "/trimdeck/demo";
}

DemoUnits::DemoUnits(const Options& options, std::string keepDir,
                     std::vector<std::string>& warnings)
    : keepDir_(std::move(keepDir)) {
    std::optional<sys::PrivateFolder> folder;
    std::optional<sys::FileLock> lock;
    if (!keepDir_.empty()) {
        std::string error;
        folder = OpenFolder(keepDir_, error);
        sys::FolderError failed;
        // The lock is a local, so it is released when the constructor returns, after every record
        // is read.
        if (folder) lock = folder->Lock(kLockName, kLockLimit, failed);
        if (!folder || !lock) {
            warnings.push_back((folder ? failed.Text : error) +
                               "; the demo units start as new and are not kept");
            // An empty `keepDir_` makes a later Keep return at once, so nothing is written to a
            // folder that failed here.
            keepDir_.clear();
            folder.reset();
        }
    }
    // A Count above kMaxUnits is held to kMaxUnits; zero or less plugs in no unit.
    for (int i = 0; i < options.Count && i < kMaxUnits; ++i) {
        sim::SimulatedUnit::Options unit;
        unit.Identity.SerialNum = kFirstSerial + static_cast<std::uint32_t>(i);
        unit.Identity.BuildNum = options.Build;
        unit.ChunkDelay = options.ChunkDelay;
        sim::SimulatedUnit& u = platform_.AddUnit("/dev/virtual/hidraw" + std::to_string(i), unit);
        // Left as it is, `kept` holds Channel(0) to Channel(2), so a unit with no usable record
        // starts as new.
        Kept kept;
        if (folder) {
            const sys::FileContent file = folder->Read(KeptName(i), kMaxKeptBytes);
            std::string error;
            if (file.Ok()) {
                const std::string_view text(reinterpret_cast<const char*>(file.Bytes.data()),
                                            file.Bytes.size());
                if (auto r = settings::ReadUnitRecord(text, kHeader, error)) {
                    kept.Stored = r->Stored;
                    kept.Live = r->Live;
                } else {
                    warnings.push_back(folder->PathOf(KeptName(i)) + " " + error +
                                       "; the unit starts as new");
                }
            } else if (file.Errno != ENOENT) {
                warnings.push_back(file.Error + "; the unit starts as new");
            }
        }
        for (int c = 0; c < 3; ++c) {
            u.SetSettings(c, kept.Stored[static_cast<std::size_t>(c)]);
            u.SetLiveSettings(c, kept.Live[static_cast<std::size_t>(c)]);
        }
        units_.push_back(&u);
        // The start state is read back from the unit after its settings are applied, so Keep
        // compares values in the same form Now gives.
        atStart_.push_back(Now(i));
    }
}

// Copies the stored and the current settings of each of the three channels out of the unit's
// state.
DemoUnits::Kept DemoUnits::Now(int index) const {
    const sim::PedalUnit state = units_[static_cast<std::size_t>(index)]->State();
    Kept k;
    for (std::size_t c = 0; c < 3; ++c) {
        k.Stored[c].AssignSettings(state.Stored[c]);
        k.Live[c].AssignSettings(state.Current[c]);
    }
    return k;
}

std::vector<std::string> DemoUnits::Keep() {
    std::vector<std::string> warnings;
    if (keepDir_.empty()) return warnings;
    std::string error;
    const auto folder = OpenFolder(keepDir_, error);
    sys::FolderError failed;
    // The lock is held for the whole write loop below and released when Keep returns.
    const auto lock = folder ? folder->Lock(kLockName, kLockLimit, failed) : std::nullopt;
    if (!folder || !lock) {
        warnings.push_back((folder ? failed.Text : error) + "; the demo units are not kept");
        return warnings;
    }
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const Kept now = Now(static_cast<int>(i));
        if (settings::SameSettings(now.Stored, atStart_[i].Stored) &&
            settings::SameSettings(now.Live, atStart_[i].Live))
            continue;  // another run's changes to this unit stay
        settings::UnitRecord r;
        r.Stored = now.Stored;
        r.Live = now.Live;
        if (auto failedWrite =
                folder->Replace(KeptName(static_cast<int>(i)), settings::UnitRecordText(kHeader, r),
                                sys::PrivateFolder::AtName::OnlyRegular))
            warnings.push_back(*failedWrite + "; the demo unit is not kept");
        else
            atStart_[i] = now;
    }
    return warnings;
}

// Removes both the "sim-" and the "unit-" name for every serial up to kMaxUnits, whatever the
// count this run used. A missing file is skipped; the first other failure stops the removal and
// returns its text.
std::optional<std::string> DemoUnits::Forget(const std::string& keepDir) {
    if (keepDir.empty()) return std::nullopt;
    std::string error;
    const auto folder = OpenFolder(keepDir, error);
    if (!folder) return error;
    sys::FolderError failed;
    const auto lock = folder->Lock(kLockName, kLockLimit, failed);
    if (!lock) return failed.Text;
    for (int i = 0; i < kMaxUnits; ++i) {
        const std::string serial = SerialName(kFirstSerial + static_cast<std::uint32_t>(i));
        for (const std::string& name : {"sim-" + serial, "unit-" + serial}) {
            const int err = folder->Remove(name);
            if (err != 0 && err != ENOENT)
                return "cannot remove " + folder->PathOf(name) + ": " + sys::SystemErrorText(err);
        }
    }
    return std::nullopt;
}

}  // namespace device
