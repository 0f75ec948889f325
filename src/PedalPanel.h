// One pedal's part of the window: its group box and everything in it (the calibration
// buttons, the dead-zone boxes and their labels, the curve's type, its parameters and presets,
// the four pictures), their layout, their handlers, the curve dragged on the plot, and the
// pedal's channel shown in them.
//
// The panel acts on no unit. What the user does, and what the controls' handlers do while the
// panel shows a channel, goes to its Owner, which decides what becomes of it; the owner also
// paints the pictures (the panel only lays them out).
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "drawing/ResponseCurvePlot.h"
#include "pedal/Channel.h"
#include "session/CurvePresets.h"
#include "session/Echo.h"
#include "session/Pedals.h"
#include "session/SettingUnits.h"
#include "session/UnitId.h"

class PictureBox;
class QDoubleSpinBox;
class QEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

class PedalPanel : public QObject {
  public:
    // A setting with the value a box holds for it (for MultiPointValue, of point 0..8).
    struct SettingEdit {
        session::Setting Which;
        double Value;
        int Point = 0;
    };
    // The end of the pedal's travel a calibration button sets.
    enum class End { Rest, Press };

    // The window around the panel. Every call comes from one of the panel's handlers, on the
    // GUI thread; the owner may call the panel back (UpdateGUIFromChannel).
    class Owner {
      public:
        // The unit the window shows (a null id while none is), and its channel of `pedal`, to
        // be read at once (none without a unit).
        virtual session::UnitId ShownUnit() const = 0;
        virtual const pedal::Channel* ShownChannel(session::Pedal pedal) const = 0;
        // The pedal's pictures may have changed: the next frame looks at them.
        virtual void Mark(session::Pedal pedal) = 0;
        // A number box of `pedal` now holds `value` for setting `s` (`point`: the point the
        // point editor shows). Asked from inside ShowUnitSettings it is no edit of the user's:
        // the owner's session decides what showing may send, and the channel keeps its value.
        virtual void SettingEdited(session::Pedal pedal, session::Setting s, double value,
                                   int point) = 0;
        // A curve type button was checked or unchecked (each stands for its own type); as for
        // SettingEdited.
        virtual void CurveTypeChosen(session::Pedal pedal, pedal::CALCTYPE type) = 0;
        // The point editor shows point `index` (0..8) now; its value box shows the point's
        // value already.
        virtual void PointChosen(session::Pedal pedal, int index) = 0;
        // A calibration button was pressed.
        virtual void Calibrate(session::Pedal pedal, End end) = 0;
        // A multipoint preset was chosen from the menu while a unit is shown. The controls
        // still show the curve before it: the owner shows the channel again when it has acted.
        virtual void PresetChosen(session::Pedal pedal, session::CurvePreset preset) = 0;
        // A drag of a handle on the plot changed these settings at once (the boxes show them
        // already, their handlers held).
        virtual void CurveDragged(session::Pedal pedal, const std::vector<SettingEdit>& edits) = 0;
        // Runs `show`, which sets controls to what the shown unit holds already, with the
        // unit's settings on show (Session::ShowSettings): what the handlers ask meanwhile is
        // no edit, and reaches the unit only as `echo` allows (Echo::None: nothing, as for
        // the point editor following the handle taken on the plot).
        virtual void ShowUnitSettings(const std::function<void()>& show, session::Echo echo) = 0;

      protected:
        ~Owner() = default;
    };

    PedalPanel(session::Pedal pedal, Owner& owner);
    PedalPanel(const PedalPanel&) = delete;
    PedalPanel& operator=(const PedalPanel&) = delete;

    // Builds the group box on `page` and every control in it, with its name (also as
    // objectName), caption, geometry, range, tag and initial value. Positions are the layout's,
    // scaled by `scaleX` and `scaleY` as the window's are.
    void Build(QWidget* page, double scaleX, double scaleY);
    // Connects the controls' handlers; after Build, so that building runs none.
    void Connect();

    session::Pedal Pedal() const { return pedal_; }
    // "Clutch", "Break", "Throttle": in the controls' names and the group's caption.
    const QString& Name() const { return name_; }

    // Shows the pedal's channel of the shown unit in the controls (nothing without a unit),
    // inside the owner's ShowUnitSettings: what the handlers this runs ask is no edit.
    void UpdateGUIFromChannel();

    // --- the controls (each carries its name as objectName; set by Build) ---
    // A control a pedal does not have stays null: the brake's press button, the other
    // pedals' output limit and its label.
    QGroupBox* gb = nullptr;
    QGroupBox* gbCalibration = nullptr;
    PictureBox* pb_Deadzone = nullptr;
    QPushButton* bt_RestHit = nullptr;
    QPushButton* bt_PressHit = nullptr;
    QDoubleSpinBox* nud_startdead = nullptr;
    QDoubleSpinBox* nud_enddead = nullptr;
    QLabel* lb_startdead = nullptr;
    QLabel* lb_enddead = nullptr;
    QGroupBox* gbAdjustment = nullptr;
    QLabel* lb_OutputLimit = nullptr;
    QDoubleSpinBox* nud_outputlimit = nullptr;
    QRadioButton* rb_Linear = nullptr;
    QRadioButton* rb_Exponential = nullptr;
    QDoubleSpinBox* nup_ExpValue = nullptr;
    QRadioButton* rb_OnePoint = nullptr;
    QDoubleSpinBox* nud_OPvalue = nullptr;
    QDoubleSpinBox* nud_OPoffset = nullptr;
    QRadioButton* rb_MultiPoint = nullptr;
    QDoubleSpinBox* nud_MPindex = nullptr;
    QDoubleSpinBox* nud_MPvalue = nullptr;
    // The curve boxes' captions and the multipoint presets.
    QLabel* lb_ExpValue = nullptr;
    QLabel* lb_OPvalue = nullptr;
    QLabel* lb_OPoffset = nullptr;
    QLabel* lb_MPindex = nullptr;
    QLabel* lb_MPvalue = nullptr;
    QToolButton* tb_Presets = nullptr;
    QMenu* mn_Presets = nullptr;
    PictureBox* pb_Input = nullptr;
    QLabel* lb_Input = nullptr;
    PictureBox* pb_Adjustment = nullptr;
    PictureBox* pb_Output = nullptr;
    QLabel* lb_Output = nullptr;

  private:
    QRect Scaled(int x, int y, int w, int h) const;

    // Handlers, named after the control's role and event.
    // A number box whose value is setting `s` changed.
    void EditChannel(QDoubleSpinBox* box, session::Setting s);
    void bt_RestHit_Click();
    void bt_PressHit_Click();
    // Every change of a curve type button's checked state, lost or gained, is its own type's.
    void rb_CurveType_CheckedChanged(pedal::CALCTYPE type);
    void nud_MPindex_ValueChanged();

    // --- the curve by hand (PedalPanelCurves.cpp) ---
    // The curve boxes' captions and the presets button, `dy` layout rows down (the brake's
    // output limit row).
    void BuildCurveExtras(int dy);
    void ConnectCurveExtras();
    // The plot's mouse: a press on a handle of the curve in force takes hold of it, a move
    // with the button down drags it (its boxes follow, each changed step goes to the owner
    // once), the release lets go; without a button the cursor and tooltip tell what lies
    // under it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool CurvePress(QPoint at);
    void CurveDrag(QPoint at);
    void CurveHover(QPoint at);
    // The text of a handle: its numbers as the boxes show them.
    QString HandleText(const drawing::Handle& handle) const;
    void ApplyPreset(session::CurvePreset preset);

    const session::Pedal pedal_;
    const QString name_;
    Owner& owner_;
    double scaleX_ = 1.0, scaleY_ = 1.0;
    // The handle held on the plot: where the press was and where the handle was drawn then
    // (for the exponential curve, in the column it is dragged by).
    struct HeldHandle {
        session::UnitId Unit;  // the shown unit at the press; another one shown lets go
        drawing::Handle Grab;
        QPoint Press;
        QPoint Anchor;
    };
    std::optional<HeldHandle> held_;
};
