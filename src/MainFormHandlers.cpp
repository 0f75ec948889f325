// The controls' handlers, which turn a control's event into a session call on the current
// unit: the window's own buttons, and what the pedals' panels ask for; the refreshes that show
// a channel in a panel; the firmware text.
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "MainForm.h"
#include "PictureBox.h"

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
    return session_->PeekChannel(session_->CurrentDevice(), *pedal);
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
// Every session call a pedal's control makes is here, on the current unit.

const pedal::Channel* MainForm::ShownChannel(session::Pedal pedal) const {
    return session_->PeekChannel(session_->CurrentDevice(), pedal);
}

void MainForm::Mark(session::Pedal pedal) {
    NeedRedrawOf(pedal) = true;
    RequestFrame();
}

// While a panel shows a channel, its handlers only let the session send what the unit is known
// to hold; otherwise they edit the setting.
void MainForm::SettingEdited(session::Pedal pedal, Setting s, double value, int point,
                             bool refresh) {
    if (refresh) {
        session_->UpdateConfig(pedal, session::Origin::Refresh);
        return;
    }
    session_->SetSetting(pedal, s, value, point);
    UpdateProfileState();
}

void MainForm::CurveTypeChosen(session::Pedal pedal, pedal::CALCTYPE type, bool refresh) {
    session_->SetCurveType(pedal, type, refresh ? session::Origin::Refresh : session::Origin::User);
    if (!refresh) UpdateProfileState();
}

void MainForm::PointChosen(session::Pedal pedal, int index) {
    session_->SelectPoint(pedal, index);
}

void MainForm::Calibrate(session::Pedal pedal, PedalPanel::End end) {
    if (end == PedalPanel::End::Rest)
        session_->CalibrateRest(pedal);
    else
        session_->CalibratePress(pedal);
    UpdateProfileState();
}

// The nine points of a preset, the pedal switched to the multipoint curve, sent once.
void MainForm::PresetChosen(session::Pedal pedal, session::CurvePreset preset) {
    session_->SetCurve(pedal, pedal::CALCTYPE::MultiPoint, session::PresetSettings(preset));
    // The controls show the pedal again; what they set is what was just sent.
    ShowUnitSettings([&] { PanelOf(pedal).UpdateGUIFromChannel(); });
    UpdateProfileState();
}

void MainForm::CurveDragged(session::Pedal pedal,
                            const std::vector<PedalPanel::SettingEdit>& edits) {
    std::vector<session::Session::SettingValue> values;
    values.reserve(edits.size());
    for (const PedalPanel::SettingEdit& e : edits)
        values.push_back({e.Which, e.Value, e.Point});
    session_->SetSettings(pedal, values);
    UpdateProfileState();
}

// With the session's UpdateGUIConfig raised nothing is sent.
void MainForm::ShowUnitSettings(const std::function<void()>& show) {
    const bool wasShowing = session_->UpdateGUIConfig;
    session_->UpdateGUIConfig = true;
    show();
    session_->UpdateGUIConfig = wasShowing;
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
    const auto unit = session_->State(session_->CurrentDevice());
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
    session_->LoadFromUnit();
}

void MainForm::bt_SavePedal_Click() {
    session_->StoreInUnit();
}

void MainForm::bt_LoadFile_Click() {
    session_->LoadFromFile();
}

void MainForm::bt_SaveFile_Click() {
    session_->SaveToFile();
}
