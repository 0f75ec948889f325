#include "session/WindowPresence.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>

#include "sys/PrivateFolder.h"

namespace session {

namespace {

// The lock file in the runtime folder, which must be this user's alone; a symbolic link or
// anything but a regular file at its name is never opened.
sys::UniqueFd OpenLock(const std::string& runtimeDir, bool create) {
    if (runtimeDir.empty()) return sys::UniqueFd(-1);
    sys::FolderError error;
    const auto folder = sys::PrivateFolder::OpenWithParent(
        runtimeDir, create ? sys::PrivateFolder::Make::Yes : sys::PrivateFolder::Make::No, error);
    if (!folder) return sys::UniqueFd(-1);
    return folder->OpenLockFile(
        "window.lock", create ? sys::PrivateFolder::Make::Yes : sys::PrivateFolder::Make::No,
        error);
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
