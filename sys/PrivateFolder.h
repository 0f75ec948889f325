// A folder where the programs keep files of their own (unit records, the window's lock,
// profiles, the per-game rules), held open so that every file in it is reached from the
// folder itself, never through a path that could have changed since it was checked.
//
// A folder is used only when it belongs to this user and nobody else may write in it: in a
// folder others may write in, they could plant a symbolic link where a file is about to be
// written, and a write would land on the link's target. In the folder, a file is opened
// without following a symbolic link, and replacing a file replaces its name: a link there is
// replaced itself, its target never touched. Files the user chooses in a file dialog are not
// kept here; they go through sys/SafeFile.h, which keeps a link to the user's file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sys/SafeFile.h"
#include "sys/UniqueFd.h"

namespace sys {

// Holds an exclusive advisory lock (flock) for as long as it lives; whoever asks for the same
// lock meanwhile waits. The lock goes with the process too, however it ends.
class FileLock {
  public:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  private:
    UniqueFd fd_;  // closing the file releases the lock
};

// Why a folder or a file in it could not be used.
struct FolderError {
    std::string Text;  // "cannot use /run/user/1000/trimdeck: it belongs to another user"
    int Errno = 0;     // ENOENT: the folder or file is not there (and was not to be made)
};

class PrivateFolder {
  public:
    enum class Make { No, Yes };

    // The folder at `path` (a symbolic link to a folder is followed: the checks are made on
    // the folder itself). With Make::Yes a missing folder is made for this user alone (mode
    // 0700), with its missing parents. Refused when it is not a folder, belongs to another
    // user, or its group or others may write in it.
    static std::optional<PrivateFolder> Open(const std::string& path, Make make,
                                             FolderError& error);
    // The folder `name` in this one, with the same checks; a symbolic link there is refused.
    std::optional<PrivateFolder> Sub(const std::string& name, Make make, FolderError& error) const;
    // `path` checked together with the folder it is in ($XDG_RUNTIME_DIR/trimdeck: both the
    // runtime folder and trimdeck/); only `path` itself is made, when missing.
    static std::optional<PrivateFolder> OpenWithParent(const std::string& path, Make make,
                                                       FolderError& error);

    const std::string& Path() const { return path_; }
    std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

    // The regular file `name`, of at most `maxBytes` bytes. A symbolic link or anything but a
    // regular file is refused unread; the open never blocks. A missing file fails with ENOENT.
    FileContent Read(const std::string& name, std::size_t maxBytes) const;

    enum class AtName { Replace, OnlyRegular };
    // Makes `bytes` the content of `name`, whole or not at all: a new file is written in the
    // folder, flushed to the disk and renamed to `name`. Whatever is at the name is replaced
    // as a name: a symbolic link's target is never written. With AtName::OnlyRegular anything
    // at the name but a regular file is left alone and the replacement refused. An existing
    // regular file keeps its permissions; a new one gets `mode` (less the umask). Nothing on
    // success, otherwise why not.
    std::optional<std::string> Replace(const std::string& name, std::string_view bytes,
                                       AtName atName, mode_t mode = 0600) const;
    // Removes the name `name` (a symbolic link itself, never its target); 0 or the errno.
    int Remove(const std::string& name) const;
    // Gives the name `from` also the name `to`, never replacing anything at `to`; 0 or the
    // errno (EEXIST when `to` is taken).
    int Link(const std::string& from, const std::string& to) const;

    // The exclusive lock of the lock file `name` (made when missing; a symbolic link or
    // anything but a regular file there is refused). While another holds it, waits up to
    // `limit`, and not once `cancelFd` (when not -1) is readable; then none, with why.
    std::optional<FileLock> Lock(const std::string& name, std::chrono::milliseconds limit,
                                 FolderError& error, int cancelFd = -1) const;

    // The lock file `name` opened for flock (made when missing with Make::Yes); a symbolic
    // link or anything but a regular file there is refused.
    UniqueFd OpenLockFile(const std::string& name, Make make, FolderError& error) const;

  private:
    PrivateFolder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    // The checks on a folder just opened as `fd`.
    static std::optional<PrivateFolder> Checked(UniqueFd fd, std::string path, FolderError& error);

    UniqueFd fd_;
    std::string path_;
};

}  // namespace sys
