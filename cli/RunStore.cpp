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
    // AnswerWait stores how the wait ended in answerEnd_, which the NotReported case reads to tell
    // an interrupt from a timeout.
    switch (session_->Reload(unit_, AnswerWait())) {
        case session::ReloadResult::Reported:
            break;
        case session::ReloadResult::Gone:
            return Gone();
        case session::ReloadResult::NotReported:
            return Fail(answerEnd_ == WaitEnd::Interrupted
                            ? "interrupted before the unit answered"
                            : "the unit did not send its stored settings within " +
                                  std::to_string(waits_.AnswerMs) + " ms");
    }
    // Reload puts the stored settings in force, so all three pedals are printed as they are now.
    PrintSettings({session::Pedals.begin(), session::Pedals.end()}, kLoaded);
    return ExitDone;
}

namespace {

// One differing setting, with both values already formatted for output.
struct Mismatch {
    Pedal P;
    std::string Field;
    std::string Sent, Stored;  // as `show` prints them
};

// Every setting that differs between what was in force and what the unit stored.
std::vector<Mismatch> Compare(const UnitState& sent, const UnitState& stored) {
    // Only the pedals present in session::Pedals are compared, in that order.
    std::vector<Mismatch> out;
    for (Pedal p : session::Pedals) {
        const pedal::Channel &a = sent.Channel(p), &b = stored.Channel(p);
        // number compares plain integers. setting compares values read through ReadSetting but
        // shows them formatted by SettingValue, so the output matches `show`.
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
        // For the brake, the end dead-zone field is reported as max_force.
        setting(p == Pedal::Break ? "max_force" : "end_deadzone", Setting::EndDeadZone);
        if (p == Pedal::Break) setting("output_limit", Setting::OutputLimit);
        // The curve type is always compared. Only the parameters of the type that was in force are
        // compared after it.
        number("curve.type", static_cast<long long>(a.CalcType),
               static_cast<long long>(b.CalcType));
        // The parameters of the curve in force: a unit keeps the others as they were.
        if (a.CalcType == pedal::CALCTYPE::Exponential)
            setting("curve.exponent", Setting::Exponent);
        if (a.CalcType == pedal::CALCTYPE::OnePoint) {
            setting("curve.value", Setting::OnePointValue);
            setting("curve.offset", Setting::OnePointOffset);
        }
        // Multi-point curves are compared on all nine points, indexes 0 to 8.
        if (a.CalcType == pedal::CALCTYPE::MultiPoint)
            for (int i = 0; i < 9; ++i)
                setting("curve.points[" + std::to_string(i) + "]", Setting::MultiPointValue, i);
    }
    return out;
}

}  // namespace

int Runner::Store() {
    // A snapshot taken before storing, because the read back below replaces the unit's state with
    // what it stored.
    const auto inForce = session_->State(unit_);
    switch (session_->Store(unit_, AnswerWait())) {
        case session::StoreResult::Confirmed:
            break;
        case session::StoreResult::Gone:
            return Gone();
        case session::StoreResult::NotConfirmed:
            return Fail(answerEnd_ == WaitEnd::Interrupted
                            ? "interrupted before the unit acknowledged the store"
                            : "the unit did not acknowledge the store within " +
                                  std::to_string(waits_.AnswerMs) + " ms");
    }
    // Without --verify, the unit's acknowledgment is taken as success.
    if (!inv_.Verify) {
        console_.Out(
            inv_.Json
                ? JsonObject().Raw("unit", UnitJson(*inForce)).Bool("stored", true).Text() + "\n"
                : std::string(kSaved) + "\n");
        return ExitDone;
    }

    // Read back: the unit sends what it stored (and puts it in force).
    switch (session_->Reload(unit_, AnswerWait())) {
        case session::ReloadResult::Reported:
            break;
        case session::ReloadResult::Gone:
            return Gone();
        case session::ReloadResult::NotReported:
            return Fail(answerEnd_ == WaitEnd::Interrupted
                            ? "interrupted before the unit sent its stored settings back"
                            : "the unit acknowledged the store but did not send its stored "
                              "settings back within " +
                                  std::to_string(waits_.AnswerMs) + " ms");
    }
    // The state now holds what the unit sent back from its store.
    const auto stored = session_->State(unit_);
    const auto mismatches = Compare(*inForce, *stored);
    if (!mismatches.empty()) {
        // The settings the user had in force stay in force, stored or not.
        session_->PutInForce(unit_, SettingsOf(*inForce));
        Flush();
    }
    // JSON reports both outcomes on standard output. A mismatch still leads to the failure exit
    // below.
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
    // With "-", the same document the writer produces goes to standard output; no file is written.
    if (inv_.Args[0] == "-") {
        // The file itself, from the same writer, on standard output.
        const auto s = session_->State(unit_);
        if (!s) return Gone();
        console_.Out(
            settings::ConfigDocumentText(s->ClutchChannel, s->BreakChannel, s->ThrottleChannel));
        return ExitDone;
    }
    const std::string& file = inv_.Args[0];
    const session::SaveResult saved = session_->Save(unit_, file);
    if (saved.Result == session::SaveResult::Kind::Gone) return Gone();
    if (saved.Result == session::SaveResult::Kind::Failed)
        return Fail("the settings were not saved to " + file + ": " +
                    (saved.Error.Document ? "the document could not be made: " : "") +
                    saved.Error.Text);
    // The state is read again after the save so the output describes the unit as it is.
    const auto s = session_->State(unit_);
    if (!s) return Gone();
    console_.Out(inv_.Json ? JsonObject().Raw("unit", UnitJson(*s)).Str("file", file).Text() + "\n"
                           : "saved the settings of unit " + UnitLine(*s) + " to " + file + "\n");
    return ExitDone;
}

int Runner::Load() {
    std::string error;
    const auto parts =
        inv_.Only.empty() ? std::optional(prompts::LoadFilter{}) : ParseOnly(inv_.Only, error);
    if (!parts) return Fail(error, ExitUsage);
    std::string file = inv_.Args[0];
    // Standard input goes through the reader as a file: held in a private file of its own
    // for the load, after the same size bound.
    std::optional<InputFile> input;
    // Standard input is read up to the size limit for settings files, then written to an
    // InputFile. Its destructor removes that file when Load returns.
    if (file == "-") {
        const auto bytes = console_.ReadInput(settings::MaxSettingsFileBytes, error);
        if (!bytes) return Fail(error + " (nothing was sent)");
        input.emplace();
        if (const auto bad = input->Write(*bytes)) return Fail(*bad + " (nothing was sent)");
        file = input->Path();
    }
    // Flattens the text to one line and replaces every occurrence of the temporary path with
    // "standard input", so no message shows that path.
    const auto named = [&](std::string text) {
        text = OneLine(std::move(text));
        if (input)
            for (std::size_t at; (at = text.find(input->Path())) != std::string::npos;)
                text.replace(at, input->Path().size(), "standard input");
        return text;
    };
    // The callback gives the session the filter in place of asking for one.
    const session::LoadResult loaded = session_->Load(unit_, file, [&] { return parts; });
    std::vector<std::string> said;
    for (const std::string& note : loaded.Notes)
        said.push_back(named(note));
    using Kind = session::LoadResult::Kind;
    const char* refused = nullptr;
    // NotSettings, WrongVersion and WrongModel add the reader's refusal text. Failed and Cancelled
    // add their own text to the notes.
    switch (loaded.Result) {
        case Kind::Applied:
            break;
        case Kind::Gone:
            return Gone();
        case Kind::NotSettings:
            refused = settings::LoadResultMessage(settings::LoadNotSettings);
            break;
        case Kind::WrongVersion:
            refused = settings::LoadResultMessage(settings::LoadWrongVersion);
            break;
        case Kind::WrongModel:
            refused = settings::LoadResultMessage(settings::LoadWrongModel);
            break;
        case Kind::Failed:
            said.push_back(named(loaded.Failure));
            break;
        case Kind::Cancelled:
            said.push_back(named("nothing was loaded from " + file));
            break;
    }
    if (refused) said.push_back(named(refused));
    // Every note and the reason are joined with "; " into one failure.
    if (loaded.Result != Kind::Applied) {
        std::string text;
        for (const std::string& m : said)
            text += (text.empty() ? "" : "; ") + m;
        return Fail(text + " (nothing was sent)");
    }
    // The settings are written out before the reader's notes are shown as warnings and the result
    // is printed.
    if (!Flush()) return Gone();
    for (const std::string& m : said)  // what the reader had to say of a value it took
        console_.Err("trimdeckctl: warning: " + m + "\n");
    PrintSettings({session::Pedals.begin(), session::Pedals.end()},
                  "sent: the settings of " + (input ? std::string("standard input") : file));
    return ExitDone;
}

}  // namespace cli
