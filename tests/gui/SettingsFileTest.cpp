// The window with the settings file: save, edit by hand, load wholly or in part; every
// failure says why and leaves the unit's settings as they were. And the load filter dialog.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>

#include "FilterForm.h"
#include "FormFixture.h"
#include "QtPrompts.h"
#include "device/ComFW.h"
#include "settings/FileFixtures.h"
#include "settings/SettingsTexts.h"

using namespace settings_test;
using pedal::CALCTYPE;

namespace {

// The description and pattern pairs of the file dialogs. A save is expected to show the prompt as
// "save: " followed by this text, and a load as "open: " followed by this text and " [*.xml]".
const std::string XmlFilter = "Config XML (*.xml)|*.xml|All files (*.*)|*.*";
// A request the unit ignores: once it has arrived, so has everything queued before it.
constexpr std::uint8_t Marker = 0x7E;

// Every test starts with one settled unit whose stored settings are already shown, plus a fresh
// scratch folder. The fake prompts answer from queues (FileAnswers, FilterAnswers, YesNoAnswers)
// that a test fills before it clicks, and they record what was shown and every message.
class SettingsFileTest : public FormFixture {
  protected:
    // An ASSERT that fails here stops the test before its body runs, so no test body ever sees a
    // unit that has not settled.
    void SetUp() override {
        AddUnit(0);
        ASSERT_TRUE(StartAndSettle(1));
        ASSERT_TRUE(CaughtUp(0));  // the stored settings have arrived and are shown
    }

    // Distinctive settings in the unit's channels, in memory only: the controls still show
    // the defaults, so a refresh is visible.
    void GiveUnitSettings() {
        // These values differ from the defaults. After a load or a refresh, the boxes show them:
        // the start dead zones show as hundredths, so 150 becomes 1.5 and 300 becomes 3.0.
        EditUnit(0, [](session::UnitModel& d) {
            auto& c = d.ClutchChannel;
            c.DeadZoneMin = 150;
            c.DeadZoneMax = 250;
            c.CalcType = CALCTYPE::Exponential;
            c.Exponent = 34267;
            auto& b = d.BreakChannel;
            b.DeadZoneMin = 300;
            b.DeadZoneMax = 1000;
            b.BreakOutputLimit = 800;
            b.CalcType = CALCTYPE::OnePoint;
            b.OnePointOffset = 600;
            b.OnePointValue = 375;
            auto& t = d.ThrottleChannel;
            t.DeadZoneMin = 50;
            t.DeadZoneMax = 75;
            t.CalcType = CALCTYPE::MultiPoint;
            // There are nine points, the count a multi-point curve needs, as the EightValues
            // failure's message shows.
            t.MultiPointArray = {50, 150, 250, 350, 450, 550, 650, 750, 850};
            // Point 4 is chosen so that a refresh, which shows point 1, changes `selected`. Same()
            // with andSelected then tells a refresh apart.
            t.selected = 4;
        });
    }
    // The channels are kept in clutch, brake, throttle order, the same order in which a load sends
    // their configurations.
    std::array<pedal::Channel, 3> Snapshot() {
        const auto u = Unit(0);
        return {u.ClutchChannel, u.BreakChannel, u.ThrottleChannel};
    }
    // Every setting equal; `selected` too when `andSelected` (a refresh shows point 1).
    static bool Same(const std::array<pedal::Channel, 3>& a, const std::array<pedal::Channel, 3>& b,
                     bool andSelected = true) {
        // SameSettings compares the settings of each channel. `selected` is compared only when
        // asked, because a load's refresh resets it.
        for (int i = 0; i < 3; ++i)
            if (!a[i].SameSettings(b[i]) || (andSelected && a[i].selected != b[i].selected))
                return false;
        return true;
    }
    // Configurations the unit has received once everything queued so far has arrived.
    int SentConfigs() {
        // The marks counted before the send let the wait below see only this new Marker. The unit
        // handles requests in order, so every configuration queued earlier has been counted by
        // then. A timeout only marks the test failed; the count is still returned.
        const int marks = Received(0, Marker);
        EditUnit(0, [](device::HidDevice& d) { device::SendCommand(d, Marker); });
        EXPECT_TRUE(RunUntil([&] { return Received(0, Marker) > marks; }));
        return Received(0, pedal::CmdSendConfig);
    }
    // Both answers are queued before the click. A nullopt filter answer cancels the filter dialog.
    void ClickLoad(const std::string& path, std::optional<prompts::LoadFilter> filter) {
        prompts.FileAnswers = {path};
        prompts.FilterAnswers = {filter};
        Find<QPushButton>("bt_LoadFile")->click();
    }
    void ClickSave(const std::string& path) {
        prompts.FileAnswers = {path};
        Find<QPushButton>("bt_SaveFile")->click();
    }
    // Reads the value the spin box displays, not the unit's model.
    double Box(const char* name) { return Find<QDoubleSpinBox>(name)->value(); }
    // Matches an exact entry in the log of shown prompts, such as "load filter".
    bool Shown(const std::string& what) {
        return std::find(prompts.Shown.begin(), prompts.Shown.end(), what) != prompts.Shown.end();
    }

    // The scratch folder; `dir / name` gives the path of a file in it.
    TempDir dir;
};

TEST_F(SettingsFileTest, SavedSettingsComeBackWhollyAndAreSentAndShown) {
    GiveUnitSettings();
    // CalibMin is changed in the unit but never written to the file, so after the reset it must
    // not come back.
    EditUnit(0, [](session::UnitModel& d) { d.ClutchChannel.CalibMin = 1234; });  // not in the file
    auto expected = Snapshot();
    ClickSave(dir / "pedal.xml");
    EXPECT_TRUE(Shown("save: " + XmlFilter));
    EXPECT_TRUE(prompts.Messages.empty());

    // The queued answer confirms the reset's question. The reset puts the unit at its defaults, so
    // only the load can bring the saved values back.
    prompts.YesNoAnswers = {true};  // the reset's confirmation
    Find<QPushButton>("bt_ResetDefault")->click();
    // The count is taken after the reset, so the configurations the reset sends are not mistaken
    // for the load's.
    const int before = SentConfigs();
    ClickLoad(dir / "pedal.xml", prompts::LoadFilter{});
    EXPECT_TRUE(Shown("open: " + XmlFilter + " [*.xml]"));
    EXPECT_TRUE(Shown("load filter"));
    EXPECT_TRUE(prompts.Messages.empty());

    // The reset cleared CalibMin and the file has no entry for it, so 0 is what the unit holds
    // after the load.
    expected[0].CalibMin = 0;
    // `selected` is left out because the refresh after a load shows point 1, while the saved
    // settings had point 4.
    EXPECT_TRUE(Same(Snapshot(), expected, false));
    ASSERT_GE(SentConfigs(), before + 3);
    // The load sends one configuration per channel, in order: before + 0 is the clutch, before + 1
    // the brake, before + 2 the throttle.
    for (int i = 0; i < 3; ++i) {
        const auto sent = SentConfig(0, before + i);
        EXPECT_EQ(sent->ChannelIndex(), i) << "clutch, brake, throttle";
        EXPECT_TRUE(sent->SameSettings(expected[i])) << i;
    }
    EXPECT_TRUE(Find<QRadioButton>("rb_Clutch_Exponential")->isChecked());
    EXPECT_EQ(Box("nup_Clutch_ExpValue"), 1.5);
    EXPECT_EQ(Box("nud_Break_startdead"), 3.0);
    EXPECT_EQ(Box("nud_Break_enddead"), 90.0);
    EXPECT_EQ(Box("nud_Break_outputlimit"), 80.0);
    EXPECT_EQ(Box("nud_Break_OPvalue"), -12.5);
    EXPECT_TRUE(Find<QRadioButton>("rb_Throttle_MultiPoint")->isChecked());
    EXPECT_EQ(Box("nud_Throttle_MPvalue"), 5.0);
}

TEST_F(SettingsFileTest, AFileEditedByHandLoadsOnlyTheBrakesStartDeadZone) {
    // The file is saved while the unit still holds the defaults, so every channel's DeadZoneMin is
    // 0 in the text.
    ClickSave(dir / "pedal.xml");
    std::string text = ReadFile(dir / "pedal.xml");
    // 15 is the length of "<DeadZoneMin>0<" (13 characters for the tag, then "0<"). The search
    // resumes at the replacement, which no longer matches, so each channel is rewritten once.
    for (std::size_t at = 0; (at = text.find("<DeadZoneMin>0<", at)) != std::string::npos;)
        text.replace(at, 15, "<DeadZoneMin>1234<");  // every channel's start dead zone
    WriteFile(dir / "pedal.xml", text);
    // The unit's distinctive settings are given after the save, so everything the filter leaves
    // out must stay as GiveUnitSettings set it.
    GiveUnitSettings();
    auto expected = Snapshot();
    expected[1].DeadZoneMin = 1234;

    prompts::LoadFilter onlyBrakeStart = prompts::LoadFilter::None();
    onlyBrakeStart.BreakStartDead = true;
    const int before = SentConfigs();
    ClickLoad(dir / "pedal.xml", onlyBrakeStart);
    EXPECT_TRUE(Same(Snapshot(), expected, false));
    ASSERT_GE(SentConfigs(), before + 3);
    // before + 1 is the brake's configuration, the second of the three sent.
    EXPECT_EQ(SentConfig(0, before + 1)->DeadZoneMin, 1234);
    EXPECT_EQ(Box("nud_Break_startdead"), 12.34);
    // The clutch's own start dead zone of 150 shows as 1.5. The file's 1234 is not taken, yet the
    // box is refreshed away from the default 0.
    EXPECT_EQ(Box("nud_Clutch_startdead"), 1.5) << "refreshed from the unit's own value";
}

TEST_F(SettingsFileTest, AllBoxesClearedLoadsNothingButSendsAndShowsAllThree) {
    // The file holds the defaults, so loading any part of it would visibly undo GiveUnitSettings.
    ClickSave(dir / "defaults.xml");
    GiveUnitSettings();
    const auto kept = Snapshot();
    const int before = SentConfigs();
    ClickLoad(dir / "defaults.xml", prompts::LoadFilter::None());
    EXPECT_TRUE(Same(Snapshot(), kept, false));
    ASSERT_GE(SentConfigs(), before + 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SentConfig(0, before + i)->SameSettings(kept[i])) << i;
    // 1.5 rather than the default 0 proves that the controls were refreshed from the unit even
    // though nothing was loaded.
    EXPECT_EQ(Box("nud_Clutch_startdead"), 1.5);
    EXPECT_TRUE(Find<QRadioButton>("rb_Break_OnePoint")->isChecked());
    EXPECT_TRUE(prompts.Messages.empty());
}

// `file` is nullopt when the file dialog is cancelled. `filterShown` says whether the filter
// dialog is expected to appear.
struct Cancel {
    const char* name;
    std::optional<std::string> file;
    bool filterShown;
};
class Cancelling : public SettingsFileTest, public ::testing::WithParamInterface<Cancel> {};

TEST_P(Cancelling, ChangesAndSendsNothing) {
    // A readable settings file exists, so only the cancel itself can stop the load.
    WriteFile(dir / "pedal.xml", Document(Bodies{}));
    GiveUnitSettings();
    const auto kept = Snapshot();
    const int before = SentConfigs();
    // A nullopt answer cancels the file dialog. Otherwise the dialog returns the file's path, and
    // the nullopt filter answer below cancels the filter.
    prompts.FileAnswers = {GetParam().file ? dir / *GetParam().file : std::optional<std::string>{}};
    prompts.FilterAnswers = {std::nullopt};
    Find<QPushButton>("bt_LoadFile")->click();
    EXPECT_EQ(Shown("load filter"), GetParam().filterShown);
    EXPECT_TRUE(Same(Snapshot(), kept));
    EXPECT_EQ(SentConfigs(), before);
    EXPECT_TRUE(prompts.Messages.empty());
    // GiveUnitSettings changed the unit's memory only, so any refresh would show 1.5 here instead
    // of the default 0.
    EXPECT_EQ(Box("nud_Clutch_startdead"), 0.0) << "no refresh";
}

INSTANTIATE_TEST_SUITE_P(Load, Cancelling,
                         ::testing::Values(Cancel{"FileDialog", std::nullopt, false},
                                           Cancel{"Filter", "pedal.xml", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Failure {
    const char* name;
    // Writes the case's file into the scratch folder and returns the path to load.
    std::function<std::string(const TempDir&)> file;
    // The messages are compared by prefix, one per message shown, and they must come in this
    // order.
    std::vector<std::string> messages;  // each message starts with its entry
};
// Gives gtest the case's name to print for the parameter.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

// A file whose clutch and brake would load (with other values than the unit's) before
// `throttle` fails: a load into the unit itself would leave them half-loaded.
std::function<std::string(const TempDir&)> FailingAtTheThrottle(std::string throttle) {
    return [throttle](const TempDir& d) {
        Bodies b;
        b.Clutch = WithCurve(
            "<CalcType>2</CalcType><OnePointOffset>1</OnePointOffset><OnePointValue>2</"
            "OnePointValue>");
        // The brake's DeadZoneMin of 9 is a value the unit does not hold, so a partial load would
        // show in the snapshot.
        b.Break = "<DeadZoneMin>9</DeadZoneMin>" + WithCurve("<CalcType>3</CalcType>" + Values(1));
        b.Throttle = throttle;
        WriteFile(d / "bad.xml", Document(b));
        return d / "bad.xml";
    };
}
std::function<std::string(const TempDir&)> Text(std::string text) {
    return [text](const TempDir& d) {
        // The text is written verbatim, with no settings bodies around it.
        WriteFile(d / "bad.xml", text);
        return d / "bad.xml";
    };
}

class FailingLoad : public SettingsFileTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailingLoad, SaysWhyAndLeavesTheUnitsSettingsUnsentAndUnchanged) {
    GiveUnitSettings();
    const auto kept = Snapshot();
    const std::string path = GetParam().file(dir);
    const int before = SentConfigs();
    // All boxes are ticked, so the failing throttle entry is always read.
    ClickLoad(path, prompts::LoadFilter{});
    ASSERT_EQ(prompts.Messages.size(), GetParam().messages.size());
    for (std::size_t i = 0; i < prompts.Messages.size(); ++i)
        EXPECT_EQ(prompts.Messages[i].rfind(GetParam().messages[i], 0), 0u) << prompts.Messages[i];
    // `selected` is compared too. A refresh after the failure would reset it to point 1 and fail
    // this check.
    EXPECT_TRUE(Same(Snapshot(), kept)) << "field for field";
    EXPECT_EQ(SentConfigs(), before);
    EXPECT_EQ(Box("nud_Clutch_startdead"), 0.0) << "no refresh";
}

INSTANTIATE_TEST_SUITE_P(
    Load, FailingLoad,
    ::testing::Values(
        Failure{"NotASettingsFile",
                Text("<Config version=\"1.0\" model=\"quorvane\"/>"),
                {settings::NotSettingsFileText}},
        Failure{"UnsupportedVersion",
                Text("<KorvelaxConfig version=\"1.1\" model=\"quorvane\"/>"),
                {settings::UnsupportedVersionText}},
        Failure{"OtherModel",
                Text("<KorvelaxConfig version=\"1.0\" model=\"other\"/>"),
                {settings::OtherModelText}},
        Failure{"ConversionError",
                FailingAtTheThrottle("<DeadZoneMin>0</DeadZoneMin><DeadZoneMax>abc</DeadZoneMax>"),
                {"Numeric convert error \"abc\" in DeadZoneMax", "Number format error: "}},
        Failure{"MissingElementWithItsBoxTicked",
                FailingAtTheThrottle("<DeadZoneMin>0</DeadZoneMin><DeadZoneMax>0</DeadZoneMax>"),
                {"Missing element: no element <CalcType> in <Throttle>"}},
        Failure{"EightValues",
                FailingAtTheThrottle(WithCurve("<CalcType>3</CalcType>" + Values(1, 8))),
                {"Invalid settings: Values count error: 8(but need 9)"}},
        Failure{"UnreadableFile", [](const TempDir& d) { return d.path(); }, {"File error: "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, AUnitUnpluggedWhileTheFilterIsOpenIsNotTouched) {
    ClickSave(dir / "pedal.xml");
    // Runs while the filter dialog is open, so the unit is gone before the load could reach it.
    // The wait makes sure the window has taken the unplugging.
    prompts.WhileFilterOpen = [&] {
        platform.Unplug(Path(0));
        ASSERT_TRUE(RunUntil([&] { return UnitCount() == 0; }));
    };
    ClickLoad(dir / "pedal.xml", prompts::LoadFilter{});
    ASSERT_EQ(prompts.Messages.size(), 1u);
    // Exactly one message is shown, and it must mention the disconnection.
    EXPECT_NE(prompts.Messages[0].find("disconnected"), std::string::npos) << prompts.Messages[0];
    EXPECT_FALSE(Current());
}

struct SaveFailure {
    const char* name;
    std::string target;  // in the scratch folder, or absolute
    // The FullDisk case limits the size to 32 bytes. The previous content is longer than that, so
    // a save that truncated the file first would change it.
    rlim_t sizeLimit;    // 0: none
};
class FailingSave : public SettingsFileTest, public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(FailingSave, SaysWhyAndLeavesThePreviousFileUnchanged) {
    // An absolute target is used as it is. Any other target lives in the scratch folder.
    const std::string target =
        GetParam().target[0] == '/' ? GetParam().target : dir / GetParam().target;
    // Only a scratch target gets content of the test's own. The absolute target is read as it
    // already is.
    if (GetParam().target[0] != '/')
        WriteFile(target, "previous settings, more than 32 bytes long");
    const std::string previous = ReadFile(target);
    GiveUnitSettings();
    {
        // `full` exists only inside this block, so the size limit covers the save and not the
        // reading back below.
        std::optional<FileSizeLimit> full;
        if (GetParam().sizeLimit) full.emplace(GetParam().sizeLimit);
        ClickSave(target);
    }
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].rfind("XML error: ", 0), 0u) << prompts.Messages[0];
    // A failed save must leave the old bytes as they were.
    EXPECT_EQ(ReadFile(target), previous);
}

// Tests run as root, whom permissions do not stop: /proc refuses new files to everyone.
INSTANTIATE_TEST_SUITE_P(Save, FailingSave,
                         ::testing::Values(SaveFailure{"FullDisk", "pedal.xml", 32},
                                           SaveFailure{"ReadOnlyLocation", "/proc/version", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the load filter dialog ------------------------------------------------------------------

struct BoxOfTheForm {
    const char* name;
    const char* text;
    const char* group;
};
// The check boxes are listed in the order Tab visits them, each with its text and its group box.
constexpr BoxOfTheForm Boxes[] = {
    {"cb_ClutchStartDead", "Startpoint deadzone", "gb_Clutch"},
    {"cb_ClutchEndDead", "Endpoint deadzone", "gb_Clutch"},
    {"cb_ClutchAdj", "Adjusment", "gb_Clutch"},
    {"cb_BreakStartDead", "Startpoint deadzone", "gb_Break"},
    {"cb_BreakEndDead", "Maximum Break Force", "gb_Break"},
    {"cb_BreakAdj", "Adjusment", "gb_Break"},
    {"cb_BreakBreakLimit", "Break Output Limit", "gb_Break"},
    {"cb_ThrottleStartDead", "Startpoint deadzone", "gb_Throttle"},
    {"cb_ThrottleEndDead", "Endpoint deadzone", "gb_Throttle"},
    {"cb_ThrottleAdj", "Adjusment", "gb_Throttle"},
};

TEST(FilterFormTest, HasItsBoxesAllTickedInTheirGroupsAndAFixedFrame) {
    FilterForm f;
    EXPECT_EQ(f.windowTitle(), "Load config filter");
    // Equal minimum and maximum sizes give the dialog a fixed size.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_FALSE(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(f.findChild<QPushButton*>("bt_ok")->text(), "Load");
    EXPECT_EQ(f.findChild<QPushButton*>("bt_cancel")->text(), "Cancel");
    for (const auto& [group, title] :
         {std::pair{"gb_Clutch", "Clutch"}, {"gb_Break", "Break"}, {"gb_Throttle", "Throttle"}})
        EXPECT_EQ(f.findChild<QGroupBox*>(group)->title(), title);
    for (const BoxOfTheForm& b : Boxes) {
        auto* box = f.findChild<QCheckBox*>(b.name);
        ASSERT_NE(box, nullptr) << b.name;
        EXPECT_EQ(box->text(), b.text);
        // Each box's direct parent is its group box.
        EXPECT_EQ(box->parent()->objectName(), b.group) << b.name;
        EXPECT_TRUE(box->isChecked()) << b.name;
    }
    // "Load" at the lower left, "Cancel" at the lower right, the groups side by side.
    EXPECT_LT(f.bt_ok->x(), f.gb_Clutch->geometry().right());
    EXPECT_GT(f.bt_cancel->x(), f.gb_Throttle->x());
    EXPECT_LT(f.gb_Clutch->geometry().right(), f.gb_Break->x());
    EXPECT_LT(f.gb_Break->geometry().right(), f.gb_Throttle->x());
    EXPECT_GT(f.bt_ok->y(), f.gb_Break->geometry().bottom());
}

TEST(FilterFormTest, TabGoesThroughTheButtonsThenEachGroupsBoxesInTheirOrder) {
    FilterForm f;
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.bt_ok->setFocus();
    std::vector<std::string> order{"bt_ok"};
    // One Tab reaches Cancel, ten reach the boxes, and one more returns to Load. That is 12
    // presses, recording 13 names with the starting bt_ok.
    for (std::size_t i = 0; i < std::size(Boxes) + 2; ++i) {  // round to "Load" again
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    std::vector<std::string> expected{"bt_ok", "bt_cancel"};
    for (const BoxOfTheForm& b : Boxes)
        expected.push_back(b.name);
    expected.push_back("bt_ok");
    EXPECT_EQ(order, expected);
}

TEST(FilterFormTest, EnterDoesNothingEscapeAndTheFrameCancel) {
    FilterForm f;
    f.show();
    // Return and Enter are tried on the dialog, on Load and on a check box. None of them may
    // accept the dialog or change a box.
    for (QWidget* target : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.bt_ok),
                            static_cast<QWidget*>(f.cb_BreakAdj)})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(target, key);
    EXPECT_TRUE(f.isVisible()) << "a stray Enter never loads";
    EXPECT_TRUE(f.cb_BreakAdj->isChecked());
    // Closing by the frame must leave the result Rejected.
    f.close();
    EXPECT_EQ(f.result(), QDialog::Rejected);

    // Escape from wherever the focus is, "Load" included, is "Cancel".
    for (QWidget* target : {static_cast<QWidget*>(f.bt_ok), static_cast<QWidget*>(f.cb_BreakAdj)}) {
        // A new dialog is used for each target, because the Escape before it already hid the
        // previous one.
        FilterForm g;
        g.show();
        // Picks the widget in `g` that matches the one given from `f`.
        QWidget* inG = target == f.bt_ok ? static_cast<QWidget*>(g.bt_ok) : g.cb_BreakAdj;
        // The result is set to Accepted first, so reading Rejected afterwards proves that Escape
        // set it.
        g.setResult(QDialog::Accepted);
        QTest::keyClick(inG, Qt::Key_Escape);
        EXPECT_FALSE(g.isVisible());
        EXPECT_EQ(g.result(), QDialog::Rejected);
    }
}

// Answers the next modal FilterForm as `answer` does, once its event loop runs.
void WhenShown(std::function<void(FilterForm&)> answer) {
    // A zero-time shot runs once the event loop of the modal dialog is spinning, where the modal
    // dialog is the active modal widget. An ASSERT inside leaves only this lambda, not the test.
    QTimer::singleShot(0, [answer] {
        auto* f = dynamic_cast<FilterForm*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        answer(*f);
    });
}

TEST(FilterFormTest, EveryLoadShowsANewDialogWithEveryBoxTicked) {
    QWidget owner;
    QtPrompts dialogs(&owner);
    WhenShown([](FilterForm& f) {
        f.cb_ClutchEndDead->setChecked(false);
        f.cb_BreakBreakLimit->setChecked(false);
        f.bt_ok->click();
    });
    prompts::LoadFilter expected;
    // A default LoadFilter has every box ticked, so only the two boxes cleared above differ.
    expected.ClutchEndDead = expected.BreakBreakLimit = false;
    const auto first = dialogs.ChooseLoadFilter();
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first == expected);

    bool allTicked = false;
    WhenShown([&](FilterForm& f) {
        // The two boxes cleared in the first dialog read ticked again, so each load builds a new
        // dialog rather than reusing the old one.
        allTicked = f.Filter().ClutchEndDead && f.Filter().BreakBreakLimit;
        EXPECT_EQ(f.parentWidget(), &owner);
        f.close();  // by the frame
    });
    // Closing by the frame counts as a cancel, which gives no filter.
    EXPECT_FALSE(dialogs.ChooseLoadFilter());
    EXPECT_TRUE(allTicked);

    WhenShown([](FilterForm& f) { f.bt_cancel->click(); });
    // The Cancel button gives no filter either.
    EXPECT_FALSE(dialogs.ChooseLoadFilter());
}

}  // namespace
