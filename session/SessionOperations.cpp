// What the user does to a unit: edit a setting, calibrate, reset, ask the unit to send or
// store its settings, save and load a settings file, put a profile or a record in force. Each
// operation names its unit and returns "gone" when it is not there.
#include <algorithm>

#include "device/ComFW.h"
#include "session/ReaderPrompts.h"
#include "session/Session.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"

namespace session {

// --- settings ------------------------------------------------------------------------------

void SessionCore::SendConfig(device::HidDevice& dev, UnitModel& model, Pedal p) {
    device::ComFW_SendConfig(dev, model.Channel(p));
    model.SentSinceAsked[static_cast<std::size_t>(IndexOf(p))] = true;
}

void SessionCore::AskSettings(device::HidDevice& dev, UnitModel& model) {
    device::SendCommand(dev, pedal::CmdLoadConfig);
    model.SentSinceAsked = {};
}

void SessionCore::SendChannel(device::HidDevice& dev, UnitModel& model, UnitId unit, Pedal p) {
    SendConfig(dev, model, p);
    model.SettingsKnown[static_cast<std::size_t>(IndexOf(p))] = true;
    SetUnstored(unit, true);
}

template <typename F>
Sent Session::Edit(UnitId unit, Pedal p, F&& write) {
    device::HidDevice* dev = Find(unit);
    UnitModel* model = ModelOf(unit);
    if (!dev || !model) return Sent::Gone;
    if (const auto echo = ShownEcho(unit)) {
        // Showing the unit's settings is no edit: the channel stays as it is. Sent again as
        // it is, it changes nothing the unit holds, and only once the unit's own settings are
        // known: before they arrive, the channel holds defaults that would overwrite them.
        if (*echo == Echo::Known && model->SettingsKnown[static_cast<std::size_t>(IndexOf(p))])
            SendConfig(*dev, *model, p);
        return Sent::Done;
    }
    write(model->Channel(p));
    SendChannel(*dev, *model, unit, p);
    return Sent::Done;
}

Sent Session::SetSetting(UnitId unit, Pedal p, Setting s, double value, int point) {
    return SetSettings(unit, p, {{s, value, point}});
}

Sent Session::SetSettings(UnitId unit, Pedal p, const std::vector<SettingValue>& values) {
    return Edit(unit, p, [&](pedal::Channel& c) {
        for (const SettingValue& v : values)
            WriteSetting(c, v.Which, v.Value, v.Point);
    });
}

Sent Session::SetCurveType(UnitId unit, Pedal p, pedal::CALCTYPE type) {
    return Edit(unit, p, [&](pedal::Channel& c) { c.CalcType = type; });
}

Sent Session::SetCurve(UnitId unit, Pedal p, pedal::CALCTYPE type,
                       const std::vector<SettingValue>& parameters) {
    return Edit(unit, p, [&](pedal::Channel& c) {
        for (const SettingValue& v : parameters)
            WriteSetting(c, v.Which, v.Value, v.Point);
        c.CalcType = type;
    });
}

Sent Session::SelectPoint(UnitId unit, Pedal p, int index) {
    UnitModel* model = ModelOf(unit);
    if (!model) return Sent::Gone;
    if (index >= 0 && index <= 8) model->Channel(p).selected = index;
    return Sent::Done;
}

Sent Session::Calibrate(UnitId unit, Pedal p, PedalEnd end) {
    return Edit(unit, p, [&](pedal::Channel& c) {
        // The raw position the unit reported last.
        (end == PedalEnd::Rest ? c.CalibMin : c.CalibMax) = c.ChannelValue;
    });
}

Sent Session::Reset(UnitId unit) {
    device::HidDevice* dev = Find(unit);
    UnitModel* model = ModelOf(unit);
    if (!dev || !model) return Sent::Gone;
    for (Pedal p : Pedals)
        model->Channel(p).ResetDefault();
    SendAndShowAllChannels(*dev, *model, unit);
    return Sent::Done;
}

void SessionCore::SendAndShowAllChannels(device::HidDevice& dev, UnitModel& model, UnitId unit) {
    for (Pedal p : Pedals)
        SendChannel(dev, model, unit, p);
    for (Pedal p : Pedals)
        Notify([&](SessionObserver& o) { o.ChannelSettingsChanged(unit, p, false); });
}

// --- the unit's store -----------------------------------------------------------------------

Sent Session::Reload(UnitId unit) {
    device::HidDevice* dev = Find(unit);
    if (!dev) return Sent::Gone;
    AskSettings(*dev, *ModelOf(unit));
    return Sent::Done;
}

ReloadResult Session::Reload(UnitId unit, const Wait& wait) {
    if (!Exists(unit)) return ReloadResult::Gone;
    const std::uint64_t before = AnswersOf(unit).Reports;
    Reload(unit);
    const bool came = wait([&] { return !Exists(unit) || AnswersOf(unit).Reports > before; });
    if (!Exists(unit)) return ReloadResult::Gone;
    return came ? ReloadResult::Reported : ReloadResult::NotReported;
}

Sent Session::Store(UnitId unit) {
    device::HidDevice* dev = Find(unit);
    if (!dev) return Sent::Gone;
    device::SendCommand(*dev, pedal::CmdSaveConfig);
    // The unit stores what is in force when it reads this: everything sent before it.
    const UnitModel& model = *ModelOf(unit);
    AnswersOf(unit).StoresAsked.push_back(
        ProfileSettings{model.ClutchChannel, model.BreakChannel, model.ThrottleChannel});
    return Sent::Done;  // the mark goes when the unit acknowledges
}

StoreResult Session::Store(UnitId unit, const Wait& wait) {
    if (!Exists(unit)) return StoreResult::Gone;
    const std::uint64_t before = AnswersOf(unit).Stores;
    Store(unit);
    const bool came = wait([&] { return !Exists(unit) || AnswersOf(unit).Stores > before; });
    if (!Exists(unit)) return StoreResult::Gone;
    return came ? StoreResult::Confirmed : StoreResult::NotConfirmed;
}

// --- settings files -------------------------------------------------------------------------

SaveResult SaveSettingsFile(const std::string& path, const ProfileSettings& channels) {
    SaveResult out;
    if (const auto failed =
            settings::WriteConfigFile(path, channels[0], channels[1], channels[2])) {
        out.Result = SaveResult::Kind::Failed;
        out.Error = {failed->Code, failed->Reason, failed->Document};
    }
    return out;
}

SaveResult Session::Save(UnitId unit, const std::string& path) {
    const UnitModel* model = ModelOf(unit);
    if (!model) return {SaveResult::Kind::Gone, {}};
    return SaveSettingsFile(path,
                            {model->ClutchChannel, model->BreakChannel, model->ThrottleChannel});
}

LoadResult Session::Load(UnitId unit, const std::string& path, const ChooseParts& parts) {
    LoadResult out;
    const UnitModel* before = ModelOf(unit);
    if (!before) {
        out.Result = LoadResult::Kind::Gone;
        return out;
    }
    // The file is read into copies: a load that fails part-way, or a file that is not the
    // unit's, leaves the unit's settings exactly as they were, and nothing is sent.
    pedal::Channel clutch = before->ClutchChannel, brk = before->BreakChannel,
                   throttle = before->ThrottleChannel;
    ReaderPrompts listener(parts);
    const int r = settings::LoadConfigQuorvane(path, clutch, brk, throttle, listener);
    out.Notes = std::move(listener.Said);
    switch (r) {
        case settings::LoadDone:
            break;
        case settings::LoadCancelled:
            out.Result = LoadResult::Kind::Cancelled;
            return out;
        case settings::LoadNotSettings:
            out.Result = LoadResult::Kind::NotSettings;
            return out;
        case settings::LoadWrongVersion:
            out.Result = LoadResult::Kind::WrongVersion;
            return out;
        case settings::LoadWrongModel:
            out.Result = LoadResult::Kind::WrongModel;
            return out;
        default:
            // The reader's last word is why it failed.
            out.Result = LoadResult::Kind::Failed;
            if (!out.Notes.empty()) {
                out.Failure = out.Notes.back();
                out.Notes.pop_back();
            }
            return out;
    }
    // The chooser may have let the poll run: the unit is looked up again.
    device::HidDevice* dev = Find(unit);
    UnitModel* model = ModelOf(unit);
    if (!dev || !model) {
        out.Result = LoadResult::Kind::Gone;
        return out;
    }
    model->ClutchChannel.AssignSettings(clutch);
    model->BreakChannel.AssignSettings(brk);
    model->ThrottleChannel.AssignSettings(throttle);
    SendAndShowAllChannels(*dev, *model, unit);
    out.Result = LoadResult::Kind::Applied;
    out.Parts = listener.Chosen.value_or(prompts::LoadFilter{});
    return out;
}

Sent Session::PutInForce(UnitId unit, const ProfileSettings& live) {
    device::HidDevice* dev = Find(unit);
    UnitModel* model = ModelOf(unit);
    if (!dev || !model) return Sent::Gone;
    for (Pedal p : Pedals) {
        const pedal::Channel& next = live[static_cast<std::size_t>(IndexOf(p))];
        pedal::Channel& c = model->Channel(p);
        if (c.SameSettings(next)) continue;
        c.AssignSettings(next);
        SendChannel(*dev, *model, unit, p);
        Notify([&](SessionObserver& o) { o.ChannelSettingsChanged(unit, p, false); });
    }
    return Sent::Done;
}

Sent Session::ApplySettings(UnitId unit, const ProfileSettings& settings) {
    device::HidDevice* dev = Find(unit);
    UnitModel* model = ModelOf(unit);
    if (!dev || !model) return Sent::Gone;
    for (Pedal p : Pedals)
        TakeProfileSettings(model->Channel(p), settings[static_cast<std::size_t>(IndexOf(p))]);
    SendAndShowAllChannels(*dev, *model, unit);
    return Sent::Done;
}

Sent Session::ApplyProfile(UnitId unit, const std::string& name, const ProfileSettings& settings) {
    if (ApplySettings(unit, settings) == Sent::Gone) return Sent::Gone;
    NoteProfile(unit, name, settings);
    return Sent::Done;
}

void Session::NoteProfile(UnitId unit, const std::string& name, const ProfileSettings& settings) {
    if (!Exists(unit)) return;
    // Units gone since are forgotten here (a gone unit's id is never given again).
    std::erase_if(applied_, [&](const auto& a) { return a.first == unit || !Exists(a.first); });
    applied_.emplace_back(unit, AppliedProfile{name, settings});
}

std::optional<Session::AppliedProfile> Session::Applied(UnitId unit) const {
    for (const auto& [u, profile] : applied_)
        if (u == unit && Exists(unit)) return profile;
    return std::nullopt;
}

}  // namespace session
