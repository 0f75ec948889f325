// The folder the programs keep their own files in: used only when it is this user's alone;
// a symbolic link planted in it is never followed, read or written through, and its locks
// exclude each other.
#include "sys/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using sys::FolderError;
using sys::PrivateFolder;
using namespace std::chrono_literals;

// Reads a whole file into a string; the tests use it to check that a link's target still holds its
// original text.
std::string Content(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a fresh folder from mkdtemp, with a file "victim" holding "victim\n" for planted
// links to point at. The destructor removes it all, and passes an error_code so that a failed
// removal does not throw.
class PrivateFolderTest : public ::testing::Test {
  protected:
    PrivateFolderTest() {
        std::string pattern = (fs::temp_directory_path() / "trimdeck-private-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in pattern's own buffer, so pattern afterwards names the
        // folder it made.
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        top_ = pattern;  // 0700, this user's
        std::ofstream(Victim()) << "victim\n";
    }
    ~PrivateFolderTest() override {
        std::error_code ec;
        fs::remove_all(top_, ec);
    }
    fs::path Victim() const { return top_ / "victim"; }
    // Opens top_/keep, making it when absent. Each call is a separate open, so two calls give two
    // handles on one folder, as the lock test needs.
    PrivateFolder Folder() {
        FolderError error;
        auto f = PrivateFolder::Open((top_ / "keep").string(), PrivateFolder::Make::Yes, error);
        EXPECT_TRUE(f) << error.Text;
        return std::move(*f);
    }

    fs::path top_;
};

TEST_F(PrivateFolderTest, ALinkAtANameIsReplacedAsANameAndNeverWrittenThrough) {
    const PrivateFolder f = Folder();
    fs::create_symlink(Victim(), top_ / "keep" / "record");
    fs::create_symlink(top_ / "missing", top_ / "keep" / "dangling");

    // Kept only where a regular file is: the link stays, its target untouched, nothing made.
    const auto refused = f.Replace("record", "new\n", PrivateFolder::AtName::OnlyRegular);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("is a symbolic link"), std::string::npos) << *refused;
    EXPECT_TRUE(fs::is_symlink(top_ / "keep" / "record"));
    EXPECT_EQ(Content(Victim()), "victim\n");

    // With AtName::Replace, both a link to an existing file and a dangling link become regular
    // files with the new text.
    for (const char* name : {"record", "dangling"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(f.Replace(name, "new\n", PrivateFolder::AtName::Replace), std::nullopt);
        EXPECT_FALSE(fs::is_symlink(top_ / "keep" / name));
        EXPECT_EQ(Content(top_ / "keep" / name), "new\n");
    }
    EXPECT_EQ(Content(Victim()), "victim\n");
    EXPECT_FALSE(fs::exists(top_ / "missing")) << "a dangling link's target was made";
    // Only "record" and "dangling" may remain; a third entry would be a temporary file left from
    // the replacement.
    EXPECT_EQ(std::distance(fs::directory_iterator(top_ / "keep"), fs::directory_iterator()), 2)
        << "a temporary file was left behind";
}

TEST_F(PrivateFolderTest, ReadRefusesALinkAndAnythingButARegularFile) {
    const PrivateFolder f = Folder();
    fs::create_symlink(Victim(), top_ / "keep" / "link");
    ASSERT_EQ(::mkfifo((top_ / "keep" / "fifo").c_str(), 0600), 0);
    fs::create_directory(top_ / "keep" / "folder");
    std::ofstream(top_ / "keep" / "file") << "mine";

    // The link is refused with no bytes read and an error naming its full path.
    const auto link = f.Read("link", 100);
    EXPECT_FALSE(link.Ok());
    EXPECT_TRUE(link.Bytes.empty());
    EXPECT_EQ(link.Error,
              (top_ / "keep" / "link").string() + " is a symbolic link; it is not read");
    for (const char* name : {"fifo", "folder"}) {  // a FIFO with no writer would block an open
        const auto r = f.Read(name, 100);
        EXPECT_EQ(r.Error, (top_ / "keep" / name).string() + " is not a regular file");
    }
    // A missing name is reported through Errno as ENOENT rather than through a fixed text.
    EXPECT_EQ(f.Read("none", 100).Errno, ENOENT);
    const auto file = f.Read("file", 100);
    ASSERT_TRUE(file.Ok()) << file.Error;
    EXPECT_EQ(std::string(file.Bytes.begin(), file.Bytes.end()), "mine");
}

// A folder others may write in, or someone else's, is not used: its files could be links
// planted by them.
TEST_F(PrivateFolderTest, AFolderThatIsNotThisUsersAloneIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: this user
        const char* says;
    };
    // A null says marks a folder that must be accepted: 0755 lets others read it but not write in
    // it.
    const Case cases[] = {
        {"open to all", 0777, 0, "other users may write in it (mode 0777"},
        {"open to the group", 0770, 0, "other users may write in it (mode 0770"},
        {"sticky as tmp is", 01777, 0, "other users may write in it (mode 1777"},
        {"another user's", 0700, 65534, "it belongs to another user (uid 65534)"},
        {"readable by all", 0755, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a folder away
        const fs::path parent = top_ / c.name;
        fs::create_directory(parent);
        ASSERT_EQ(::chmod(parent.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(parent.c_str(), c.owner, c.owner), 0);
        }

        FolderError error;
        // direct checks the folder itself, while under checks it as the parent of a trimdeck
        // folder to be made inside it.
        const auto direct = PrivateFolder::Open(parent.string(), PrivateFolder::Make::No, error);
        // The folder under it, checked with it, is not even made in a folder that fails.
        const auto under = PrivateFolder::OpenWithParent((parent / "trimdeck").string(),
                                                         PrivateFolder::Make::Yes, error);
        if (!c.says) {
            EXPECT_TRUE(direct);
            ASSERT_TRUE(under) << error.Text;
            // The trimdeck folder made under an accepted parent gets only owner permissions, 0700.
            EXPECT_EQ(fs::status(parent / "trimdeck").permissions(), fs::perms::owner_all);
            continue;
        }
        EXPECT_FALSE(direct);
        EXPECT_FALSE(under);
        std::string says = "cannot use " + parent.string() + ": " + c.says;
        // Only a mode failure gets the chmod hint. For 0777 the message ends "(mode 0777; chmod
        // go-w PATH mends it)", while the other-owner case ends at the uid.
        if (c.owner == 0) says += "; chmod go-w " + parent.string() + " mends it)";
        EXPECT_EQ(error.Text, says);
        EXPECT_FALSE(fs::exists(parent / "trimdeck"));

        // The same of the folder itself, under a private parent.
        fs::create_directory(top_ / "private");
        // The failing folder becomes trimdeck itself under a private parent, so the same check is
        // shown to apply to the folder and not only to its parent.
        fs::rename(parent, top_ / "private" / "trimdeck");
        EXPECT_FALSE(PrivateFolder::OpenWithParent((top_ / "private" / "trimdeck").string(),
                                                   PrivateFolder::Make::Yes, error));
        fs::remove_all(top_ / "private");
    }
}

// A link at the folder's own name is refused, even though its target is an ordinary folder inside
// this user's private top folder.
TEST_F(PrivateFolderTest, AFolderUnderAnotherThatIsALinkIsRefused) {
    fs::create_directory(top_ / "elsewhere");
    fs::create_symlink(top_ / "elsewhere", top_ / "trimdeck");
    FolderError error;
    EXPECT_FALSE(PrivateFolder::OpenWithParent((top_ / "trimdeck").string(),
                                               PrivateFolder::Make::Yes, error));
    EXPECT_EQ(error.Text, "cannot use " + (top_ / "trimdeck").string() + ": it is a symbolic link");
}

TEST_F(PrivateFolderTest, ALockExcludesEveryOtherHolderUntilItGoes) {
    const PrivateFolder a = Folder();
    const PrivateFolder b = Folder();  // another open of the folder, as another run has
    FolderError error;
    std::optional<sys::FileLock> held = a.Lock("unit.lock", 1000ms, error);
    ASSERT_TRUE(held) << error.Text;

    // b's attempt with a 30 ms limit fails with EWOULDBLOCK, and the message states the limit in
    // seconds, so 30 ms reads as "0.03 s".
    EXPECT_FALSE(b.Lock("unit.lock", 30ms, error));
    EXPECT_EQ(error.Errno, EWOULDBLOCK) << error.Text;
    EXPECT_EQ(error.Text, (top_ / "keep" / "unit.lock").string() +
                              " stayed locked by another program for 0.03 s");
    // A wait the caller ends (Ctrl-C) ends at once, whatever the limit.
    const int cancel = ::eventfd(1, EFD_CLOEXEC);
    ASSERT_GE(cancel, 0);
    // The eventfd starts with a count of 1 and is already readable, so the wait ends with EINTR at
    // once despite the one-hour limit.
    EXPECT_FALSE(b.Lock("unit.lock", 3600s, error, cancel));
    EXPECT_EQ(error.Errno, EINTR);
    ::close(cancel);

    // Resetting the optional drops a's lock, which lets b take it.
    held.reset();
    EXPECT_TRUE(b.Lock("unit.lock", 1000ms, error)) << error.Text;
}

TEST_F(PrivateFolderTest, ALinkAsALockFileIsNotUsed) {
    const PrivateFolder f = Folder();
    fs::create_symlink(Victim(), top_ / "keep" / "window.lock");
    // other.lock is a dangling link; refusing it must not create its target "made".
    fs::create_symlink(top_ / "made", top_ / "keep" / "other.lock");
    FolderError error;
    EXPECT_FALSE(f.Lock("window.lock", 1000ms, error));
    EXPECT_EQ(error.Text, (top_ / "keep" / "window.lock").string() +
                              " is a symbolic link; it is not used as a lock");
    EXPECT_FALSE(f.Lock("other.lock", 1000ms, error));
    // Taking the lock created nothing at the dangling link's target, and the victim behind the
    // other link kept its text.
    EXPECT_FALSE(fs::exists(top_ / "made"));
    EXPECT_EQ(Content(Victim()), "victim\n");
}

}  // namespace
