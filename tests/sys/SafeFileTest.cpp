// The one reader of every file the user picks: whole regular files only, never blocking,
// bounded, and every failure told the same way.
#include "sys/SafeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory of its own, which is made when the fixture is built and removed
// when it is destroyed.
class SafeFileTest : public ::testing::Test {
  protected:
    SafeFileTest() {
        // The process id and the test name keep concurrent runs and separate tests from sharing
        // files.
        dir_ = fs::temp_directory_path() /
               ("trimdeck-safefile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    ~SafeFileTest() override {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(SafeFileTest, ReadsEveryByteOfAFileUpToTheLimit) {
    std::vector<std::uint8_t> bytes(200'000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31);
    std::ofstream(Path("image.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The temporary stream creates the file and closes it at the end of the statement, leaving it
    // empty.
    std::ofstream(Path("empty.bin"), std::ios::binary);

    const auto whole = sys::ReadRegularFile(Path("image.bin"), bytes.size());
    ASSERT_TRUE(whole.Ok()) << whole.Error;
    EXPECT_EQ(whole.Bytes, bytes);
    const auto empty = sys::ReadRegularFile(Path("empty.bin"), 10);
    EXPECT_TRUE(empty.Ok());
    EXPECT_TRUE(empty.Bytes.empty());
    // A limit one below the size (199999) must refuse the file and return no partial bytes.
    const auto over = sys::ReadRegularFile(Path("image.bin"), bytes.size() - 1);
    EXPECT_EQ(over.Error, Path("image.bin") + " is too large (at most 199999 bytes)");
    EXPECT_TRUE(over.Bytes.empty());
}

TEST_F(SafeFileTest, FailuresSayWhatFailedWhereAndTheSystemsWords) {
    // Far larger than the limit: refused from its size, nothing is read or allocated.
    {
        const int fd = ::open(Path("huge.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // A size of 2^40 bytes takes almost no disk space, yet it is far above the 1048576-byte
        // limit.
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);  // sparse
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no writer: an open would block
    const struct Case {
        std::string path;
        std::string error;
        // The value is 0 where the refusal comes from a check rather than from a failed system
        // call.
        int err;
    } cases[] = {
        {Path("missing.bin"), "cannot open " + Path("missing.bin") + ": No such file or directory",
         ENOENT},
        {dir_.string(), "cannot read " + dir_.string() + ": Is a directory", EISDIR},
        {Path("fifo"), Path("fifo") + " is not a regular file", 0},
        {"/dev/zero", "/dev/zero is not a regular file", 0},
        {Path("huge.bin"), Path("huge.bin") + " is too large (at most 1048576 bytes)", EFBIG},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const auto r = sys::ReadRegularFile(c.path, 1 << 20);
        // The five-second bound catches an open that blocks on the FIFO or a read that never ends
        // on /dev/zero.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
        EXPECT_EQ(r.Error, c.error);
        EXPECT_EQ(r.Errno, c.err) << c.path;
        EXPECT_TRUE(r.Bytes.empty()) << c.path;
    }
}

TEST(SystemErrorText, IsTheSystemsEnglishDescription) {
    EXPECT_EQ(sys::SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(sys::SystemErrorText(EFBIG), "File too large");
}

}  // namespace
