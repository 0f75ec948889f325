/*
 * Gives the programs folders that are checked once and then used only through their open
 * descriptor: Open, Sub and OpenWithParent open a folder and pass it through Checked, which builds
 * the one PrivateFolder object, and every later call reaches files with *at calls relative to fd_.
 * Read inspects the entry without following links before opening it, then hands the descriptor to
 * ReadOpenFile. Replace writes a hidden temporary file beside the target, flushes it and renames
 * it over the name, with TemporaryFile removing it on any earlier return. Lock retries a
 * non-blocking flock until it succeeds, a deadline passes or a cancel descriptor becomes readable.
 */
#include "sys/PrivateFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace sys {

namespace {

using Clock = std::chrono::steady_clock;

// Joins an action, a path and the errno's description, as "cannot open /x: " followed by the
// system's text for the errno.
std::string Failure(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + SystemErrorText(err);
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file-type bits, so a folder with st_mode 040775 is shown as "0775".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A new file's name beside `name`: hidden, unlikely to be taken, within NAME_MAX.
std::string TemporaryName(const std::string& name, unsigned attempt) {
    // The name is cut to 160 characters, so "." plus the name plus a suffix of at most 47
    // characters stays well under NAME_MAX (255); e.g. "rules" with pid 4242 at attempt 0 gives
    // ".rules.4242.<hex time>.0.tmp".
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lx.%u.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long>(std::time(nullptr)), attempt);
    return "." + name.substr(0, 160) + suffix;
}

// Removes the new file from the folder unless the rename has given it the name.
class TemporaryFile {
  public:
    // Borrows dirFd without owning it, so it must not outlive the folder whose descriptor it
    // holds.
    TemporaryFile(int dirFd, std::string name) : dirFd_(dirFd), name_(std::move(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        // The unlink's result is ignored: this runs on every early return in Replace, where the
        // write error is the one reported.
        if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
    }
    const std::string& name() const { return name_; }
    // Called only once renameat has given the file its name; the destructor then leaves the folder
    // alone.
    void Keep() { name_.clear(); }

  private:
    int dirFd_;
    std::string name_;
};

// A name in the folder: one component, not "." or "..".
bool PlainName(const std::string& name) {
    // Refusing "/" and ".." keeps every *at call inside fd_; "a/b" or ".." could reach another
    // folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::Checked(UniqueFd fd, std::string path,
                                                    FolderError& error) {
    struct stat st {};
    // The checks are made on the descriptor just opened, so they hold for the very folder used
    // later, not for whatever the path names by then.
    if (::fstat(fd.get(), &st) != 0) {
        error = {Failure("cannot use", path, errno), errno};
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = {"cannot use " + path + ": it is not a folder", ENOTDIR};
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid()) {
        error = {"cannot use " + path + ": it belongs to another user (uid " +
                     std::to_string(st.st_uid) + ")",
                 EPERM};
        return std::nullopt;
    }
    // Group or other write bits refuse the folder: mode 0775 is refused, 0755 and 0700 pass.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = {"cannot use " + path + ": other users may write in it (mode " +
                     ModeText(st.st_mode) + "; chmod go-w " + path + " mends it)",
                 EPERM};
        return std::nullopt;
    }
    return PrivateFolder(std::move(fd), std::move(path));
}

std::optional<PrivateFolder> PrivateFolder::Open(const std::string& path, Make make,
                                                 FolderError& error) {
    if (path.empty()) {
        error = {"no folder is named", ENOENT};
        return std::nullopt;
    }
    if (make == Make::Yes)
        if (auto failed = MakeFolders(path)) {
            // MakeFolders reports only text, so Errno stays 0.
            error = {*failed, 0};
            return std::nullopt;
        }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        // With O_DIRECTORY a path naming a file fails with ENOTDIR, which gets the plainer "not a
        // folder" text.
        error = {err == ENOTDIR ? "cannot use " + path + ": it is not a folder"
                                : Failure("cannot open", path, err),
                 err};
        return std::nullopt;
    }
    return Checked(std::move(fd), path, error);
}

std::optional<PrivateFolder> PrivateFolder::Sub(const std::string& name, Make make,
                                                FolderError& error) const {
    const std::string path = PathOf(name);
    if (!PlainName(name)) {
        error = {"cannot use " + path + ": not a name in " + path_, EINVAL};
        return std::nullopt;
    }
    // Reused after mkdirat; O_NOFOLLOW makes a symbolic link at the name fail with ELOOP, or
    // ENOTDIR together with O_DIRECTORY.
    const auto open = [&] {
        return UniqueFd(
            ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    UniqueFd fd = open();
    if (!fd && errno == ENOENT && make == Make::Yes) {
        // EEXIST is tolerated when another process made the folder meanwhile; the second open and
        // Checked then judge whatever is there.
        if (::mkdirat(fd_.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
            error = {"cannot make the folder " + path + ": " + SystemErrorText(errno), errno};
            return std::nullopt;
        }
        fd = open();
    }
    if (!fd) {
        const int err = errno;
        struct stat st {};
        // Only a link-type entry seen without following explains ELOOP or ENOTDIR as a symbolic
        // link; otherwise the error is reported as it is.
        const bool link = (err == ELOOP || err == ENOTDIR) &&
                          ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(st.st_mode);
        error = {link             ? "cannot use " + path + ": it is a symbolic link"
                 : err == ENOTDIR ? "cannot use " + path + ": it is not a folder"
                                  : Failure("cannot open", path, err),
                 err};
        return std::nullopt;
    }
    return Checked(std::move(fd), path, error);
}

std::optional<PrivateFolder> PrivateFolder::OpenWithParent(const std::string& path, Make make,
                                                           FolderError& error) {
    // "/run/user/1000/trimdeck" splits into "/run/user/1000" and "trimdeck"; "/x" gives parent
    // "/"; a path without a slash or ending in one is refused.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        error = {"cannot use " + path + ": it names no folder in another", EINVAL};
        return std::nullopt;
    }
    // The parent is never made, and it must pass the same ownership and write checks.
    const auto parent = Open(slash == 0 ? "/" : path.substr(0, slash), Make::No, error);
    if (!parent) return std::nullopt;
    auto folder = parent->Sub(path.substr(slash + 1), make, error);
    // Sub names it PathOf(name), which for the parent "/" would be "//x".
    if (folder) folder->path_ = path;  // as the caller names it
    return folder;
}

FileContent PrivateFolder::Read(const std::string& name, std::size_t maxBytes) const {
    const std::string path = PathOf(name);
    const auto fail = [&](std::string text, int err) {
        FileContent r;
        r.Error = std::move(text);
        r.Errno = err;
        return r;
    };
    if (!PlainName(name)) return fail("cannot open " + path + ": not a name in " + path_, EINVAL);
    struct stat st {};
    // Not even opened unless a regular file: a link is not followed, a FIFO not waited on.
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(Failure("cannot open", path, errno), errno);
    if (S_ISLNK(st.st_mode)) return fail(path + " is a symbolic link; it is not read", ELOOP);
    if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file", 0);
    // O_NOFOLLOW and O_NONBLOCK cover an entry swapped between the fstatat and the open;
    // ReadOpenFile checks again with fstat that it is a regular file.
    UniqueFd fd(::openat(fd_.get(), name.c_str(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!fd) {
        const int err = errno;
        if (err == ELOOP) return fail(path + " is a symbolic link; it is not read", ELOOP);
        return fail(Failure("cannot open", path, err), err);
    }
    return ReadOpenFile(fd.get(), path, maxBytes);
}

std::optional<std::string> PrivateFolder::Replace(const std::string& name, std::string_view bytes,
                                                  AtName atName, mode_t mode) const {
    const std::string path = PathOf(name);
    if (!PlainName(name)) return "cannot replace " + path + ": not a name in " + path_;
    struct stat old {};
    const bool exists = ::fstatat(fd_.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // errno is still the fstatat's here; a missing name simply means a new file.
    if (!exists && errno != ENOENT) return Failure("cannot use", path, errno);
    const bool regular = exists && S_ISREG(old.st_mode);
    // A folder is always refused; a link or other entry is replaced only with AtName::Replace.
    if (exists && !regular) {
        if (S_ISDIR(old.st_mode)) return "cannot replace " + path + ": it is a folder";
        if (atName == AtName::OnlyRegular)
            return path +
                   (S_ISLNK(old.st_mode) ? " is a symbolic link" : " is not a regular file") +
                   "; it is left as it is";
    }

    // A new file in the same folder, so that the rename stays within one file system.
    UniqueFd fd;
    std::string tmpName;
    // At most 100 names are tried; only EEXIST moves on to the next, any other error ends the
    // call.
    for (unsigned attempt = 0; !fd && attempt < 100; ++attempt) {
        tmpName = TemporaryName(name, attempt);
        fd.reset(::openat(fd_.get(), tmpName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd && errno != EEXIST) return Failure("cannot create a file in", path_, errno);
    }
    if (!fd) return Failure("cannot create a file in", path_, EEXIST);
    // From here on, every return before the rename removes the temporary file.
    TemporaryFile tmp(fd_.get(), tmpName);

    if (regular) {
        // As far as this process may, the file stays its owner's, with its permissions.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), old.st_uid, old.st_gid);
        [[maybe_unused]] const int kept = ::fchmod(fd.get(), old.st_mode & 07777);
    }
    if (auto error = WriteAll(fd.get(), bytes, path)) return error;
    if (::fsync(fd.get()) != 0) return Failure("cannot write", path, errno);
    // release() keeps UniqueFd from closing it again; close can still report a delayed write
    // error.
    if (::close(fd.release()) != 0) return Failure("cannot write", path, errno);
    // The name is replaced, whatever it was: a link is never followed by a rename.
    if (::renameat(fd_.get(), tmp.name().c_str(), fd_.get(), name.c_str()) != 0)
        return Failure("cannot replace", path, errno);
    tmp.Keep();
    ::fsync(fd_.get());  // the new entry reaches the disk; the file is whole either way
    return std::nullopt;
}

int PrivateFolder::Remove(const std::string& name) const {
    if (!PlainName(name)) return EINVAL;
    // Returns the errno itself, e.g. ENOENT when nothing has that name.
    return ::unlinkat(fd_.get(), name.c_str(), 0) == 0 ? 0 : errno;
}

int PrivateFolder::Link(const std::string& from, const std::string& to) const {
    if (!PlainName(from) || !PlainName(to)) return EINVAL;
    // Flags 0: a symbolic link at `from` is linked as the link itself, not its target.
    return ::linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) == 0 ? 0 : errno;
}

UniqueFd PrivateFolder::OpenLockFile(const std::string& name, Make make, FolderError& error) const {
    const std::string path = PathOf(name);
    if (!PlainName(name)) {
        error = {"cannot lock " + path + ": not a name in " + path_, EINVAL};
        return UniqueFd();
    }
    // O_CREAT only with Make::Yes, with mode 0600; O_NONBLOCK keeps a FIFO at the name from
    // blocking the open.
    UniqueFd fd(::openat(
        fd_.get(), name.c_str(),
        O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (make == Make::Yes ? O_CREAT : 0),
        0600));
    if (!fd) {
        const int err = errno;
        error = {err == ELOOP ? path + " is a symbolic link; it is not used as a lock"
                              : Failure("cannot open", path, err),
                 err};
        return fd;
    }
    struct stat st {};
    // fstat on the open descriptor, so a device or folder opened at the name is refused before any
    // flock.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = {path + " is not a regular file; it is not used as a lock", 0};
        return UniqueFd();
    }
    return fd;
}

std::optional<FileLock> PrivateFolder::Lock(const std::string& name,
                                            std::chrono::milliseconds limit, FolderError& error,
                                            int cancelFd) const {
    const std::string path = PathOf(name);
    UniqueFd fd = OpenLockFile(name, Make::Yes, error);
    if (!fd) return std::nullopt;
    // A steady clock, so changes to the system time neither shorten nor stretch the wait; with a
    // zero limit the lock is tried once.
    const auto deadline = Clock::now() + limit;
    // LOCK_NB: flock itself never blocks, the waiting happens in poll below.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = {Failure("cannot lock", path, errno), errno};
            return std::nullopt;
        }
        // flock has no time limit of its own: the lock is asked for again every few
        // milliseconds until it is free, the limit has passed or the caller is interrupted.
        const auto now = Clock::now();
        if (now >= deadline) {
            char seconds[32];
            // "%g" prints a limit of 2500 ms as "2.5".
            std::snprintf(seconds, sizeof seconds, "%g", limit.count() / 1000.0);
            error = {path + " stayed locked by another program for " + seconds + " s", EWOULDBLOCK};
            return std::nullopt;
        }
        const auto wait = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10));
        pollfd p{cancelFd, POLLIN, 0};
        // Rounding up keeps a remainder under 1 ms from becoming a zero timeout and a busy loop.
        const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        // With cancelFd -1, poll gets no descriptors and simply sleeps for `ms`; a readable
        // cancelFd ends the wait with EINTR.
        if (::poll(&p, cancelFd >= 0 ? 1 : 0, ms) > 0 && (p.revents & POLLIN)) {
            error = {"interrupted while waiting for " + path, EINTR};
            return std::nullopt;
        }
    }
    // The descriptor moves into the FileLock, so the lock lasts exactly as long as that object.
    return FileLock(std::move(fd));
}

}  // namespace sys
