// A pedal's panel on its own, with an owner that records what the panel tells it: the controls
// the panel owns, what a refresh tells (every handler it runs is asked from inside the owner's
// ShowUnitSettings: a "refresh"), and what each of the user's actions tells, in order. The
// panel never acts on a unit itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "PedalPanel.h"
#include "PictureBox.h"
#include "session/CurvePresets.h"
#include "session/SettingUnits.h"

namespace {

using session::Pedal;
using session::Setting;

// How the recording owner writes a setting the panel told it of.
std::string EditOf(Setting s, double value, int point, const char* how, const char* pedal) {
    return "Edit " + std::to_string(static_cast<int>(s)) + " " +
           QString::number(value, 'f', 3).toStdString() + " point " + std::to_string(point) + " " +
           how + " " + pedal;
}

// Keeps every call of the panel as a line of text, and a channel it shows.
class RecordingOwner : public PedalPanel::Owner {
  public:
    std::vector<std::string> calls;
    std::optional<pedal::Channel> channel;

    session::UnitId ShownUnit() const override {
        return channel ? session::UnitId{7} : session::UnitId{};
    }
    const pedal::Channel* ShownChannel(Pedal) const override {
        return channel ? &*channel : nullptr;
    }
    void Mark(Pedal p) override { Add("Mark", p); }
    void SettingEdited(Pedal p, Setting s, double value, int point) override {
        calls.push_back(
            EditOf(s, value, point, showing_ > 0 ? "refresh" : "user", session::NameOf(p)));
    }
    void CurveTypeChosen(Pedal p, pedal::CALCTYPE type) override {
        Add("Type " + std::to_string(static_cast<int>(type)) +
                (showing_ > 0 ? " refresh" : " user"),
            p);
    }
    void PointChosen(Pedal p, int index) override { Add("Point " + std::to_string(index), p); }
    void Calibrate(Pedal p, PedalPanel::End end) override {
        Add(end == PedalPanel::End::Rest ? "Rest" : "Press", p);
    }
    void PresetChosen(Pedal p, session::CurvePreset preset) override {
        Add("Preset " + session::NameOf(preset), p);
    }
    void CurveDragged(Pedal p, const std::vector<PedalPanel::SettingEdit>&) override {
        Add("Dragged", p);
    }
    // What the panel asks while it shows settings is a refresh; the echo it asks for is kept.
    void ShowUnitSettings(const std::function<void()>& show, session::Echo echo) override {
        echoes.push_back(echo);
        ++showing_;
        show();
        --showing_;
    }
    std::vector<session::Echo> echoes;

    // The calls that came from a user's action: neither a refresh nor a mark.
    std::vector<std::string> UserCalls() const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.find(" refresh") == std::string::npos && c.rfind("Mark", 0) != 0)
                out.push_back(c);
        return out;
    }

  private:
    void Add(const std::string& what, Pedal p) { calls.push_back(what + " " + session::NameOf(p)); }
    int showing_ = 0;
};

class PedalPanelTest : public ::testing::TestWithParam<Pedal> {
  protected:
    void SetUp() override {
        panel.Build(&page, 1.0, 1.0);
        panel.Connect();
    }
    // A channel of the pedal unlike the boxes' initial values.
    pedal::Channel Channel() const {
        pedal::Channel c(session::IndexOf(GetParam()));
        c.DeadZoneMin = 250;
        c.DeadZoneMax = GetParam() == Pedal::Break ? 7500 : 125;
        c.BreakOutputLimit = 800;
        c.CalcType = pedal::CALCTYPE::OnePoint;
        c.OnePointValue = session::OnePointFromBox(12.5);
        c.OnePointOffset = session::OnePointFromBox(-10.0);
        c.MultiPointArray = {110, 220, 330, 440, 550, 660, 770, 880, 990};
        return c;
    }
    const char* Name() const { return session::NameOf(GetParam()); }

    QWidget page;
    RecordingOwner owner;
    PedalPanel panel{GetParam(), owner};
};

TEST_P(PedalPanelTest, OwnsItsNamedControlsInsideItsGroupBox) {
    const bool brake = GetParam() == Pedal::Break;
    ASSERT_NE(panel.gb, nullptr);
    EXPECT_EQ(panel.gb->parentWidget(), &page);
    EXPECT_EQ(panel.gb->objectName(), QString("gb_%1").arg(Name()));
    EXPECT_EQ(panel.gb->title(), Name());
    const std::vector<QObject*> controls{
        panel.gbCalibration, panel.pb_Deadzone,    panel.bt_RestHit,    panel.nud_startdead,
        panel.nud_enddead,   panel.lb_startdead,   panel.lb_enddead,    panel.gbAdjustment,
        panel.rb_Linear,     panel.rb_Exponential, panel.nup_ExpValue,  panel.rb_OnePoint,
        panel.nud_OPvalue,   panel.nud_OPoffset,   panel.rb_MultiPoint, panel.nud_MPindex,
        panel.nud_MPvalue,   panel.lb_ExpValue,    panel.lb_OPvalue,    panel.lb_OPoffset,
        panel.lb_MPindex,    panel.lb_MPvalue,     panel.tb_Presets,    panel.mn_Presets,
        panel.pb_Input,      panel.lb_Input,       panel.pb_Adjustment, panel.pb_Output,
        panel.lb_Output};
    for (QObject* control : controls) {
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->objectName().isEmpty());
        // Found by its name from the group box: a Qt child of it, however deep.
        EXPECT_EQ(panel.gb->findChild<QObject*>(control->objectName()), control)
            << control->objectName().toStdString();
    }
    EXPECT_EQ(panel.nud_startdead->objectName(), QString("nud_%1_startdead").arg(Name()));
    // What only some pedals have.
    EXPECT_EQ(panel.bt_PressHit == nullptr, brake);
    EXPECT_EQ(panel.nud_outputlimit != nullptr, brake);
    EXPECT_EQ(panel.lb_OutputLimit != nullptr, brake);
    // The dead-zone labels keep the names they have always had.
    const char* start = GetParam() == Pedal::Clutch  ? "label6"
                        : GetParam() == Pedal::Break ? "lb_Break_startdead"
                                                     : "label9";
    EXPECT_EQ(panel.lb_startdead->objectName(), start);
    EXPECT_EQ(panel.mn_Presets->actions().size(),
              static_cast<qsizetype>(session::AllCurvePresets.size()));
    // Building and connecting told the owner nothing.
    EXPECT_TRUE(owner.calls.empty());
}

TEST_P(PedalPanelTest, ShowingTheChannelSetsTheControlsAndEveryHandlerSaysRefresh) {
    const pedal::Channel c = Channel();
    owner.channel = c;
    panel.UpdateGUIFromChannel();

    EXPECT_EQ(panel.nud_startdead->value(), session::ReadSetting(c, Setting::StartDeadZone));
    EXPECT_EQ(panel.nud_enddead->value(), session::ReadSetting(c, Setting::EndDeadZone));
    if (panel.nud_outputlimit) {
        EXPECT_EQ(panel.nud_outputlimit->value(), session::ReadSetting(c, Setting::OutputLimit));
    }
    EXPECT_TRUE(panel.rb_OnePoint->isChecked());
    EXPECT_FALSE(panel.rb_Linear->isChecked());
    EXPECT_EQ(panel.nud_OPvalue->value(), session::ReadSetting(c, Setting::OnePointValue));
    EXPECT_EQ(panel.nud_OPoffset->value(), session::ReadSetting(c, Setting::OnePointOffset));
    EXPECT_EQ(panel.nud_MPindex->value(), 1.0);
    EXPECT_EQ(panel.nud_MPvalue->value(), session::ReadSetting(c, Setting::MultiPointValue, 0));

    // The handlers ran (the boxes and buttons changed), each telling a refresh.
    const std::string name = Name();
    const auto has = [&](const std::string& call) {
        return std::find(owner.calls.begin(), owner.calls.end(), call) != owner.calls.end();
    };
    EXPECT_TRUE(has(EditOf(Setting::StartDeadZone, session::ReadSetting(c, Setting::StartDeadZone),
                           0, "refresh", Name())));
    EXPECT_TRUE(has("Type 0 refresh " + name));  // Linear unchecked
    EXPECT_TRUE(has("Type 2 refresh " + name));  // One Point checked
    EXPECT_TRUE(owner.UserCalls().empty()) << owner.UserCalls().front();
    // The channel is shown as settings the unit's own may be sent again as (once known).
    ASSERT_FALSE(owner.echoes.empty());
    EXPECT_EQ(owner.echoes.front(), session::Echo::Known);

    // Nothing shown without a unit: the controls stay.
    owner.channel.reset();
    owner.calls.clear();
    panel.UpdateGUIFromChannel();
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_TRUE(panel.rb_OnePoint->isChecked());
}

TEST_P(PedalPanelTest, TheUsersActionsAreToldInOrderAsTheirOwn) {
    const std::string name = Name();
    owner.channel = Channel();
    panel.UpdateGUIFromChannel();

    // A box edited: its pedal marked, then the setting with the point the editor shows.
    owner.calls.clear();
    panel.nud_startdead->setValue(5.0);
    EXPECT_EQ(owner.calls,
              (std::vector<std::string>{"Mark " + name,
                                        EditOf(Setting::StartDeadZone, 5.0, 0, "user", Name())}));

    // Another point chosen: its value shown as a refresh (the point keeps its value), then the
    // choice told.
    owner.calls.clear();
    panel.nud_MPindex->setValue(4);
    EXPECT_EQ(panel.nud_MPvalue->value(), 44.0);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{
                               "Mark " + name, "Mark " + name,
                               EditOf(Setting::MultiPointValue, 44.0, 3, "refresh", Name()),
                               "Point 3 " + name}));
    // That point's value edited: point 3.
    owner.calls.clear();
    panel.nud_MPvalue->setValue(50.0);
    EXPECT_EQ(
        owner.UserCalls(),
        (std::vector<std::string>{EditOf(Setting::MultiPointValue, 50.0, 3, "user", Name())}));

    // A curve type checked by the user: the one lost and the one gained, each its own.
    owner.calls.clear();
    panel.rb_MultiPoint->click();
    EXPECT_EQ(owner.UserCalls(),
              (std::vector<std::string>{"Type 2 user " + name, "Type 3 user " + name}));

    // The calibration buttons.
    owner.calls.clear();
    panel.bt_RestHit->click();
    if (panel.bt_PressHit) panel.bt_PressHit->click();
    std::vector<std::string> calibrations{"Mark " + name, "Rest " + name};
    if (panel.bt_PressHit)
        calibrations.insert(calibrations.end(), {"Mark " + name, "Press " + name});
    EXPECT_EQ(owner.calls, calibrations);

    // The brake's output limit is no picture's: no mark.
    if (panel.nud_outputlimit) {
        owner.calls.clear();
        panel.nud_outputlimit->setValue(60.0);
        EXPECT_EQ(
            owner.calls,
            (std::vector<std::string>{EditOf(Setting::OutputLimit, 60.0, 3, "user", Name())}));
    }
}

TEST_P(PedalPanelTest, APresetIsToldOnlyWhileAUnitIsShown) {
    const std::string name = Name();
    QAction* preset = panel.mn_Presets->actions().at(1);
    preset->trigger();
    EXPECT_TRUE(owner.calls.empty());

    owner.channel = Channel();
    preset->trigger();
    EXPECT_EQ(owner.calls,
              (std::vector<std::string>{
                  "Mark " + name,
                  "Preset " + session::NameOf(session::AllCurvePresets[1]) + " " + name}));
}

INSTANTIATE_TEST_SUITE_P(Pedals, PedalPanelTest,
                         ::testing::Values(Pedal::Clutch, Pedal::Break, Pedal::Throttle),
                         [](const auto& info) { return std::string(session::NameOf(info.param)); });

}  // namespace
