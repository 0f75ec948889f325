// The commands that change the settings in force: set, calibrate, reset.
#include <chrono>

#include "cli/Runner.h"
#include "cli/Settings.h"
#include "session/Session.h"

namespace cli {

int Runner::Set() {
    std::string error;
    const auto req = ParseSet(inv_.Args, error);
    if (!req) return Fail(error, ExitUsage);  // Parse has checked it already
    const session::Sent sent = req->Curve
                                   ? session_->SetCurve(unit_, req->Pedal, *req->Curve, req->Values)
                                   : session_->SetSettings(unit_, req->Pedal, req->Values);
    if (sent == session::Sent::Gone || !Flush()) return Gone();
    PrintSettings({req->Pedal}, "sent: " + req->Text);
    return ExitDone;
}

int Runner::Calibrate() {
    const Pedal p = *PedalNamed(inv_.Args[0]);
    // The position must be one the unit reported after this run began.
    const auto before = session_->State(unit_)->ValuesRead;
    const auto end = PollUntil(
        [&] {
            const auto s = session_->State(unit_);
            return !s || s->ValuesRead > before + 1;
        },
        std::chrono::milliseconds(waits_.AnswerMs));
    if (!session_->Exists(unit_)) return Gone();
    if (end == WaitEnd::Interrupted) return Fail("interrupted; nothing was sent");
    if (end == WaitEnd::Timeout)
        return Fail("the unit reported no pedal position within " +
                    std::to_string(waits_.AnswerMs) + " ms; nothing was sent");
    session_->TakeValues();
    const auto at = inv_.Args[1] == "rest" ? session::PedalEnd::Rest : session::PedalEnd::Press;
    if (session_->Calibrate(unit_, p, at) == session::Sent::Gone || !Flush()) return Gone();
    PrintSettings({p}, std::string("sent: calibrate ") + PedalName(p) + " " + inv_.Args[1]);
    return ExitDone;
}

int Runner::Reset() {
    // The window asks first ("Reset to default"); --yes or the terminal answers here.
    if (!AskYesNo(kResetQuestion, kResetCaption)) return Fail("not reset; nothing was sent");
    if (session_->Reset(unit_) == session::Sent::Gone || !Flush()) return Gone();
    PrintSettings({session::Pedals.begin(), session::Pedals.end()},
                  "sent: every setting to its default");
    return ExitDone;
}

}  // namespace cli
