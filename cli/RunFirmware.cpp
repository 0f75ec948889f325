// The firmware update from the command line: flash, and its progress line on a terminal.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/Json.h"
#include "cli/Runner.h"
#include "session/Session.h"

namespace cli {

// Called through FirmwareProgress each time the session reports progress. It draws only when
// standard error is a terminal, so piped output gets no carriage returns, and only when the length
// is known, so the percentage never divides by zero.
void Runner::DrawProgress(const session::FirmwareUpdate& u) {
    if (!console_.ErrIsTerminal() || u.Length() == 0) return;
    const auto now = Clock::now();
    const bool last = u.Sent() >= u.Length();
    // Redraws are held to one per 100 ms. The first draw and the last one (Sent reaching Length)
    // always go through, so the line ends showing the full count.
    if (!last && progressShown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    progressShown_ = true;
    // The rate and time left are measured from flashStart_, which Flash sets before starting. For
    // example, 512 KiB sent in 4 s gives 128.0 KiB/s, and 256 KiB still to send then shows 2 s
    // left.
    const double secs = std::chrono::duration<double>(now - flashStart_).count();
    const double pct = 100.0 * static_cast<double>(u.Sent()) / static_cast<double>(u.Length());
    const double rate = secs > 0 ? static_cast<double>(u.Sent()) / secs : 0;
    const double left = rate > 0 ? static_cast<double>(u.Length() - u.Sent()) / rate : 0;
    const int width = 30;
    // The bar is truncated toward zero: 50% of a 30-wide bar is 15 '#' and 15 spaces, and 49.9%
    // gives 14.
    const int fill = static_cast<int>(pct * width / 100.0);
    char line[200];
    // The leading \r goes back to the start of the line, and the closing ESC [K erases whatever a
    // longer earlier line left to the right.
    std::snprintf(line, sizeof line,
                  "\r[%s%s] %5.1f%% %llu/%llu bytes %.1f KiB/s %.0f s left\x1b[K",
                  std::string(static_cast<std::size_t>(fill), '#').c_str(),
                  std::string(static_cast<std::size_t>(width - fill), ' ').c_str(), pct,
                  static_cast<unsigned long long>(u.Sent()),
                  static_cast<unsigned long long>(u.Length()), rate / 1024.0, left);
    console_.Err(line);
}

int Runner::Flash() {
    const std::string image = inv_.Args[0];
    const auto before = session_->State(unit_);
    // Cleared so that the Declined case reads only the message boxes the session showed while
    // starting this update.
    messages_.clear();
    // Set before the start, since the first progress report, and so the first DrawProgress, can
    // come during StartFirmwareUpdate.
    flashStart_ = Clock::now();
    const session::UpdateStart started = session_->StartFirmwareUpdate(unit_, image);
    switch (started.Result) {
        case session::UpdateStart::Kind::Started:
            break;
        case session::UpdateStart::Kind::Gone:
            return Gone();
        case session::UpdateStart::Kind::FileError:
            return Fail(started.Error.Text);
        case session::UpdateStart::Kind::Declined:
            // The image check says why, in the words it shows in a box.
            if (!messages_.empty()) return Fail(messages_.front());
            return Fail("the update was not confirmed; nothing was sent");
    }
    // The unit comes back running the build of the image the session checked and announced.
    const std::uint16_t build = session_->Firmware().ImageBuild();
    const std::uint64_t bytes = session_->Firmware().Length();
    using State = session::FirmwareUpdate::State;
    const auto running = [&] { return session_->Firmware().Running(); };
    // The limit of a year only bounds the wait; in practice the sending ends it, or Ctrl-C does.
    auto end = PollUntil([&] { return !running(); }, std::chrono::hours(24 * 365));
    // Ends the progress line so the messages that follow start on a line of their own.
    if (progressShown_) console_.Err("\n");
    if (end == WaitEnd::Interrupted) {
        session_->CancelFirmwareUpdate();
        // Flushed only while the unit still exists, so the cancel is written out before the run
        // ends.
        if (session_->Exists(unit_)) Flush();
        return Fail("firmware update cancelled; the unit keeps the firmware it has");
    }
    if (session_->Firmware().Current() != State::Done)
        return Fail(session_->Firmware().Current() == State::Failed
                        ? "the unit went away during the firmware update; the update did not "
                          "finish"
                        : "the firmware update did not finish");
    // The unit checks the image, restarts, and comes back as a new device.
    if (console_.ErrIsTerminal() && !inv_.Json)
        console_.Err("the image is sent; waiting for the unit to restart\n");
    // The restarted unit shows up under another UnitId, so it is found by serial number among the
    // known units other than the old id.
    const auto back = [&]() -> std::optional<UnitState> {
        for (UnitId u : session_->Units())
            if (u != unit_ && Known(u))
                if (auto s = session_->State(u); s && s->SerialNum == before->SerialNum) return s;
        return std::nullopt;
    };
    // Waits up to RestartMs for that unit to appear and answer.
    end =
        PollUntil([&] { return back().has_value(); }, std::chrono::milliseconds(waits_.RestartMs));
    if (end == WaitEnd::Interrupted)
        return Fail("interrupted while waiting for the unit to restart; the image was sent");
    const auto now = back();
    if (!now)
        return Fail("the image was sent, but the unit did not come back within " +
                    std::to_string(waits_.RestartMs / 1000) + " s");
    if (now->BuildNum != build)
        return Fail("the unit came back with build " + std::to_string(now->BuildNum) +
                    ", not the image's build " + std::to_string(build));
    // Counts from flashStart_, so the seconds include the wait for the restart.
    const double secs = std::chrono::duration<double>(Clock::now() - flashStart_).count();
    // From here on, the runner addresses the restarted unit under its new id.
    unit_ = now->Id;
    if (inv_.Json)
        console_.Out(JsonObject()
                         .Raw("unit", UnitJson(*now))
                         .Int("build", now->BuildNum)
                         .Int("bytes", static_cast<long long>(bytes))
                         .Num("seconds", std::round(secs * 100) / 100)
                         .Text() +
                     "\n");
    else
        console_.Out("firmware updated: unit " + UnitLine(*now) + "\n");
    return ExitDone;
}

}  // namespace cli
