// The controls' handlers, which turn a control's event into a session call on the shown unit;
// the refreshes that show a channel in its controls; the firmware text.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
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
    return session_->PeekChannel(ShownUnit(), *pedal);
}

void MainForm::Mark(PedalControls& p) {
    *p.NeedRedraw = true;
    RequestFrame();
}

// --- editing a channel ------------------------------------------------------------------

void MainForm::EditChannel(PedalControls& p, QDoubleSpinBox* box, Setting s) {
    // A tagged control marks its pedal for repainting; the output limit box has no tag.
    if (s != Setting::OutputLimit) Mark(p);
    // While the controls show the unit's settings, the session sends what showing allows.
    const session::UnitId unit = ShownUnit();
    const bool shown = session_->SettingsShown(unit);
    const int point = static_cast<int>(p.nud_MPindex->value()) - 1;  // the point the index shows
    session_->SetSetting(unit, p.Pedal, s, box->value(), point);
    if (!shown) UpdateProfileState();
}

void MainForm::rb_CurveType_CheckedChanged(PedalControls& p, pedal::CALCTYPE type) {
    Mark(p);
    const session::UnitId unit = ShownUnit();
    const bool shown = session_->SettingsShown(unit);
    session_->SetCurveType(unit, p.Pedal, type);
    if (!shown) UpdateProfileState();
}

void MainForm::nud_MPindex_ValueChanged(PedalControls& p) {
    Mark(p);
    const pedal::Channel* c = session_->PeekChannel(ShownUnit(), p.Pedal);
    const int i = static_cast<int>(p.nud_MPindex->value()) - 1;
    if (!c || i < 0 || i > 8) return;
    const double shown = session::ReadSetting(*c, Setting::MultiPointValue, i);
    // Showing another point is not an edit of it: the point keeps its stored value.
    {
        const session::ShownSettings showing =
            session_->ShowSettings(ShownUnit(), session::Echo::Known);
        p.nud_MPvalue->setValue(shown);
    }
    session_->SelectPoint(ShownUnit(), p.Pedal, i);
}

void MainForm::bt_RestHit_Click(PedalControls& p) {
    Mark(p);
    session_->Calibrate(ShownUnit(), p.Pedal, session::PedalEnd::Rest);
    UpdateProfileState();
}

void MainForm::bt_PressHit_Click(PedalControls& p) {
    Mark(p);
    session_->Calibrate(ShownUnit(), p.Pedal, session::PedalEnd::Press);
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
    const pedal::Channel* shown = session_->PeekChannel(ShownUnit(), p.Pedal);
    if (!shown) return;
    // A copy: setting the controls runs their handlers, which call the session.
    const pedal::Channel c = *shown;
    const auto value = [&](Setting s, int point = 0) { return session::ReadSetting(c, s, point); };
    // A box shows the nearest value it can hold; the channel keeps what the unit reported
    // until the user edits that box: setting the boxes is showing the unit's settings.
    const session::ShownSettings showing =
        session_->ShowSettings(ShownUnit(), session::Echo::Known);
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
    std::optional<session::FileError> failed;
    if (session_->Exists(unit))
        failed = session_->Save(unit, *file);
    else if (const auto why = settings::WriteConfigFile(*file, before->ClutchChannel,
                                                        before->BreakChannel,
                                                        before->ThrottleChannel))
        failed = session::FileError{why->Code, why->Reason, why->Document};
    if (failed)
        prompts_.Message((failed->Document ? settings::SaveXmlErrorText : settings::SaveErrorText) +
                         failed->Text);
}
