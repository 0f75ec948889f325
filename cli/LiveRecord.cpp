/*
 * Keeps one record file per unit serial inside a private folder, named unit- followed by the
 * serial's text, with a lock file of that name plus .lock beside it. Open makes or opens the
 * folder, and Lock, Read, Write and Remove all work through it by that name. Read sorts what it
 * finds into four cases: no file, a parsed record, a bad record that is removed, or an entry that
 * is not a regular file, which is left in place.
 */
#include "cli/LiveRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "session/UnitState.h"

namespace cli {

namespace {

constexpr const char* kHeader = "trimdeckctl unit settings 1";
constexpr std::size_t kMaxRecordBytes = 4096;

std::string NameOf(std::uint32_t serial) {
    return "unit-" + session::SerialText(serial);
}

}  // namespace

std::string DefaultLiveDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A missing or relative runtime path gives an empty folder name, which callers take as
    // remembering nothing.
    if (!runtime || runtime[0] != '/') return {};
    return std::string(runtime) + "/trimdeck";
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
    // Only a failed lock whose error number is EINTR counts as interrupted; any other failure just
    // sets the error text.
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
        // Unlike the other read failures, these leave the entry where it is.
        if (file.Errno == ELOOP || file.Errno == 0) return Found::Blocked;  // a link, a FIFO
        // Any other read failure drops the record, so the next run does not meet it again.
        Remove(serial);
        return Found::Dropped;
    }
    const std::string_view text(reinterpret_cast<const char*>(file.Bytes.data()),
                                file.Bytes.size());
    auto read = settings::ReadUnitRecord(text, kHeader, error);
    if (!read) {
        error = path + " " + error;
        Remove(serial);
        return Found::Dropped;
    }
    r = std::move(*read);
    return Found::Record;
}

std::optional<std::string> LiveRecords::Write(std::uint32_t serial,
                                              const LiveRecord& record) const {
    const std::string text = settings::UnitRecordText(kHeader, record);
    return folder_.Replace(NameOf(serial), text, sys::PrivateFolder::AtName::OnlyRegular);
}

void LiveRecords::Remove(std::uint32_t serial) const {
    folder_.Remove(NameOf(serial));
}

}  // namespace cli
