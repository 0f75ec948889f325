// The settings a unit has stored and the settings files: reload, store (with its read back),
// save, load.
#include <algorithm>
#include <chrono>

#include "cli/Json.h"
#include "cli/Runner.h"
#include "cli/Settings.h"
#include "session/Session.h"
#include "session/SettingUnits.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"

namespace cli {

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

}  // namespace cli
