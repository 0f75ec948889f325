// The controls' handlers, which turn a control's event into a session call on the current
// unit; the refreshes that show a channel in its controls; the firmware text.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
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
    for (PedalControls& p : pedals_)
        ConnectPedal(p);
}

void MainForm::ConnectPedal(PedalControls& p) {
    auto onValue = [&](QDoubleSpinBox* box, Setting s) {
        connect(box, &QDoubleSpinBox::valueChanged, this,
                [this, &p, box, s] { EditChannel(p, box, s); });
    };
    onValue(p.nud_startdead, Setting::StartDeadZone);
    onValue(p.nud_enddead, Setting::EndDeadZone);
    onValue(p.nup_ExpValue, Setting::Exponent);
    onValue(p.nud_OPvalue, Setting::OnePointValue);
    onValue(p.nud_OPoffset, Setting::OnePointOffset);
    onValue(p.nud_MPvalue, Setting::MultiPointValue);
    if (p.nud_outputlimit) onValue(p.nud_outputlimit, Setting::OutputLimit);
    connect(p.nud_MPindex, &QDoubleSpinBox::valueChanged, this,
            [this, &p] { nud_MPindex_ValueChanged(p); });

    // Every change of a button's checked state, lost or gained, stores the button's own type.
    auto onRadio = [&](QRadioButton* rb, pedal::CALCTYPE type) {
        connect(rb, &QRadioButton::toggled, this,
                [this, &p, type] { rb_CurveType_CheckedChanged(p, type); });
    };
    onRadio(p.rb_Linear, pedal::CALCTYPE::Linear);
    onRadio(p.rb_Exponential, pedal::CALCTYPE::Exponential);
    onRadio(p.rb_OnePoint, pedal::CALCTYPE::OnePoint);
    onRadio(p.rb_MultiPoint, pedal::CALCTYPE::MultiPoint);

    connect(p.bt_RestHit, &QPushButton::clicked, this, [this, &p] { bt_RestHit_Click(p); });
    if (p.bt_PressHit)
        connect(p.bt_PressHit, &QPushButton::clicked, this, [this, &p] { bt_PressHit_Click(p); });

    const auto paint = [this, pedal = p.Pedal](Area area) {
        return [this, pedal, area](PictureBox&, drawing::Canvas& c) { PaintArea(pedal, c, area); };
    };
    p.pb_Deadzone->SetPaintHandler(paint(Area::DeadZone));
    p.pb_Input->SetPaintHandler(paint(Area::Input));
    p.pb_Output->SetPaintHandler(paint(Area::Output));
    p.pb_Adjustment->SetPaintHandler(paint(Area::CrossHair));
    p.pb_Adjustment->SetStillPaintHandler(paint(Area::PlotStill));
    ConnectCurveExtras(p);
}

const pedal::Channel* MainForm::GetTagChannel(const QString& tag) {
    const auto pedal = session::PedalOfTag(tag.toStdString());
    if (!pedal) return nullptr;
    Mark(ControlsOf(*pedal));
    return session_->PeekChannel(session_->CurrentDevice(), *pedal);
}

void MainForm::Mark(PedalControls& p) {
    *p.NeedRedraw = true;
    RequestFrame();
}

// --- editing a channel ------------------------------------------------------------------

void MainForm::EditChannel(PedalControls& p, QDoubleSpinBox* box, Setting s) {
    // A tagged control marks its pedal for repainting; the output limit box has no tag.
    if (s != Setting::OutputLimit) Mark(p);
    if (showingChannel_) {
        session_->UpdateConfig(p.Pedal, session::Origin::Refresh);
        return;
    }
    const int point = static_cast<int>(p.nud_MPindex->value()) - 1;  // the point the index shows
    session_->SetSetting(p.Pedal, s, box->value(), point);
    UpdateProfileState();
}

void MainForm::rb_CurveType_CheckedChanged(PedalControls& p, pedal::CALCTYPE type) {
    Mark(p);
    session_->SetCurveType(p.Pedal, type,
                           showingChannel_ ? session::Origin::Refresh : session::Origin::User);
    if (!showingChannel_) UpdateProfileState();
}

void MainForm::nud_MPindex_ValueChanged(PedalControls& p) {
    Mark(p);
    const pedal::Channel* c = session_->PeekChannel(session_->CurrentDevice(), p.Pedal);
    const int i = static_cast<int>(p.nud_MPindex->value()) - 1;
    if (!c || i < 0 || i > 8) return;
    const double shown = session::ReadSetting(*c, Setting::MultiPointValue, i);
    // Showing another point is not an edit of it: the point keeps its stored value.
    ++showingChannel_;
    p.nud_MPvalue->setValue(shown);
    --showingChannel_;
    session_->SelectPoint(p.Pedal, i);
}

void MainForm::bt_RestHit_Click(PedalControls& p) {
    Mark(p);
    session_->CalibrateRest(p.Pedal);
    UpdateProfileState();
}

void MainForm::bt_PressHit_Click(PedalControls& p) {
    Mark(p);
    session_->CalibratePress(p.Pedal);
    UpdateProfileState();
}

// --- showing a channel --------------------------------------------------------------------

void MainForm::UpdateGUIFromClutchChannel() {
    UpdateGUIFromChannel(clutch_);
}
void MainForm::UpdateGUIFromBreakChannel() {
    UpdateGUIFromChannel(break_);
}
void MainForm::UpdateGUIFromThrottleChannel() {
    UpdateGUIFromChannel(throttle_);
}

void MainForm::UpdateGUIFromChannel(PedalControls& p) {
    const pedal::Channel* shown = session_->PeekChannel(session_->CurrentDevice(), p.Pedal);
    if (!shown) return;
    // A copy: setting the controls runs their handlers, which call the session.
    const pedal::Channel c = *shown;
    const auto value = [&](Setting s, int point = 0) { return session::ReadSetting(c, s, point); };
    // A box shows the nearest value it can hold; the channel keeps what the unit reported
    // until the user edits that box.
    ++showingChannel_;
    p.nud_startdead->setValue(value(Setting::StartDeadZone));
    p.nud_enddead->setValue(value(Setting::EndDeadZone));
    if (p.nud_outputlimit) p.nud_outputlimit->setValue(value(Setting::OutputLimit));
    switch (c.CalcType) {
        case pedal::CALCTYPE::Linear:
            p.rb_Linear->setChecked(true);
            break;
        case pedal::CALCTYPE::Exponential:
            p.rb_Exponential->setChecked(true);
            break;
        case pedal::CALCTYPE::OnePoint:
            p.rb_OnePoint->setChecked(true);
            break;
        case pedal::CALCTYPE::MultiPoint:
            p.rb_MultiPoint->setChecked(true);
            break;
        default:
            break;  // an unknown type leaves the buttons as they are
    }
    p.nup_ExpValue->setValue(value(Setting::Exponent));
    p.nud_OPvalue->setValue(value(Setting::OnePointValue));
    p.nud_OPoffset->setValue(value(Setting::OnePointOffset));
    p.nud_MPindex->setValue(1);
    p.nud_MPvalue->setValue(value(Setting::MultiPointValue, 0));
    --showingChannel_;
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
