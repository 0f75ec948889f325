// One run of trimdeckctl: the runner that greets the units, does a command and ends, shared by
// the files that implement its commands.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Ctl.h"
#include "prompts/Prompts.h"
#include "session/Autoswitch.h"
#include "session/Session.h"
#include "session/SessionObserver.h"
#include "session/UnitRecords.h"

namespace cli {

using Clock = std::chrono::steady_clock;
using session::Pedal;
using session::Setting;
using session::UnitId;
using session::UnitState;

// What the command line prints and asks in its own words.
inline constexpr const char* kSaved = "Settings successfully saved to Pedal";
inline constexpr const char* kLoaded = "Settings successfully loaded from Pedal";
inline constexpr const char* kResetCaption = "Reset to default";
inline constexpr const char* kResetQuestion =
    "Put every setting of the three pedals back to its default, the calibration (rest and "
    "press positions) included? The unit keeps its stored settings until they are stored "
    "again.";

// The commands that need no unit (profile list, show, delete, rename; autoswitch list, add,
// remove, default): their exit code; none for every other command.
std::optional<int> RunWithoutUnits(const Invocation& inv, Console& console,
                                   const std::string& configDir);

// A private file that holds standard input for a reader that reads files; removed with it.
class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
    // Writes `bytes` to a new file in $TMPDIR (or /tmp); the error text when it could not.
    std::optional<std::string> Write(std::string_view bytes);
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// A text the window shows over several lines, as one line.
std::string OneLine(std::string text);
settings::UnitSettings SettingsOf(const UnitState& s);

class Runner final : public session::SessionObserver, public prompts::Prompts {
  public:
    Runner(const Invocation& inv, device::HidPlatform& platform, Console& console,
           const Interrupt& interrupt, const Waits& waits, const std::string& liveDir,
           const std::string& configDir)
        : inv_(inv),
          platform_(platform),
          console_(console),
          interrupt_(interrupt),
          waits_(waits),
          liveDir_(liveDir),
          configDir_(configDir) {}

    int Go();

    // --- what the session tells ---
    void FirmwareProgress(const session::FirmwareUpdate& u) override { DrawProgress(u); }

    // --- what the session asks ---
    void Message(const std::string& text) override { messages_.push_back(OneLine(text)); }
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    // The command line keeps what a run leaves in force on its own (KeepLive) and stores only
    // when told to (`store`): it goes on without storing.
    prompts::StoreAnswer AskStore(const std::string&, const std::string&) override {
        return prompts::StoreAnswer::DontStore;
    }
    // The command line names its files and parts itself: no command asks for them.
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFile(const std::string&) override { return std::nullopt; }
    std::optional<prompts::LoadFilter> ChooseLoadFilter() override { return std::nullopt; }
    // No command asks for a text.
    std::optional<std::string> AskText(const std::string&, const std::string&,
                                       const std::string&) override {
        return std::nullopt;
    }

  private:
    enum class WaitEnd { Done, Timeout, Interrupted };
    // Runs the session (its messages, arrivals, values) until `done` holds, `limit` has
    // passed or the user interrupts.
    template <typename F>
    WaitEnd PollUntil(F done, Clock::duration limit);
    // Every unit has said who it is and what it holds.
    bool AllKnown() const;
    bool Known(UnitId u) const;
    // The unit --unit names (or the only one); none with the exit code set.
    std::optional<UnitId> ChooseUnit(int& exit);
    int Fail(const std::string& text, int exit = ExitFailed) {
        console_.Err("trimdeckctl: " + text + "\n");
        return exit;
    }
    // What a unit gone in the middle of a command prints.
    int Gone() { return Fail("the unit went away"); }
    // Waits until the unit has every message sent to it written; false when it failed.
    bool Flush() { return Flush(unit_); }
    bool Flush(UnitId unit);
    // A wait for the unit's answer of up to the answer time, for the session's operations
    // that wait (Store, Reload); how it ended is kept in answerEnd_.
    session::Wait AnswerWait();
    int IndexOf(UnitId u) const;
    void Warn(const std::string& text) { console_.Err("trimdeckctl: warning: " + text + "\n"); }

    // --- the records of settings left in force (cli/RunRecords.cpp) ---
    // Takes `unit`'s record lock (session/UnitRecords.h); false when the records cannot be
    // used (told once) or the lock was not had (told; `interrupted_` set when the user
    // interrupted the wait).
    bool HoldRecord(UnitId unit);
    // What an earlier program left in force on `unit` goes back in force; only with its record
    // held.
    void RestoreLive(UnitId unit);
    // What this run leaves in force on `unit` without storing it is kept for the next; the
    // lock goes.
    void KeepLive(UnitId unit);
    // The lock goes, nothing is kept (a watch, which changes nothing and may last).
    void ReleaseRecord(UnitId unit);

    // --- output (cli/RunShow.cpp) ---
    std::string UnitJson(const UnitState& s) const;
    std::string UnitLine(const UnitState& s) const;
    // `show` of some pedals: the unit, then each pedal.
    void PrintSettings(const std::vector<Pedal>& pedals, const std::string& note = {});

    // --- the commands ---
    // Looking (cli/RunShow.cpp).
    int List();
    int Show();
    int Watch();
    // Changing the settings in force (cli/RunSettings.cpp).
    int Set();
    int Calibrate();
    int Reset();
    // The stored settings and the settings files (cli/RunStore.cpp).
    int Reload();
    int Store();
    int Save();
    int Load();
    // The firmware update and its progress line (cli/RunFirmware.cpp).
    int Flash();
    void DrawProgress(const session::FirmwareUpdate& u);
    // Profiles and the per-game switcher (cli/Profiles.cpp).
    int ProfileSave();
    int ProfileApply();
    // autoswitch: the loop, and one visit of the units when something is due.
    int Autoswitch();
    // A switch's line (as JSON under --json).
    void Log(const std::string& line);
    // True when another visit is due (a unit arrived meanwhile).
    bool SwitchUnits(session::Switcher& switcher);

    const Invocation& inv_;
    device::HidPlatform& platform_;
    Console& console_;
    const Interrupt& interrupt_;
    const Waits& waits_;
    const std::string liveDir_;
    const std::string configDir_;
    // The records of what runs left in force: opened at the first use, once.
    std::optional<session::InForceRecords> records_;
    bool recordsTried_ = false;
    // How long a run waits for another run on the same unit to end.
    static constexpr std::chrono::milliseconds kRecordLockLimit{60000};
    std::unique_ptr<session::Session> session_;
    UnitId unit_;
    std::vector<std::string> messages_;  // message boxes since they were last cleared
    // How the last wait for a unit's answer (AnswerWait) ended.
    WaitEnd answerEnd_ = WaitEnd::Done;
    // The firmware progress line.
    Clock::time_point flashStart_{};
    Clock::time_point lastDraw_{};
    bool progressShown_ = false;
    // How often a wait looks at the units' values.
    static constexpr Clock::duration kStep = std::chrono::milliseconds(5);
    Clock::duration step_ = kStep;
    bool interrupted_ = false;  // a wait was interrupted
};

template <typename F>
Runner::WaitEnd Runner::PollUntil(F done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        session_->Poll();
        session_->TakeValues();
        if (done()) return WaitEnd::Done;
        const auto now = Clock::now();
        if (now >= deadline) return WaitEnd::Timeout;
        // Values are taken every few milliseconds; messages wake the poll at once.
        const auto wait = std::min<Clock::duration>(deadline - now, step_);
        pollfd fds[3] = {{session_->WakeFd(), POLLIN, 0},
                         {session_->ArrivalFd(), POLLIN, 0},
                         {interrupt_.Fd, POLLIN, 0}};
        const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        if (::poll(fds, 3, ms) > 0) {
            if (fds[1].revents & POLLIN) session_->ArrivalReady();
            if ((fds[2].revents & POLLIN) && interrupt_.Take && interrupt_.Take()) {
                interrupted_ = true;
                return WaitEnd::Interrupted;
            }
        }
    }
}

}  // namespace cli
