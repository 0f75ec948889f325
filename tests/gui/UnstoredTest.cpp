// Live and stored settings in the window, on simulated units: the unstored mark on a unit's
// tab and beside the store button (what sets it, what clears it, per unit), the question
// before the window closes and before a firmware update, the confirmation before a reset,
// and the tabs' tooltips naming each unit.
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "FormFixture.h"
#include "OwnHome.h"
#include "PictureBox.h"
#include "QtPrompts.h"
#include "UpdateProgressForm.h"
#include "device/ComFW.h"
#include "drawing/ResponseCurvePlot.h"
#include "firmware/FirmwareImage.h"
#include "session/Profiles.h"
#include "settings/FileFixtures.h"

namespace {

using StoreAnswer = prompts::StoreAnswer;

// The window in a home of the test's own (profiles, the presence file), with two units.
class UnstoredTest : public FormFixture {
  protected:
    void TearDown() override {
        for (auto& [n, unit] : units)
            unit->SetStalled(false);
        FormFixture::TearDown();
    }

    // The window with `n` units, each identified with its settings known. Their settings
    // differ (the clutch's start dead zone), so showing another unit's page sets the boxes.
    void StartWith(int n) {
        for (int i = 0; i < n; ++i) {
            AddUnit(i);
            pedal::Channel clutch(0);
            clutch.DeadZoneMin = 100 * (i + 1);
            units[i]->SetSettings(0, clutch);
        }
        ASSERT_TRUE(StartAndSettle(n));
        ASSERT_TRUE(RunUntil([&] {
            for (int i = 0; i < n; ++i)
                if (Unit(i).SettingsKnown != std::array{true, true, true}) return false;
            return true;
        }));
    }

    QTabWidget* Tabs() { return Find<QTabWidget>("tc_Product"); }
    bool TabMarked(int i) { return !Tabs()->tabIcon(i).isNull(); }
    bool LabelShown() { return Find<QLabel>("lb_Unstored")->isVisible(); }
    void ClickTab(int i) {
        QTabBar* bar = Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        ASSERT_EQ(Current(), UnitAt(i));
    }
    static void Click(QWidget* w) {
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Every report simulated unit `n` received, once everything sent so far has arrived (a
    // request the unit ignores, sent last, has come); the marker itself left out.
    std::vector<std::uint8_t> AllReceived(int n) {
        constexpr std::uint8_t Marker = 0x7E;
        const int marks = Received(n, Marker);
        EditUnit(n, [](device::HidDevice& d) { device::SendCommand(d, Marker); });
        EXPECT_TRUE(RunUntil([&] { return Received(n, Marker) > marks; }));
        std::vector<std::uint8_t> codes;
        for (const auto& r : units.at(n)->ReceivedReports())
            if (r[1] != Marker) codes.push_back(r[1]);
        return codes;
    }
    // Types `text` into a number box as a user does, and confirms it.
    void Type(const char* box, const char* text) {
        auto* b = Find<QDoubleSpinBox>(box);
        b->setFocus(Qt::MouseFocusReason);
        b->selectAll();
        QTest::keyClicks(b, text);
        QTest::keyClick(b, Qt::Key_Return);
    }
    // Clicks into a number box and types `text` over what it shows, as a user does, without
    // Enter or Tab: the box keeps focus and the number is not committed yet.
    void TypeWithoutEnter(const char* box, const char* text) {
        auto* b = Find<QDoubleSpinBox>(box);
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(b->hasFocus()) << box;
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(b, text);
    }
    // The window closed as by its frame's close button; true when it closed.
    bool CloseByTheFrame() {
        const bool closed =
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                form->windowHandle());
        QCoreApplication::processEvents();
        return closed;
    }
    // A curve type of the pedal not checked now.
    QRadioButton* OtherCurve(const char* pedal) {
        for (const char* type : {"Exponential", "OnePoint"}) {
            auto* rb = Find<QRadioButton>(("rb_" + std::string(pedal) + "_" + type).c_str());
            if (!rb->isChecked()) return rb;
        }
        return nullptr;
    }
    int QuestionsAsked() {
        return static_cast<int>(
            std::count_if(prompts.Shown.begin(), prompts.Shown.end(),
                          [](const std::string& s) { return s.rfind("store? ", 0) == 0; }));
    }

    OwnHome home_;
};

// --- the life of the mark ----------------------------------------------------------------

class ActionTable;
struct ActionCase {
    const char* name;
    bool sets;   // leaves the unit with changes not stored in it
    bool sends;  // sends the unit anything
    std::function<void(ActionTable&)> act;
};
void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

class ActionTable : public UnstoredTest, public ::testing::WithParamInterface<ActionCase> {
  public:
    // Gives the table's actions the fixture's helpers.
    using UnstoredTest::Click;
    using UnstoredTest::ClickTab;
    using UnstoredTest::Find;
    using UnstoredTest::home_;
    using UnstoredTest::OtherCurve;
    using UnstoredTest::prompts;
    using UnstoredTest::Type;
};

// The action on the first unit's page marks that unit's tab only, with the label beside the
// store button, which follows the shown unit; the caption stays.
TEST_P(ActionTable, MarksTheShownUnitOnlyAndTheLabelFollowsThePage) {
    const ActionCase& c = GetParam();
    // A profile to apply, and a settings file to load (another unit's settings).
    session::ProfileSettings other{pedal::Channel(0), pedal::Channel(1), pedal::Channel(2)};
    other[0].DeadZoneMin = 900;
    ASSERT_EQ(session::ProfileStore(session::ProfilesDir(session::ConfigDir())).Write("P", other),
              std::nullopt);
    StartWith(2);
    prompts.FileAnswers = {home_ / "saved.xml"};
    Click(Find<QPushButton>("bt_SaveFile"));
    ASSERT_TRUE(prompts.Messages.empty()) << prompts.Messages.front();
    ASSERT_FALSE(TabMarked(0));
    ASSERT_FALSE(LabelShown());
    const std::size_t before = AllReceived(0).size();
    // Where the page's controls stand: the mark on the tab must not move them.
    auto* store = Find<QPushButton>("bt_SavePedal");
    const QPoint storeAt = store->mapTo(form.get(), QPoint());

    c.act(*this);
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(TabMarked(0), c.sets);
    EXPECT_EQ(LabelShown(), c.sets);
    EXPECT_FALSE(TabMarked(1));
    EXPECT_EQ(form->session().Unstored(UnitAt(0)), c.sets);
    EXPECT_EQ(Tabs()->tabText(0), "Quorvane #1");
    EXPECT_EQ(store->mapTo(form.get(), QPoint()), storeAt) << "the page moved";
    const std::size_t after = AllReceived(0).size();
    if (c.sends) {
        EXPECT_GT(after, before) << "the unit got nothing";
    } else {
        EXPECT_EQ(after, before) << "nothing is sent";
    }

    ClickTab(1);
    EXPECT_FALSE(LabelShown()) << "the other unit has nothing unstored";
    EXPECT_EQ(TabMarked(0), c.sets);
    EXPECT_FALSE(TabMarked(1)) << "showing a unit's settings is no change";
    ClickTab(0);
    EXPECT_EQ(LabelShown(), c.sets);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ActionTable,
    ::testing::Values(
        ActionCase{"EditNumberBoxByKeyboard", true, true,
                   [](auto& t) { t.Type("nud_Clutch_startdead", "7"); }},
        ActionCase{"CurveTypeByClick", true, true,
                   [](auto& t) { QTest::mouseClick(t.OtherCurve("Break"), Qt::LeftButton); }},
        ActionCase{"CalibrateRest", true, true,
                   [](auto& t) { t.Click(t.template Find<QPushButton>("bt_Throttle_RestHit")); }},
        ActionCase{"CalibratePress", true, true,
                   [](auto& t) { t.Click(t.template Find<QPushButton>("bt_Clutch_PressHit")); }},
        ActionCase{"ResetYes", true, true,
                   [](auto& t) {
                       t.prompts.YesNoAnswers = {true};
                       t.Click(t.template Find<QPushButton>("bt_ResetDefault"));
                   }},
        ActionCase{"LoadFile", true, true,
                   [](auto& t) {
                       t.prompts.FileAnswers = {t.home_ / "saved.xml"};
                       t.prompts.FilterAnswers = {prompts::LoadFilter{}};
                       t.Click(t.template Find<QPushButton>("bt_LoadFile"));
                   }},
        ActionCase{"ApplyProfile", true, true,
                   [](auto& t) {
                       auto* list = t.template Find<QComboBox>("cb_Profile");
                       list->setFocus();
                       QTest::keyClick(list, Qt::Key_Home);
                       ASSERT_EQ(list->currentText(), "P");
                       t.Click(t.template Find<QPushButton>("btn_ProfileApply"));
                   }},
        ActionCase{"ResetNo", false, false,
                   [](auto& t) {
                       t.prompts.YesNoAnswers = {false};
                       t.Click(t.template Find<QPushButton>("bt_ResetDefault"));
                   }},
        ActionCase{"LoadFileCancelled", false, false,
                   [](auto& t) {
                       t.prompts.FileAnswers = {t.home_ / "saved.xml"};  // no filter answer
                       t.Click(t.template Find<QPushButton>("bt_LoadFile"));
                   }},
        // The pages' switch shows each unit's settings again: the boxes' handlers send the
        // channel again while its settings are on show, which is no change.
        ActionCase{"PagesShownAgain", false, true,
                   [](auto& t) {
                       t.ClickTab(1);
                       t.ClickTab(0);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnstoredTest, AcknowledgedStoreOrReloadClearsTheMarkAnUnansweredStoreDoesNot) {
    StartWith(1);
    Type("nud_Clutch_startdead", "7");
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0) && LabelShown(); }));
    SaveShot(*form, "unstored.png");

    // Asked, but the unit reads nothing: the mark stays.
    units[0]->SetStalled(true);
    Click(Find<QPushButton>("bt_SavePedal"));
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_TRUE(TabMarked(0));
    EXPECT_TRUE(LabelShown());
    // It reads, stores and says so: the mark goes, before its box is shown.
    bool markAtBox = true;
    prompts.WhileMessageOpen = [&](const std::string&) { markAtBox = TabMarked(0); };
    units[0]->SetStalled(false);
    ASSERT_TRUE(RunUntil([&] { return !TabMarked(0); }));
    EXPECT_FALSE(LabelShown());
    EXPECT_FALSE(markAtBox);
    EXPECT_EQ(prompts.Messages, std::vector<std::string>{SavedText});
    EXPECT_EQ(units[0]->State().Stored[0].DeadZoneMin, 700);

    // Changed again, then the stored settings loaded back from the unit.
    Type("nud_Clutch_startdead", "9");
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0); }));
    Click(Find<QPushButton>("bt_LoadPedal"));
    ASSERT_TRUE(RunUntil([&] { return !TabMarked(0); }));
    EXPECT_FALSE(LabelShown());
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>("nud_Clutch_startdead")->value(), 7.0);
}

// A drag on the plot reaches the session as an edit does: the unit is marked.
TEST_F(UnstoredTest, ADragOnThePlotMarksTheUnit) {
    StartWith(1);
    QTest::mouseClick(Find<QRadioButton>("rb_Throttle_OnePoint"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0); }));
    Click(Find<QPushButton>("bt_SavePedal"));
    ASSERT_TRUE(RunUntil([&] { return !TabMarked(0); }));

    auto* plot = Find<PictureBox>("pb_Throttle_Adjustment");
    const pedal::Channel ch = Unit(0).ThrottleChannel;
    const drawing::AreaPoint bend =
        drawing::OnePointAt(drawing::PlotGeometryOf(ch), ch.OnePointValue, ch.OnePointOffset);
    const QPoint from(bend.X, bend.Y), to = from + QPoint(0, -20);
    QTest::mousePress(plot, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), plot->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, {}, to);
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0) && LabelShown(); }));
    EXPECT_NE(Unit(0).ThrottleChannel.OnePointValue, ch.OnePointValue) << "the drag moved nothing";
}

// The window's own store question: its three buttons give the three answers, and Escape (as
// the window's frame) is Cancel.
TEST_F(UnstoredTest, TheWindowsStoreQuestionAnswersByItsButtons) {
    StartWith(1);
    const std::string text = NamesText(UnstoredBeforeCloseText, {form->UnitName(UnitAt(0))});
    struct Case {
        const char* button;  // none: Escape
        prompts::StoreAnswer answer;
    };
    for (const Case& c :
         {Case{"Store", StoreAnswer::Store}, Case{"Don't store", StoreAnswer::DontStore},
          Case{"Cancel", StoreAnswer::Cancel}, Case{nullptr, StoreAnswer::Cancel}}) {
        SCOPED_TRACE(c.button ? c.button : "Escape");
        QtPrompts real(form.get());
        bool answered = false;
        QString shown;
        // Once the box is up: a picture of it, then the user's answer.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answered) return;
            answered = true;
            shown = box->text();
            if (c.answer == StoreAnswer::Store) SaveShot(*box, "close-question.png");
            if (!c.button) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == c.button) QTest::mouseClick(b, Qt::LeftButton);
        });
        look.start(10);
        QTimer giveUp;  // a box that never shows or never closes fails the test, not the run
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        giveUp.start(5000);
        EXPECT_EQ(real.AskStore(text, UnstoredCaption), c.answer);
        EXPECT_TRUE(answered);
        EXPECT_NE(shown.toStdString().find("Quorvane #1"), std::string::npos)
            << shown.toStdString();
        EXPECT_NE(shown.toStdString().find("Store them in the unit before closing?"),
                  std::string::npos)
            << shown.toStdString();
    }
}

// --- the question before closing ------------------------------------------------------

struct CloseCase {
    const char* name;
    StoreAnswer answer;
    bool closes;
    int stores;  // store requests unit 0 receives
};
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}
class CloseTable : public UnstoredTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTable, TheAnswerDecidesWhetherTheWindowStoresAndCloses) {
    const CloseCase& c = GetParam();
    StartWith(2);
    Type("nud_Clutch_startdead", "7");
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0); }));
    const int storesBefore = Received(0, pedal::CmdSaveConfig);
    prompts.StoreAnswers = {c.answer};

    EXPECT_EQ(form->close(), c.closes);
    EXPECT_EQ(form->isVisible(), !c.closes);
    ASSERT_EQ(QuestionsAsked(), 1);
    EXPECT_EQ(prompts.Shown.back(), std::string("store? ") + UnstoredCaption + ": " +
                                        NamesText(UnstoredBeforeCloseText, {"Quorvane #1"}));
    AllReceived(0);
    EXPECT_EQ(Received(0, pedal::CmdSaveConfig) - storesBefore, c.stores);
    EXPECT_EQ(Received(1, pedal::CmdSaveConfig), 0) << "the other unit had nothing unstored";
    if (c.answer == StoreAnswer::Store) {
        EXPECT_EQ(units[0]->State().Stored[0].DeadZoneMin, 700);
        EXPECT_TRUE(prompts.Messages.empty()) << "a store that was confirmed needs no word";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseTable,
                         ::testing::Values(CloseCase{"Store", StoreAnswer::Store, true, 1},
                                           CloseCase{"DontStore", StoreAnswer::DontStore, true, 0},
                                           CloseCase{"Cancel", StoreAnswer::Cancel, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A number typed into a box without Enter or Tab when the window is closed is an edit the
// question counts: on its own it is asked about, and beside another unit's edit both are named.
struct TypedCase {
    const char* name;
    bool otherUnitEdited;
    std::vector<std::string> named;
};
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}
class TypedAtClose : public UnstoredTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedAtClose, TheCloseQuestionCountsANumberStillBeingTyped) {
    const TypedCase& c = GetParam();
    StartWith(2);
    if (c.otherUnitEdited) {
        ClickTab(1);
        Type("nud_Clutch_startdead", "8");
        ASSERT_TRUE(RunUntil([&] { return TabMarked(1); }));
        ClickTab(0);
    }
    TypeWithoutEnter("nud_Break_outputlimit", "33");
    ASSERT_FALSE(form->session().Unstored(UnitAt(0))) << "nothing is committed while typing";
    std::vector<std::string> asked;
    prompts.StoreAnswers = {StoreAnswer::Store};

    EXPECT_TRUE(CloseByTheFrame());
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(QuestionsAsked(), 1) << "no question about the number typed";
    EXPECT_EQ(prompts.Shown.front(), std::string("store? ") + UnstoredCaption + ": " +
                                         NamesText(UnstoredBeforeCloseText, c.named));
    // The store covered it: the unit holds the typed limit in force and stored.
    EXPECT_EQ(units[0]->State().Current[1].BreakOutputLimit, 330);
    EXPECT_EQ(units[0]->State().Stored[1].BreakOutputLimit, 330);
    EXPECT_TRUE(prompts.Messages.empty()) << prompts.Messages.front();
}

INSTANTIATE_TEST_SUITE_P(
    Units, TypedAtClose,
    ::testing::Values(TypedCase{"OnlyTheTypedNumber", false, {"Quorvane #1"}},
                      TypedCase{"BesideAnotherUnitsEdit", true, {"Quorvane #1", "Quorvane #2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same before a firmware update: a number still being typed when the update is asked for
// (the button pressed while the box keeps focus) is asked about before the update.
TEST_F(UnstoredTest, TheStoreQuestionBeforeAnUpdateCountsANumberStillBeingTyped) {
    StartWith(1);
    const auto file = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
    settings_test::WriteFile(home_ / "fw.bin", std::string(file.begin(), file.end()));
    TypeWithoutEnter("nud_Break_outputlimit", "33");
    prompts.FileAnswers = {home_ / "fw.bin"};
    prompts.StoreAnswers = {StoreAnswer::Cancel};
    Find<QPushButton>("bt_FWUpdate")->click();
    ASSERT_GE(prompts.Shown.size(), 2u);
    EXPECT_EQ(prompts.Shown[1], std::string("store? ") + UnstoredCaption + ": " +
                                    NamesText(UnstoredBeforeUpdateText, {"Quorvane #1"}));
    EXPECT_EQ(form->updateForm(), nullptr) << "Cancel starts no update";
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(units[0]->State().Current[1].BreakOutputLimit, 330);
}

TEST_F(UnstoredTest, NothingIsAskedWhenNothingIsUnstored) {
    StartWith(2);
    // Shown again, both pages: no change.
    ClickTab(1);
    ClickTab(0);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(QuestionsAsked(), 0);
    EXPECT_TRUE(prompts.Shown.empty());
}

TEST_F(UnstoredTest, AUnitThatDoesNotAnswerTheStoreDoesNotHoldTheClose) {
    StartWith(2);
    Type("nud_Clutch_startdead", "7");
    ClickTab(1);
    Type("nud_Clutch_startdead", "8");
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0) && TabMarked(1); }));
    units[0]->SetStalled(true);  // reads nothing from now on: never acknowledges
    form->SetStoreAckDeadline(std::chrono::milliseconds(300));
    prompts.StoreAnswers = {StoreAnswer::Store};

    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    ASSERT_FALSE(prompts.Shown.empty()) << "nothing was asked";
    EXPECT_EQ(prompts.Shown.front(),
              std::string("store? ") + UnstoredCaption + ": " +
                  NamesText(UnstoredBeforeCloseText, {"Quorvane #1", "Quorvane #2"}));
    // The unit that answered is stored; the one that did not is named.
    EXPECT_EQ(units[1]->State().Stored[0].DeadZoneMin, 800);
    EXPECT_EQ(prompts.Messages,
              std::vector<std::string>{NamesText(StoreNotConfirmedText, {"Quorvane #1"})});
}

// --- the question before a firmware update ---------------------------------------------

struct UpdateCase {
    const char* name;
    StoreAnswer answer;
    std::vector<std::uint8_t> codes;  // what the unit receives after the click
};
void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}
class UpdateTable : public UnstoredTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTable, TheAnswerDecidesWhatTheUnitReceives) {
    const UpdateCase& c = GetParam();
    // A unit that never asks for a chunk: the update stays announced until cancelled.
    sim::SimulatedUnit::Options o;
    o.Identity.SerialNum = 0x2A;
    o.Identity.BuildNum = 18;
    o.ValuesHz = 200;
    o.ChunkDelay = std::chrono::hours(1);
    units[0] = &platform.AddUnit(Path(0), o);
    ASSERT_TRUE(StartAndSettle(1));
    // Its settings reported (they would replace an edit made before).
    ASSERT_TRUE(RunUntil([&] { return Unit(0).SettingsKnown == std::array{true, true, true}; }));
    const auto file = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
    settings_test::WriteFile(home_ / "fw.bin", std::string(file.begin(), file.end()));
    Type("nud_Clutch_startdead", "7");
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0); }));
    const std::size_t before = AllReceived(0).size();

    prompts.FileAnswers = {home_ / "fw.bin"};
    prompts.StoreAnswers = {c.answer};
    prompts.YesNoAnswers = {true};
    std::vector<std::uint8_t> whileOpen;
    bool opened = false;
    // The progress window is modal: what the unit has received is read inside it, then the
    // update is cancelled, which closes it.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        UpdateProgressForm* f = form->updateForm();
        if (!f || !f->isVisible()) return;
        watch.stop();
        opened = true;
        const auto all = AllReceived(0);
        whileOpen.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        form->session().CancelFirmwareUpdate();
        if (f->isVisible()) f->CloseForGood();
    });
    watch.start();
    Click(Find<QPushButton>("bt_FWUpdate"));
    watch.stop();

    ASSERT_GE(prompts.Shown.size(), 2u);
    EXPECT_EQ(prompts.Shown[1], std::string("store? ") + UnstoredCaption + ": " +
                                    NamesText(UnstoredBeforeUpdateText, {"Quorvane #1"}));
    if (c.answer == StoreAnswer::Cancel) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(prompts.Shown.size(), 2u) << "no confirmation after Cancel";
        const auto all = AllReceived(0);
        EXPECT_EQ(all.size(), before) << "nothing at all is sent";
        EXPECT_TRUE(TabMarked(0));
    } else {
        ASSERT_TRUE(opened);
        EXPECT_EQ(whileOpen, c.codes);
    }
    if (c.answer == StoreAnswer::Store) {
        EXPECT_EQ(units[0]->State().Stored[0].DeadZoneMin, 700);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateTable,
    ::testing::Values(
        UpdateCase{"Cancel", StoreAnswer::Cancel, {}},
        UpdateCase{"DontStore", StoreAnswer::DontStore, {pedal::CmdUpdateStart}},
        UpdateCase{"Store", StoreAnswer::Store, {pedal::CmdSaveConfig, pedal::CmdUpdateStart}}),
    [](const auto& info) { return std::string(info.param.name); });

// Store before an update: the unit's acknowledgement is waited for (as the close does) before
// the update's question, so no box opens over another; a store not confirmed in time is told
// before the question.
struct StoreFirstCase {
    const char* name;
    bool acknowledges;
    std::vector<std::string> messages;
};
void PrintTo(const StoreFirstCase& c, std::ostream* os) {
    *os << c.name;
}
class StoreFirstTable : public UnstoredTest,
                        public ::testing::WithParamInterface<StoreFirstCase> {};

TEST_P(StoreFirstTable, TheStoreBeforeAnUpdateIsSettledBeforeTheUpdateQuestion) {
    const StoreFirstCase& c = GetParam();
    StartWith(1);
    const auto file = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
    settings_test::WriteFile(home_ / "fw.bin", std::string(file.begin(), file.end()));
    Type("nud_Clutch_startdead", "7");
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0); }));
    if (!c.acknowledges) {
        units[0]->SetStalled(true);
        form->SetStoreAckDeadline(std::chrono::milliseconds(300));
    }
    prompts.FileAnswers = {home_ / "fw.bin"};
    prompts.StoreAnswers = {StoreAnswer::Store};
    prompts.YesNoAnswers = {false};
    // A real box runs an event loop while it is open, under which the unit's messages are
    // handled: each scripted box after the store question runs it until the store is
    // acknowledged (once for a unit that never answers). A box opened meanwhile is stacked
    // over it.
    int open = 0;
    bool storeAsked = false;
    std::vector<std::string> stacked;
    prompts.WhileOpen = [&](const std::string& kind) {
        if (open > 0) stacked.push_back(kind);
        ++open;
        RunUntil(
            [&] { return !storeAsked || !c.acknowledges || !form->session().Unstored(UnitAt(0)); });
        storeAsked = storeAsked || kind == "store question";
        --open;
    };

    Click(Find<QPushButton>("bt_FWUpdate"));
    EXPECT_TRUE(stacked.empty()) << "a box over another: " << stacked.front();
    ASSERT_GE(prompts.Shown.size(), 3u);
    EXPECT_EQ(prompts.Shown[1].rfind("store? ", 0), 0u) << prompts.Shown[1];
    EXPECT_EQ(prompts.Shown.back().rfind("Update comfirm!: ", 0), 0u) << prompts.Shown.back();
    EXPECT_EQ(prompts.Messages, c.messages);
    EXPECT_EQ(form->updateForm(), nullptr) << "the question was answered No";
    EXPECT_TRUE(Find<QPushButton>("bt_FWUpdate")->isEnabled());
    if (c.acknowledges) {
        EXPECT_EQ(units[0]->State().Stored[0].DeadZoneMin, 700);
        EXPECT_FALSE(TabMarked(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Units, StoreFirstTable,
                         ::testing::Values(StoreFirstCase{"Acknowledges", true, {}},
                                           StoreFirstCase{"NeverAcknowledges",
                                                          false,
                                                          {NamesText(StoreNotConfirmedText,
                                                                     {"Quorvane #1"})}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The unit goes, and comes back as a new unit, while the question is open: the new unit gets
// neither the store nor the update, and the user is told once.
TEST_F(UnstoredTest, AUnitThatGoesWhileTheUpdateQuestionIsOpenGetsNothing) {
    StartWith(1);
    const auto file = firmware::MakeFirmwareFile(std::vector<std::uint8_t>(3000, 7), 19);
    settings_test::WriteFile(home_ / "fw.bin", std::string(file.begin(), file.end()));
    Type("nud_Clutch_startdead", "7");
    ASSERT_TRUE(RunUntil([&] { return TabMarked(0); }));
    prompts.FileAnswers = {home_ / "fw.bin"};
    prompts.StoreAnswers = {StoreAnswer::Store};
    prompts.YesNoAnswers = {true};
    std::size_t atReplug = 0;
    prompts.WhileOpen = [&](const std::string& kind) {
        if (kind != "store question") return;
        platform.Unplug(Path(0));
        ASSERT_TRUE(RunUntil([&] { return UnitCount() == 0; }));
        platform.Replug(Path(0));
        ASSERT_TRUE(RunUntil([&] { return UnitCount() == 1 && Unit(0).SettingsKnown[2]; }));
        atReplug = units[0]->ReceivedReports().size();
    };
    Click(Find<QPushButton>("bt_FWUpdate"));
    ASSERT_NE(atReplug, 0u) << "no store question was shown";
    EXPECT_EQ(prompts.Messages, std::vector<std::string>{UnitGoneUpdateText});
    EXPECT_EQ(form->updateForm(), nullptr);
    EXPECT_EQ(AllReceived(0).size(), atReplug) << "the new unit got something";
    EXPECT_FALSE(TabMarked(0)) << "the unit that came back starts clean";
}

// --- the confirmation before a reset -----------------------------------------------------

TEST_F(UnstoredTest, ResetAsksFirstAndNoLeavesEverySettingAndTheCalibration) {
    // Settings unlike the defaults, calibration included, stored on the unit.
    AddUnit(0);
    pedal::Channel clutch(0);
    clutch.CalibMin = 1234;
    clutch.CalibMax = 54321;
    clutch.DeadZoneMin = 500;
    clutch.CalcType = pedal::CALCTYPE::OnePoint;
    units[0]->SetSettings(0, clutch);
    ASSERT_TRUE(StartAndSettle(1));
    ASSERT_TRUE(RunUntil([&] { return Unit(0).SettingsKnown == std::array{true, true, true}; }));
    ASSERT_EQ(Unit(0).ClutchChannel.CalibMin, 1234);
    const session::UnitState before = Unit(0);
    const std::size_t sent = AllReceived(0).size();

    prompts.YesNoAnswers = {false};
    Click(Find<QPushButton>("bt_ResetDefault"));
    ASSERT_EQ(prompts.Shown.size(), 1u);
    EXPECT_EQ(prompts.Shown[0], std::string(ResetCaption) + ": " + ResetQuestionText);
    EXPECT_NE(std::string(ResetQuestionText).find("calibration"), std::string::npos);
    const session::UnitState after = Unit(0);
    EXPECT_TRUE(session::SameProfileSettings(
        {before.ClutchChannel, before.BreakChannel, before.ThrottleChannel},
        {after.ClutchChannel, after.BreakChannel, after.ThrottleChannel}));
    EXPECT_EQ(after.ClutchChannel.CalibMin, 1234);
    EXPECT_EQ(after.ClutchChannel.CalibMax, 54321);
    EXPECT_EQ(AllReceived(0).size(), sent) << "nothing is sent";
    EXPECT_FALSE(TabMarked(0));

    prompts.YesNoAnswers = {true};
    Click(Find<QPushButton>("bt_ResetDefault"));
    const pedal::Channel defaults(0);
    ASSERT_TRUE(
        RunUntil([&] { return units[0]->State().Current[0].CalibMin == defaults.CalibMin; }));
    EXPECT_EQ(Unit(0).ClutchChannel.CalibMax, defaults.CalibMax);
    EXPECT_EQ(Unit(0).ClutchChannel.DeadZoneMin, defaults.DeadZoneMin);
    EXPECT_EQ(units[0]->State().Stored[0].CalibMin, 1234) << "stored only when asked";
    EXPECT_TRUE(TabMarked(0));
}

// --- which unit is which -------------------------------------------------------------------

TEST_F(UnstoredTest, EachTabsTooltipNamesItsUnitsSerialAndBuild) {
    AddUnit(0, 18);
    AddUnit(1, 17);
    ASSERT_TRUE(StartAndSettle(2));
    ASSERT_TRUE(RunUntil([&] { return Unit(1).BuildNum == 17; }));
    const auto tip = [&](int i) { return Tabs()->tabToolTip(i).toStdString(); };
    const auto date = [&](int i) { return session::BuildDateText(Unit(i).BuildDate); };
    EXPECT_EQ(tip(0), "Quorvane #1\nSerial number: 002A\nFirmware build: 18 (" + date(0) + ")");
    EXPECT_EQ(tip(1), "Quorvane #2\nSerial number: 002B\nFirmware build: 17 (" + date(1) + ")");
    EXPECT_EQ(Tabs()->tabText(0), "Quorvane #1");
    EXPECT_EQ(Tabs()->tabText(1), "Quorvane #2");
    // The tip as the user sees it, resting the mouse on the second tab.
    QTabBar* bar = Tabs()->tabBar();
    const QPoint over = bar->tabRect(1).center();
    QTest::mouseMove(bar, over);
    QHelpEvent help(QEvent::ToolTip, over, bar->mapToGlobal(over));
    QApplication::sendEvent(bar, &help);
    ASSERT_TRUE(RunUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text().toStdString(), tip(1));
    SaveShotWithPopups(*form, "tab-tooltip.png");
    QToolTip::hideText();

    // A unit that says anew who it is (here the other unit, not on show) has its tip follow.
    sim::UnitIdentity id;
    id.SerialNum = 0xBEEF;
    id.BuildNum = 21;
    units[1]->SetIdentity(id);
    std::array<std::uint8_t, 1> hello{pedal::CmdComStart};
    EditUnit(1, [&](device::HidDevice& d) { d.SendData(hello); });
    ASSERT_TRUE(RunUntil([&] { return Unit(1).SerialNum == 0xBEEF; }));
    EXPECT_EQ(tip(1), "Quorvane #2\nSerial number: BEEF\nFirmware build: 21 (" + date(1) + ")");
    EXPECT_EQ(tip(0).substr(0, 33), "Quorvane #1\nSerial number: 002A\nF");
}

}  // namespace
