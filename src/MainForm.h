// The main window: the view of a session. One page per connected unit with the shared control
// set, the three pedals' panels (PedalPanel), whose edits the window turns into session calls,
// the profile row above the pages, and the per-game rules the window follows while it is open.
// Widgets, layout and paint only: every rule about units, settings and files is the session's.
#pragma once

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PedalPanel.h"
#include "Texts.h"
#include "UnitPages.h"
#include "drawing/LevelBars.h"
#include "drawing/ResponseCurvePlot.h"
#include "pedal/Channel.h"
#include "pedal/Commands.h"
#include "session/Autoswitch.h"
#include "session/CurvePresets.h"
#include "session/Profiles.h"
#include "session/Session.h"
#include "session/SessionObserver.h"
#include "session/UnitRecords.h"
#include "session/WindowPresence.h"
#include "sys/TimerFd.h"

class AutoswitchDialog;
class QScrollArea;
class PictureBox;
class QCloseEvent;
class QMoveEvent;
class QResizeEvent;
class QShowEvent;
class QWheelEvent;
class QComboBox;
class QFileSystemWatcher;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
class QSocketNotifier;
class QTabWidget;
class QTimer;
class UpdateProgressForm;

namespace device {
class HidPlatform;
}
namespace prompts {
class Prompts;
}

// The colour of the unstored mark (the label, and the dot on a unit's tab).
inline const QColor UnstoredColor{0xC8, 0x5A, 0x00};
// How long closing waits for the units asked to store to acknowledge it.
inline constexpr std::chrono::milliseconds StoreAckDeadline{3000};
// How often the window looks at the running processes for its per-game rules.
inline constexpr int AutoswitchLookMs = 2000;
// How long the warning about a unit's firmware build waits for the unit's settings, which it
// stands over, before it is raised without them.
inline constexpr std::chrono::milliseconds BuildWarningWait{2000};
// How long the note that a per-game switch replaced unstored changes stays on show.
inline constexpr std::chrono::milliseconds SwitchNoticeShown{15000};
// How long the window waits for a unit's record while trimdeckctl works on the unit.
inline constexpr std::chrono::milliseconds RecordLockWait{1000};

class MainForm : public QWidget, private session::SessionObserver, private PedalPanel::Owner {
  private:
    // What a pedal's picture boxes show now (none: nothing, no unit shown).
    struct ShownPictures {
        std::optional<drawing::DeadZoneShape> DeadZone;
        std::optional<drawing::BarShape> Input, Output;
        std::optional<drawing::PlotShape> Plot;
        // When the dead-zone label took its text, for which unit, and whether a newer text
        // waits for the end of its period (see LabelPeriod).
        std::chrono::steady_clock::time_point LabelSince{};
        session::UnitId LabelOf{};
        bool LabelHeld = false;
    };

  public:
    // Builds every control, then InitOther(). Nothing is searched or sent before the event
    // loop runs. `platform` and `prompts` must outlive the window.
    MainForm(device::HidPlatform& platform, prompts::Prompts& prompts, QWidget* parent = nullptr);
    ~MainForm() override;

    // The font every window of the application is laid out for: Arial's metric twin at the
    // size whose average character is closest to the layout's 6 x 13 cell. The application
    // sets it for all its windows (dialogs included) before it builds any.
    static QFont WindowFont();

    // The engine this window shows.
    session::Session& session() { return *session_; }
    const session::Session& session() const { return *session_; }
    // The pages (one per unit, as tabs) and the unit the selected one shows, on which every
    // button acts; none without a unit.
    const UnitPages& Pages() const { return pages_; }
    session::UnitId ShownUnit() const override { return pages_.Shown(); }
    // "Quorvane #n" for the unit's page, or "the pedal unit" before it has one or once gone.
    std::string UnitName(session::UnitId unit) const;
    // "Load setting from Pedal" was pressed and its confirmation is still due.
    bool ShowMessageLoadFromFW = false;
    // The dead-zone bar's label of `pedal` as the window shows it (empty: none shown).
    std::string ShownLabel(session::Pedal pedal) const;

    // Raises the stop request of every unit's I/O thread (each says goodbye to its unit).
    void StopSignal() { session_->StopSignal(); }

    // --- the poll (the session's, run whenever its wake fd says something happened) ---
    void timer_communication_Tick();
    void ProcessCommand(session::UnitId dev, const pedal::Message& recvBytes) {
        session_->ProcessCommand(dev, recvBytes);
    }
    void FindNewDevice() { session_->FindNewDevice(); }
    // Brings the pages in line with the session's units (UnitPages::Sync) and shows them.
    void UpdateProductPages() { UnitsChanged(); }

    // --- refreshes ---
    void UpdateGUIFromClutchChannel();
    void UpdateGUIFromBreakChannel();
    void UpdateGUIFromThrottleChannel();
    void UpdateCurrentDevFWInfo();
    // The current unit's channel for a pedal tag ("CLUTCH", "BREAK", "THROTTLE"), marking
    // that pedal for repainting; none for another tag or without a current unit. To be read
    // at once.
    const pedal::Channel* GetTagChannel(const QString& tag);

    // The tab tooltip of `unit`: its serial and firmware build, as far as the session knows.
    QString UnitTip(session::UnitId unit) const;
    // How long closing waits for the stores it asked for (StoreAckDeadline by default).
    void SetStoreAckDeadline(std::chrono::milliseconds deadline) { storeAckDeadline_ = deadline; }

    // The progress window of the latest firmware update, or none.
    UpdateProgressForm* updateForm() const { return updateForm_.get(); }

    // --- profiles and per-game rules ---
    // The folder laid out like /proc in which the window looks for running games ("/proc").
    // Starts over: every unit is due again at the next look.
    void SetProcRoot(const std::string& procRoot);
    // Keeps the records of settings left in force on the units in `dir` in place of the
    // user's runtime folder (the demo's units have theirs beside them). Before the first poll.
    void KeepRecordsIn(const std::string& dir);
    // One look at the rules and the processes, and the profiles that are due applied; what
    // autoswitchTimer runs.
    void AutoswitchLook();
    // The open rules dialog, or none.
    AutoswitchDialog* autoswitchDialog() const;
    // How long the note of a switch that replaced unstored changes stays (SwitchNoticeShown).
    void SetSwitchNoticeDuration(std::chrono::milliseconds shown) { switchNoticeShown_ = shown; }

    // The pedals' redraw marks: the next frame repaints those of their four picture boxes
    // whose picture changed.
    bool NeedRedrawClutch = false;
    bool NeedRedrawBreak = false;
    bool NeedRedrawThrottle = false;

  private:
    // The pedals' panels, left to right. They act on no unit: the window is their Owner.
    PedalPanel clutch_{session::Pedal::Clutch, *this};
    PedalPanel break_{session::Pedal::Break, *this};
    PedalPanel throttle_{session::Pedal::Throttle, *this};
    const std::array<PedalPanel*, 3> panels_{&clutch_, &break_, &throttle_};

  public:
    // The window's content at its designed size, in a scroll area that fills the window: on
    // a screen smaller than the design every control is reached by scrolling; at the designed
    // size there are no scroll bars. Every control below lies on `content`.
    QScrollArea* scrollArea = nullptr;
    QWidget* content = nullptr;
    // The size the layout is drawn at (the content's size), which the window is at most.
    QSize DesignedSize() const;
    // The window's size when it opens on a screen with `available` room: the designed size,
    // or as much of it as fits with room for the scroll bar a cut side calls for.
    QSize OpeningSize(QSize available) const;

    // --- controls (each also carries its name as objectName) ---
    QPushButton* bt_refdev = nullptr;
    QTabWidget* tc_Family = nullptr;
    QWidget* tabPage1 = nullptr;
    QTabWidget* tc_Product = nullptr;
    QWidget* tp_Product = nullptr;
    QLabel* pb_logo = nullptr;
    QLabel* label10 = nullptr;
    // Readable when the session has something to do: runs timer_communication_Tick.
    QSocketNotifier* pollNotifier = nullptr;
    // Paces the painting by the screen: set while pictures change, at most once a frame, to
    // each frame's due time (to the microsecond: the units read their values just before it);
    // frameNotifier runs Frame() when it fires.
    sys::TimerFd frameClock_;
    QSocketNotifier* frameNotifier = nullptr;
    bool frameSet_ = false;
    // Whether the last frame had values of the shown unit, and whether this frame's period
    // has had its second look for them (see Frame).
    bool shownMoved_ = false;
    bool lookedAgain_ = false;
    static constexpr std::chrono::microseconds LateValuesLook{1500};
    // The dead-zone labels' numbers change at most this often while the bars move at every
    // frame: digits that change 60 times a second are a blur nobody reads, and they cost a
    // quarter of each frame. A change after a still moment shows at once; the newest text of a
    // moving pedal shows at most a period late, and the one it comes to rest on always.
    static constexpr std::chrono::milliseconds LabelPeriod{100};
    const FileDialogSettings& ofd_fw = FirmwareFileDialog;
    const FileDialogSettings& sfd_config = SaveSettingsDialog;
    const FileDialogSettings& ofd_config = OpenSettingsDialog;

    QPushButton* bt_LoadPedal = nullptr;
    QPushButton* bt_SavePedal = nullptr;
    QPushButton* bt_LoadFile = nullptr;
    QPushButton* bt_SaveFile = nullptr;
    QPushButton* bt_ResetDefault = nullptr;
    QPushButton* bt_FWUpdate = nullptr;
    QPushButton* bt_FWinfo = nullptr;
    // "Changes not stored in the unit", above bt_SavePedal, for the shown unit.
    QLabel* lb_Unstored = nullptr;

    // The profile row: the profiles of the store, what can be done with the selected one, the
    // rules, and the current unit's profile.
    QComboBox* cb_Profile = nullptr;
    QPushButton* btn_ProfileApply = nullptr;
    QPushButton* btn_ProfileSaveAs = nullptr;
    QPushButton* btn_ProfileDelete = nullptr;
    QPushButton* btn_ProfileRules = nullptr;
    QLabel* lbl_Profile = nullptr;
    // Above the profile row, for a while after a per-game switch replaced changes not stored
    // in a unit: which unit, which profile. It goes by itself (switchNoticeTimer).
    QLabel* lbl_SwitchNotice = nullptr;
    QTimer* switchNoticeTimer = nullptr;
    // Refreshes the list when a profile is made, replaced or removed (once the folder exists).
    QFileSystemWatcher* profilesWatcher = nullptr;
    // Runs AutoswitchLook every AutoswitchLookMs.
    QTimer* autoswitchTimer = nullptr;

    // The pedals' controls by their names: the panels' controls.
    QGroupBox*& gb_Clutch = clutch_.gb;
    QGroupBox*& gb_ClutchCalibration = clutch_.gbCalibration;
    PictureBox*& pb_Clutch_Deadzone = clutch_.pb_Deadzone;
    QPushButton*& bt_Clutch_RestHit = clutch_.bt_RestHit;
    QPushButton*& bt_Clutch_PressHit = clutch_.bt_PressHit;
    QDoubleSpinBox*& nud_Clutch_startdead = clutch_.nud_startdead;
    QDoubleSpinBox*& nud_Clutch_enddead = clutch_.nud_enddead;
    QLabel*& label6 = clutch_.lb_startdead;
    QLabel*& label5 = clutch_.lb_enddead;
    QGroupBox*& gb_Clutch_Adjustment = clutch_.gbAdjustment;
    QRadioButton*& rb_Clutch_Linear = clutch_.rb_Linear;
    QRadioButton*& rb_Clutch_Exponential = clutch_.rb_Exponential;
    QDoubleSpinBox*& nup_Clutch_ExpValue = clutch_.nup_ExpValue;
    QRadioButton*& rb_Clutch_OnePoint = clutch_.rb_OnePoint;
    QDoubleSpinBox*& nud_Clutch_OPvalue = clutch_.nud_OPvalue;
    QDoubleSpinBox*& nud_Clutch_OPoffset = clutch_.nud_OPoffset;
    QRadioButton*& rb_Clutch_MultiPoint = clutch_.rb_MultiPoint;
    QDoubleSpinBox*& nud_Clutch_MPindex = clutch_.nud_MPindex;
    QDoubleSpinBox*& nud_Clutch_MPvalue = clutch_.nud_MPvalue;
    PictureBox*& pb_Clutch_Input = clutch_.pb_Input;
    QLabel*& lb_Clutch_Input = clutch_.lb_Input;
    PictureBox*& pb_Clutch_Adjustment = clutch_.pb_Adjustment;
    PictureBox*& pb_Clutch_Output = clutch_.pb_Output;
    QLabel*& lb_Clutch_Output = clutch_.lb_Output;

    QGroupBox*& gb_Break = break_.gb;
    QGroupBox*& gb_BreakCalibration = break_.gbCalibration;
    PictureBox*& pb_Break_Deadzone = break_.pb_Deadzone;
    QPushButton*& bt_Break_RestHit = break_.bt_RestHit;
    QDoubleSpinBox*& nud_Break_startdead = break_.nud_startdead;
    QDoubleSpinBox*& nud_Break_enddead = break_.nud_enddead;
    QLabel*& lb_Break_startdead = break_.lb_startdead;
    QLabel*& lb_Break_enddead = break_.lb_enddead;
    QGroupBox*& gb_Break_Adjustment = break_.gbAdjustment;
    QLabel*& lb_Break_OutputLimit = break_.lb_OutputLimit;
    QDoubleSpinBox*& nud_Break_outputlimit = break_.nud_outputlimit;
    QRadioButton*& rb_Break_Linear = break_.rb_Linear;
    QRadioButton*& rb_Break_Exponential = break_.rb_Exponential;
    QDoubleSpinBox*& nup_Break_ExpValue = break_.nup_ExpValue;
    QRadioButton*& rb_Break_OnePoint = break_.rb_OnePoint;
    QDoubleSpinBox*& nud_Break_OPvalue = break_.nud_OPvalue;
    QDoubleSpinBox*& nud_Break_OPoffset = break_.nud_OPoffset;
    QRadioButton*& rb_Break_MultiPoint = break_.rb_MultiPoint;
    QDoubleSpinBox*& nud_Break_MPindex = break_.nud_MPindex;
    QDoubleSpinBox*& nud_Break_MPvalue = break_.nud_MPvalue;
    PictureBox*& pb_Break_Input = break_.pb_Input;
    QLabel*& lb_Break_Input = break_.lb_Input;
    PictureBox*& pb_Break_Adjustment = break_.pb_Adjustment;
    PictureBox*& pb_Break_Output = break_.pb_Output;
    QLabel*& lb_Break_Output = break_.lb_Output;

    QGroupBox*& gb_Throttle = throttle_.gb;
    QGroupBox*& gb_ThrottleCalibration = throttle_.gbCalibration;
    PictureBox*& pb_Throttle_Deadzone = throttle_.pb_Deadzone;
    QPushButton*& bt_Throttle_RestHit = throttle_.bt_RestHit;
    QPushButton*& bt_Throttle_PressHit = throttle_.bt_PressHit;
    QDoubleSpinBox*& nud_Throttle_startdead = throttle_.nud_startdead;
    QDoubleSpinBox*& nud_Throttle_enddead = throttle_.nud_enddead;
    QLabel*& label9 = throttle_.lb_startdead;
    QLabel*& label8 = throttle_.lb_enddead;
    QGroupBox*& gb_Throttle_Adjustment = throttle_.gbAdjustment;
    QRadioButton*& rb_Throttle_Linear = throttle_.rb_Linear;
    QRadioButton*& rb_Throttle_Exponential = throttle_.rb_Exponential;
    QDoubleSpinBox*& nup_Throttle_ExpValue = throttle_.nup_ExpValue;
    QRadioButton*& rb_Throttle_OnePoint = throttle_.rb_OnePoint;
    QDoubleSpinBox*& nud_Throttle_OPvalue = throttle_.nud_OPvalue;
    QDoubleSpinBox*& nud_Throttle_OPoffset = throttle_.nud_OPoffset;
    QRadioButton*& rb_Throttle_MultiPoint = throttle_.rb_MultiPoint;
    QDoubleSpinBox*& nud_Throttle_MPindex = throttle_.nud_MPindex;
    QDoubleSpinBox*& nud_Throttle_MPvalue = throttle_.nud_MPvalue;
    PictureBox*& pb_Throttle_Input = throttle_.pb_Input;
    QLabel*& lb_Throttle_Input = throttle_.lb_Input;
    PictureBox*& pb_Throttle_Adjustment = throttle_.pb_Adjustment;
    PictureBox*& pb_Throttle_Output = throttle_.pb_Output;
    QLabel*& lb_Throttle_Output = throttle_.lb_Output;

    // The layout's scale: the application font's average character against 6 x 13.
    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }

  private:
    // The profile row lies between the logo and the unit tabs (in layout units); the window
    // grows by its height and everything below it moves down by as much.
    static constexpr int ProfileRowTop = 97;
    static constexpr int ProfileRowHeight = 30;

    void BuildControls();
    void BuildProfileRow();
    void FitTabHeaders();
    void BuildScrollArea();
    void ConnectHandlers();
    // Each panel's handlers, and the paint handlers of its pictures.
    void ConnectPanels();
    void InitOther();
    void InitProfiles();
    QRect Scaled(int x, int y, int w, int h) const;

    // Handlers, named after the control's role and event; each asks the session to act on the
    // current unit.
    void bt_refdev_Click();
    void tc_Product_SelectedIndexChanged();
    void bt_LoadPedal_Click();
    void bt_SavePedal_Click();
    void bt_LoadFile_Click();
    void bt_SaveFile_Click();
    void bt_ResetDefault_Click();
    void bt_FWUpdate_Click();
    void btn_ProfileApply_Click();
    void btn_ProfileSaveAs_Click();
    void btn_ProfileDelete_Click();
    void btn_ProfileRules_Click();
    // What a picture box of a pedal shows: a bar, or one of the plot's two layers.
    enum class Area { DeadZone, Input, Output, CrossHair, PlotStill };
    void PaintArea(session::Pedal pedal, drawing::Canvas& canvas, Area area);

    // --- what the pedals' panels ask (PedalPanel::Owner, MainFormHandlers.cpp): the pictures
    // marked, and the session's calls on the current unit, as the handlers have always made them
    const pedal::Channel* ShownChannel(session::Pedal pedal) const override;
    void Mark(session::Pedal pedal) override;
    void SettingEdited(session::Pedal pedal, session::Setting s, double value, int point) override;
    void CurveTypeChosen(session::Pedal pedal, pedal::CALCTYPE type) override;
    void PointChosen(session::Pedal pedal, int index) override;
    void Calibrate(session::Pedal pedal, PedalPanel::End end) override;
    void PresetChosen(session::Pedal pedal, session::CurvePreset preset) override;
    void CurveDragged(session::Pedal pedal,
                      const std::vector<PedalPanel::SettingEdit>& edits) override;
    void ShowUnitSettings(const std::function<void()>& show, session::Echo echo) override;
    PedalPanel& PanelOf(session::Pedal pedal) { return *panels_[session::IndexOf(pedal)]; }
    // The redraw mark of `pedal` (NeedRedrawClutch, ...).
    bool& NeedRedrawOf(session::Pedal pedal);
    // Shift with a vertical wheel over the window scrolls it sideways (a filter on the scroll
    // area's viewport).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A frame soon (at once when none ran for a frame's time): the marked pedals' pictures.
    void RequestFrame();
    // Sets the frame clock to `at`.
    void FrameAt(std::chrono::steady_clock::time_point at);
    void Frame();
    // Repaints the boxes of the marked pedals where their pictures changed, and the labels
    // held back whose period is over; clears the marks.
    void PaintMarked(std::chrono::nanoseconds framePeriod);
    // The screen's frame period (60 Hz when the screen does not say).
    std::chrono::nanoseconds FramePeriod() const;
    void changeEvent(QEvent* event) override;
    // The window's frame within the screen's available room once the frame is known (at the
    // first show, and again when a window manager's frame arrives later): the window is made
    // smaller and moved in where the frame would reach past the room. Nothing else: a window
    // the user moved or sized stays as it is.
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // At a fractional scale the window system may round the window a pixel short of the size
    // asked for, and a window one pixel short of the design shows both scroll bars: such a
    // window is given the pixel (once: a window system that keeps it is left to).
    void resizeEvent(QResizeEvent* event) override;
    QSize shortSize_;
    void FitFrameOnScreen();
    QMargins fittedFrame_{-1, -1, -1, -1};
    // Shift with a vertical wheel over the window scrolls it sideways; true when it did.
    bool ShiftWheel(QWheelEvent* event);
    // With units holding unstored changes, asks whether to store them first.
    void closeEvent(QCloseEvent* event) override;
    // The number box with keyboard focus takes the number typed into it now, as Enter would:
    // what comes next (the close question, the store question before an update, a profile
    // put on the unit) then counts that edit. Nothing when no box of the window has focus.
    void CommitTypedEdit();
    // The close question and, on Store, the stores and their acknowledgements; true when the
    // window may close.
    bool ConfirmClose();
    // Asks each of `units` (named `names`) to store, and waits until each acknowledged,
    // went, or the deadline passed; tells the user of those whose store is not confirmed.
    void StoreBeforeClose(const std::vector<session::UnitId>& units,
                          const std::vector<std::string>& names);
    // Waits, in a local event loop with the window disabled and the acknowledgements' boxes
    // left out, until none of `units` has changes not stored (each acknowledged its store or
    // went) or storeAckDeadline_ passed.
    void AwaitStores(const std::vector<session::UnitId>& units);
    // Before an update of `unit` with unstored changes (and a valid image at `image`): asks
    // whether to store them first, and stores on Store. False on Cancel, or when the unit
    // went (the user has been told).
    bool StoreBeforeUpdate(session::UnitId unit, const std::string& image);
    void ShowPages();
    // Each tab's unstored mark and tooltip; the label beside the store button.
    void ShowUnitMarks();
    // The connect text, or how to grant access when a unit was seen but refused.
    void UpdateConnectText();
    static QString AccessText(const std::string& path);

    // --- profiles ---
    // The list again from the store; the selection stays on the same name while it can.
    void RefreshProfiles();
    // The selected profile's name when it can be applied; none otherwise.
    std::optional<std::string> SelectedProfile() const;
    // The current unit's profile, and which buttons can act now.
    void UpdateProfileState();
    // The three channels of `unit`; none when it is gone.
    std::optional<session::ProfileSettings> SettingsOf(session::UnitId unit) const;
    // Shows `lines` in lbl_SwitchNotice for switchNoticeShown_.
    void ShowSwitchNotice(const QStringList& lines);
    // A line of the window's log (the per-game rules'): on stderr.
    static void Log(const std::string& line);

    // --- what the session tells the window ---
    void UnitsChanged() override;
    void ChannelSettingsChanged(session::UnitId unit, session::Pedal p, bool fromUnit) override;
    void SettingsReported(session::UnitId unit) override;
    void StoreConfirmed(session::UnitId unit) override;
    void BuildWarning(session::UnitId unit, std::uint16_t build) override;
    void ImageSent(session::UnitId unit) override;
    void UnitBack(session::UnitId unit) override;
    void ValuesChanged(session::UnitId unit, session::PedalSet changed) override;
    void MessagesHandled(session::UnitId unit) override;
    void IdentityChanged(session::UnitId unit) override;
    // A text for the user that a unit's answer calls for: shown in a box, unless closing
    // or an update waits for stores (their acknowledgements show no box).
    void ShowText(const std::string& text);
    // The shown unit changed: its settings, identity and pictures are shown.
    void ShowUnit();
    void FirmwareProgress(const session::FirmwareUpdate& update) override;
    void UnstoredChanged(session::UnitId unit) override;

    prompts::Prompts& prompts_;
    std::unique_ptr<session::Session> session_;
    UnitPages pages_;
    int shownAt_ = -1;  // the selected page's index when the shown unit was last shown
    QSocketNotifier* arrival_ = nullptr;
    double scaleX_ = 1.0, scaleY_ = 1.0;
    std::chrono::steady_clock::time_point nextFrame_{};
    std::array<ShownPictures, 3> shown_;
    // The picture boxes from the top of the window down, left to right: the order a frame
    // marks them in (see PaintMarked). Their places in the window never change that order.
    std::array<PictureBox*, 12> paintOrder_{};
    // The changed parts of each box a frame paints, kept from frame to frame with their room.
    std::array<std::vector<QRect>, 12> frameParts_;
    // The decimal separator of the labels, from the window's locale.
    std::string separator_;
    // Closing, or an update, waits for the stores it asked for: the window takes no input and
    // does not close, and the units' acknowledgements show no box.
    bool awaitingStores_ = false;
    std::chrono::milliseconds storeAckDeadline_ = StoreAckDeadline;
    // The progress window of the latest update; replaced by the next one.
    struct UpdateFormDeleter {
        void operator()(UpdateProgressForm* form) const;
    };
    std::unique_ptr<UpdateProgressForm, UpdateFormDeleter> updateForm_;

    // The configuration folder of the profiles and rules (read when the window is made);
    // empty when there is none (no HOME), and the profile row is disabled.
    std::string configDir_;
    session::ProfileStore profiles_;
    // The records of settings left in force on a unit without storing them, which the window
    // and trimdeckctl keep and honour alike (session/UnitRecords.h): read when a unit has
    // said what it has stored, written when the window closes. None without a runtime folder.
    std::optional<session::InForceRecords> records_;
    std::vector<session::UnitId> recordsRead_;  // the units whose record has been looked at
    void RestoreRecord(session::UnitId unit);
    void KeepRecords();
    // Says the window is open, so the command line's switcher leaves the units to it.
    std::optional<session::WindowPresence> presence_;
    // The per-game rules as the window follows them; none without a configuration folder.
    std::optional<session::Switcher> switcher_;
    QPointer<AutoswitchDialog> autoswitchDialog_;
    std::chrono::milliseconds switchNoticeShown_ = SwitchNoticeShown;
};
