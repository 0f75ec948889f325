// What the user does to the current unit: edit a setting, calibrate, reset, ask the unit to
// send or store its settings, save and load a settings file, update the firmware.
#include "device/ComFW.h"
#include "fwupdate/ComFWUpdate.h"
#include "session/Session.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsWriter.h"
#include "sys/SafeFile.h"

namespace session {

// --- settings ------------------------------------------------------------------------------

void Session::UpdateConfig(Pedal p, Origin origin) {
    device::HidDevice* dev = Current();
    if (UpdateGUIConfig || !dev) return;
    bool& known = dev->SettingsKnown[static_cast<std::size_t>(IndexOf(p))];
    // Showing settings sends a channel only once the unit's own settings are known: before
    // they arrive, the channel holds defaults that would overwrite them.
    if (origin == Origin::Refresh && !known) return;
    device::ComFW_SendConfig(*dev, ChannelOf(*dev, p));
    known = true;
    // Sending again what is shown changes nothing the unit holds; a user's change does.
    if (origin == Origin::User) SetUnstored(CurrentDevice_, true);
}

void Session::SetSetting(Pedal p, Setting s, double value, int point) {
    SetSettings(p, {{s, value, point}});
}

void Session::SetSettings(Pedal p, const std::vector<SettingValue>& values) {
    device::HidDevice* dev = Current();
    if (!dev) return;
    for (const SettingValue& v : values)
        WriteSetting(ChannelOf(*dev, p), v.Which, v.Value, v.Point);
    UpdateConfig(p, Origin::User);
}

void Session::SetCurveType(Pedal p, pedal::CALCTYPE type, Origin origin) {
    device::HidDevice* dev = Current();
    if (!dev) return;
    ChannelOf(*dev, p).CalcType = type;
    UpdateConfig(p, origin);
}

void Session::SetCurve(Pedal p, pedal::CALCTYPE type, const std::vector<SettingValue>& parameters) {
    device::HidDevice* dev = Current();
    if (!dev) return;
    for (const SettingValue& v : parameters)
        WriteSetting(ChannelOf(*dev, p), v.Which, v.Value, v.Point);
    ChannelOf(*dev, p).CalcType = type;
    UpdateConfig(p, Origin::User);
}

void Session::SelectPoint(Pedal p, int index) {
    if (device::HidDevice* dev = Current(); dev && index >= 0 && index <= 8)
        ChannelOf(*dev, p).selected = index;
}

void Session::CalibrateRest(Pedal p) {
    device::HidDevice* dev = Current();
    if (!dev) return;
    pedal::Channel& c = ChannelOf(*dev, p);
    c.CalibMin = c.ChannelValue;  // the raw position the unit reported last
    UpdateConfig(p, Origin::User);
}

void Session::CalibratePress(Pedal p) {
    device::HidDevice* dev = Current();
    if (!dev) return;
    pedal::Channel& c = ChannelOf(*dev, p);
    c.CalibMax = c.ChannelValue;
    UpdateConfig(p, Origin::User);
}

void Session::ResetToDefaults() {
    device::HidDevice* dev = Current();
    if (!dev) return;
    for (Pedal p : Pedals)
        ChannelOf(*dev, p).ResetDefault();
    SendAndShowAllChannels();
}

void Session::SendAndShowAllChannels() {
    for (Pedal p : Pedals)
        UpdateConfig(p, Origin::User);
    for (Pedal p : Pedals)
        Notify([&](SessionObserver& o) { o.ChannelSettingsChanged(p, false); });
}

// --- the unit's store -----------------------------------------------------------------------

void Session::LoadFromUnit() {
    device::HidDevice* dev = Current();
    if (!dev) return;
    ShowMessageLoadFromFW = true;
    device::SendCommand(*dev, pedal::CmdLoadConfig);
}

void Session::StoreInUnit() {
    StoreInUnit(CurrentDevice_);
}

bool Session::StoreInUnit(UnitId unit) {
    device::HidDevice* dev = Find(unit);
    if (!dev) return false;
    device::SendCommand(*dev, pedal::CmdSaveConfig);
    return true;  // the mark goes when the unit acknowledges
}

// --- settings files -------------------------------------------------------------------------

void Session::SaveToFile() {
    const device::HidDevice* dev = Current();
    if (!dev) return;
    // What the unit holds when the user asks is what gets saved, even if the unit goes while
    // the dialog is open.
    const pedal::Channel clutch = dev->ClutchChannel, brk = dev->BreakChannel,
                         throttle = dev->ThrottleChannel;
    const auto file = prompts_.SaveFile(SaveSettingsDialog.Filter);
    if (!file) return;
    settings::SaveConfigQuorvane(*file, clutch, brk, throttle, prompts_);
}

void Session::LoadFromFile() {
    const UnitId unit = CurrentDevice_;
    if (!unit) return;
    const auto file = prompts_.OpenFile(OpenSettingsDialog.Filter, OpenSettingsDialog.FileName);
    if (!file) return;
    // The dialogs let the poll run: the unit may have been dropped meanwhile.
    const auto unitGone = [&] {
        if (Exists(unit) && CurrentDevice_ == unit) return false;
        prompts_.Message(UnitGoneLoadText);
        return true;
    };
    if (unitGone()) return;

    // The file is read into copies: a load that fails part-way, or a file that is not the
    // unit's, leaves the unit's settings exactly as they were, and nothing is sent.
    const device::HidDevice* before = Find(unit);
    pedal::Channel clutch = before->ClutchChannel, brk = before->BreakChannel,
                   throttle = before->ThrottleChannel;
    const int r = settings::LoadConfigQuorvane(*file, clutch, brk, throttle, prompts_);
    if (r < 0) return;
    if (r > 0) {
        if (const char* text = settings::LoadResultMessage(r)) prompts_.Message(text);
        return;  // a general failure has been reported by the reader
    }
    if (unitGone()) return;
    device::HidDevice* dev = Find(unit);
    dev->ClutchChannel.AssignSettings(clutch);
    dev->BreakChannel.AssignSettings(brk);
    dev->ThrottleChannel.AssignSettings(throttle);
    SendAndShowAllChannels();
}

bool Session::ApplySettings(UnitId unit, const ProfileSettings& settings) {
    device::HidDevice* dev = Find(unit);
    if (!dev) return false;
    for (Pedal p : Pedals) {
        pedal::Channel& c = ChannelOf(*dev, p);
        TakeProfileSettings(c, settings[static_cast<std::size_t>(IndexOf(p))]);
        device::ComFW_SendConfig(*dev, c);
        dev->SettingsKnown[static_cast<std::size_t>(IndexOf(p))] = true;
    }
    SetUnstored(unit, true);
    if (unit == CurrentDevice_)
        for (Pedal p : Pedals)
            Notify([&](SessionObserver& o) { o.ChannelSettingsChanged(p, false); });
    return true;
}

bool Session::ApplyProfile(UnitId unit, const std::string& name, const ProfileSettings& settings) {
    if (!ApplySettings(unit, settings)) return false;
    NoteProfile(unit, name, settings);
    return true;
}

void Session::NoteProfile(UnitId unit, const std::string& name, const ProfileSettings& settings) {
    if (!Exists(unit)) return;
    std::erase_if(applied_, [&](const auto& a) { return a.first == unit; });
    applied_.emplace_back(unit, AppliedProfile{name, settings});
}

std::optional<Session::AppliedProfile> Session::Applied(UnitId unit) const {
    for (const auto& [u, profile] : applied_)
        if (u == unit) return profile;
    return std::nullopt;
}

// --- firmware -------------------------------------------------------------------------------

bool Session::StartFirmwareUpdate(const StoreWait& waitForStore) {
    const UnitId chosen = CurrentDevice_;
    const auto fileName = prompts_.OpenFile(FirmwareFileDialog.Filter, FirmwareFileDialog.FileName);
    if (!fileName) return false;
    // The update is for the unit shown when the user asked (or, with none then, the one shown
    // now); the dialog let the poll run, so it may be gone.
    const UnitId unit = chosen ? chosen : CurrentDevice_;
    if (!unit) {
        prompts_.Message(NoUnitText);
        return false;
    }
    if (!Exists(unit)) {
        prompts_.Message(UnitGoneUpdateText);
        return false;
    }
    const sys::FileContent file = sys::ReadRegularFile(*fileName, fwupdate::MaxImageFileBytes);
    if (!file.Ok()) {
        prompts_.Message(file.Error);
        return false;
    }
    if (!StoreBeforeUpdate(unit, file.Bytes, waitForStore)) return false;
    if (!Exists(unit)) {  // the question let the poll run
        prompts_.Message(UnitGoneUpdateText);
        return false;
    }
    // With several units connected the question names the unit by its serial.
    const std::string unitName = HidDevList.size() > 1 ? SerialText(Find(unit)->SerialNum) : "";
    auto checked = fwupdate::CheckAndConfirm(Find(unit)->BuildNum, file.Bytes, prompts_, unitName);
    if (!checked) return false;
    device::HidDevice* dev = Find(unit);  // the question let the poll run
    if (!dev) {
        prompts_.Message(UnitGoneUpdateText);
        return false;
    }
    const std::uint64_t length = checked->Image.size();
    const std::uint16_t build = checked->BuildNum;
    // The unit asks for each chunk as the last one arrives: its requests are read at once.
    dev->ReadEveryReport(true);
    fwupdate::Announce(*dev, std::move(*checked));
    firmware_.Announce(unit, length, build);
    Notify([&](SessionObserver& o) { o.FirmwareProgress(firmware_); });
    return true;
}

bool Session::StoreBeforeUpdate(UnitId unit, std::span<const std::uint8_t> file,
                                const StoreWait& waitForStore) {
    if (!Unstored(unit)) return true;
    // Asked only for an image that passes the check: a file that does not is reported by
    // the check itself, with nothing asked before.
    try {
        if (file.size() > fwupdate::MaxImageFileBytes ||
            firmware::CheckImageFile(file).Code != firmware::ImageCheckCode::Valid)
            return true;
    } catch (const std::exception&) {
        return true;  // the check reports it
    }
    const auto answer =
        prompts_.AskStore(UnstoredText(UnstoredBeforeUpdateText, {unit}), UnstoredCaption);
    if (answer == prompts::StoreAnswer::Cancel) return false;
    if (answer != prompts::StoreAnswer::Store) return true;
    if (!StoreInUnit(unit)) {
        prompts_.Message(UnitGoneUpdateText);
        return false;
    }
    // Without a wait the unit, which reads its messages in order, stores before it reads the
    // announcement; its acknowledgement then comes while the update's question is open.
    if (!waitForStore) return true;
    waitForStore(unit);
    if (Unstored(unit)) prompts_.Message(NamesText(StoreNotConfirmedText, {UnitName(unit)}));
    return true;  // a unit that went is told of by the caller
}

void Session::CancelFirmwareUpdate() {
    // The unit being updated is told, not whichever unit is shown now. Its image goes with
    // the update: a chunk request the unit sent before it read the cancel gets no answer, so
    // no image data follows the cancel.
    if (device::HidDevice* dev = Find(firmware_.Unit())) {
        device::SendCommand(*dev, pedal::CmdUpdateDisable);
        dev->FWData.reset();
    }
    if (firmware_.Running()) EndFirmwareUpdate(FirmwareUpdate::State::Cancelled);
}

}  // namespace session
