// What a run prints of the units and their settings, and the commands that only look: list,
// show, watch.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/Json.h"
#include "cli/Runner.h"
#include "cli/Settings.h"
#include "pedal/BuildDate.h"
#include "session/Session.h"
#include "session/UnitState.h"

namespace cli {

namespace {

// Returns nullopt when the unit's BuildDate does not convert to a calendar date. UnitJson then
// writes null, and UnitLine leaves out the "built" part.
std::optional<pedal::CalendarDate> DateOf(const UnitState& s) {
    return pedal::BuildDateToCalendar(s.BuildDate);
}

}  // namespace

// --- output ------------------------------------------------------------------------------------

std::string Runner::UnitJson(const UnitState& s) const {
    // Every key is always present. A unit that has not answered gets nulls for serial, build and
    // build_date, so each entry has the same shape.
    JsonObject o;
    o.Int("index", IndexOf(s.Id)).Str("path", s.DevPath);
    if (Known(s.Id)) {
        o.Str("serial", session::SerialText(s.SerialNum)).Int("build", s.BuildNum);
        if (const auto d = DateOf(s)) {
            char date[16];
            // The 16-byte buffer fits the ten characters of a four-digit-year date plus the
            // terminating nul.
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", d->Year, d->Month, d->Day);
            o.Str("build_date", date);
        } else {
            o.Null("build_date");
        }
    } else {
        o.Null("serial").Null("build").Null("build_date");
    }
    return o.Text();
}

std::string Runner::UnitLine(const UnitState& s) const {
    std::string line = std::to_string(IndexOf(s.Id)) + " " + s.DevPath;
    // A unit that is not known has only its index and path to show.
    if (!Known(s.Id)) return line + " (not answering)";
    line += " serial " + session::SerialText(s.SerialNum) + " build " + std::to_string(s.BuildNum);
    if (DateOf(s)) line += " built " + session::BuildDateText(s.BuildDate);
    return line;
}

// Prints nothing when the unit's state is gone. In JSON, the pedals object is keyed by pedal name.
// In text, a non-empty note takes the place of the "unit ..." header line.
void Runner::PrintSettings(const std::vector<Pedal>& pedals, const std::string& note) {
    const auto s = session_->State(unit_);
    if (!s) return;
    if (inv_.Json) {
        JsonObject all;
        for (Pedal p : pedals)
            all.Raw(PedalName(p), PedalJson(s->Channel(p), p));
        console_.Out(JsonObject().Raw("unit", UnitJson(*s)).Raw("pedals", all.Text()).Text() +
                     "\n");
        return;
    }
    std::string text = note.empty() ? "unit " + UnitLine(*s) + "\n" : note + "\n";
    for (Pedal p : pedals)
        text += PedalText(s->Channel(p), p);
    console_.Out(text);
}

// --- list, show, watch -------------------------------------------------------------------------

int Runner::List() {
    const auto& denied = session_->PermissionDenied();
    std::vector<UnitState> states;
    // Units the session has no state for are left out of both the output and the exit check.
    for (UnitId u : session_->Units())
        if (auto s = session_->State(u)) states.push_back(*s);
    if (inv_.Json) {
        std::string units = "[", locked = "[";
        for (const UnitState& s : states)
            units += (units.size() > 1 ? "," : "") + UnitJson(s);
        for (const std::string& d : denied)
            locked += (locked.size() > 1 ? "," : "") + JsonString(d);
        console_.Out(JsonObject().Raw("units", units + "]").Raw("no_access", locked + "]").Text() +
                     "\n");
    } else {
        std::string text;
        for (const UnitState& s : states)
            text += UnitLine(s) + "\n";
        for (const std::string& d : denied)
            text += "- " + d + " (this user may not open it)\n";
        console_.Out(text);
    }
    // Units that never answered are listed normally and are also reported on standard error, after
    // the list.
    for (const UnitState& s : states)
        if (!Known(s.Id))
            console_.Err("trimdeckctl: the unit at " + s.DevPath + " did not answer within " +
                         std::to_string(waits_.AnswerMs) + " ms\n");
    // The hint names only the first device that could not be opened; one rule covers every unit.
    if (!denied.empty())
        console_.Err("trimdeckctl: to open " + denied.front() +
                     ", install Trimdeck's access rule 70-trimdeck.rules in "
                     "/usr/lib/udev/rules.d (the trimdeck package does this), run sudo "
                     "udevadm control --reload-rules and plug the unit in again\n");
    // No unit with state gives ExitNoUnit. The "no pedal unit" line is skipped when devices were
    // denied, because the hint above already explains.
    if (states.empty()) {
        if (denied.empty()) console_.Err("trimdeckctl: no pedal unit is connected\n");
        return ExitNoUnit;
    }
    return ExitDone;
}

int Runner::Show() {
    std::vector<Pedal> pedals;
    // Names that are not pedals are skipped, and repeats are dropped in first-seen order: "brake
    // clutch brake" gives brake, then clutch.
    for (const std::string& a : inv_.Args)
        if (const auto p = PedalNamed(a);
            p && std::find(pedals.begin(), pedals.end(), *p) == pedals.end())
            pedals.push_back(*p);
    if (pedals.empty()) pedals.assign(session::Pedals.begin(), session::Pedals.end());
    PrintSettings(pedals);
    return ExitDone;
}

int Runner::Watch() {
    // With Rate 50, the period is 1e9 / 50 = 20,000,000 ns, or 20 ms.
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / inv_.Rate));
    session_->SetValuesPace(period);
    // On a terminal the three pedals are redrawn in place: with bars from 56 columns, as
    // numbers alone from 44 (a line as wide as the terminal would wrap and break the
    // redraw); one plain line a sample elsewhere.
    const int columns = console_.Columns();
    // In-place redraw needs a terminal, no --json and at least 44 columns; otherwise each sample
    // becomes one appended line.
    const bool inPlace = console_.OutIsTerminal() && !inv_.Json && columns >= 44;
    const bool bars = inPlace;
    const bool withBars = columns >= 56;
    const auto start = Clock::now();
    auto next = start;
    long samples = 0;
    bool drawn = false;
    while ((inv_.Count == 0 || samples < inv_.Count) && !console_.OutClosed()) {
        // Tells the session the time at which this sample's values will be taken.
        session_->ValuesTakenNextAt(next);
        // Nothing to wait for but the time of the next sample (or Ctrl-C).
        step_ = period;
        // Since done never holds, the wait ends by Timeout at `next` or by Interrupted. A `next`
        // already past returns after a single poll.
        const auto end = PollUntil([] { return false; }, next - Clock::now());
        step_ = kStep;
        if (end == WaitEnd::Interrupted) break;
        if (!session_->Exists(unit_)) {
            if (bars && drawn) console_.Out("\n");
            return Gone();
        }
        next += period;
        // With a 20 ms period, a sample taken 50 ms late puts `next` at now + 20 ms instead of
        // firing the missed samples one after another.
        if (next < Clock::now()) next = Clock::now() + period;  // behind: no burst to catch up
        ++samples;
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        const auto s = session_->State(unit_);
        if (!s) return Gone();
        if (inv_.Json) {
            JsonObject o;
            char tt[32];
            std::snprintf(tt, sizeof tt, "%.3f", t);
            o.Raw("t", tt);
            for (Pedal p : session::Pedals) {
                const pedal::Channel& c = s->Channel(p);
                o.Raw(PedalName(p), JsonObject()
                                        .Int("raw", c.ChannelValue)
                                        .Int("deadzone", c.ChannelValueDeadZone)
                                        .Int("output", c.ChannelValueCalculated)
                                        .Text());
            }
            console_.Out(o.Text() + "\n");
        } else if (bars) {
            // 80 columns gives a 32-wide bar; 56 columns clamps up to 8; 200 columns clamps down
            // to 60.
            const int width = std::clamp(columns - 48, 8, 60);
            // After the first frame, ESC [3A moves the cursor up the three pedal lines so that
            // they are overwritten.
            std::string text = drawn ? "\x1b[3A" : "";
            for (Pedal p : session::Pedals) {
                const pedal::Channel& c = s->Channel(p);
                // Maps 0..65535 onto 0..100: 65535 gives 100.0, and 32768 gives about 50.0.
                const auto pct = [](std::int32_t v) { return v / 655.35; };
                // Clamped so that an output outside 0..65535 never makes the bar shorter than
                // empty or longer than width.
                const int fill = static_cast<int>(std::lround(
                    std::clamp(pct(c.ChannelValueCalculated), 0.0, 100.0) * width / 100.0));
                char line[160];
                std::snprintf(line, sizeof line, "%-9s raw %5d  dz %5.1f%%  out %5.1f%%",
                              PedalName(p), c.ChannelValue, pct(c.ChannelValueDeadZone),
                              pct(c.ChannelValueCalculated));
                text += "\r" + std::string(line);
                if (withBars)
                    text += " [" + std::string(fill, '#') + std::string(width - fill, ' ') + "]";
                text += "\x1b[K\n";
            }
            console_.Out(text);
            drawn = true;
        } else {
            // Each line holds the time, then raw, dead-zone and calculated values for clutch,
            // brake and throttle.
            char line[200];
            std::snprintf(
                line, sizeof line, "%.3f clutch %d %d %d brake %d %d %d throttle %d %d %d\n", t,
                s->ClutchChannel.ChannelValue, s->ClutchChannel.ChannelValueDeadZone,
                s->ClutchChannel.ChannelValueCalculated, s->BreakChannel.ChannelValue,
                s->BreakChannel.ChannelValueDeadZone, s->BreakChannel.ChannelValueCalculated,
                s->ThrottleChannel.ChannelValue, s->ThrottleChannel.ChannelValueDeadZone,
                s->ThrottleChannel.ChannelValueCalculated);
            console_.Out(line);
        }
    }
    return ExitDone;
}

}  // namespace cli
