// The controls' handlers, which turn a control's event into a session call on the shown unit:
// the window's own buttons, and what the pedals' panels ask for; the refreshes that show a
// channel in a panel; the firmware text.
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "MainForm.h"
#include "PictureBox.h"
#include "settings/SettingsReader.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWriter.h"

using session::Setting;

void MainForm::ConnectHandlers() {
    connect(bt_refdev, &QPushButton::clicked, this, [this] { bt_refdev_Click(); });
    connect(tc_Product, &QTabWidget::currentChanged, this,
            [this] { tc_Product_SelectedIndexChanged(); });
    connect(bt_LoadPedal, &QPushButton::clicked, this, [this] { bt_LoadPedal_Click(); });
    connect(bt_SavePedal, &QPushButton::clicked, this, [this] { bt_SavePedal_Click(); });
    connect(bt_LoadFile, &QPushButton::clicked, this, [this] { bt_LoadFile_Click(); });
    connect(bt_SaveFile, &QPushButton::clicked, this, [this] { bt_SaveFile_Click(); });
    connect(bt_ResetDefault, &QPushButton::clicked, this, [this] { bt_ResetDefault_Click(); });
    connect(bt_FWUpdate, &QPushButton::clicked, this, [this] { bt_FWUpdate_Click(); });
    connect(btn_ProfileApply, &QPushButton::clicked, this, [this] { btn_ProfileApply_Click(); });
    connect(btn_ProfileSaveAs, &QPushButton::clicked, this, [this] { btn_ProfileSaveAs_Click(); });
    connect(btn_ProfileDelete, &QPushButton::clicked, this, [this] { btn_ProfileDelete_Click(); });
    connect(btn_ProfileRules, &QPushButton::clicked, this, [this] { btn_ProfileRules_Click(); });
    connect(cb_Profile, &QComboBox::currentIndexChanged, this, [this] { UpdateProfileState(); });
    ConnectPanels();
}

void MainForm::ConnectPanels() {
    for (PedalPanel* p : panels_) {
        p->Connect();
        // The panel lays its pictures out; the window paints them.
        const auto paint = [this, pedal = p->Pedal()](Area area) {
            return
                [this, pedal, area](PictureBox&, drawing::Canvas& c) { PaintArea(pedal, c, area); };
        };
        p->pb_Deadzone->SetPaintHandler(paint(Area::DeadZone));
        p->pb_Input->SetPaintHandler(paint(Area::Input));
        p->pb_Output->SetPaintHandler(paint(Area::Output));
        p->pb_Adjustment->SetPaintHandler(paint(Area::CrossHair));
        p->pb_Adjustment->SetStillPaintHandler(paint(Area::PlotStill));
    }
}

const pedal::Channel* MainForm::GetTagChannel(const QString& tag) {
    const auto pedal = session::PedalOfTag(tag.toStdString());
    if (!pedal) return nullptr;
    Mark(*pedal);
    return session_->PeekChannel(ShownUnit(), *pedal);
}

bool& MainForm::NeedRedrawOf(session::Pedal pedal) {
    switch (pedal) {
        case session::Pedal::Clutch:
            return NeedRedrawClutch;
        case session::Pedal::Break:
            return NeedRedrawBreak;
        case session::Pedal::Throttle:
            break;
    }
    return NeedRedrawThrottle;
}

// --- what the pedals' panels ask ------------------------------------------------------------
// Every session call a pedal's control makes is here, on the shown unit.

const pedal::Channel* MainForm::ShownChannel(session::Pedal pedal) const {
    return session_->PeekChannel(ShownUnit(), pedal);
}

void MainForm::Mark(session::Pedal pedal) {
    NeedRedrawOf(pedal) = true;
    RequestFrame();
}

// What a panel's handlers ask while it shows the unit's settings (ShowUnitSettings) is no edit:
// the session sends what showing allows. Anything else edits the setting.
void MainForm::SettingEdited(session::Pedal pedal, Setting s, double value, int point) {
    const session::UnitId unit = ShownUnit();
    const bool shown = session_->SettingsShown(unit);
    session_->SetSetting(unit, pedal, s, value, point);
    if (!shown) UpdateProfileState();
}

void MainForm::CurveTypeChosen(session::Pedal pedal, pedal::CALCTYPE type) {
    const session::UnitId unit = ShownUnit();
    const bool shown = session_->SettingsShown(unit);
    session_->SetCurveType(unit, pedal, type);
    if (!shown) UpdateProfileState();
}

void MainForm::PointChosen(session::Pedal pedal, int index) {
    session_->SelectPoint(ShownUnit(), pedal, index);
}

void MainForm::Calibrate(session::Pedal pedal, PedalPanel::End end) {
    session_->Calibrate(
        ShownUnit(), pedal,
        end == PedalPanel::End::Rest ? session::PedalEnd::Rest : session::PedalEnd::Press);
    UpdateProfileState();
}

// The nine points of a preset, the pedal switched to the multipoint curve, sent once.
void MainForm::PresetChosen(session::Pedal pedal, session::CurvePreset preset) {
    session_->SetCurve(ShownUnit(), pedal, pedal::CALCTYPE::MultiPoint,
                       session::PresetSettings(preset));
    // The controls show the pedal again; what they set is what was just sent.
    ShowUnitSettings([&] { PanelOf(pedal).UpdateGUIFromChannel(); }, session::Echo::None);
    UpdateProfileState();
}

void MainForm::CurveDragged(session::Pedal pedal,
                            const std::vector<PedalPanel::SettingEdit>& edits) {
    std::vector<session::SettingValue> values;
    values.reserve(edits.size());
    for (const PedalPanel::SettingEdit& e : edits)
        values.push_back({e.Which, e.Value, e.Point});
    session_->SetSettings(ShownUnit(), pedal, values);
    UpdateProfileState();
}

// The session is told the shown unit's settings are on show, and decides what may be sent.
void MainForm::ShowUnitSettings(const std::function<void()>& show, session::Echo echo) {
    const session::ShownSettings shown = session_->ShowSettings(ShownUnit(), echo);
    show();
}

// --- showing a channel --------------------------------------------------------------------

void MainForm::UpdateGUIFromClutchChannel() {
    clutch_.UpdateGUIFromChannel();
}
void MainForm::UpdateGUIFromBreakChannel() {
    break_.UpdateGUIFromChannel();
}
void MainForm::UpdateGUIFromThrottleChannel() {
    throttle_.UpdateGUIFromChannel();
}

void MainForm::UpdateCurrentDevFWInfo() {
    const auto unit = session_->State(ShownUnit());
    if (!unit) return;
    bt_FWinfo->setText(QString::fromStdString(
        "Version: " + std::to_string(unit->BuildNum) + "\nBuild date: " +
        session::BuildDateText(unit->BuildDate) + "\nSN: " + session::SerialText(unit->SerialNum)));
}

// --- buttons ---------------------------------------------------------------------------------

void MainForm::bt_refdev_Click() {
    session_->FindNewDevice();
}

void MainForm::bt_LoadPedal_Click() {
    if (session_->Reload(ShownUnit()) == session::Sent::Done) ShowMessageLoadFromFW = true;
}

void MainForm::bt_SavePedal_Click() {
    session_->Store(ShownUnit());
}

void MainForm::bt_LoadFile_Click() {
    const session::UnitId unit = ShownUnit();
    if (!unit) return;
    const auto file = prompts_.OpenFile(ofd_config.Filter, ofd_config.FileName);
    if (!file) return;
    // The dialog let the poll run: the unit may have gone, or another one be shown.
    if (!session_->Exists(unit) || ShownUnit() != unit) {
        prompts_.Message(UnitGoneLoadText);
        return;
    }
    const session::LoadResult loaded =
        session_->Load(unit, *file, [this] { return prompts_.ChooseLoadFilter(); });
    for (const std::string& note : loaded.Notes)
        prompts_.Message(note);
    using Kind = session::LoadResult::Kind;
    switch (loaded.Result) {
        case Kind::Applied:
        case Kind::Cancelled:
            break;
        case Kind::NotSettings:
            prompts_.Message(settings::LoadResultMessage(settings::LoadNotSettings));
            break;
        case Kind::WrongVersion:
            prompts_.Message(settings::LoadResultMessage(settings::LoadWrongVersion));
            break;
        case Kind::WrongModel:
            prompts_.Message(settings::LoadResultMessage(settings::LoadWrongModel));
            break;
        case Kind::Failed:
            prompts_.Message(loaded.Failure);
            break;
        case Kind::Gone:
            prompts_.Message(UnitGoneLoadText);
            break;
    }
}

void MainForm::bt_SaveFile_Click() {
    const session::UnitId unit = ShownUnit();
    const auto before = session_->State(unit);
    if (!before) return;
    const auto file = prompts_.SaveFile(sfd_config.Filter);
    if (!file) return;
    // What the unit held when the user asked is what gets saved, even if the unit went while
    // the dialog was open.
    session::SaveResult saved = session_->Save(unit, *file);
    if (saved.Result == session::SaveResult::Kind::Gone)
        saved = session::SaveSettingsFile(
            *file, {before->ClutchChannel, before->BreakChannel, before->ThrottleChannel});
    if (saved.Result == session::SaveResult::Kind::Failed)
        prompts_.Message(
            (saved.Error.Document ? settings::SaveXmlErrorText : settings::SaveErrorText) +
            saved.Error.Text);
}
