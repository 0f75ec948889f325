// The window and trimdeckctl keep the same records of settings left in force on a unit without
// storing them: whichever comes next, on the same unit, puts back in force what the other left.
#include <QDoubleSpinBox>
#include <QTest>

#include "FormFixture.h"
#include "cli/CtlFixture.h"
#include "session/WindowPresence.h"

namespace {

class SharedRecordsTest : public FormFixture {
  protected:
    // A run of trimdeckctl on the same units, keeping its records where the window does.
    int Ctl(std::vector<std::string> args) {
        console = std::make_unique<cli_test::RecordingConsole>();
        return cli::Main(args, platform, *console, {}, {}, session::RuntimeDir());
    }
    void Type(const char* box, const char* text) {
        auto* b = form->findChild<QDoubleSpinBox*>(box);
        ASSERT_NE(b, nullptr) << box;
        b->setFocus(Qt::MouseFocusReason);
        b->selectAll();
        QTest::keyClicks(b, text);
        QTest::keyClick(b, Qt::Key_Return);
    }
    std::unique_ptr<cli_test::RecordingConsole> console;
};

TEST_F(SharedRecordsTest, TheWindowAndTrimdeckctlHonourEachOthersRecords) {
    sim::SimulatedUnit& unit = AddUnit(0);
    const std::int32_t storedForce = unit.State().Stored[1].DeadZoneMax;
    const std::int32_t storedStart = unit.State().Stored[0].DeadZoneMin;

    // trimdeckctl leaves a brake force in force without storing it.
    ASSERT_EQ(Ctl({"set", "brake", "max-force", "85"}), cli::ExitDone) << console->err();
    const std::int32_t force = unit.State().Current[1].DeadZoneMax;
    ASSERT_NE(force, storedForce);

    // The window's greeting puts the stored settings back in force; the window then puts back
    // what trimdeckctl left, shows it, and marks it as not stored.
    ASSERT_TRUE(StartAndSettle(1));
    EXPECT_TRUE(RunUntil([&] {
        return unit.State().Current[1].DeadZoneMax == force &&
               form->nud_Break_enddead->value() == 85.0;
    })) << unit.State().Current[1].DeadZoneMax;
    EXPECT_TRUE(form->session().Unstored(UnitAt(0)));
    EXPECT_EQ(unit.State().Stored[1].DeadZoneMax, storedForce);

    // An edit in the window, closed without storing it.
    Type("nud_Clutch_startdead", "3");
    ASSERT_TRUE(RunUntil([&] { return unit.State().Current[0].DeadZoneMin == 300; }));
    prompts.StoreAnswers = {prompts::StoreAnswer::DontStore};
    ASSERT_TRUE(form->close());
    form.reset();

    // trimdeckctl's next run starts from both, and stores nothing it was not told to.
    ASSERT_EQ(Ctl({"show", "--json"}), cli::ExitDone) << console->err();
    EXPECT_EQ(unit.State().Current[1].DeadZoneMax, force);
    EXPECT_EQ(unit.State().Current[0].DeadZoneMin, 300);
    EXPECT_EQ(unit.State().Stored[1].DeadZoneMax, storedForce);
    EXPECT_EQ(unit.State().Stored[0].DeadZoneMin, storedStart);

    // Stored from the command line: the next window starts from the stored settings, with
    // nothing to put back and nothing marked.
    ASSERT_EQ(Ctl({"store"}), cli::ExitDone) << console->err();
    ASSERT_TRUE(StartAndSettle(1));
    EXPECT_TRUE(RunUntil([&] { return form->nud_Clutch_startdead->value() == 3.0; }));
    EXPECT_FALSE(form->session().Unstored(UnitAt(0)));
}

// A record the window cannot trust (its stored settings are not the unit's any more) is not
// put back: the stored settings win.
TEST_F(SharedRecordsTest, ARecordOverOtherStoredSettingsIsNotPutBack) {
    sim::SimulatedUnit& unit = AddUnit(0);
    ASSERT_EQ(Ctl({"set", "brake", "max-force", "85"}), cli::ExitDone) << console->err();
    // Another program stores something else meanwhile.
    pedal::Channel clutch = unit.State().Stored[0];
    clutch.DeadZoneMin = 900;
    unit.SetSettings(0, clutch);
    ASSERT_TRUE(StartAndSettle(1));
    EXPECT_TRUE(RunUntil([&] { return form->nud_Clutch_startdead->value() == 9.0; }));
    EXPECT_EQ(unit.State().Current[1].DeadZoneMax, unit.State().Stored[1].DeadZoneMax);
    EXPECT_FALSE(form->session().Unstored(UnitAt(0)));
}

}  // namespace
