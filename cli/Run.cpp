// One run of trimdeckctl on a session: find the units, wait until each has said who it is and
// what it holds, choose one, do the command, let every message reach the unit, end.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/Ctl.h"
#include "cli/Json.h"
#include "cli/LiveRecord.h"
#include "cli/Runner.h"
#include "cli/Settings.h"
#include "pedal/BuildDate.h"
#include "pedal/Commands.h"
#include "session/Session.h"
#include "session/SettingUnits.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"
#include "sys/UniqueFd.h"

namespace cli {

namespace {

std::optional<pedal::CalendarDate> DateOf(const UnitState& s) {
    return pedal::BuildDateToCalendar(s.BuildDate);
}

}  // namespace

InputFile::~InputFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::optional<std::string> InputFile::Write(std::string_view bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/trimdeckctl-XXXXXX";
    const sys::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) return "cannot hold standard input in " + pattern + ": " + std::strerror(errno);
    path_ = pattern;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "cannot hold standard input in " + path_ + ": " + std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::string OneLine(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            // A line that ends without a stop of its own ("error code: 5") gets one, so the
            // next line reads as the next sentence.
            if (!out.empty() && std::isalnum(static_cast<unsigned char>(out.back()))) out += '.';
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

UnitSettings SettingsOf(const UnitState& s) {
    return {s.ClutchChannel, s.BreakChannel, s.ThrottleChannel};
}

bool Runner::Known(UnitId u) const {
    const auto s = session_->State(u);
    return s &&
           std::all_of(s->SettingsKnown.begin(), s->SettingsKnown.end(), [](bool k) { return k; });
}

bool Runner::AllKnown() const {
    for (UnitId u : session_->Units())
        if (!Known(u)) return false;
    return true;
}

int Runner::IndexOf(UnitId u) const {
    const auto units = session_->Units();
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i] == u) return static_cast<int>(i) + 1;
    return 0;
}

bool Runner::Flush() {
    const auto end = PollUntil([&] { return !session_->SendPending(unit_); },
                               std::chrono::milliseconds(waits_.AnswerMs));
    const auto s = session_->State(unit_);
    return end == WaitEnd::Done && s && !s->HasError;
}

bool Runner::AskYesNo(const std::string& text, const std::string& caption) {
    if (inv_.Yes) return true;
    if (!console_.InIsTerminal()) return false;
    console_.Err(OneLine(caption + ": " + text) + " [y/N] ");
    const auto answer = console_.ReadLine();
    if (!answer) console_.Err("\n");
    std::string a = answer.value_or("");
    std::transform(a.begin(), a.end(), a.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return a == "y" || a == "yes";
}

std::optional<UnitId> Runner::ChooseUnit(int& exit) {
    const auto units = session_->Units();
    std::vector<UnitState> states;
    for (UnitId u : units)
        if (auto s = session_->State(u)) states.push_back(*s);
    const auto listing = [&] {
        std::string text;
        for (const UnitState& s : states)
            text += (text.empty() ? "" : ", ") + UnitLine(s);
        return text;
    };
    if (inv_.Unit.empty()) {
        if (states.size() == 1) return states[0].Id;
        exit = Fail(std::to_string(states.size()) +
                        " units are connected; choose one with --unit: " + listing(),
                    ExitUsage);
        return std::nullopt;
    }
    const std::string& want = inv_.Unit;
    if (want.find('/') != std::string::npos) {
        for (const UnitState& s : states)
            if (s.DevPath == want) return s.Id;
    } else {
        const bool digits =
            std::all_of(want.begin(), want.end(), [](unsigned char c) { return std::isdigit(c); });
        if (digits && want.size() <= 3) {
            const int n = std::stoi(want);
            if (n >= 1 && n <= static_cast<int>(states.size()))
                return states[static_cast<std::size_t>(n - 1)].Id;
        }
        const bool hex =
            want.size() <= 8 &&
            std::all_of(want.begin(), want.end(), [](unsigned char c) { return std::isxdigit(c); });
        if (hex) {
            const auto serial = static_cast<std::uint32_t>(std::stoul(want, nullptr, 16));
            for (const UnitState& s : states)
                if (Known(s.Id) && s.SerialNum == serial) return s.Id;
        }
    }
    exit = Fail("no unit is \"" + want + "\"; connected: " + listing(), ExitNoUnit);
    return std::nullopt;
}

// --- output ------------------------------------------------------------------------------------

std::string Runner::UnitJson(const UnitState& s) const {
    JsonObject o;
    o.Int("index", IndexOf(s.Id)).Str("path", s.DevPath);
    if (Known(s.Id)) {
        o.Str("serial", session::SerialText(s.SerialNum)).Int("build", s.BuildNum);
        if (const auto d = DateOf(s)) {
            char date[16];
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
    if (!Known(s.Id)) return line + " (not answering)";
    line += " serial " + session::SerialText(s.SerialNum) + " build " + std::to_string(s.BuildNum);
    if (DateOf(s)) line += " built " + session::BuildDateText(s.BuildDate);
    return line;
}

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

// --- the run -----------------------------------------------------------------------------------

int Runner::Go() {
    if (inv_.Command == "autoswitch") return Autoswitch();
    session_ = std::make_unique<session::Session>(platform_, *this);
    session_->AddObserver(*this);
    session_->Poll();  // the first poll searches and greets every unit
    // Each unit answers the greeting with who it is, then with its three settings.
    PollUntil([&] { return AllKnown(); }, std::chrono::milliseconds(waits_.AnswerMs));
    texts_.clear();  // the build warnings of the greeting: `list` and `show` give the build

    const auto& denied = session_->PermissionDenied();
    if (inv_.Command == "list") return List();
    if (session_->Units().empty()) {
        if (!denied.empty())
            return Fail("a Korvelax pedal unit is connected (" + denied.front() +
                            "), but this user may not open it: install Trimdeck's access rule "
                            "70-trimdeck.rules in /usr/lib/udev/rules.d (the trimdeck package "
                            "does this), run sudo udevadm control --reload-rules and plug the "
                            "unit in again",
                        ExitNoUnit);
        return Fail("no pedal unit is connected", ExitNoUnit);
    }
    int exit = ExitDone;
    const auto chosen = ChooseUnit(exit);
    if (!chosen) return exit;
    unit_ = *chosen;
    if (!Known(unit_)) {
        const auto s = session_->State(unit_);
        return Fail("the unit at " + (s ? s->DevPath : std::string("?")) +
                    " did not answer within " + std::to_string(waits_.AnswerMs) + " ms");
    }
    const auto& pages = session_->Pages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].Unit == unit_) session_->SelectPage(static_cast<int>(i));
    if (session_->CurrentDevice() != unit_) return Gone();

    // The command, and whether it changes or watches settings (those warn of a build this
    // program was not made for; list and show print the build anyway).
    struct Command {
        const char* Name;
        int (Runner::*Run)();
        bool Changes;
    };
    static constexpr Command commands[] = {
        {"show", &Runner::Show, false},
        {"watch", &Runner::Watch, true},
        {"set", &Runner::Set, true},
        {"calibrate", &Runner::Calibrate, true},
        {"reset", &Runner::Reset, true},
        {"reload", &Runner::Reload, true},
        {"store", &Runner::Store, true},
        {"save", &Runner::Save, true},
        {"load", &Runner::Load, true},
        {"flash", &Runner::Flash, false},
        {"profile save", &Runner::ProfileSave, true},
        {"profile apply", &Runner::ProfileApply, true},
    };
    const std::string c = inv_.Command == "profile" ? "profile " + inv_.Args[0] : inv_.Command;
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const Command& k) { return c == k.Name; });
    if (command == std::end(commands)) return Fail("unknown command \"" + c + "\"", ExitUsage);
    if (command->Changes) {
        const auto s = session_->State(unit_);
        if (s && s->BuildNum != pedal::RequiredBuildNum)
            console_.Err("trimdeckctl: warning: the unit runs firmware build " +
                         std::to_string(s->BuildNum) + "; this version works with build " +
                         std::to_string(pedal::RequiredBuildNum) + "\n");
    }
    // The greeting's request put the stored settings in force.
    stored_ = SettingsOf(*session_->State(unit_));
    const bool remember = !liveDir_.empty() && c != "flash";
    // From reading the record to writing it the unit's lock is held, so that runs on the unit
    // at once take turns; a watch, which changes nothing and may last, lets go after the read.
    if (remember && !HoldRecord() && interrupted_) return Fail("interrupted; nothing was sent");
    if (remember && c != "reload") RestoreLive();
    const bool keep = remember && c != "watch";
    if (!keep) unitLock_.reset();
    const int result = (this->*(command->Run))();
    if (keep) KeepLive();
    return result;
}

bool Runner::HoldRecord() {
    if (unitLock_) return true;
    if (!recordsTried_) {
        recordsTried_ = true;
        std::string error;
        records_ = LiveRecords::Open(liveDir_, error);
        if (!records_)  // said once, however many units and visits follow
            Warn(error + "; what a run leaves in force is not kept for the next");
    }
    if (!records_) return false;
    const auto s = session_->State(unit_);
    if (!s) return false;
    std::string error;
    bool interrupted = false;
    unitLock_ = records_->Lock(s->SerialNum, kRecordLockLimit, interrupt_.Fd, error, interrupted);
    if (interrupted && interrupt_.Take && interrupt_.Take()) interrupted_ = true;
    if (!unitLock_ && !interrupted_)
        Warn(error +
             "; starting from the unit's stored settings, and what this run leaves in "
             "force is not kept");
    return unitLock_.has_value();
}

void Runner::RestoreLive() {
    if (!unitLock_) return;
    const auto s = session_->State(unit_);
    LiveRecord record;
    std::string error;
    switch (records_->Read(s->SerialNum, record, error)) {
        case LiveRecords::Found::None:
            return;
        case LiveRecords::Found::Dropped:
            Warn(error + "; it is dropped and nothing of it was sent");
            return;
        case LiveRecords::Found::Blocked:
            recordBlocked_ = true;
            Warn(error + "; what this run leaves in force is not kept");
            return;
        case LiveRecords::Found::Record:
            break;
    }
    if (!SameSettings(record.Stored, *stored_)) {
        records_->Remove(s->SerialNum);
        Warn(
            "the unit's stored settings changed since an earlier run left settings in force "
            "without storing them; those settings are dropped");
        return;
    }
    session_->WithUnit(unit_, [&](device::HidDevice& d) {
        for (Pedal p : session::Pedals)
            session::ChannelOf(d, p).AssignSettings(
                record.Live[static_cast<std::size_t>(session::IndexOf(p))]);
    });
    for (Pedal p : session::Pedals) {
        const auto i = static_cast<std::size_t>(session::IndexOf(p));
        if (!record.Live[i].SameSettings(record.Stored[i]))
            session_->UpdateConfig(p, session::Origin::User);
    }
    Flush();
}

void Runner::KeepLive() {
    // The lock goes when this ends, whatever happens here.
    const std::optional<sys::FileLock> held = std::move(unitLock_);
    unitLock_.reset();
    if (!held || std::exchange(recordBlocked_, false)) return;
    const auto s = session_->State(unit_);
    if (!s || !stored_ || !Known(unit_)) return;
    const UnitSettings live = SettingsOf(*s);
    if (SameSettings(live, *stored_)) {
        records_->Remove(s->SerialNum);
        return;
    }
    LiveRecord record;
    record.Stored = *stored_;
    record.Live = live;
    if (const auto error = records_->Write(s->SerialNum, record))
        Warn("the settings left in force could not be kept for the next run: " + *error);
}

// --- list, show, watch -------------------------------------------------------------------------

int Runner::List() {
    const auto& denied = session_->PermissionDenied();
    std::vector<UnitState> states;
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
    for (const UnitState& s : states)
        if (!Known(s.Id))
            console_.Err("trimdeckctl: the unit at " + s.DevPath + " did not answer within " +
                         std::to_string(waits_.AnswerMs) + " ms\n");
    if (!denied.empty())
        console_.Err("trimdeckctl: to open " + denied.front() +
                     ", install Trimdeck's access rule 70-trimdeck.rules in "
                     "/usr/lib/udev/rules.d (the trimdeck package does this), run sudo "
                     "udevadm control --reload-rules and plug the unit in again\n");
    if (states.empty()) {
        if (denied.empty()) console_.Err("trimdeckctl: no pedal unit is connected\n");
        return ExitNoUnit;
    }
    return ExitDone;
}

int Runner::Show() {
    std::vector<Pedal> pedals;
    for (const std::string& a : inv_.Args)
        if (const auto p = PedalNamed(a);
            p && std::find(pedals.begin(), pedals.end(), *p) == pedals.end())
            pedals.push_back(*p);
    if (pedals.empty()) pedals.assign(session::Pedals.begin(), session::Pedals.end());
    PrintSettings(pedals);
    return ExitDone;
}

int Runner::Watch() {
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / inv_.Rate));
    session_->SetValuesPace(period);
    // On a terminal the three pedals are redrawn in place: with bars from 56 columns, as
    // numbers alone from 44 (a line as wide as the terminal would wrap and break the
    // redraw); one plain line a sample elsewhere.
    const int columns = console_.Columns();
    const bool inPlace = console_.OutIsTerminal() && !inv_.Json && columns >= 44;
    const bool bars = inPlace;
    const bool withBars = columns >= 56;
    const auto start = Clock::now();
    auto next = start;
    long samples = 0;
    bool drawn = false;
    while ((inv_.Count == 0 || samples < inv_.Count) && !console_.OutClosed()) {
        session_->ValuesTakenNextAt(next);
        // Nothing to wait for but the time of the next sample (or Ctrl-C).
        step_ = period;
        const auto end = PollUntil([] { return false; }, next - Clock::now());
        step_ = kStep;
        if (end == WaitEnd::Interrupted) break;
        if (!session_->Exists(unit_)) {
            if (bars && drawn) console_.Out("\n");
            return Gone();
        }
        next += period;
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
            const int width = std::clamp(columns - 48, 8, 60);
            std::string text = drawn ? "\x1b[3A" : "";
            for (Pedal p : session::Pedals) {
                const pedal::Channel& c = s->Channel(p);
                const auto pct = [](std::int32_t v) { return v / 655.35; };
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

// --- settings ----------------------------------------------------------------------------------

int Runner::Set() {
    std::string error;
    const auto req = ParseSet(inv_.Args, error);
    if (!req) return Fail(error, ExitUsage);  // Parse has checked it already
    if (req->Curve)
        session_->SetCurve(req->Pedal, *req->Curve, req->Values);
    else
        session_->SetSettings(req->Pedal, req->Values);
    if (!Flush()) return Gone();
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
    if (inv_.Args[1] == "rest")
        session_->CalibrateRest(p);
    else
        session_->CalibratePress(p);
    if (!Flush()) return Gone();
    PrintSettings({p}, std::string("sent: calibrate ") + PedalName(p) + " " + inv_.Args[1]);
    return ExitDone;
}

int Runner::Reset() {
    // The window asks first ("Reset to default"); --yes or the terminal answers here.
    if (!AskYesNo(session::ResetQuestionText, session::ResetCaption))
        return Fail("not reset; nothing was sent");
    session_->ResetToDefaults();
    if (!Flush()) return Gone();
    PrintSettings({session::Pedals.begin(), session::Pedals.end()},
                  "sent: every setting to its default");
    return ExitDone;
}

int Runner::Reload() {
    texts_.clear();
    session_->LoadFromUnit();
    const auto end = PollUntil(
        [&] {
            return !session_->Exists(unit_) ||
                   std::find(texts_.begin(), texts_.end(), kLoaded) != texts_.end();
        },
        std::chrono::milliseconds(waits_.AnswerMs));
    if (!session_->Exists(unit_)) return Gone();
    if (end != WaitEnd::Done)
        return Fail(end == WaitEnd::Interrupted ? "interrupted before the unit answered"
                                                : "the unit did not send its stored settings "
                                                  "within " +
                                                      std::to_string(waits_.AnswerMs) + " ms");
    stored_ = SettingsOf(*session_->State(unit_));
    PrintSettings({session::Pedals.begin(), session::Pedals.end()}, kLoaded);
    return ExitDone;
}

namespace {

struct Mismatch {
    Pedal P;
    std::string Field;
    std::string Sent, Stored;  // as `show` prints them
};

// Every setting that differs between what was in force and what the unit stored.
std::vector<Mismatch> Compare(const UnitState& sent, const UnitState& stored) {
    std::vector<Mismatch> out;
    for (Pedal p : session::Pedals) {
        const pedal::Channel &a = sent.Channel(p), &b = stored.Channel(p);
        const auto number = [&](const std::string& name, long long x, long long y) {
            if (x != y) out.push_back({p, name, std::to_string(x), std::to_string(y)});
        };
        const auto setting = [&](const std::string& name, Setting s, int point = 0) {
            const double x = session::ReadSetting(a, s, point),
                         y = session::ReadSetting(b, s, point);
            if (x != y)
                out.push_back({p, name, SettingValue(a, s, point), SettingValue(b, s, point)});
        };
        number("calibration.rest", a.CalibMin, b.CalibMin);
        number("calibration.press", a.CalibMax, b.CalibMax);
        setting("start_deadzone", Setting::StartDeadZone);
        setting(p == Pedal::Break ? "max_force" : "end_deadzone", Setting::EndDeadZone);
        if (p == Pedal::Break) setting("output_limit", Setting::OutputLimit);
        number("curve.type", static_cast<long long>(a.CalcType),
               static_cast<long long>(b.CalcType));
        // The parameters of the curve in force: a unit keeps the others as they were.
        if (a.CalcType == pedal::CALCTYPE::Exponential)
            setting("curve.exponent", Setting::Exponent);
        if (a.CalcType == pedal::CALCTYPE::OnePoint) {
            setting("curve.value", Setting::OnePointValue);
            setting("curve.offset", Setting::OnePointOffset);
        }
        if (a.CalcType == pedal::CALCTYPE::MultiPoint)
            for (int i = 0; i < 9; ++i)
                setting("curve.points[" + std::to_string(i) + "]", Setting::MultiPointValue, i);
    }
    return out;
}

}  // namespace

int Runner::Store() {
    const auto inForce = session_->State(unit_);
    texts_.clear();
    session_->StoreInUnit();
    const auto wait = [&](const char* text) {
        return PollUntil(
            [&] {
                return !session_->Exists(unit_) ||
                       std::find(texts_.begin(), texts_.end(), text) != texts_.end();
            },
            std::chrono::milliseconds(waits_.AnswerMs));
    };
    auto end = wait(kSaved);
    if (!session_->Exists(unit_)) return Gone();
    if (end == WaitEnd::Interrupted)
        return Fail("interrupted before the unit acknowledged the store");
    if (end == WaitEnd::Timeout)
        return Fail("the unit did not acknowledge the store within " +
                    std::to_string(waits_.AnswerMs) + " ms");
    stored_ = SettingsOf(*inForce);
    if (!inv_.Verify) {
        console_.Out(
            inv_.Json
                ? JsonObject().Raw("unit", UnitJson(*inForce)).Bool("stored", true).Text() + "\n"
                : std::string(kSaved) + "\n");
        return ExitDone;
    }

    // Read back: the unit sends what it stored (and puts it in force).
    texts_.clear();
    session_->LoadFromUnit();
    end = wait(kLoaded);
    if (!session_->Exists(unit_)) return Gone();
    if (end != WaitEnd::Done)
        return Fail(end == WaitEnd::Interrupted
                        ? "interrupted before the unit sent its stored settings back"
                        : "the unit acknowledged the store but did not send its stored settings "
                          "back within " +
                              std::to_string(waits_.AnswerMs) + " ms");
    const auto stored = session_->State(unit_);
    stored_ = SettingsOf(*stored);
    const auto mismatches = Compare(*inForce, *stored);
    if (!mismatches.empty()) {
        // The settings the user had in force stay in force, stored or not.
        session_->WithUnit(unit_, [&](device::HidDevice& d) {
            for (Pedal p : session::Pedals)
                session::ChannelOf(d, p).AssignSettings(inForce->Channel(p));
        });
        for (Pedal p : session::Pedals)
            session_->UpdateConfig(p, session::Origin::User);
        Flush();
    }
    if (inv_.Json) {
        std::string list = "[";
        for (const Mismatch& m : mismatches)
            list += (list.size() > 1 ? "," : "") + JsonObject()
                                                       .Str("pedal", PedalName(m.P))
                                                       .Str("field", m.Field)
                                                       .Raw("sent", m.Sent)
                                                       .Raw("stored", m.Stored)
                                                       .Text();
        console_.Out(JsonObject()
                         .Raw("unit", UnitJson(*inForce))
                         .Bool("stored", true)
                         .Bool("verified", mismatches.empty())
                         .Raw("mismatches", list + "]")
                         .Text() +
                     "\n");
    } else if (mismatches.empty()) {
        console_.Out(std::string(kSaved) + "; read back, every setting matches\n");
    }
    if (mismatches.empty()) return ExitDone;
    std::string text;
    for (const Mismatch& m : mismatches)
        text += (text.empty() ? "" : ", ") + std::string(PedalName(m.P)) + " " + m.Field +
                " sent " + m.Sent + " stored " + m.Stored;
    return Fail("the unit stored other settings than it was sent: " + text +
                " (the settings sent are in force again)");
}

int Runner::Save() {
    if (inv_.Args[0] == "-") {
        // The file itself, from the same writer, on standard output.
        const auto s = session_->State(unit_);
        if (!s) return Gone();
        console_.Out(
            settings::ConfigDocumentText(s->ClutchChannel, s->BreakChannel, s->ThrottleChannel));
        return ExitDone;
    }
    messages_.clear();
    file_ = inv_.Args[0];
    session_->SaveToFile();
    if (!messages_.empty()) return Fail(messages_.front());
    const auto s = session_->State(unit_);
    if (!s) return Gone();
    console_.Out(inv_.Json
                     ? JsonObject().Raw("unit", UnitJson(*s)).Str("file", *file_).Text() + "\n"
                     : "saved the settings of unit " + UnitLine(*s) + " to " + *file_ + "\n");
    return ExitDone;
}

int Runner::Load() {
    std::string error;
    filter_ =
        inv_.Only.empty() ? std::optional(prompts::LoadFilter{}) : ParseOnly(inv_.Only, error);
    if (!filter_) return Fail(error, ExitUsage);
    file_ = inv_.Args[0];
    // Standard input goes through the reader as a file: held in a private file of its own
    // for the load, after the same size bound.
    std::optional<InputFile> input;
    if (*file_ == "-") {
        const auto bytes = console_.ReadInput(settings::MaxSettingsFileBytes, error);
        if (!bytes) return Fail(error + " (nothing was sent)");
        input.emplace();
        if (const auto bad = input->Write(*bytes)) return Fail(*bad + " (nothing was sent)");
        file_ = input->Path();
    }
    const auto named = [&](std::string text) {
        if (input)
            for (std::size_t at; (at = text.find(input->Path())) != std::string::npos;)
                text.replace(at, input->Path().size(), "standard input");
        return text;
    };
    messages_.clear();
    settingsPut_ = false;
    session_->LoadFromFile();
    for (std::string& m : messages_)
        m = named(m);
    if (!settingsPut_) {
        std::string text;
        for (const std::string& m : messages_)
            text += (text.empty() ? "" : "; ") + m;
        return Fail((text.empty() ? named("nothing was loaded from " + *file_) : text) +
                    " (nothing was sent)");
    }
    if (!Flush()) return Gone();
    for (const std::string& m : messages_)  // what the reader had to say of a value it took
        console_.Err("trimdeckctl: warning: " + m + "\n");
    PrintSettings({session::Pedals.begin(), session::Pedals.end()},
                  "sent: the settings of " + (input ? std::string("standard input") : *file_));
    return ExitDone;
}

// --- firmware ----------------------------------------------------------------------------------

void Runner::DrawProgress(const session::FirmwareUpdate& u) {
    if (!console_.ErrIsTerminal() || u.Length() == 0) return;
    const auto now = Clock::now();
    const bool last = u.Sent() >= u.Length();
    if (!last && progressShown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    progressShown_ = true;
    const double secs = std::chrono::duration<double>(now - flashStart_).count();
    const double pct = 100.0 * static_cast<double>(u.Sent()) / static_cast<double>(u.Length());
    const double rate = secs > 0 ? static_cast<double>(u.Sent()) / secs : 0;
    const double left = rate > 0 ? static_cast<double>(u.Length() - u.Sent()) / rate : 0;
    const int width = 30;
    const int fill = static_cast<int>(pct * width / 100.0);
    char line[200];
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
    messages_.clear();
    file_ = image;
    flashStart_ = Clock::now();
    if (!session_->StartFirmwareUpdate()) {
        if (!messages_.empty()) return Fail(messages_.front());
        return Fail("the update was not confirmed; nothing was sent");
    }
    // The unit comes back running the build of the image the session checked and announced.
    const std::uint16_t build = session_->Firmware().ImageBuild();
    const std::uint64_t bytes = session_->Firmware().Length();
    using State = session::FirmwareUpdate::State;
    const auto running = [&] { return session_->Firmware().Running(); };
    auto end = PollUntil([&] { return !running(); }, std::chrono::hours(24 * 365));
    if (progressShown_) console_.Err("\n");
    if (end == WaitEnd::Interrupted) {
        session_->CancelFirmwareUpdate();
        if (session_->Exists(unit_)) Flush();
        return Fail("firmware update cancelled; the unit keeps the firmware it has");
    }
    if (session_->Firmware().Current() != State::Done) {
        std::string why = "the firmware update did not finish";
        if (!texts_.empty()) why = OneLine(texts_.back());
        return Fail(why);
    }
    // The unit checks the image, restarts, and comes back as a new device.
    if (console_.ErrIsTerminal() && !inv_.Json)
        console_.Err("the image is sent; waiting for the unit to restart\n");
    const auto back = [&]() -> std::optional<UnitState> {
        for (UnitId u : session_->Units())
            if (u != unit_ && Known(u))
                if (auto s = session_->State(u); s && s->SerialNum == before->SerialNum) return s;
        return std::nullopt;
    };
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
    const double secs = std::chrono::duration<double>(Clock::now() - flashStart_).count();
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

int Run(const Invocation& invocation, device::HidPlatform& platform, Console& console,
        const Interrupt& interrupt, const Waits& waits, const std::string& liveDir,
        const std::string& configDir) {
    const std::string config = configDir.empty() ? session::ConfigDir() : configDir;
    if (const auto done = RunWithoutUnits(invocation, console, config)) return *done;
    Runner runner(invocation, platform, console, interrupt, waits, liveDir, config);
    return runner.Go();
}

int Main(const std::vector<std::string>& args, device::HidPlatform& platform, Console& console,
         const Interrupt& interrupt, const Waits& waits, const std::string& liveDir,
         const std::string& configDir) {
    std::string error;
    const auto inv = Parse(args, error);
    if (!inv) {
        console.Err("trimdeckctl: " + error + "\n");
        return ExitUsage;
    }
    if (inv->Help) {
        console.Out(HelpText(inv->Command));
        return ExitDone;
    }
    if (inv->Version) {
        console.Out(VersionText());
        return ExitDone;
    }
    if (inv->Command == "flash" && !inv->Yes && !console.InIsTerminal()) {
        console.Err(
            "trimdeckctl: flash asks before it sends an image: answer with --yes when "
            "stdin is not a terminal\n");
        return ExitUsage;
    }
    if (inv->Command == "reset" && !inv->Yes && !console.InIsTerminal()) {
        console.Err(
            "trimdeckctl: reset asks before it puts every setting back to its default: answer "
            "with --yes when stdin is not a terminal\n");
        return ExitUsage;
    }
    if (inv->Command == "save" && inv->Json && inv->Args[0] == "-") {
        console.Err(
            "trimdeckctl: save - writes the settings file to stdout, where --json has no "
            "place\n");
        return ExitUsage;
    }
    return Run(*inv, platform, console, interrupt, waits, liveDir, configDir);
}

}  // namespace cli
