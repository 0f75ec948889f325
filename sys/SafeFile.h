// Reading and replacing a user's file (settings, firmware images, profiles) so that neither
// a hostile file nor a failed write can harm: reads are bounded, never block and refuse
// anything but a regular file; a replacement reaches the file whole or not at all. Every
// failure is told the same way: what failed, on which path, and the system's own words, in
// English whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// A whole file, or why it could not be read.
struct FileContent {
    std::vector<std::uint8_t> Bytes;  // the file, when Error is empty
    std::string Error;                // "cannot open /x/y.xml: No such file or directory"
    int Errno = 0;                    // the system's error number behind Error, if any
    bool Ok() const { return Error.empty(); }
};

// The content of the regular file at `path`, of at most `maxBytes` bytes. Anything but a
// regular file (a folder, a FIFO, a device) is refused before it is opened, and the open
// never blocks; a file over the limit is refused from its size before anything is allocated
// for it. Running out of memory is a failure too (ENOMEM).
FileContent ReadRegularFile(const std::string& path, std::size_t maxBytes);
// The same of a file already open as `fd` (named `path` in errors); anything but a regular
// file is refused.
FileContent ReadOpenFile(int fd, const std::string& path, std::size_t maxBytes);
// Writes all of `bytes` to `fd` (named `path` in errors); nothing, or why not.
std::optional<std::string> WriteAll(int fd, std::string_view bytes, const std::string& path);

// Makes `bytes` the content of the file at `path` (through a symbolic link, its target: for a
// file the user chose, such as a settings file saved over a link to it; the files the
// programs keep for themselves go through sys/PrivateFolder.h, which never follows a link):
// writes a new file beside it, flushes it to the disk, then renames it over `path`. Nothing
// on success; otherwise why not, and the file at `path` is as it was and the new file is
// gone. An existing file keeps its permissions; one that is not a regular file is refused.
std::optional<std::string> ReplaceFile(const std::string& path, std::string_view bytes);

// Makes the folder `dir` and its missing parents, for this user alone (mode 0700); nothing
// when it is there (also when it was already), otherwise why not.
std::optional<std::string> MakeFolders(const std::string& dir);

// The system's description of `err` ("No such file or directory"), in English.
std::string SystemErrorText(int err);

}  // namespace sys
