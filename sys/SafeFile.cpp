#include "sys/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "sys/UniqueFd.h"

namespace sys {

namespace {

std::string Failure(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + SystemErrorText(err);
}

// The file a path names: a symbolic link is followed to its target, so that the link stays.
std::string TargetOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;  // a dangling link is replaced itself
}

// A new file's name beside `target`: hidden, unlikely to be taken, within NAME_MAX.
std::string TemporaryName(const std::string& dir, const std::string& base, unsigned attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lx.%u.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long>(std::time(nullptr)), attempt);
    return dir + "/." + base.substr(0, 160) + suffix;
}

// Removes the new file unless the rename has made it the target.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void Keep() { path_.clear(); }

  private:
    std::string path_;
};

}  // namespace

std::optional<std::string> WriteAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Failure("cannot write", path, n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::string SystemErrorText(int err) {
    // strerror follows the locale the window has set; the descriptions are English.
    const char* d = ::strerrordesc_np(err);
    return d ? d : "error " + std::to_string(err);
}

FileContent ReadOpenFile(int fd, const std::string& path, std::size_t maxBytes) {
    FileContent r;
    const auto fail = [&](std::string text, int err) {
        r.Bytes.clear();
        r.Error = std::move(text);
        r.Errno = err;
        return std::move(r);
    };
    const auto tooLarge = [&] {
        return fail(path + " is too large (at most " + std::to_string(maxBytes) + " bytes)", EFBIG);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(Failure("cannot read", path, errno), errno);
    if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file", 0);  // replaced
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return tooLarge();

    try {
        r.Bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t got = 0;
        for (;;) {  // the file may have changed since fstat: read to its end, at most max + 1
            if (got == r.Bytes.size()) {
                if (got > maxBytes) return tooLarge();
                r.Bytes.resize(std::min(r.Bytes.size() * 2, maxBytes + 1));
            }
            const ssize_t n = ::read(fd, r.Bytes.data() + got, r.Bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(Failure("cannot read", path, errno), errno);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got > maxBytes) return tooLarge();
        r.Bytes.resize(got);
    } catch (const std::bad_alloc&) {
        return fail(Failure("cannot read", path, ENOMEM), ENOMEM);
    }
    return r;
}

FileContent ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    const auto fail = [&](std::string text, int err) {
        FileContent r;
        r.Error = std::move(text);
        r.Errno = err;
        return r;
    };
    struct stat st {};
    // Not even opened unless a regular file: opening a FIFO blocks, opening a device can have
    // effects of its own.
    if (::stat(path.c_str(), &st) != 0) return fail(Failure("cannot open", path, errno), errno);
    if (S_ISDIR(st.st_mode)) return fail(Failure("cannot read", path, EISDIR), EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file", 0);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return fail(Failure("cannot open", path, errno), errno);
    return ReadOpenFile(fd.get(), path, maxBytes);
}

std::optional<std::string> ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::string target = TargetOf(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Failure("cannot use", target, errno);
    if (exists && !S_ISREG(old.st_mode)) return target + " is not a regular file";

    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? ""
                                                       : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return target + " names no file";

    // A new file beside the old one, so the rename stays within one file system.
    UniqueFd fd;
    std::string tmpName;
    for (unsigned attempt = 0; !fd && attempt < 100; ++attempt) {
        tmpName = TemporaryName(dir, base, attempt);
        fd.reset(::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST)
            return Failure("cannot create a file in", dir.empty() ? "/" : dir, errno);
    }
    if (!fd) return Failure("cannot create a file in", dir.empty() ? "/" : dir, EEXIST);
    TemporaryFile tmp(tmpName);

    if (exists) {
        // As far as this process may, the file stays its owner's, with its permissions; a
        // refusal leaves the new file this process's own, which is no reason to fail.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), old.st_uid, old.st_gid);
        [[maybe_unused]] const int mode = ::fchmod(fd.get(), old.st_mode & 07777);
    }
    if (auto error = WriteAll(fd.get(), bytes, target)) return error;
    if (::fsync(fd.get()) != 0) return Failure("cannot write", target, errno);
    if (::close(fd.release()) != 0) return Failure("cannot write", target, errno);
    if (::rename(tmp.path().c_str(), target.c_str()) != 0)
        return Failure("cannot replace", target, errno);
    tmp.Keep();

    // The rename itself reaches the disk with the folder's entry; the file is complete
    // either way, so a failure here is not one of the save.
    UniqueFd folder(::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
    return std::nullopt;
}

std::optional<std::string> MakeFolders(const std::string& dir) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return "cannot make the folder " + part + ": " + SystemErrorText(errno);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "cannot use " + dir + ": it is not a folder";
    return std::nullopt;
}

}  // namespace sys
