#include "cli/LiveRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "session/UnitState.h"
#include "sys/SafeFile.h"

namespace cli {

namespace {

constexpr const char* kHeader = "trimdeckctl unit settings 1";
constexpr std::size_t kMaxRecordBytes = 4096;

std::string PathOf(const std::string& dir, std::uint32_t serial) {
    return dir + "/unit-" + session::SerialText(serial);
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

std::optional<LiveRecord> ReadLiveRecord(const std::string& dir, std::uint32_t serial,
                                         std::string& error) {
    const std::string path = PathOf(dir, serial);
    if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
    const sys::FileContent file = sys::ReadRegularFile(path, kMaxRecordBytes);
    if (!file.Ok()) {
        error = file.Error;
        return std::nullopt;
    }
    std::istringstream in(std::string(file.Bytes.begin(), file.Bytes.end()));
    std::string header;
    std::getline(in, header);
    LiveRecord r;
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
        if (!s || header != kHeader) {
            error = path + " is not a record of this program";
            return std::nullopt;
        }
    return r;
}

std::optional<std::string> WriteLiveRecord(const std::string& dir, std::uint32_t serial,
                                           const LiveRecord& record) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make " + dir + ": " + sys::SystemErrorText(errno);
    std::string text = std::string(kHeader) + "\n";
    for (int i = 0; i < 3; ++i)
        text += Line("stored", i, record.Stored[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 3; ++i)
        text += Line("live", i, record.Live[static_cast<std::size_t>(i)]);
    return sys::ReplaceFile(PathOf(dir, serial), text);
}

void RemoveLiveRecord(const std::string& dir, std::uint32_t serial) {
    ::unlink(PathOf(dir, serial).c_str());
}

}  // namespace cli
