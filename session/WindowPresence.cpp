#include "session/WindowPresence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace session {

namespace {

std::string LockPath(const std::string& runtimeDir) {
    return runtimeDir + "/window.lock";
}

sys::UniqueFd OpenLock(const std::string& runtimeDir, bool create) {
    if (runtimeDir.empty()) return sys::UniqueFd(-1);
    if (create) ::mkdir(runtimeDir.c_str(), 0700);
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (create ? O_CREAT : 0);
    return sys::UniqueFd(::open(LockPath(runtimeDir).c_str(), flags, 0600));
}

}  // namespace

std::string RuntimeDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    return std::string(dir) + "/trimdeck";
}

std::optional<WindowPresence> WindowPresence::Announce(const std::string& runtimeDir) {
    sys::UniqueFd fd = OpenLock(runtimeDir, true);
    if (!fd) return std::nullopt;
    // Shared: every open window holds it at once.
    while (::flock(fd.get(), LOCK_SH) != 0)
        if (errno != EINTR) return std::nullopt;
    return WindowPresence(std::move(fd));
}

bool WindowPresence::IsOpen(const std::string& runtimeDir) {
    const sys::UniqueFd fd = OpenLock(runtimeDir, false);
    if (!fd) return false;  // no window has ever said so here
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace session
