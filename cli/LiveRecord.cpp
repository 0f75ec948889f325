#include "cli/LiveRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "session/UnitState.h"
#include "settings/SettingsReader.h"

namespace cli {

namespace {

constexpr const char* kHeader = "trimdeckctl unit settings 1";
constexpr std::size_t kMaxRecordBytes = 4096;

std::string NameOf(std::uint32_t serial) {
    return "unit-" + session::SerialText(serial);
}

// A channel's settings as one line of whole numbers.
std::string Line(const char* kind, int index, const pedal::Channel& c) {
    std::ostringstream out;
    out << kind << ' ' << index << ' ' << c.CalibMin << ' ' << c.CalibMax << ' ' << c.DeadZoneMin
        << ' ' << c.DeadZoneMax << ' ' << c.BreakOutputLimit << ' '
        << static_cast<std::int32_t>(c.CalcType) << ' ' << c.Exponent << ' ' << c.OnePointValue
        << ' ' << c.OnePointOffset;
    for (std::int32_t p : c.MultiPointArray)
        out << ' ' << p;
    return out.str() + "\n";
}

}  // namespace

std::string DefaultLiveDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return {};
    return std::string(runtime) + "/trimdeck";
}

bool SameSettings(const UnitSettings& a, const UnitSettings& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i].SameSettings(b[i])) return false;
    return true;
}

std::optional<LiveRecords> LiveRecords::Open(const std::string& dir, std::string& error) {
    sys::FolderError failed;
    auto folder = sys::PrivateFolder::OpenWithParent(dir, sys::PrivateFolder::Make::Yes, failed);
    if (!folder) {
        error = failed.Text;
        return std::nullopt;
    }
    return LiveRecords(std::move(*folder));
}

std::string LiveRecords::PathOf(std::uint32_t serial) const {
    return folder_.PathOf(NameOf(serial));
}

std::optional<sys::FileLock> LiveRecords::Lock(std::uint32_t serial,
                                               std::chrono::milliseconds limit, int cancelFd,
                                               std::string& error, bool& interrupted) const {
    sys::FolderError failed;
    auto lock = folder_.Lock(NameOf(serial) + ".lock", limit, failed, cancelFd);
    interrupted = !lock && failed.Errno == EINTR;
    if (!lock) error = failed.Text;
    return lock;
}

LiveRecords::Found LiveRecords::Read(std::uint32_t serial, LiveRecord& r,
                                     std::string& error) const {
    const std::string path = PathOf(serial);
    const sys::FileContent file = folder_.Read(NameOf(serial), kMaxRecordBytes);
    if (!file.Ok()) {
        if (file.Errno == ENOENT) return Found::None;
        error = file.Error;
        if (file.Errno == ELOOP || file.Errno == 0) return Found::Blocked;  // a link, a FIFO
        Remove(serial);
        return Found::Dropped;
    }
    const auto drop = [&](std::string why) {
        error = std::move(why);
        Remove(serial);
        return Found::Dropped;
    };
    std::istringstream in(std::string(file.Bytes.begin(), file.Bytes.end()));
    std::string header;
    std::getline(in, header);
    std::array<bool, 6> seen{};
    std::string kind;
    int index = -1;
    while (in >> kind >> index) {
        const bool stored = kind == "stored";
        if ((!stored && kind != "live") || index < 0 || index > 2) break;
        pedal::Channel& c = (stored ? r.Stored : r.Live)[static_cast<std::size_t>(index)];
        std::int32_t type = 0;
        in >> c.CalibMin >> c.CalibMax >> c.DeadZoneMin >> c.DeadZoneMax >> c.BreakOutputLimit >>
            type >> c.Exponent >> c.OnePointValue >> c.OnePointOffset;
        for (std::int32_t& p : c.MultiPointArray)
            in >> p;
        if (!in) break;
        c.CalcType = static_cast<pedal::CALCTYPE>(type);
        seen[static_cast<std::size_t>(index + (stored ? 0 : 3))] = true;
    }
    for (bool s : seen)
        if (!s || header != kHeader) return drop(path + " is not a record of this program");
    // What a run left in force goes to the unit as it is: every value must be one a settings
    // file could have put there.
    for (const UnitSettings* settings : {&r.Stored, &r.Live})
        for (const pedal::Channel& c : *settings)
            if (const auto bad = settings::ChannelSettingsError(c))
                return drop(path + " holds settings no unit takes (" + *bad + ")");
    return Found::Record;
}

std::optional<std::string> LiveRecords::Write(std::uint32_t serial,
                                              const LiveRecord& record) const {
    std::string text = std::string(kHeader) + "\n";
    for (int i = 0; i < 3; ++i)
        text += Line("stored", i, record.Stored[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 3; ++i)
        text += Line("live", i, record.Live[static_cast<std::size_t>(i)]);
    return folder_.Replace(NameOf(serial), text, sys::PrivateFolder::AtName::OnlyRegular);
}

void LiveRecords::Remove(std::uint32_t serial) const {
    folder_.Remove(NameOf(serial));
}

}  // namespace cli
