// A window's presence: said while the window lives, seen from this process and from others,
// gone with the window.
#include "session/WindowPresence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/FileFixtures.h"

namespace {

using session::WindowPresence;
using settings_test::TempDir;

TEST(WindowPresence, IsOpenWhileAnAnnouncementLives) {
    const TempDir tmp;
    const std::string dir = tmp / "trimdeck";
    EXPECT_FALSE(WindowPresence::IsOpen(dir)) << "no window has ever been here";
    {
        auto first = WindowPresence::Announce(dir);
        ASSERT_TRUE(first.has_value());
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "the runtime folder is this user's alone";
        EXPECT_TRUE(WindowPresence::IsOpen(dir));
        EXPECT_TRUE(WindowPresence::IsOpen(dir)) << "asking does not take the window away";
        {
            const auto second = WindowPresence::Announce(dir);
            ASSERT_TRUE(second.has_value()) << "two windows may be open at once";
            EXPECT_TRUE(WindowPresence::IsOpen(dir));
        }
        EXPECT_TRUE(WindowPresence::IsOpen(dir)) << "the first window is still open";
        std::optional<WindowPresence> moved = std::move(first);
        first.reset();
        EXPECT_TRUE(WindowPresence::IsOpen(dir)) << "a moved announcement still holds";
    }
    EXPECT_FALSE(WindowPresence::IsOpen(dir));
    EXPECT_TRUE(std::filesystem::exists(dir + "/window.lock")) << "the file stays, unlocked";
}

TEST(WindowPresence, IsSeenFromAnotherProcessAndGoesWithIt) {
    const TempDir tmp;
    const std::string dir = tmp / "trimdeck";
    int ready[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A window in another process: announces, says so, and lives until told to go.
        ::close(ready[0]);
        ::close(go[1]);
        const auto window = WindowPresence::Announce(dir);
        const char said = window ? 'y' : 'n';
        if (::write(ready[1], &said, 1) != 1) ::_exit(2);
        char ignored;
        while (::read(go[0], &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char said = 0;
    // The child's end closes if it dies, so this read cannot wait for ever.
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    EXPECT_EQ(said, 'y');
    EXPECT_TRUE(WindowPresence::IsOpen(dir));

    ::close(go[1]);  // the window's process ends
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(WindowPresence::IsOpen(dir));
}

// The lock is kept only where nobody else may plant a file: in a runtime folder others may
// write in, a window says nothing (and nothing is made there); a link as the lock file is
// never opened, so its target is neither made nor locked.
TEST(WindowPresence, NoPresenceInAFolderOthersMayWriteInOrThroughALink) {
    const TempDir tmp;
    const std::string dir = tmp / "trimdeck";
    ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
    EXPECT_FALSE(WindowPresence::Announce(dir).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir));
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0700), 0);

    std::filesystem::create_directory(dir);
    std::filesystem::create_symlink(tmp / "target", dir + "/window.lock");
    EXPECT_FALSE(WindowPresence::Announce(dir).has_value());
    EXPECT_FALSE(WindowPresence::IsOpen(dir));
    EXPECT_FALSE(std::filesystem::exists(tmp / "target"));
}

TEST(WindowPresence, NoRuntimeFolderMeansNoPresence) {
    EXPECT_FALSE(WindowPresence::Announce("").has_value());
    EXPECT_FALSE(WindowPresence::IsOpen(""));
    const TempDir tmp;
    settings_test::WriteFile(tmp / "file", "not a folder");
    EXPECT_FALSE(WindowPresence::Announce(tmp / "file").has_value());
    EXPECT_FALSE(WindowPresence::IsOpen(tmp / "file"));
}

TEST(WindowPresence, RuntimeDirFollowsAnAbsoluteXdgRuntimeDir) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    const struct Case {
        const char* value;  // null: unset
        std::string dir;
    } cases[] = {
        {"/run/user/1000", "/run/user/1000/trimdeck"},
        {"run/user/1000", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("XDG_RUNTIME_DIR", c.value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(session::RuntimeDir(), c.dir) << (c.value ? c.value : "(unset)");
    }
    if (old)
        ::setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
