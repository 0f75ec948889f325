// The window's profile row and per-game rules, on simulated units, in a home of the test's
// own: Apply sends a profile and the label follows it, Save as… and Delete ask and act, a
// broken profile cannot be chosen, the rules dialog writes what its controls made and never
// opens on a file it cannot read, and the window puts on a unit the profile of the game that
// runs in a process tree laid out like /proc.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "AutoswitchDialog.h"
#include "FormFixture.h"
#include "OwnHome.h"
#include "device/ComFW.h"
#include "session/Autoswitch.h"
#include "session/Profiles.h"
#include "session/WindowPresence.h"
#include "settings/FileFixtures.h"

using pedal::CALCTYPE;
using settings_test::ReadFile;
using settings_test::TempDir;
using settings_test::WriteFile;

namespace {

// Settings unlike the defaults and unlike each other, by a seed.
session::ProfileSettings Distinct(int seed) {
    session::ProfileSettings s{pedal::Channel(pedal::ClutchIndex),
                               pedal::Channel(pedal::BreakIndex),
                               pedal::Channel(pedal::ThrottleIndex)};
    s[0].DeadZoneMin = 100 + 50 * seed;
    s[0].DeadZoneMax = 200 + 25 * seed;
    s[0].CalcType = CALCTYPE::Exponential;
    s[0].Exponent = 34267 + 500 * seed;
    s[1].DeadZoneMin = 300 + 10 * seed;
    s[1].BreakOutputLimit = 800 - 20 * seed;
    s[1].CalcType = CALCTYPE::OnePoint;
    s[1].OnePointOffset = 600;
    s[1].OnePointValue = 375 + 5 * seed;
    s[2].DeadZoneMin = 50 + seed;
    s[2].CalcType = CALCTYPE::MultiPoint;
    s[2].MultiPointArray = {50, 150, 250, 350, 450 + seed, 550, 650, 750, 850};
    return s;
}

class ProfilesTest : public FormFixture {
  protected:
    void SetUp() override {
        config_ = session::ConfigDir();
        ASSERT_EQ(config_, home_ / "config/trimdeck");
    }

    // The window with `n` units, each identified with its settings known.
    void StartWith(int n) {
        for (int i = 0; i < n; ++i)
            AddUnit(i);
        ASSERT_TRUE(StartAndSettle(n));
        ASSERT_TRUE(RunUntil([&] {
            for (int i = 0; i < n; ++i)
                if (Unit(i).SettingsKnown != std::array{true, true, true}) return false;
            return true;
        }));
    }

    session::ProfileStore Store() const {
        return session::ProfileStore(session::ProfilesDir(config_));
    }
    void Save(const std::string& name, const session::ProfileSettings& s) {
        ASSERT_EQ(Store().Write(name, s), std::nullopt) << name;
    }
    session::ProfileSettings Read(const std::string& name) {
        std::string error;
        const auto s = Store().Read(name, error);
        EXPECT_TRUE(s.has_value()) << name << ": " << error;
        return s.value_or(Distinct(-1));
    }

    // What simulated unit `n` has in force, and what the window's unit `i` holds.
    session::ProfileSettings InForce(int n) { return units.at(n)->State().Current; }
    session::ProfileSettings Held(int i) {
        const auto u = Unit(i);
        return {u.ClutchChannel, u.BreakChannel, u.ThrottleChannel};
    }
    bool UnitHas(int n, const session::ProfileSettings& s) {
        return session::SameProfileSettings(InForce(n), s);
    }

    QComboBox* List() { return Find<QComboBox>("cb_Profile"); }
    QString Label() { return Find<QLabel>("lbl_Profile")->text(); }
    QStringList Names() {
        QStringList names;
        for (int i = 0; i < List()->count(); ++i)
            names << List()->itemText(i);
        return names;
    }
    // Chooses a list's entry as a user does with the keyboard: Home, then Down until it is
    // there (both pass over entries that cannot be chosen).
    static void Choose(QComboBox* box, const QString& text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < box->count() && box->currentText() != text; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    }
    static void Click(QWidget* w) {
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // The configurations unit 0 has received once everything sent so far has arrived: a
    // request the unit ignores, sent last, has come.
    int SentConfigs() {
        constexpr std::uint8_t Marker = 0x7E;
        const int marks = Received(0, Marker);
        EditUnit(0, [](device::HidDevice& d) { device::SendCommand(d, Marker); });
        EXPECT_TRUE(RunUntil([&] { return Received(0, Marker) > marks; }));
        return Received(0, pedal::CmdSendConfig);
    }

    OwnHome home_;
    std::string config_;
};

TEST_F(ProfilesTest, ApplySendsTheProfileAndTheLabelFollowsEditsAndPages) {
    Save("GT3", Distinct(1));
    Save("Road", Distinct(2));
    StartWith(2);
    EXPECT_EQ(Names(), (QStringList{"GT3", "Road"}));
    EXPECT_EQ(Label(), "Profile: none");

    Choose(List(), "Road");
    ASSERT_EQ(List()->currentText(), "Road");
    Click(Find<QPushButton>("btn_ProfileApply"));
    ASSERT_TRUE(RunUntil([&] { return UnitHas(0, Distinct(2)); }));
    EXPECT_TRUE(session::SameProfileSettings(Held(0), Distinct(2)));
    EXPECT_FALSE(UnitHas(1, Distinct(2))) << "only the shown unit";
    EXPECT_EQ(Label(), "Profile: Road");
    EXPECT_TRUE(prompts.Shown.empty());

    // An edit of a box makes it the profile no more.
    auto* box = Find<QDoubleSpinBox>("nud_Clutch_startdead");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "7");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(RunUntil([&] { return InForce(0)[0].DeadZoneMin == 700; }));
    EXPECT_EQ(Label(), "Profile: Road (modified)");

    // The other unit's page shows that unit's profile; back again, this one's.
    QTabBar* tabs = Find<QTabWidget>("tc_Product")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_EQ(Current(), UnitAt(1));
    EXPECT_EQ(Label(), "Profile: none");
    Choose(List(), "GT3");
    Click(Find<QPushButton>("btn_ProfileApply"));
    ASSERT_TRUE(RunUntil([&] { return UnitHas(1, Distinct(1)); }));
    EXPECT_EQ(Label(), "Profile: GT3");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    ASSERT_EQ(Current(), UnitAt(0));
    EXPECT_EQ(Label(), "Profile: Road (modified)");
}

TEST_F(ProfilesTest, SaveAsWritesTheUnitsSettingsAsksBeforeReplacingAndRefusesABadName) {
    StartWith(1);
    EXPECT_FALSE(std::filesystem::exists(Store().Dir())) << "nothing is made before a save";
    EditUnit(0, [](session::UnitModel& d) {
        d.ClutchChannel.AssignSettings(Distinct(3)[0]);
        d.ThrottleChannel.AssignSettings(Distinct(3)[2]);
    });
    const int sent = SentConfigs();

    // A bad name: its reason is shown, nothing is written.
    prompts.TextAnswers = {"bad/name"};
    Click(Find<QPushButton>("btn_ProfileSaveAs"));
    EXPECT_EQ(prompts.Shown.front(), "text: Save as profile: Name of the profile: []");
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_NE(prompts.Messages[0].find("may not contain '/'"), std::string::npos)
        << prompts.Messages[0];
    EXPECT_FALSE(std::filesystem::exists(Store().Dir()));

    prompts.TextAnswers = {"Track day"};
    Click(Find<QPushButton>("btn_ProfileSaveAs"));
    EXPECT_EQ(prompts.Messages.size(), 1u) << prompts.Messages.back();
    EXPECT_TRUE(session::SameProfileSettings(Read("Track day"), Held(0)));
    EXPECT_EQ(Label(), "Profile: Track day") << "the unit counts as having it";
    EXPECT_EQ(Names(), QStringList{"Track day"});
    EXPECT_EQ(List()->currentText(), "Track day");
    EXPECT_EQ(SentConfigs(), sent) << "a save sends nothing";

    // The same name again: the question comes first, preset with the unit's profile; No
    // leaves the file as it was.
    auto* box = Find<QDoubleSpinBox>("nud_Break_startdead");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "12");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(Unit(0).BreakChannel.DeadZoneMin, 1200);
    EXPECT_EQ(Label(), "Profile: Track day (modified)");
    const int edited = SentConfigs();
    ASSERT_GT(edited, sent);
    const std::string before = ReadFile(Store().PathOf("Track day"));
    prompts.Shown.clear();
    prompts.TextAnswers = {"Track day"};
    prompts.YesNoAnswers = {false};
    Click(Find<QPushButton>("btn_ProfileSaveAs"));
    EXPECT_EQ(prompts.Shown,
              (std::vector<std::string>{
                  "text: Save as profile: Name of the profile: [Track day]",
                  "Save as profile: There is already a profile \"Track day\". Replace it?"}));
    EXPECT_EQ(ReadFile(Store().PathOf("Track day")), before);
    EXPECT_EQ(Label(), "Profile: Track day (modified)");
    // Yes replaces it.
    prompts.TextAnswers = {"Track day"};
    prompts.YesNoAnswers = {true};
    Click(Find<QPushButton>("btn_ProfileSaveAs"));
    EXPECT_TRUE(session::SameProfileSettings(Read("Track day"), Held(0)));
    EXPECT_EQ(Label(), "Profile: Track day");
    EXPECT_EQ(SentConfigs(), edited);
}

TEST_F(ProfilesTest, DeleteAsksAndRemovesOnlyOnYes) {
    Save("GT3", Distinct(1));
    Save("Road", Distinct(2));
    StartWith(1);
    Choose(List(), "Road");
    ASSERT_EQ(List()->currentText(), "Road");

    prompts.YesNoAnswers = {false};
    Click(Find<QPushButton>("btn_ProfileDelete"));
    EXPECT_EQ(prompts.Shown,
              std::vector<std::string>{"Delete profile: Delete the profile \"Road\"?"});
    EXPECT_TRUE(std::filesystem::exists(Store().PathOf("Road")));
    EXPECT_EQ(Names(), (QStringList{"GT3", "Road"}));

    prompts.YesNoAnswers = {true};
    Click(Find<QPushButton>("btn_ProfileDelete"));
    EXPECT_FALSE(std::filesystem::exists(Store().PathOf("Road")));
    EXPECT_EQ(Names(), QStringList{"GT3"});
    EXPECT_EQ(List()->currentIndex(), -1) << "no other profile is chosen for the user";
    EXPECT_FALSE(Find<QPushButton>("btn_ProfileApply")->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(Store().PathOf("GT3")));
    EXPECT_TRUE(prompts.Messages.empty());
}

// The unit's profile deleted, by Delete or by another program: the label no longer names it,
// and the box shows no other profile as if it were the unit's.
TEST_F(ProfilesTest, ADeletedProfileIsNoLongerTheUnitsProfile) {
    Save("GT3", Distinct(1));
    Save("Road", Distinct(2));
    StartWith(1);
    struct Case {
        const char* name;
        int seed;
        bool byAnotherProgram;
    };
    for (const Case& c : {Case{"GT3", 1, false}, Case{"Road", 2, true}}) {
        SCOPED_TRACE(c.name);
        Choose(List(), c.name);
        Click(Find<QPushButton>("btn_ProfileApply"));
        ASSERT_TRUE(RunUntil([&] { return UnitHas(0, Distinct(c.seed)); }));
        auto* box = Find<QDoubleSpinBox>("nud_Clutch_startdead");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, "7");
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_EQ(Label(), QString("Profile: ") + c.name + " (modified)");
        if (c.byAnotherProgram) {
            std::filesystem::remove(Store().PathOf(c.name));
        } else {
            prompts.YesNoAnswers = {true};
            Click(Find<QPushButton>("btn_ProfileDelete"));
        }
        ASSERT_TRUE(RunUntil([&] { return !Names().contains(c.name); }));
        EXPECT_EQ(Label(), "Profile: none");
        EXPECT_EQ(List()->currentIndex(), -1) << List()->currentText().toStdString();
        EXPECT_EQ(List()->placeholderText().isEmpty(), false);
    }
    EXPECT_TRUE(prompts.Messages.empty());
}

// A long name is cut in the middle in the box and in the label (which keeps " (modified)" in
// view), each within its width, and shown whole in their tooltips; it applies as it is.
TEST_F(ProfilesTest, ALongNameIsCutInTheBoxAndTheLabelAndWholeInTheirTooltips) {
    const std::string full = std::string(45, 'W') + " middle " + std::string(45, 'M');
    Save(full, Distinct(1));
    StartWith(1);
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Home);
    ASSERT_EQ(List()->currentIndex(), 0);
    Click(Find<QPushButton>("btn_ProfileApply"));
    ASSERT_TRUE(RunUntil([&] { return UnitHas(0, Distinct(1)); }));
    auto* box = Find<QDoubleSpinBox>("nud_Clutch_startdead");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "7");
    QTest::keyClick(box, Qt::Key_Return);

    const QString shown = List()->currentText();
    EXPECT_TRUE(shown.startsWith("WWW") && shown.endsWith("MMM") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    QStyleOptionComboBox option;
    option.initFrom(List());
    const QRect field = List()->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, List());
    EXPECT_LE(List()->fontMetrics().horizontalAdvance(shown), field.width());
    EXPECT_EQ(List()->itemData(0, Qt::ToolTipRole).toString().toStdString(), full);

    auto* label = Find<QLabel>("lbl_Profile");
    EXPECT_TRUE(Label().startsWith("Profile: WWW") && Label().endsWith("MMM (modified)") &&
                Label().contains(QChar(0x2026)))
        << Label().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(Label()), label->width());
    EXPECT_EQ(label->toolTip().toStdString(), "Profile: " + full + " (modified)");
}

// Save as… says why a name is refused, an empty one too, and saves nothing.
TEST_F(ProfilesTest, SaveAsSaysWhyANameIsRefused) {
    StartWith(1);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"", "a profile needs a name"},
                 {"   ", "a profile name needs more than spaces"},
                 {" GT3", "a profile name may not start or end with a space"},
                 {"GT3 ", "a profile name may not start or end with a space"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\"");
        prompts.Messages.clear();
        prompts.TextAnswers = {std::string(c.name)};
        Click(Find<QPushButton>("btn_ProfileSaveAs"));
        EXPECT_EQ(
            prompts.Messages,
            std::vector<std::string>{std::string("The profile was not saved: ") + c.reason + "."});
    }
    EXPECT_FALSE(std::filesystem::exists(Store().Dir()));
}

TEST_F(ProfilesTest, ABrokenProfileIsListedDisabledWithItsErrorAndTheListFollowsTheFolder) {
    Save("Good", Distinct(1));
    WriteFile(Store().PathOf("Broken"), "<KorvelaxConfig>");
    StartWith(1);
    ASSERT_EQ(Names(), (QStringList{"Broken", "Good"}));
    const auto* model = qobject_cast<QStandardItemModel*>(List()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(0)->isEnabled());
    EXPECT_TRUE(model->item(1)->isEnabled());
    std::string error;
    ASSERT_FALSE(Store().Read("Broken", error));
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(model->item(0)->toolTip().toStdString(), error);
    EXPECT_TRUE(model->item(1)->toolTip().isEmpty());

    // It cannot be chosen: the selection goes where it can act.
    EXPECT_EQ(List()->currentIndex(), -1) << "nothing is chosen for the user";
    Choose(List(), "Broken");
    EXPECT_EQ(List()->currentText(), "Good");
    EXPECT_TRUE(Find<QPushButton>("btn_ProfileApply")->isEnabled());

    // Another program adds a profile and mends the broken one: the list follows.
    Save("Another", Distinct(2));
    Save("Broken", Distinct(3));
    ASSERT_TRUE(RunUntil([&] {
        return Names() == QStringList({"Another", "Broken", "Good"}) && model->item(1)->isEnabled();
    }));
    EXPECT_EQ(List()->currentText(), "Good");
}

TEST_F(ProfilesTest, TheButtonsActOnlyWhenTheyCan) {
    Start();
    // No unit, no profile: only the rules can be edited.
    EXPECT_FALSE(Find<QPushButton>("btn_ProfileApply")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btn_ProfileSaveAs")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btn_ProfileDelete")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("btn_ProfileRules")->isEnabled());
    EXPECT_EQ(Label(), "Profile: none");

    // A profile but no unit: it can be deleted, not applied.
    Save("Road", Distinct(2));
    ASSERT_TRUE(RunUntil([&] { return List()->count() == 1; }));
    EXPECT_FALSE(Find<QPushButton>("btn_ProfileDelete")->isEnabled()) << "none chosen yet";
    Choose(List(), "Road");
    EXPECT_FALSE(Find<QPushButton>("btn_ProfileApply")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("btn_ProfileDelete")->isEnabled());

    AddUnit(0);
    Click(Find<QPushButton>("bt_refdev"));
    ASSERT_TRUE(RunUntil([&] {
        return UnitCount() == 1 && Unit(0).SettingsKnown == std::array{true, true, true} &&
               Find<QPushButton>("btn_ProfileSaveAs")->isEnabled();
    }));
    EXPECT_TRUE(Find<QPushButton>("btn_ProfileApply")->isEnabled());
}

// --- the rules ---------------------------------------------------------------------------------

class RulesTest : public ProfilesTest {
  protected:
    std::string RulesFile() const { return session::RulesPath(config_); }
    AutoswitchDialog* OpenDialog() {
        Click(Find<QPushButton>("btn_ProfileRules"));
        AutoswitchDialog* d = form->autoswitchDialog();
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_TRUE(RunUntil([&] { return d->isVisible(); }));
        }
        return d;
    }
    // Types into an editable list or a line as a user does: everything there replaced.
    static void Type(QWidget* w, const QString& text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClicks(w, text);
    }
    std::optional<session::SwitchRules> ReadBack() {
        std::vector<std::string> errors;
        auto rules = session::ReadRules(RulesFile(), errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        return rules;
    }
};

TEST_F(RulesTest, TheDialogAddsRulesThroughItsControlsAndOkWritesThem) {
    Save("GT3", Distinct(1));
    Save("Road", Distinct(2));
    StartWith(1);
    AutoswitchDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->tbl_Rules->rowCount(), 0);
    // The unit box offers every unit and the connected one.
    ASSERT_EQ(d->cb_RuleUnit->count(), 2);
    EXPECT_EQ(d->cb_RuleUnit->itemText(0), "any");
    EXPECT_EQ(d->cb_RuleUnit->itemText(1), "002A");

    // A process for every unit.
    Type(d->le_RuleText, "acc");
    Choose(d->cb_RuleProfile, "GT3");
    Click(d->btn_RuleAdd);
    // A pattern for one unit, chosen from the list.
    Choose(d->cb_RuleKind, "Pattern");
    Type(d->le_RuleText, "*AssettoCorsa*.exe*");
    Choose(d->cb_RuleProfile, "Road");
    d->cb_RuleUnit->setFocus();
    QTest::keyClick(d->cb_RuleUnit, Qt::Key_Down);
    ASSERT_EQ(d->cb_RuleUnit->currentText(), "002A");
    Click(d->btn_RuleAdd);
    EXPECT_TRUE(prompts.Messages.empty()) << prompts.Messages.front();
    ASSERT_EQ(d->tbl_Rules->rowCount(), 2);
    EXPECT_EQ(d->tbl_Rules->item(1, 0)->text(), "Pattern");
    EXPECT_EQ(d->tbl_Rules->item(1, 1)->text(), "*AssettoCorsa*.exe*");
    EXPECT_EQ(d->tbl_Rules->item(1, 2)->text(), "Road");
    EXPECT_EQ(d->tbl_Rules->item(1, 3)->text(), "002A");

    // Rules that cannot be kept are refused with the reason.
    struct Refused {
        QString text, unit, says;
    };
    for (const Refused& r : {Refused{"x", "zz", "\"zz\" is not a unit's serial"},
                             Refused{"", "any", "The rule needs a pattern."},
                             Refused{"x", "123456789", "\"123456789\" is not a unit's serial"}}) {
        prompts.Messages.clear();
        Type(d->le_RuleText, r.text);
        Type(d->cb_RuleUnit, r.unit);
        Click(d->btn_RuleAdd);
        ASSERT_EQ(prompts.Messages.size(), 1u) << r.unit.toStdString();
        EXPECT_NE(prompts.Messages[0].find(r.says.toStdString()), std::string::npos)
            << prompts.Messages[0];
        EXPECT_EQ(d->tbl_Rules->rowCount(), 2);
    }
    // A typed serial is taken too.
    Type(d->le_RuleText, "rf2");
    Type(d->cb_RuleUnit, "1f");
    Click(d->btn_RuleAdd);
    ASSERT_EQ(d->tbl_Rules->rowCount(), 3);
    // And removed again: the row chosen with the mouse.
    const QRect row = d->tbl_Rules->visualItemRect(d->tbl_Rules->item(2, 1));
    QTest::mouseClick(d->tbl_Rules->viewport(), Qt::LeftButton, {}, row.center());
    Click(d->btn_RuleRemove);
    EXPECT_EQ(d->tbl_Rules->rowCount(), 2);

    Choose(d->cb_DefaultProfile, "Road");
    ASSERT_EQ(d->cb_DefaultProfile->currentText(), "Road");
    EXPECT_FALSE(std::filesystem::exists(RulesFile())) << "nothing before OK";
    Click(d->btn_RulesOk);
    ASSERT_TRUE(RunUntil([&] { return form->autoswitchDialog() == nullptr; }));

    const session::SwitchRules expected{
        {{"acc", "", "GT3", std::nullopt}, {"", "*AssettoCorsa*.exe*", "Road", 0x2A}}, "Road"};
    EXPECT_EQ(ReadBack(), expected);

    // Opened again it shows them; Cancel after a removal changes nothing.
    d = OpenDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->tbl_Rules->rowCount(), 2);
    EXPECT_EQ(d->tbl_Rules->item(0, 1)->text(), "acc");
    EXPECT_EQ(d->cb_DefaultProfile->currentText(), "Road");
    const std::string text = ReadFile(RulesFile());
    QTest::mouseClick(d->tbl_Rules->viewport(), Qt::LeftButton, {},
                      d->tbl_Rules->visualItemRect(d->tbl_Rules->item(0, 1)).center());
    Click(d->btn_RuleRemove);
    EXPECT_EQ(d->tbl_Rules->rowCount(), 1);
    Click(d->btn_RulesCancel);
    ASSERT_TRUE(RunUntil([&] { return form->autoswitchDialog() == nullptr; }));
    EXPECT_EQ(ReadFile(RulesFile()), text);
}

TEST_F(RulesTest, AFileWithMistakesIsShownAndNeverOpenedForEditing) {
    const std::string bad =
        "<autoswitch version=\"1\">\n  <rule process=\"acc\"/>\n  <default profile=\"Road\"/>\n"
        "</autoswitch>\n";
    std::filesystem::create_directories(config_);
    WriteFile(RulesFile(), bad);
    std::vector<std::string> errors;
    ASSERT_FALSE(session::ReadRules(RulesFile(), errors));
    Start();
    Click(Find<QPushButton>("btn_ProfileRules"));
    EXPECT_EQ(form->autoswitchDialog(), nullptr);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    for (const std::string& e : errors)
        EXPECT_NE(prompts.Messages[0].find(e), std::string::npos) << prompts.Messages[0];
    EXPECT_EQ(ReadFile(RulesFile()), bad);
}

// --- the window follows the rules ---------------------------------------------------------------

TEST_F(RulesTest, TheWindowPutsOnTheUnitTheProfileOfTheGameThatRuns) {
    Save("GT3", Distinct(1));
    Save("Road", Distinct(2));
    std::filesystem::create_directories(config_);
    ASSERT_EQ(session::WriteRules(RulesFile(), {{{"acc", "", "GT3", std::nullopt}}, "Road"}),
              std::nullopt);
    // A process tree laid out like /proc: a shell, and later the game.
    TempDir proc;
    const auto process = [&](int pid, const std::string& comm, const std::string& cmdline) {
        std::filesystem::create_directories(proc / std::to_string(pid));
        WriteFile(proc / (std::to_string(pid) + "/comm"), comm + "\n");
        WriteFile(proc / (std::to_string(pid) + "/cmdline"), cmdline);
    };
    process(1, "init", std::string("/sbin/init\0", 11));

    AddUnit(0);
    Start();
    EXPECT_TRUE(session::WindowPresence::IsOpen(session::RuntimeDir()))
        << "the window says it is open, so the command line's switcher stays away";
    EXPECT_TRUE(form->autoswitchTimer->isActive());
    EXPECT_EQ(form->autoswitchTimer->interval(), AutoswitchLookMs);
    form->SetProcRoot(proc.path());
    form->autoswitchTimer->setInterval(50);  // the same looks, sooner

    // No game: the default.
    ASSERT_TRUE(RunUntil([&] { return UnitHas(0, Distinct(2)); }));
    ASSERT_TRUE(RunUntil([&] { return Label() == "Profile: Road"; }));
    // The game starts: its profile.
    process(4242, "acc", std::string("C:\\Games\\acc.exe\0-fast\0", 24));
    ASSERT_TRUE(RunUntil([&] { return UnitHas(0, Distinct(1)); }));
    ASSERT_TRUE(RunUntil([&] { return Label() == "Profile: GT3"; }));
    // It ends: the default again.
    std::filesystem::remove_all(proc / "4242");
    ASSERT_TRUE(RunUntil([&] { return UnitHas(0, Distinct(2)); }));
    ASSERT_TRUE(RunUntil([&] { return Label() == "Profile: Road"; }));
    EXPECT_TRUE(prompts.Shown.empty());

    form.reset();
    EXPECT_FALSE(session::WindowPresence::IsOpen(session::RuntimeDir()));
}

// A switch that replaces changes the user made and did not store (here a number still being
// typed on the shown unit) says so: a note in the window naming the unit and the profile,
// which goes by itself, and its log line. Units it only gives their profile, and a later
// switch from the profile the rules put on, say nothing more.
TEST_F(RulesTest, ASwitchThatReplacesUnstoredChangesSaysSo) {
    Save("GT3", Distinct(1));
    Save("Road", Distinct(2));
    TempDir proc;
    std::filesystem::create_directories(proc / "1");
    WriteFile(proc / "1/comm", "init\n");
    WriteFile(proc / "1/cmdline", std::string("/sbin/init\0", 11));
    StartWith(2);
    form->SetProcRoot(proc.path());
    form->autoswitchTimer->setInterval(50);
    form->SetSwitchNoticeDuration(std::chrono::milliseconds(300));
    auto* notice = Find<QLabel>("lbl_SwitchNotice");
    ASSERT_FALSE(notice->isVisible());
    auto* box = Find<QDoubleSpinBox>("nud_Clutch_startdead");
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "7");
    ASSERT_FALSE(form->session().Unstored(UnitAt(0)));

    ::testing::internal::CaptureStderr();
    std::filesystem::create_directories(config_);
    ASSERT_EQ(session::WriteRules(RulesFile(), {{{"acc", "", "GT3", std::nullopt}}, "Road"}),
              std::nullopt);
    const bool switched =
        RunUntil([&] { return UnitHas(0, Distinct(2)) && UnitHas(1, Distinct(2)); });
    const bool shown = notice->isVisible();
    const std::string text = notice->text().toStdString();
    // The game: from the rules' own profile to another, no edit of the user's in between.
    std::filesystem::create_directories(proc / "4242");
    WriteFile(proc / "4242/comm", "acc\n");
    WriteFile(proc / "4242/cmdline", std::string("acc\0", 4));
    const bool gameSwitched =
        RunUntil([&] { return UnitHas(0, Distinct(1)) && UnitHas(1, Distinct(1)); });
    const bool shownAgain = notice->isVisible();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(switched);
    ASSERT_TRUE(gameSwitched);

    EXPECT_TRUE(shown) << "no note of the replaced changes";
    EXPECT_EQ(text,
              "The per-game rules put profile \"Road\" on Quorvane #1 (unit 002A), replacing "
              "changes not stored in the unit.");
    const std::string road = "profile \"Road\" (default: no rule matches)";
    const std::string gt3 = "profile \"GT3\" (rule 1: process acc, seen in acc)";
    for (const std::string& line : {"trimdeck: autoswitch: unit 002A: " + road +
                                        ", replacing changes not stored in the unit\n",
                                    "trimdeck: autoswitch: unit 002B: " + road + "\n",
                                    "trimdeck: autoswitch: unit 002A: " + gt3 + "\n",
                                    "trimdeck: autoswitch: unit 002B: " + gt3 + "\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "not in:\n" << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_FALSE(shownAgain && notice->text().toStdString() != text)
        << "the second switch replaced nothing of the user's: " << notice->text().toStdString();
    EXPECT_TRUE(RunUntil([&] { return !notice->isVisible(); })) << "the note stays";
    EXPECT_TRUE(prompts.Shown.empty()) << "a note, never a box";
}

}  // namespace
