// The profile store: which names may name a profile, the listing of the folder, the settings
// a profile keeps, and what a failed write, rename or removal leaves behind.
#include "session/Profiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "settings/FileFixtures.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWriter.h"

namespace {

using pedal::CALCTYPE;
using session::ProfileSettings;
using session::ProfileStore;
using settings_test::ReadFile;
using settings_test::TempDir;
using settings_test::WriteFile;

// The three channels, each made from its own index alone, in the order clutch, brake, throttle
// that every ProfileSettings in this file uses; Unusual starts from these, and Differences against
// them shows that a value really moved.
ProfileSettings Defaults() {
    return {pedal::Channel(pedal::ClutchIndex), pedal::Channel(pedal::BreakIndex),
            pedal::Channel(pedal::ThrottleIndex)};
}

// Every setting a settings file holds, away from its default, with the curve of channel i
// being curve (i + shift) % 4: four shifts put every curve on every channel.
ProfileSettings Unusual(int shift) {
    // Starting from the defaults leaves the calibration at its default: a profile does not hold
    // it, as the SameProfileSettings test below shows.
    ProfileSettings s = Defaults();
    for (int i = 0; i < 3; ++i) {
        pedal::Channel& c = s[static_cast<std::size_t>(i)];
        // Rises with the channel and with the shift, so no two shifts share a value: channel 1
        // with shift 2 gets 110 * 2 + 2 = 222.
        c.DeadZoneMin = 110 * (i + 1) + shift;
        c.DeadZoneMax = 9000 - 130 * i - shift;  // the brake's maximum force
        // Only the brake gets an output limit; on the other channels it stays at its default, and
        // the SameProfileSettings test expects a file to hold it for the brake alone.
        if (i == pedal::BreakIndex) c.BreakOutputLimit = 730 + shift;
        // Relies on the curve enumerators being 0 to 3. With shift 3 the channels get 3, 0 and 1,
        // which the SameProfileSettings test asserts to be MultiPoint, Linear and Exponential.
        c.CalcType = static_cast<CALCTYPE>((i + shift) % 4);
        // Only the parameters of the channel's own curve leave their defaults, so each profile
        // moves just what a file stores for that curve.
        switch (c.CalcType) {
            case CALCTYPE::Exponential:
                // Even channels go above 32767 and odd ones below: with shift 0, channel 1 (curve
                // 1) gets 32767 - 2500 = 30267; with shift 1, channel 0 gets 32767 + 2510 = 35277.
                c.Exponent = 32767 + (i % 2 ? -1 : 1) * (2500 + 10 * shift);
                break;
            case CALCTYPE::OnePoint:
                // Built as 500 plus and minus fixed steps: with shift 1 these give 624 and 289.
                c.OnePointValue = 500 + 123 + shift;
                c.OnePointOffset = 500 - 210 - shift;
                break;
            case CALCTYPE::MultiPoint:
                // Nine rising points 111 apart, from 5 + shift at k = 0 up to 893 + shift at k =
                // 8.
                for (std::size_t k = 0; k < 9; ++k)
                    c.MultiPointArray[k] = static_cast<std::int32_t>(5 + 111 * k) + shift;
                break;
            // A linear curve has no parameter to move.
            case CALCTYPE::Linear:
                break;
        }
    }
    return s;
}

// The settings that differ, one "channel field a != b" a line; empty when none do.
std::string Differences(const ProfileSettings& a, const ProfileSettings& b) {
    // Collects one line per differing field across all three channels, so an empty result means
    // every compared field matches.
    std::string text;
    for (std::size_t i = 0; i < 3; ++i) {
        // Appends "channel name x != y", e.g. "1 Exponent 30267 != 30268", only when the values
        // differ; it captures text and i by reference, so it is only used within this pass of the
        // loop.
        const auto field = [&](const char* name, std::int32_t x, std::int32_t y) {
            if (x != y)
                text += std::to_string(i) + " " + name + " " + std::to_string(x) +
                        " != " + std::to_string(y) + "\n";
        };
        field("CalibMin", a[i].CalibMin, b[i].CalibMin);
        field("CalibMax", a[i].CalibMax, b[i].CalibMax);
        field("DeadZoneMin", a[i].DeadZoneMin, b[i].DeadZoneMin);
        field("DeadZoneMax", a[i].DeadZoneMax, b[i].DeadZoneMax);
        field("BreakOutputLimit", a[i].BreakOutputLimit, b[i].BreakOutputLimit);
        // The enum is compared and printed as its number.
        field("CalcType", static_cast<std::int32_t>(a[i].CalcType),
              static_cast<std::int32_t>(b[i].CalcType));
        field("Exponent", a[i].Exponent, b[i].Exponent);
        field("OnePointValue", a[i].OnePointValue, b[i].OnePointValue);
        field("OnePointOffset", a[i].OnePointOffset, b[i].OnePointOffset);
        // Each of the nine points is reported under the same name, so a line does not say which
        // point differs; unlike SameProfileSettings, this also compares the calibration.
        for (std::size_t k = 0; k < 9; ++k)
            field("MultiPoint", a[i].MultiPointArray[k], b[i].MultiPointArray[k]);
    }
    return text;
}

// The permission bits of path as four octal digits, such as "0700", or "missing" when stat fails.
std::string ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type; eight
    // bytes hold the four digits and the terminator with room to spare.
    std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
    return text;
}

// --- names ------------------------------------------------------------------------------------

TEST(ProfileNames, AreRefusedWithTheirReason) {
    // Every name paired with the one message it must get. The table pins the order of the checks:
    // a 101-byte name of letters and NULs gets the length message rather than the
    // control-character one, and a name of spaces alone gets "needs more than spaces" rather than
    // the message about a leading space.
    const struct Case {
        std::string name;
        const char* error;
    } cases[] = {
        {"", "a profile needs a name"},
        {"/", "a profile name may not contain '/'"},
        {"GT3/wet", "a profile name may not contain '/'"},
        {"GT3\\wet", "a profile name may not contain '\\'"},
        {".", "a profile name may not start with '.'"},
        {"..", "a profile name may not start with '.'"},
        {".hidden", "a profile name may not start with '.'"},
        {"tab\there", "a profile name may not contain control characters"},
        {"line\nbreak", "a profile name may not contain control characters"},
        {std::string("nul\0inside", 10), "a profile name may not contain control characters"},
        {"del\x7f", "a profile name may not contain control characters"},
        {std::string(101, 'a'), "a profile name has at most 100 bytes"},
        {std::string(50, 'a') + std::string(17, '\0') + std::string(34, 'b'),
         "a profile name has at most 100 bytes"},
        {"\xff", "a profile name must be UTF-8 text"},
        {"caf\xc3", "a profile name must be UTF-8 text"},               // cut sequence
        {"caf\xc3(", "a profile name must be UTF-8 text"},              // bad continuation
        {"\x80lone", "a profile name must be UTF-8 text"},              // continuation first
        {"\xe2\x82", "a profile name must be UTF-8 text"},              // three bytes, two given
        {"\xf0\x9f\x8f", "a profile name must be UTF-8 text"},          // four bytes, three given
        {"\xf8\x88\x80\x80\x80", "a profile name must be UTF-8 text"},  // five-byte form
        {"\xc0\xaf", "a profile name must be UTF-8 text"},              // overlong '/'
        {"\xc1\xbf", "a profile name must be UTF-8 text"},              // overlong
        {"\xe0\x80\xaf", "a profile name must be UTF-8 text"},          // overlong '/'
        {"\xf0\x80\x80\xaf", "a profile name must be UTF-8 text"},      // overlong '/'
        {"\xed\xa0\x80", "a profile name must be UTF-8 text"},          // U+D800
        {"GT3\xed\xbf\xbf", "a profile name must be UTF-8 text"},       // U+DFFF
        {"\xed\xa0\xbd\xed\xb8\x80", "a profile name must be UTF-8 text"},  // a surrogate pair
        {"\xf4\x90\x80\x80", "a profile name must be UTF-8 text"},          // U+110000
        {"\xf5\x80\x80\x80", "a profile name must be UTF-8 text"},          // past Unicode
        {" ", "a profile name needs more than spaces"},
        {"   ", "a profile name needs more than spaces"},
        {" GT3", "a profile name may not start or end with a space"},
        {"GT3 ", "a profile name may not start or end with a space"},
        {" spaces around ", "a profile name may not start or end with a space"},
    };
    // ASSERT stops at the first name that is accepted, since there is then no message to compare.
    for (const Case& c : cases) {
        const auto error = session::ProfileNameError(c.name);
        ASSERT_TRUE(error.has_value()) << '"' << c.name << '"';
        EXPECT_EQ(*error, c.error) << '"' << c.name << '"';
    }
}

// Names just inside each limit: the code points either side of the surrogates, the highest code
// point, inner and doubled spaces, a trailing dot, and 100 bytes made of one-byte letters and
// eight four-byte emoji (25 + 32 + 43).
TEST(ProfileNames, OrdinaryNamesAreAccepted) {
    for (const std::string& name : std::vector<std::string>{
             "GT3", "a", "Road trip", "two  spaces", "wet.v2", "GT3 (wet)",
             "\xed\x9f\xbf",      // U+D7FF, the last before the surrogates
             "\xee\x80\x80",      // U+E000, the first after them
             "\xf4\x8f\xbf\xbf",  // U+10FFFF
             "Nürburgring – Nordschleife", "雨天", "🏁 race", "a.", std::string(100, 'x'),
             std::string(25, 'y') + "🏁🏁🏁🏁🏁🏁🏁🏁" + std::string(43, 'z'),  // 100 bytes
         }) {
        // An empty optional means the name is accepted.
        EXPECT_EQ(session::ProfileNameError(name), std::nullopt) << '"' << name << '"';
    }
}

// --- the configuration folder -----------------------------------------------------------------

// Sets (or unsets, for none) an environment variable while alive.
class ScopedEnv {
  public:
    // Saves the variable's old value before setting or unsetting it, so the destructor can put it
    // back.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied at once, because the string getenv points to may change or go away with the
        // setenv or unsetenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Not copyable, so only one object ever restores a given variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    // Puts back the saved value, or unsets the variable if it was unset; of two ScopedEnvs in one
    // scope, the later one is undone first.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // The caller's pointer is kept as it is, so the name must outlive the object; string literals
    // do.
    const char* name_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> old_;
};

// The cases show the rule: XDG_CONFIG_HOME counts only when absolute; a relative or empty one, or
// none, falls back to HOME/.config; with no usable HOME either, the result is the empty string.
TEST(ProfileConfigDir, FollowsXdgConfigHomeWhenAbsoluteElseHome) {
    const std::optional<std::string> unset;
    const struct Case {
        std::optional<std::string> xdg, home;
        std::string dir;
    } cases[] = {
        {"/srv/cfg", "/home/ada", "/srv/cfg/trimdeck"},
        {"/srv/cfg", unset, "/srv/cfg/trimdeck"},
        {"relative/cfg", "/home/ada", "/home/ada/.config/trimdeck"},
        {"", "/home/ada", "/home/ada/.config/trimdeck"},
        {unset, "/home/ada", "/home/ada/.config/trimdeck"},
        {unset, unset, ""},
        {unset, "", ""},
        {"relative/cfg", unset, ""},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each case ends with the environment as it was before it.
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(session::ConfigDir(), c.dir) << "XDG_CONFIG_HOME=" << c.xdg.value_or("(unset)")
                                               << " HOME=" << c.home.value_or("(unset)");
    }
    // The profiles live in a subfolder of the configuration folder.
    EXPECT_EQ(session::ProfilesDir("/srv/cfg/trimdeck"), "/srv/cfg/trimdeck/profiles");
}

// --- the store --------------------------------------------------------------------------------

class ProfileStoreTest : public ::testing::Test {
  protected:
    // A fresh folder per test; declared before store, so it exists when store's initialiser takes
    // its path.
    TempDir tmp;
    // The profiles folder is not made here: tests that need it empty call MakeFolder, others let
    // Write make it.
    ProfileStore store{tmp / "profiles"};

    // 0700, the mode the store asks of its folder, as the folder tests below show.
    void MakeFolder() { ASSERT_EQ(::mkdir(store.Dir().c_str(), 0700), 0); }
    // Names of the entries in the profiles folder; directory_iterator throws when the folder is
    // missing, so this is called only once the folder exists.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(store.Dir()))
            names.insert(e.path().filename().string());
        return names;
    }
};

// Four shifts put every curve on every channel, so every field a file can hold goes through a
// write and a read.
TEST_F(ProfileStoreTest, WriteThenReadKeepsEverySetting) {
    for (int shift = 0; shift < 4; ++shift) {
        const ProfileSettings written = Unusual(shift);
        // Guards the round trip from passing merely because both sides hold defaults.
        ASSERT_EQ(Differences(written, Defaults()).empty(), false);
        // A multi-byte dash in the name carries non-ASCII text through to the file name.
        const std::string name = "GT3 – Spa " + std::to_string(shift);
        ASSERT_EQ(store.Write(name, written), std::nullopt);
        // Seeded with a stale text so the test sees a successful Read clear it.
        std::string error = "stale";
        const auto read = store.Read(name, error);
        ASSERT_TRUE(read.has_value()) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(Differences(*read, written), "") << "shift " << shift;
        EXPECT_TRUE(session::SameProfileSettings(*read, written)) << "shift " << shift;
    }
    // No MakeFolder here, so Write made the folder itself, and with mode 0700.
    EXPECT_EQ(ModeOf(store.Dir()), "0700") << "the folder is made for this user alone";
}

// Each change is tried on each channel; the settings must compare unequal exactly when a file
// holds the changed field for that channel, and the comparison must agree both ways round.
TEST_F(ProfileStoreTest, SameProfileSettingsSeesEverySettingAFileHoldsAndNothingElse) {
    // The clutch has a multi-point curve, the brake a linear one, the throttle an exponential.
    const ProfileSettings base = Unusual(3);
    ASSERT_EQ(base[0].CalcType, CALCTYPE::MultiPoint);
    ASSERT_EQ(base[1].CalcType, CALCTYPE::Linear);
    ASSERT_EQ(base[2].CalcType, CALCTYPE::Exponential);
    // Fields a file holds for every channel, whatever its curve.
    const auto always = [](const pedal::Channel&) { return true; };
    // Held only when the channel's curve is t: an Exponent change on the exponential throttle
    // makes the settings differ, but the same change on the multi-point clutch does not.
    const auto ofType = [](CALCTYPE t) {
        return [t](const pedal::Channel& c) { return c.CalcType == t; };
    };
    // Each change paired with whether a file would keep it for the channel it is made on.
    const struct {
        std::function<void(pedal::Channel&)> change;
        std::function<bool(const pedal::Channel&)> held;  // by a file, for this channel
    } changes[] = {
        {[](pedal::Channel& c) { c.DeadZoneMin += 1; }, always},
        {[](pedal::Channel& c) { c.DeadZoneMax += 1; }, always},
        {[](pedal::Channel& c) { c.BreakOutputLimit -= 1; },
         [](const pedal::Channel& c) { return c.ChannelIndex() == pedal::BreakIndex; }},
        {[](pedal::Channel& c) { c.CalcType = CALCTYPE::OnePoint; }, always},
        {[](pedal::Channel& c) { c.Exponent += 1; }, ofType(CALCTYPE::Exponential)},
        {[](pedal::Channel& c) { c.OnePointValue += 1; }, ofType(CALCTYPE::OnePoint)},
        {[](pedal::Channel& c) { c.OnePointOffset += 1; }, ofType(CALCTYPE::OnePoint)},
        {[](pedal::Channel& c) { c.MultiPointArray[8] += 1; }, ofType(CALCTYPE::MultiPoint)},
        {[](pedal::Channel& c) { c.CalibMin += 1; }, [](const pedal::Channel&) { return false; }},
        {[](pedal::Channel& c) { c.CalibMax -= 1; }, [](const pedal::Channel&) { return false; }},
    };
    // Two separately built copies of the same settings compare equal.
    EXPECT_TRUE(session::SameProfileSettings(base, Unusual(3)));
    for (std::size_t ch = 0; ch < 3; ++ch) {
        for (std::size_t k = 0; k < std::size(changes); ++k) {
            ProfileSettings other = base;
            changes[k].change(other[ch]);
            // Judged on the unchanged channel: a change of curve type counts on every channel, and
            // whether a curve parameter counts depends on the curve before the change.
            const bool held = changes[k].held(base[ch]);
            EXPECT_EQ(session::SameProfileSettings(base, other), !held)
                << "channel " << ch << ", change " << k;
            EXPECT_EQ(session::SameProfileSettings(other, base), !held)
                << "channel " << ch << ", change " << k << ", the other way round";
        }
    }
}

// Three good profiles, one cut-off document, one of another model, and files that must be skipped.
TEST_F(ProfileStoreTest, ListSortsSkipsOtherFilesAndCarriesEachErrors) {
    ASSERT_EQ(store.Write("b road", Unusual(1)), std::nullopt);
    ASSERT_EQ(store.Write("GT3", Unusual(0)), std::nullopt);
    ASSERT_EQ(store.Write("Ärger", Unusual(2)), std::nullopt);
    // An unclosed document is still listed, with the parse error as its Error.
    WriteFile(store.PathOf("broken"), "<KorvelaxConfig version=\"1.0\" model=\"quorvane\">");
    WriteFile(store.PathOf("other model"),
              "<KorvelaxConfig version=\"1.0\" model=\"another\"></KorvelaxConfig>");
    // Not profiles: other suffixes, names a profile may not have, a bare suffix.
    for (const char* file : {"notes.txt", "GT3.xml.bak", "GT3.XML", ".hidden.xml", ".xml",
                             "ctl\x01.xml", "\xff\xfe.xml", "GT3.xml~"})
        WriteFile(tmp / ("profiles/" + std::string(file)), "x");

    // Every profile file is read; unreadable ones stay in the list with their error.
    const auto list = store.List();
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e.Name);
    // Sorted by byte value: "GT3" before "b road" as 'G' precedes 'b', and "Ärger" last as its
    // first UTF-8 byte is above any ASCII byte. "GT3.XML" and "GT3.xml~" are left out, so the
    // suffix must match exactly.
    EXPECT_EQ(names, (std::vector<std::string>{"GT3", "b road", "broken", "other model", "Ärger"}));
    // Checked before the entries are indexed below.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].Error, "");
    EXPECT_EQ(list[1].Error, "");
    // rfind at position 0 tests that the error starts with this prefix.
    EXPECT_EQ(list[2].Error.rfind("XML error: ", 0), 0u) << list[2].Error;
    // The parser's message is kept to a single line.
    EXPECT_EQ(list[2].Error.find('\n'), std::string::npos) << "one line";
    // A document of another model is listed with a fixed text.
    EXPECT_EQ(list[3].Error, settings::OtherModelText);
    EXPECT_EQ(list[4].Error, "");
}

// A missing folder is no error: the list is empty and a read reports the profile as absent.
TEST_F(ProfileStoreTest, AMissingFolderHoldsNoProfile) {
    EXPECT_TRUE(store.List().empty());
    std::string error;
    EXPECT_EQ(store.Read("GT3", error), std::nullopt);
    EXPECT_EQ(error, "there is no profile \"GT3\"");
}

// A valid document sits beside the profiles folder; "profiles/sub/../../outside.xml" would lead to
// it, and Read refuses the name for its '/' instead of reading it.
TEST_F(ProfileStoreTest, ReadRefusesABadName) {
    MakeFolder();
    WriteFile(tmp / "outside.xml",
              settings::ConfigDocumentText(Unusual(0)[0], Unusual(0)[1], Unusual(0)[2]));
    std::string error;
    EXPECT_EQ(store.Read("sub/../../outside", error), std::nullopt);
    EXPECT_EQ(error, "a profile name may not contain '/'");
}

TEST_F(ProfileStoreTest, WriteReplacesTheWholeFileAndKeepsItsPermissions) {
    MakeFolder();
    // A longer file than any profile, so a write that did not replace it whole would leave
    // its tail.
    WriteFile(store.PathOf("GT3"), std::string(64 * 1024, '#'));
    // A mode other than 0700 is set, so the check below shows whether the write carries the old
    // file's mode over to the new one.
    ASSERT_EQ(::chmod(store.PathOf("GT3").c_str(), 0640), 0);

    const ProfileSettings s = Unusual(2);
    ASSERT_EQ(store.Write("GT3", s), std::nullopt);
    // The whole file now equals the document text, so none of the 64 KiB tail remains.
    EXPECT_EQ(ReadFile(store.PathOf("GT3")), settings::ConfigDocumentText(s[0], s[1], s[2]));
    EXPECT_EQ(ModeOf(store.PathOf("GT3")), "0640");
    // No leftover file of the write remains beside the profile.
    EXPECT_EQ(Files(), std::set<std::string>{"GT3.xml"}) << "nothing left beside it";
}

// A link planted as a profile is replaced as a name by a write, its target never written; a
// profiles folder (or the configuration folder above it) others may write in, or another
// user's, gets no write at all.
TEST_F(ProfileStoreTest, WritesNeverGoThroughALinkOrIntoAFolderNotThisUsersAlone) {
    MakeFolder();
    WriteFile(tmp / "victim", "keep me\n");
    // GT3.xml is made a link to a file outside the folder.
    std::filesystem::create_symlink(tmp / "victim", store.PathOf("GT3"));
    const ProfileSettings s = Unusual(1);
    // The write succeeds, yet the target keeps its text and GT3.xml becomes a plain file with the
    // new document.
    ASSERT_EQ(store.Write("GT3", s), std::nullopt);
    EXPECT_EQ(ReadFile(tmp / "victim"), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink(store.PathOf("GT3")));
    EXPECT_EQ(ReadFile(store.PathOf("GT3")), settings::ConfigDocumentText(s[0], s[1], s[2]));

    struct Case {
        const char* name;
        std::string folder;
        mode_t mode;
        uid_t owner;  // 0: this user
    };
    // Two loosened modes and a folder handed to another user; only the last needs root.
    const Case cases[] = {
        {"profiles open to all", store.Dir(), 0777, 0},
        {"configuration folder open to the group", tmp.path(), 0770, 0},
        {"profiles of another user", store.Dir(), 0700, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a folder away, so that case is skipped for other users.
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a folder away
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(c.folder.c_str(), c.owner, c.owner), 0);
        }
        // Every operation that changes the folder (writing over an existing or a new profile,
        // renaming, removing) must be refused with a message naming the folder at fault.
        for (const auto& change : std::vector<std::function<std::optional<std::string>()>>{
                 [&] { return store.Write("GT3", Unusual(3)); },
                 [&] { return store.Write("Road", Unusual(3)); },
                 [&] { return store.Rename("GT3", "Wet"); }, [&] { return store.Remove("GT3"); }}) {
            const auto error = change();
            ASSERT_TRUE(error);
            // The message starts with "cannot use <folder>: "; in the second case that is the
            // configuration folder above the profiles.
            EXPECT_EQ(error->rfind("cannot use " + c.folder + ": ", 0), 0u) << *error;
        }
        // After the refusals the folder still holds only GT3.xml, with the document from the first
        // write.
        EXPECT_EQ(Files(), std::set<std::string>{"GT3.xml"});
        EXPECT_EQ(ReadFile(store.PathOf("GT3")), settings::ConfigDocumentText(s[0], s[1], s[2]));
        // Owner and mode are put back so the next case starts from a folder of this user's alone.
        ASSERT_EQ(::chown(c.folder.c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(c.folder.c_str(), 0700), 0);
    }
}

// Runs `write` in a child process without the capabilities that let root write anywhere,
// and returns the error it reported ("(none)" when it reported none).
std::string WriteWithoutPrivileges(const std::function<std::optional<std::string>()>& write) {
    // Results come back through this pipe, since the child's memory after fork is its own.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "pipe failed";
    const pid_t child = ::fork();
    // The child drops every capability, so even root is held to the folder's permission bits.
    if (child == 0) {
        ::close(pipe[0]);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 takes two data structs, the low and high halves of each set; zeroed, they
        // leave the effective, permitted and inheritable sets empty.
        __user_cap_data_struct none[2]{};
        // Exit 3 marks a failed capset and 4 a short write to the pipe; _exit leaves without
        // running the exit handlers inherited from the test process.
        if (::syscall(SYS_capset, &header, none) != 0) ::_exit(3);
        const auto error = write();
        const std::string text = error.value_or("(none)");
        const bool sent =
            ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 4);
    }
    ::close(pipe[1]);
    // The parent closed its write end above, so read sees end of file once the child exits; a
    // child that wrote nothing yields an empty text.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    // Checked only after reading, a failed fork included: then the read ends at once, as no write
    // end is open.
    int status = 0;
    // Any exit other than 0, or death by a signal, becomes a message carrying the raw status.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "the child failed (status " + std::to_string(status) + ")";
    return text;
}

TEST_F(ProfileStoreTest, AFailedWriteSaysWhyAndLeavesTheOldProfile) {
    MakeFolder();
    const ProfileSettings old = Unusual(0);
    ASSERT_EQ(store.Write("GT3", old), std::nullopt);
    const std::string before = ReadFile(store.PathOf("GT3"));
    // Read and search but no write for the owner, so creating a file in the folder fails.
    ASSERT_EQ(::chmod(store.Dir().c_str(), 0500), 0);

    // Run without capabilities, since root would otherwise create the file regardless of the mode.
    const std::string error =
        WriteWithoutPrivileges([&] { return store.Write("GT3", Unusual(1)); });
    ::chmod(store.Dir().c_str(), 0700);
    // The exact text, ending in the system's description of EACCES.
    EXPECT_EQ(error, "cannot create a file in " + store.Dir() + ": Permission denied");
    // The failed write left the old profile untouched and no other file behind, and it still reads
    // back as before.
    EXPECT_EQ(ReadFile(store.PathOf("GT3")), before);
    EXPECT_EQ(Files(), std::set<std::string>{"GT3.xml"});
    std::string readError;
    const auto read = store.Read("GT3", readError);
    ASSERT_TRUE(read) << readError;
    EXPECT_TRUE(session::SameProfileSettings(*read, old));
}

TEST_F(ProfileStoreTest, AWriteWhoseFolderCannotBeMadeSaysWhy) {
    // A plain file stands where the configuration folder would be, so making profiles under it
    // fails with ENOTDIR.
    WriteFile(tmp / "config", "a file where the folder should be");
    const ProfileStore under(tmp / "config/profiles");
    EXPECT_EQ(under.Write("GT3", Unusual(0)),
              "cannot make the folder " + (tmp / "config/profiles") + ": Not a directory");
    // A refused name stops the write before the folder is made, as the next line checks.
    EXPECT_EQ(store.Write("a/b", Unusual(0)), "a profile name may not contain '/'");
    EXPECT_FALSE(std::filesystem::exists(store.Dir())) << "nothing made for a refused name";
}

TEST_F(ProfileStoreTest, RenameMovesTheProfile) {
    ASSERT_EQ(store.Write("GT3", Unusual(1)), std::nullopt);
    const std::string content = ReadFile(store.PathOf("GT3"));
    EXPECT_EQ(store.Rename("GT3", "GT3 dry"), std::nullopt);
    EXPECT_EQ(Files(), std::set<std::string>{"GT3 dry.xml"});
    // The content moves unchanged; only the name differs.
    EXPECT_EQ(ReadFile(store.PathOf("GT3 dry")), content);
}

TEST_F(ProfileStoreTest, RenameRefusesAnExistingTargetOrAMissingSourceAndKeepsBoth) {
    ASSERT_EQ(store.Write("GT3", Unusual(1)), std::nullopt);
    ASSERT_EQ(store.Write("Road", Unusual(2)), std::nullopt);
    const std::string gt3 = ReadFile(store.PathOf("GT3")), road = ReadFile(store.PathOf("Road"));

    // Each refusal names its cause: an existing target, a missing source, or a bad name on either
    // side.
    const struct Case {
        const char *from, *to, *error;
    } cases[] = {
        {"GT3", "Road", "there is already a profile \"Road\""},
        {"Road", "GT3", "there is already a profile \"GT3\""},
        {"Ghost", "Spirit", "there is no profile \"Ghost\""},
        {"GT3", "sub/GT3", "a profile name may not contain '/'"},
        {".GT3", "GT4", "a profile name may not start with '.'"},
    };
    // After each refusal both profiles are still there with their own content.
    for (const Case& c : cases) {
        EXPECT_EQ(store.Rename(c.from, c.to), c.error) << c.from << " -> " << c.to;
        EXPECT_EQ(Files(), (std::set<std::string>{"GT3.xml", "Road.xml"}));
        EXPECT_EQ(ReadFile(store.PathOf("GT3")), gt3);
        EXPECT_EQ(ReadFile(store.PathOf("Road")), road);
    }
}

TEST_F(ProfileStoreTest, RemoveTakesTheProfileAndSaysWhenThereIsNone) {
    ASSERT_EQ(store.Write("GT3", Unusual(1)), std::nullopt);
    ASSERT_EQ(store.Write("Road", Unusual(2)), std::nullopt);
    EXPECT_EQ(store.Remove("GT3"), std::nullopt);
    EXPECT_EQ(Files(), std::set<std::string>{"Road.xml"});
    // A second removal of the same name reports it absent.
    EXPECT_EQ(store.Remove("GT3"), "there is no profile \"GT3\"");
    // "x/../Road" would lead to Road.xml, but is refused for its '/', so Road is kept.
    EXPECT_EQ(store.Remove("x/../Road"), "a profile name may not contain '/'");
    EXPECT_EQ(Files(), std::set<std::string>{"Road.xml"});
}

}  // namespace
