#include "session/Profiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "prompts/Prompts.h"
#include "session/ReaderPrompts.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"
#include "sys/PrivateFolder.h"
#include "sys/SafeFile.h"

namespace session {

namespace {

constexpr std::string_view kSuffix = ".xml";
constexpr std::size_t kMaxNameBytes = 100;
// How long a change of a profile waits for another program's change to end.
constexpr std::chrono::milliseconds kLockLimit{10000};

}  // namespace

std::string ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/trimdeck";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/trimdeck";
    return {};
}

std::string ProfilesDir(const std::string& configDir) {
    return configDir + "/profiles";
}

std::optional<std::string> ProfileNameError(std::string_view name) {
    if (name.empty()) return "a profile needs a name";
    if (name.size() > kMaxNameBytes)
        return "a profile name has at most " + std::to_string(kMaxNameBytes) + " bytes";
    // Spaces around a name cannot be seen in a list: two names would look alike.
    if (name.find_first_not_of(' ') == std::string_view::npos)
        return "a profile name needs more than spaces";
    if (name.front() == ' ' || name.back() == ' ')
        return "a profile name may not start or end with a space";
    if (name.front() == '.') return "a profile name may not start with '.'";
    for (const char c : name) {
        if (c == '/' || c == '\\') return std::string("a profile name may not contain '") + c + "'";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "a profile name may not contain control characters";
    }
    // Well-formed UTF-8 only (no overlong forms, no encoded surrogates, nothing past
    // U+10FFFF), so that every front end can show the name and JSON carries it as it is.
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
        if (b < 0x80) {
            n = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            if (b == 0xE0) lo = 0xA0;  // below: overlong
            if (b == 0xED) hi = 0x9F;  // above: the surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            if (b == 0xF0) lo = 0x90;  // below: overlong
            if (b == 0xF4) hi = 0x8F;  // above: past U+10FFFF
        }
        bool ok = n != 0 && i + n <= name.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto c = static_cast<unsigned char>(name[i + k]);
            ok = k == 1 ? c >= lo && c <= hi : (c & 0xC0) == 0x80;
        }
        if (!ok) return "a profile name must be UTF-8 text";
        i += n;
    }
    return std::nullopt;
}

void TakeProfileSettings(pedal::Channel& onto, const pedal::Channel& from) {
    onto.DeadZoneMin = from.DeadZoneMin;
    onto.DeadZoneMax = from.DeadZoneMax;
    if (onto.ChannelIndex() == pedal::BreakIndex) onto.BreakOutputLimit = from.BreakOutputLimit;
    onto.CalcType = from.CalcType;
    switch (from.CalcType) {
        case pedal::CALCTYPE::Exponential:
            onto.Exponent = from.Exponent;
            break;
        case pedal::CALCTYPE::OnePoint:
            onto.OnePointValue = from.OnePointValue;
            onto.OnePointOffset = from.OnePointOffset;
            break;
        case pedal::CALCTYPE::MultiPoint:
            onto.MultiPointArray = from.MultiPointArray;
            break;
        default:
            break;
    }
}

bool SameProfileSettings(const ProfileSettings& a, const ProfileSettings& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        // b's fields as a file would put them on a: equal when nothing changes.
        pedal::Channel taken = a[i];
        TakeProfileSettings(taken, b[i]);
        if (!taken.SameSettings(a[i])) return false;
    }
    return true;
}

std::string ProfileStore::PathOf(std::string_view name) const {
    return dir_ + "/" + std::string(name) + std::string(kSuffix);
}

std::vector<ProfileEntry> ProfileStore::List() const {
    std::vector<ProfileEntry> list;
    const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir_.c_str()), ::closedir);
    if (!d) return list;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view file = e->d_name;
        if (file.size() <= kSuffix.size() || !file.ends_with(kSuffix)) continue;
        const std::string_view name = file.substr(0, file.size() - kSuffix.size());
        if (ProfileNameError(name)) continue;
        ProfileEntry entry{std::string(name), {}};
        Read(name, entry.Error);
        list.push_back(std::move(entry));
    }
    std::sort(list.begin(), list.end(),
              [](const ProfileEntry& a, const ProfileEntry& b) { return a.Name < b.Name; });
    return list;
}

std::optional<ProfileSettings> ProfileStore::Read(std::string_view name, std::string& error) const {
    error.clear();
    if (const auto bad = ProfileNameError(name)) {
        error = *bad;
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(PathOf(name).c_str(), &st) != 0 && errno == ENOENT) {
        error = "there is no profile \"" + std::string(name) + "\"";
        return std::nullopt;
    }
    ProfileSettings s{pedal::Channel(pedal::ClutchIndex), pedal::Channel(pedal::BreakIndex),
                      pedal::Channel(pedal::ThrottleIndex)};
    // A load of every setting with nobody to ask: the first thing the reader would have shown
    // is the reason the profile cannot be applied.
    ReaderPrompts quiet;
    const int r = settings::LoadConfigQuorvane(PathOf(name), s[0], s[1], s[2], quiet);
    if (r == settings::LoadDone && quiet.Said.empty()) return s;
    if (const char* text = settings::LoadResultMessage(r))
        error = text;
    else if (!quiet.Said.empty())
        error = quiet.Said.front();
    else
        error = "the file could not be read";
    // One line, whatever the reader's message looked like.
    std::replace(error.begin(), error.end(), '\n', ' ');
    std::erase(error, '\r');
    return std::nullopt;
}

std::optional<std::string> ProfileStore::Write(std::string_view name,
                                               const ProfileSettings& settings) const {
    if (const auto bad = ProfileNameError(name)) return bad;
    std::string error;
    const auto held = Hold(true, error);
    if (!held) return error.empty() ? "cannot write " + PathOf(name) : error;
    return held->folder.Replace(std::string(name) + std::string(kSuffix),
                                settings::ConfigDocumentText(settings[0], settings[1], settings[2]),
                                sys::PrivateFolder::AtName::Replace, 0666);
}

std::optional<std::string> ProfileStore::Create(std::string_view name,
                                                const ProfileSettings& settings,
                                                bool& exists) const {
    exists = false;
    if (const auto bad = ProfileNameError(name)) return bad;
    if (auto error = sys::MakeFolders(dir_)) return error;
    const std::string path = PathOf(name);
    const auto already = [&] {
        exists = true;
        return "there is already a profile \"" + std::string(name) + "\"";
    };
    if (struct stat st{}; ::lstat(path.c_str(), &st) == 0) return already();
    // Written whole under a name no listing shows, then linked to the profile's name, which
    // only makes a name where none is.
    const std::string draft =
        dir_ + "/." + std::string(name) + std::string(kSuffix) + "." + std::to_string(::getpid());
    if (auto error = sys::ReplaceFile(
            draft, settings::ConfigDocumentText(settings[0], settings[1], settings[2])))
        return error;
    const int linked = ::link(draft.c_str(), path.c_str());
    const int err = errno;
    ::unlink(draft.c_str());
    if (linked == 0) return std::nullopt;
    if (err == EEXIST) return already();
    return "cannot write " + path + ": " + sys::SystemErrorText(err);
}

std::optional<std::string> ProfileStore::Remove(std::string_view name) const {
    if (const auto bad = ProfileNameError(name)) return bad;
    const std::string none = "there is no profile \"" + std::string(name) + "\"";
    std::string error;
    const auto held = Hold(false, error);
    if (!held) return error.empty() ? none : error;
    const int err = held->folder.Remove(std::string(name) + std::string(kSuffix));
    if (err == 0) return std::nullopt;
    if (err == ENOENT) return none;
    return "cannot delete " + PathOf(name) + ": " + sys::SystemErrorText(err);
}

std::optional<std::string> ProfileStore::Rename(std::string_view from, std::string_view to) const {
    if (const auto bad = ProfileNameError(from)) return bad;
    if (const auto bad = ProfileNameError(to)) return bad;
    const std::string none = "there is no profile \"" + std::string(from) + "\"";
    std::string error;
    const auto held = Hold(false, error);
    if (!held) return error.empty() ? none : error;
    const std::string a = std::string(from) + std::string(kSuffix);
    const std::string b = std::string(to) + std::string(kSuffix);
    // A hard link makes the new name only where none is (never replaces a profile), then the
    // old name goes: at every moment the profile is there under one name or both.
    if (const int err = held->folder.Link(a, b); err != 0) {
        if (err == EEXIST) return "there is already a profile \"" + std::string(to) + "\"";
        if (err == ENOENT) return none;
        return "cannot rename " + PathOf(from) + " to " + PathOf(to) + ": " +
               sys::SystemErrorText(err);
    }
    if (const int err = held->folder.Remove(a); err != 0) {
        held->folder.Remove(b);
        return "cannot rename " + PathOf(from) + ": " + sys::SystemErrorText(err);
    }
    return std::nullopt;
}

std::optional<ProfileStore::Held> ProfileStore::Hold(bool make, std::string& error) const {
    if (make)
        if (auto failed = sys::MakeFolders(dir_)) {
            error = *failed;
            return std::nullopt;
        }
    // The lock is kept in the configuration folder, so that the profiles' folder holds
    // profiles alone.
    const std::size_t slash = dir_.rfind('/');
    const std::string config = slash == std::string::npos ? "." : dir_.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? dir_ : dir_.substr(slash + 1);
    sys::FolderError failed;
    auto parent = sys::PrivateFolder::Open(config, sys::PrivateFolder::Make::No, failed);
    std::optional<sys::FileLock> lock;
    if (parent) lock = parent->Lock(".profiles.lock", kLockLimit, failed);
    std::optional<sys::PrivateFolder> folder;
    if (lock) folder = parent->Sub(leaf, sys::PrivateFolder::Make::No, failed);
    if (!folder) {
        // A folder that is not there holds no profile: no error of its own.
        error = failed.Errno == ENOENT ? std::string() : failed.Text;
        return std::nullopt;
    }
    return Held{std::move(*folder), std::move(*lock)};
}

}  // namespace session
