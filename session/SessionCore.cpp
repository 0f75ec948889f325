// The session's life, its units and its poll: discovery, the drain of every unit's queue and
// the dispatch of each message by its code.
#include "session/SessionCore.h"

#include <algorithm>
#include <string>

#include "device/ComFW.h"
#include "fwupdate/ComFWUpdate.h"
#include "pedal/Codec.h"
#include "pedal/Trace.h"

namespace session {

SessionCore::SessionCore(device::HidPlatform& platform, prompts::Prompts& prompts)
    : platform_(platform), prompts_(prompts), scanner_(platform, stop_, wake_) {}

SessionCore::~SessionCore() {
    StopSignal();  // every unit still connected says goodbye; clearing the list joins them
    HidDevList.clear();
}

void SessionCore::AddObserver(SessionObserver& observer) {
    observers_.push_back(&observer);
}

void SessionCore::RemoveObserver(SessionObserver& observer) {
    std::erase(observers_, &observer);
}

void SessionCore::StopSignal() {
    stop_->Raise();
}

// --- units ---------------------------------------------------------------------------------

device::HidDevice* SessionCore::Find(UnitId unit) const {
    if (!unit) return nullptr;
    for (const auto& d : HidDevList)
        if (d->Handle == unit.Value) return d.get();
    return nullptr;
}

UnitModel* SessionCore::ModelOf(UnitId unit) {
    const auto at = models_.find(unit.Value);
    return unit && at != models_.end() && Find(unit) ? &at->second : nullptr;
}

const UnitModel* SessionCore::ModelOf(UnitId unit) const {
    const auto at = models_.find(unit.Value);
    return unit && at != models_.end() && Find(unit) ? &at->second : nullptr;
}

std::optional<std::size_t> SessionCore::PositionOf(UnitId unit) const {
    for (std::size_t i = 0; i < HidDevList.size(); ++i)
        if (unit && HidDevList[i]->Handle == unit.Value) return i;
    return std::nullopt;
}

bool SessionCore::Exists(UnitId unit) const {
    return Find(unit) != nullptr;
}

bool SessionCore::SendPending(UnitId unit) const {
    const device::HidDevice* d = Find(unit);
    return d && !d->HasError && d->SendPending();
}

std::vector<UnitId> SessionCore::Units() const {
    std::vector<UnitId> ids;
    for (const auto& d : HidDevList)
        ids.push_back(UnitId{d->Handle});
    return ids;
}

std::optional<UnitState> SessionCore::State(UnitId unit) const {
    const device::HidDevice* d = Find(unit);
    if (!d) return std::nullopt;
    UnitState s;
    s.Id = unit;
    s.DevPath = d->DevPath();
    static_cast<UnitModel&>(s) = *ModelOf(unit);
    s.HasError = d->HasError.load();
    s.HasFirmwareImage = d->FWData.has_value();
    s.FirmwareImageLength = d->FWData ? d->FWData->size() : 0;
    s.FWDataSendPos = d->FWDataSendPos;
    s.ValuesRead = d->ValuesRead();
    s.Unstored = Unstored(unit);
    return s;
}

const pedal::Channel* SessionCore::PeekChannel(UnitId unit, Pedal p) const {
    const UnitModel* m = ModelOf(unit);
    return m ? &m->Channel(p) : nullptr;
}

int SessionCore::ArrivalFd() const {
    return platform_.arrivalFd();
}

void SessionCore::ArrivalReady() {
    for (int adds = platform_.ReadArrivals(); adds > 0; --adds)
        FindNewDevice();
}

void SessionCore::FindNewDevice() {
    scanner_.FindNewDevices(HidDevList, [this] {
        NameNewUnits();
        Notify([](SessionObserver& o) { o.UnitsChanged(); });
    });
}

void SessionCore::NameNewUnits() {
    for (auto& d : HidDevList)
        if (d->Handle == 0) {
            d->Handle = ++lastHandle_;
            d->SetValuesShown(!valuesShown_);
            models_.emplace(d->Handle, UnitModel{});
        }
}

bool SessionCore::Known(UnitId unit) const {
    const UnitModel* m = ModelOf(unit);
    return m &&
           std::all_of(m->SettingsKnown.begin(), m->SettingsKnown.end(), [](bool k) { return k; });
}

void SessionCore::ShowValuesOf(UnitId unit) {
    valuesShown_ = unit;
    for (const auto& d : HidDevList)
        d->SetValuesShown(!unit || UnitId{d->Handle} == unit);
}

SessionCore::Answers& SessionCore::AnswersOf(UnitId unit) {
    for (Answers& a : answers_)
        if (a.Unit == unit) return a;
    Answers& made = answers_.emplace_back();
    made.Unit = unit;
    return made;
}

const SessionCore::Answers* SessionCore::FindAnswers(UnitId unit) const {
    for (const Answers& a : answers_)
        if (a.Unit == unit) return &a;
    return nullptr;
}

void SessionCore::DropUnitAt(std::size_t position) {
    // Dropped with whatever it had queued; its thread has already closed it.
    const UnitId gone{HidDevList[position]->Handle};
    HidDevList.erase(HidDevList.begin() + static_cast<std::ptrdiff_t>(position));
    models_.erase(gone.Value);
    std::erase_if(answers_, [&](const Answers& a) { return a.Unit == gone; });
    std::erase(unstored_, gone);  // if it comes back, it is a new unit
    std::erase(buildWarningDue_, gone);
    Notify([](SessionObserver& o) { o.UnitsChanged(); });
    if (firmware_.Running() && firmware_.Unit() == gone)
        EndFirmwareUpdate(FirmwareUpdate::State::Failed);
    FindNewDevice();
}

// --- the poll ------------------------------------------------------------------------------

void SessionCore::Poll() {
    wake_->Reset();  // whatever signals from now on calls for another poll
    if (!firstSearch_) {
        firstSearch_ = true;
        FindNewDevice();
    }
    const auto isBusy = [&](UnitId u) {
        return std::find(busy_.begin(), busy_.end(), u) != busy_.end();
    };
    // By position, the length read anew at each step: a step may shorten or lengthen the list.
    for (std::size_t i = 0; i < HidDevList.size();) {
        const UnitId unit{HidDevList[i]->Handle};
        if (isBusy(unit)) {
            ++i;  // its own poll, further out, goes on with it once its dialog is closed
            continue;
        }
        if (HidDevList[i]->HasError) {
            DropUnitAt(i);  // the unit that followed it takes its position
            continue;
        }
        if (HidDevList[i]->CheckRecvMessage()) {
            // A message may open a dialog, under which units come and go: the unit is looked
            // up again before every message, and the drain stops at the first one after a
            // failure.
            busy_.push_back(unit);
            pedal::Message m;
            for (device::HidDevice* d = Find(unit); d && !d->HasError && d->GetRecvMessage(m);
                 d = Find(unit))
                ProcessCommand(unit, m);
            std::erase(busy_, unit);
            Notify([&](SessionObserver& o) { o.MessagesHandled(unit); });
        }
        const auto at = PositionOf(unit);
        i = at ? *at + 1 : i;
    }
    // A unit that failed while a dialog held this poll (a poll inside it left it alone) is
    // dropped by the next one, at once.
    for (const auto& d : HidDevList)
        if (d->HasError) {
            wake_->Signal();
            break;
        }
}

bool SessionCore::TakeValues() {
    bool any = false;
    // By position, looked up again after each unit's values: what the observers are told may
    // close a unit (the rest then move up, and one may wait for the next frame).
    for (std::size_t i = 0; i < HidDevList.size(); ++i) {
        const UnitId unit{HidDevList[i]->Handle};
        if (const auto values = HidDevList[i]->TakeValues()) {
            any = true;
            ProcessValues(unit, *values);
        }
    }
    return any;
}

void SessionCore::ProcessCommand(UnitId unit, const pedal::Message& recvBytes) {
    if (!Exists(unit)) return;
    switch (recvBytes[0]) {
        case pedal::CmdComStart:
            ProcessComStart(unit, recvBytes);
            break;
        case pedal::CmdLoadConfig:
            ProcessLoadConfigFromHW(unit, recvBytes);
            break;
        case pedal::CmdSaveConfig: {
            SetUnstored(unit, false);  // before the observers: what they show is true by then
            Answers& answers = AnswersOf(unit);
            ++answers.Stores;
            // The oldest store asked is the one acknowledged: it stored what was in force then.
            answers.Stored.reset();
            if (!answers.StoresAsked.empty()) {
                answers.Stored = std::move(answers.StoresAsked.front());
                answers.StoresAsked.pop_front();
            }
            Notify([&](SessionObserver& o) { o.StoreConfirmed(unit); });
            break;
        }
        case pedal::CmdValues:
            ProcessValues(unit, recvBytes);
            break;
        case pedal::CmdUpdateStart:
            ProcessUpdate(unit, recvBytes);
            break;
        default:
            break;  // anything else is dropped without effect
    }
}

void SessionCore::ProcessComStart(UnitId unit, const pedal::Message& recvBytes) {
    UnitModel* model = ModelOf(unit);
    ComFW_ProecessComStart(*model, recvBytes);
    const bool back =
        restart_.Serial && unit != restart_.From && model->SerialNum == *restart_.Serial;
    if (back) restart_ = {};
    // A unit that greets has just started: what is in force is what it has stored, which its
    // report (asked for below) tells; a store it had not acknowledged is not awaited.
    SetUnstored(unit, false);
    {
        Answers& answers = AnswersOf(unit);
        answers.Stored.reset();
        answers.StoresAsked.clear();
    }
    Notify([&](SessionObserver& o) { o.IdentityChanged(unit); });
    // The updated unit is back as a new unit.
    if (back && Exists(unit)) Notify([&](SessionObserver& o) { o.UnitBack(unit); });
    // The settings are asked for at once; a warning about the build waits for them, so the
    // page behind it shows what the unit runs, not the defaults.
    if (device::HidDevice* still = Find(unit)) {
        UnitModel& known = *ModelOf(unit);
        AskSettings(*still, known);
        const bool due = std::find(buildWarningDue_.begin(), buildWarningDue_.end(), unit) !=
                         buildWarningDue_.end();
        if (known.BuildNum != pedal::RequiredBuildNum && !due) buildWarningDue_.push_back(unit);
    }
}

void SessionCore::ShowBuildWarning(UnitId unit) {
    const auto due = std::find(buildWarningDue_.begin(), buildWarningDue_.end(), unit);
    if (due == buildWarningDue_.end()) return;
    buildWarningDue_.erase(due);  // before the box: a poll inside it must not show it again
    const UnitModel* model = ModelOf(unit);
    if (!model || model->BuildNum == pedal::RequiredBuildNum) return;
    const std::uint16_t build = model->BuildNum;
    Notify([&](SessionObserver& o) { o.BuildWarning(unit, build); });
}

void SessionCore::ProcessLoadConfigFromHW(UnitId unit, const pedal::Message& recvBytes) {
    const int ch = recvBytes[1];
    UnitModel* model = ModelOf(unit);
    const Pedal pedal = PedalOfChannelNumber(ch);
    pedal::DebugTrace("LoadConfig FromHW: ch: " + std::to_string(ch));
    const auto index = static_cast<std::size_t>(IndexOf(pedal));
    // A channel sent after the ask replaced what this answer reports (an edit made before
    // the answer came): the unit works with what was sent, which the channel holds.
    if (!model->SentSinceAsked[index])
        pedal::ComFW_ProecessConfig(model->Channel(pedal), recvBytes);
    model->SettingsKnown[index] = true;
    // The unit reports its stored settings, put in force, throttle last: once that has come,
    // nothing in force is unstored, unless a channel was sent since the ask.
    const bool sentSince = std::find(model->SentSinceAsked.begin(), model->SentSinceAsked.end(),
                                     true) != model->SentSinceAsked.end();
    if (ch == pedal::ThrottleIndex && !sentSince) {
        AnswersOf(unit).Stored =
            ProfileSettings{model->ClutchChannel, model->BreakChannel, model->ThrottleChannel};
        SetUnstored(unit, false);
    }
    if (ch == pedal::ThrottleIndex) ++AnswersOf(unit).Reports;
    // The channel is shown as the unit's own: nothing a control's handler asks is sent back
    // (also by a poll run from inside a box an observer opens).
    {
        const ShownSettings shown = ShowSettings(unit, Echo::None);
        if (ch >= 0 && ch <= 2)
            Notify([&](SessionObserver& o) { o.ChannelSettingsChanged(unit, pedal, true); });
        if (ch == pedal::ThrottleIndex)
            Notify([&](SessionObserver& o) { o.SettingsReported(unit); });
    }
    // The unit's settings are known now: a warning about its build can be raised.
    if (ch == pedal::ThrottleIndex) ShowBuildWarning(unit);
}

void SessionCore::ProcessValues(UnitId unit, const pedal::Message& recvBytes) {
    bool clutch = false, brake = false, throttle = false;
    ComFW_ProcessValues(*ModelOf(unit), recvBytes, clutch, brake, throttle);
    PedalSet changed;
    if (clutch) changed.Add(Pedal::Clutch);
    if (brake) changed.Add(Pedal::Break);
    if (throttle) changed.Add(Pedal::Throttle);
    if (!changed.Empty()) Notify([&](SessionObserver& o) { o.ValuesChanged(unit, changed); });
}

void SessionCore::ProcessUpdate(UnitId unit, const pedal::Message&) {
    const fwupdate::ChunkAnswer answer = fwupdate::ComFW_AnswerChunkRequest(*Find(unit));
    const bool ours = firmware_.Running() && firmware_.Unit() == unit;
    switch (answer.Result) {
        case fwupdate::ChunkAnswer::Kind::Ignored:  // a unit with no image
            return;
        case fwupdate::ChunkAnswer::Kind::Sent:
            if (ours) {
                firmware_.Progress(answer.Sent);
                Notify([&](SessionObserver& o) { o.FirmwareProgress(firmware_); });
            }
            return;
        case fwupdate::ChunkAnswer::Kind::AllSent:
            // The unit now checks its image and restarts; it may be back while the message
            // below is open. It is followed from here.
            if (ours) restart_ = {ModelOf(unit)->SerialNum, unit};
            // Every request after the last chunk says so.
            Notify([&](SessionObserver& o) { o.ImageSent(unit); });
            if (ours) EndFirmwareUpdate(FirmwareUpdate::State::Done);
            return;
    }
}

// --- live and stored settings -----------------------------------------------------------

bool SessionCore::Unstored(UnitId unit) const {
    return std::find(unstored_.begin(), unstored_.end(), unit) != unstored_.end() && Exists(unit);
}

std::optional<ProfileSettings> SessionCore::StoredSettings(UnitId unit) const {
    const Answers* answers = Exists(unit) ? FindAnswers(unit) : nullptr;
    return answers ? answers->Stored : std::nullopt;
}

std::vector<UnitId> SessionCore::UnstoredUnits() const {
    std::vector<UnitId> units;
    for (const UnitId u : Units())
        if (Unstored(u)) units.push_back(u);
    return units;
}

void SessionCore::SetUnstored(UnitId unit, bool unstored) {
    if (!Exists(unit) || Unstored(unit) == unstored) return;
    if (unstored)
        unstored_.push_back(unit);
    else
        std::erase(unstored_, unit);
    Notify([&](SessionObserver& o) { o.UnstoredChanged(unit); });
}

}  // namespace session
