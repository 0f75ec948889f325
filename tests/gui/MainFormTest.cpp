// The window's life, its poll and its pages, on simulated units.
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>

#include "FormFixture.h"
#include "PictureBox.h"
#include "device/ComFW.h"
#include "support/Wait.h"

namespace {

using MainFormTest = FormFixture;

TEST_F(MainFormTest, StartsWithLogoRefreshButtonAndConnectTextAndSearchesOnlyOnceTheLoopRuns) {
    Start();
    EXPECT_EQ(form->windowTitle(), "Korvelax - Trimdeck - v1.0");
    EXPECT_EQ(platform.EnumerateCount(), 0) << "nothing is searched before the event loop runs";
    ASSERT_TRUE(RunUntil([&] { return platform.EnumerateCount() > 0; }));

    EXPECT_FALSE(Find<QLabel>("pb_logo")->pixmap().isNull());
    EXPECT_TRUE(Find<QPushButton>("bt_refdev")->isVisible());
    EXPECT_TRUE(Find<QLabel>("label10")->isVisible());
    EXPECT_EQ(Find<QLabel>("label10")->text(), "Please connect a Korvelax device to computer.");
    EXPECT_FALSE(Find<QTabWidget>("tc_Family")->isVisible());
    EXPECT_EQ(Find<QTabWidget>("tc_Product")->count(), 0) << "the template page is never a tab";
    EXPECT_EQ(form->size(), form->DesignedSize()) << "the design, on a screen with room for it";
    EXPECT_FALSE(Find<QPushButton>("bt_FWinfo")->isEnabled());
    EXPECT_EQ(Find<QPushButton>("bt_FWinfo")->text(), "HW Version:\n--Build Num--\n--Build Data--");
}

TEST_F(MainFormTest, FirstTickFindsTwoUnitsWarnsOnlyAboutTheWrongBuildAndAsksBothForSettings) {
    AddUnit(0, 17);
    AddUnit(1, 18);
    ASSERT_TRUE(StartAndSettle(2));
    ASSERT_TRUE(RunUntil([&] { return Received(1, pedal::CmdLoadConfig) > 0; }));

    EXPECT_EQ(prompts.Messages,
              std::vector<std::string>{"FW Build Number is not correct!!\r\nCurrent FW: 17\r\n"
                                       "Required Build Num: 18"});
    EXPECT_EQ(Received(0, pedal::CmdComStart), 1);
    EXPECT_EQ(Received(1, pedal::CmdComStart), 1);
    auto* tabs = Find<QTabWidget>("tc_Product");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Quorvane #1");
    EXPECT_EQ(tabs->tabText(1), "Quorvane #2");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(Current(), UnitAt(0));
    EXPECT_EQ(Unit(0).DevPath, Path(0));
    EXPECT_TRUE(Find<QTabWidget>("tc_Family")->isVisible());
    EXPECT_EQ(Find<QPushButton>("bt_FWinfo")->text(),
              "Version: 17\nBuild date: 2017/3/9\nSN: 002A");
}

// The warning about a unit's build waits for the unit's settings; a unit that never sends
// them is warned about all the same, once the wait is over.
TEST_F(MainFormTest, AUnitThatNeverSendsItsSettingsIsStillWarnedAboutItsBuild) {
    AddUnit(0, 17).SetIgnored(pedal::CmdLoadConfig);
    Start();
    ASSERT_TRUE(
        RunUntil([&] { return UnitCount() == 1 && Received(0, pedal::CmdLoadConfig) > 0; }));
    EXPECT_FALSE(Unit(0).SettingsKnown[0]);
    ASSERT_TRUE(RunUntil([&] { return !prompts.Messages.empty(); }))
        << "no warning for a unit that never sent its settings";
    EXPECT_EQ(prompts.Messages,
              std::vector<std::string>{"FW Build Number is not correct!!\r\nCurrent FW: 17\r\n"
                                       "Required Build Num: 18"});
}

TEST_F(MainFormTest, ConfigurationFromTheUnitIsShownAndNeverEchoed) {
    pedal::Channel brake(1);
    brake.DeadZoneMin = 1234;
    brake.DeadZoneMax = 1500;
    brake.BreakOutputLimit = 800;
    brake.CalcType = pedal::CALCTYPE::OnePoint;
    brake.OnePointValue = 625;
    AddUnit(0).SetSettings(1, brake);
    ASSERT_TRUE(StartAndSettle(1));
    ASSERT_TRUE(
        RunUntil([&] { return Find<QDoubleSpinBox>("nud_Break_startdead")->value() == 12.34; }));
    const int sent = Received(0, pedal::CmdSendConfig);
    ASSERT_TRUE(CaughtUp(0));

    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Break_enddead")->value(), 85.0);
    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Break_outputlimit")->value(), 80.0);
    EXPECT_TRUE(Find<QRadioButton>("rb_Break_OnePoint")->isChecked());
    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Break_OPvalue")->value(), 12.5);
    EXPECT_TRUE(Unit(0).BreakChannel.SameSettings(brake));
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), sent) << "nothing sent after the config arrived";
    for (int i = 0; i < sent; ++i)
        EXPECT_FALSE(SentConfig(0, i)->SameSettings(brake)) << "the unit's own config came back";
    EXPECT_TRUE(prompts.Messages.empty()) << "an automatic load confirms nothing";
}

TEST_F(MainFormTest, AUnitIsSentNothingBeforeItsOwnSettingsAreKnownAndNothingUntilAnEdit) {
    pedal::Channel clutch(0), brake(1), throttle(2);
    clutch.DeadZoneMin = 250;
    clutch.DeadZoneMax = 9000;
    brake.BreakOutputLimit = 800;
    brake.CalcType = pedal::CALCTYPE::Exponential;
    brake.Exponent = 31267;
    throttle.CalcType = pedal::CALCTYPE::MultiPoint;
    throttle.MultiPointArray = {50, 150, 250, 350, 450, 550, 650, 750, 1000};
    auto& unit = AddUnit(0);
    unit.SetSettings(0, clutch);
    unit.SetSettings(1, brake);
    unit.SetSettings(2, throttle);
    ASSERT_TRUE(StartAndSettle(1));
    ASSERT_TRUE(
        RunUntil([&] { return Find<QRadioButton>("rb_Throttle_MultiPoint")->isChecked(); }));
    ASSERT_TRUE(CaughtUp(0));

    const auto reports = unit.ReceivedReports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0][1], pedal::CmdComStart);
    EXPECT_EQ(reports[1][1], pedal::CmdLoadConfig) << "the request for the settings comes next";
    EXPECT_EQ(Received(0, pedal::CmdSendConfig), 0) << "no defaults over the unit's settings";
    const auto state = unit.State();
    EXPECT_TRUE(state.Current[0].SameSettings(clutch));
    EXPECT_TRUE(state.Current[1].SameSettings(brake));
    EXPECT_TRUE(state.Current[2].SameSettings(throttle));

    Find<QDoubleSpinBox>("nud_Break_outputlimit")->setValue(70.0);
    ASSERT_TRUE(RunUntil([&] { return Received(0, pedal::CmdSendConfig) == 1; }));
    const auto sent = SentConfig(0, 0);
    EXPECT_EQ(sent->BreakOutputLimit, 700);
    EXPECT_EQ(sent->Exponent, 31267) << "the edit goes out on the unit's own settings";
}

// WCAG's relative luminance of a colour, and the contrast ratio of two.
double Luminance(QColor c) {
    auto lin = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
double Contrast(QColor a, QColor b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(MainFormTest, TheSerialAndFirmwareTextReadsAsNormalTextAndCannotBePressed) {
    AddUnit(0);
    ASSERT_TRUE(StartAndSettle(1));
    auto* info = Find<QPushButton>("bt_FWinfo");
    ASSERT_TRUE(RunUntil([&] { return info->text().contains("SN: 002A"); }));
    // The text's darkest pixel against the button's face (its most frequent colour).
    const QImage image = info->grab().toImage();
    std::map<QRgb, int> counts;
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++counts[c.rgb()];
            if (Luminance(c) < Luminance(darkest)) darkest = c;
        }
    const QColor face(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first);
    EXPECT_GE(Contrast(darkest, face), 4.5)
        << darkest.name().toStdString() << " on " << face.name().toStdString();

    int clicks = 0;
    QObject::connect(info, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(info, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(info->isEnabled());
}

TEST_F(MainFormTest, LoadConfirmationOnceAfterTheThrottleAndSaveAcknowledged) {
    AddUnit(0);
    ASSERT_TRUE(StartAndSettle(1));
    Find<QPushButton>("bt_LoadPedal")->click();
    ASSERT_TRUE(RunUntil([&] { return !prompts.Messages.empty(); }));
    ASSERT_TRUE(CaughtUp(0));
    EXPECT_EQ(prompts.Messages,
              std::vector<std::string>{"Settings successfully loaded from Pedal"});

    Find<QPushButton>("bt_SavePedal")->click();
    ASSERT_TRUE(RunUntil([&] { return prompts.Messages.size() == 2; }));
    EXPECT_EQ(prompts.Messages[1], "Settings successfully saved to Pedal");
}

// A box raised by a unit's message holds that unit's messages only: behind it the bars keep
// moving and another unit is served, and the unit's next message (an identity, whose reply is
// a settings request) is handled once the box is closed.
TEST_F(MainFormTest, ABoxRaisedByAUnitHoldsOnlyThatUnitsMessages) {
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(StartAndSettle(2));
    ASSERT_TRUE(RunUntil([&] { return Received(1, pedal::CmdLoadConfig) == 1; }));
    const auto identity = pedal::EncodeIdentity(18, 2017, 3, 9, 0x2A);
    int paintsBehind = 0, othersAsked = 0, heldAsked = -1;
    bool valuesMoved = false;
    prompts.WhileMessageOpen = [&](const std::string&) {
        PaintCounter output(Find<PictureBox>("pb_Clutch_Output"));
        const auto before = Unit(0).ClutchChannel.ChannelValue;
        units.at(0)->SendMessage(identity);  // waits for the box
        units.at(1)->SendMessage(identity);  // served meanwhile: asked for its settings
        RunUntil([&] { return Received(1, pedal::CmdLoadConfig) == 2; }, 2000);
        RunUntil([&] { return output.count > 3 && Unit(0).ClutchChannel.ChannelValue != before; });
        paintsBehind = output.count;
        valuesMoved = Unit(0).ClutchChannel.ChannelValue != before;
        othersAsked = Received(1, pedal::CmdLoadConfig);
        // After the first catch-up the held unit's identity has reached the window and a poll
        // has run since; after the second, the unit has read whatever that poll sent it.
        EXPECT_TRUE(CaughtUp(0) && CaughtUp(0));
        heldAsked = Received(0, pedal::CmdLoadConfig);
    };
    Find<QPushButton>("bt_SavePedal")->click();
    ASSERT_TRUE(RunUntil([&] { return !prompts.Messages.empty(); }));
    EXPECT_GT(paintsBehind, 3) << "the live bars move behind the box";
    EXPECT_TRUE(valuesMoved);
    EXPECT_EQ(othersAsked, 2) << "the other unit is served while the box is open";
    EXPECT_EQ(heldAsked, 1) << "the unit's next message waits for its box";
    EXPECT_TRUE(RunUntil([&] { return Received(0, pedal::CmdLoadConfig) == 2; }))
        << "and is handled once the box is closed";
}

TEST_F(MainFormTest, DispatchMarksOnlyTheCurrentUnitsChangedChannels) {
    AddUnit(0);
    AddUnit(1);
    ASSERT_TRUE(StartAndSettle(2));
    // Dispatched by hand from here: no event is processed between the calls.
    form->NeedRedrawClutch = form->NeedRedrawBreak = form->NeedRedrawThrottle = false;

    const auto brakeOnly = pedal::EncodeValues({{{0, 0, 0}, {1, 2, 3}, {0, 0, 0}}});
    form->ProcessCommand(UnitAt(1), brakeOnly);
    EXPECT_FALSE(form->NeedRedrawBreak) << "not the current unit";
    EXPECT_EQ(Unit(1).BreakChannel.ChannelValueCalculated, 3) << "stored all the same";

    EditUnit(0, [](session::UnitModel& d) {
        d.ClutchChannel.ChannelValue = d.BreakChannel.ChannelValue = 0;
    });
    form->ProcessCommand(UnitAt(0), pedal::EncodeValues({{{9, 9, 9}, {0, 0, 0}, {0, 0, 0}}}));
    form->ProcessCommand(UnitAt(0), pedal::EncodeValues({{{9, 9, 9}, {0, 0, 0}, {0, 0, 0}}}));
    EXPECT_TRUE(form->NeedRedrawClutch) << "a later message without change clears nothing";

    pedal::Message unknown{};
    for (std::uint8_t code : {2, 3, 17}) {
        unknown[0] = code;
        form->ProcessCommand(UnitAt(0), unknown);
    }
    pedal::Message config =
        pedal::ToMessage(pedal::EncodeConfig(pedal::Channel(0), pedal::CmdLoadConfig));
    config[1] = 5;
    config[6] = 0x10;  // DeadZoneMin 16
    form->ProcessCommand(UnitAt(0), config);
    EXPECT_EQ(Unit(0).ClutchChannel.DeadZoneMin, 16) << "channel 5 is stored in the clutch";
    EXPECT_EQ(Find<QDoubleSpinBox>("nud_Clutch_startdead")->value(), 0.0)
        << "and refreshes nothing";
    EXPECT_TRUE(prompts.Messages.empty());
}

// Pictures are paced by the screen: many values between two frames cost one paint of each
// box whose picture changed, and none of a box whose picture did not.
TEST_F(MainFormTest, ManyValuesBetweenTwoFramesCostOnePaintOfEachChangedPicture) {
    auto& unit = AddUnit(0);
    unit.SetValuesRate(0);
    unit.SetRaw(0, 10000);
    unit.SetRaw(1, 20000);
    unit.SetRaw(2, 30000);
    ASSERT_TRUE(StartAndSettle(1));
    unit.Flood(1);
    ASSERT_TRUE(RunUntil([&] { return Unit(0).BreakChannel.ChannelValue == 20000; }));
    ASSERT_TRUE(RunUntil([&] { return Still(); }));  // every frame of it has been painted
    // The clutch's raw value is in its dead-zone bar's label.
    PaintCounter clutch(Find<PictureBox>("pb_Clutch_Deadzone"));
    PaintCounter brake(Find<PictureBox>("pb_Break_Deadzone"));
    PaintCounter brakePlot(Find<PictureBox>("pb_Break_Adjustment"));

    // 40 values, each changing the clutch only, all read before the window looks again.
    const auto read = Unit(0).ValuesRead;
    unit.Flood(40);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return Unit(0).ValuesRead == read + 40; }));
    ASSERT_TRUE(RunUntil([&] { return Unit(0).ClutchChannel.ChannelValue == 10039; }));
    ASSERT_TRUE(RunUntil([&] { return Still(); }));  // and every frame after it

    EXPECT_EQ(clutch.count, 1);
    EXPECT_EQ(brake.count, 0) << "the brake's picture did not change";
    EXPECT_EQ(brakePlot.count, 0);
}

// The bars move at every frame; the numbers of the dead-zone labels change at a readable
// rate. A change after a still moment shows at once, and the text a pedal comes to rest on
// always shows.
TEST_F(MainFormTest, LabelsChangeAtAReadableRateAndShowWhereThePedalRests) {
    using Clock = std::chrono::steady_clock;
    auto& unit = AddUnit(0);  // its pedals move on their own
    ASSERT_TRUE(StartAndSettle(1));
    auto* deadZone = Find<PictureBox>("pb_Clutch_Deadzone");
    PaintCounter input(Find<PictureBox>("pb_Clutch_Input"));
    // Each text the label took, and when: heard as the box is painted.
    std::vector<std::pair<Clock::time_point, std::string>> texts;
    const int watch = deadZone->WatchPaints([&](const QRegion&) {
        const std::string now = form->ShownLabel(session::Pedal::Clutch);
        if (texts.empty() || texts.back().second != now) texts.emplace_back(Clock::now(), now);
    });
    const auto watchedFrom = Clock::now();
    ASSERT_TRUE(RunUntil([&] { return texts.size() >= 6; })) << "the numbers change";
    // At least 20 paints a second, however long the label took to change.
    EXPECT_GE(input.count, (Clock::now() - watchedFrom) / std::chrono::milliseconds(50))
        << "the bar moves at every frame";
    for (std::size_t i = 2; i < texts.size(); ++i)  // the first may follow a still moment
        EXPECT_GE(texts[i].first - texts[i - 1].first, std::chrono::milliseconds(50))
            << texts[i - 1].second << " -> " << texts[i].second;

    // It comes to rest: the label shows where, though the text before was new a moment ago.
    for (int ch = 0; ch < 3; ++ch)
        unit.SetRaw(ch, static_cast<std::uint16_t>(20000 + ch));
    ASSERT_TRUE(RunUntil([&] { return Unit(0).ClutchChannel.ChannelValue == 20000; }));
    EXPECT_TRUE(RunUntil(
        [&] {
            return form->ShownLabel(session::Pedal::Clutch).find("(RAW: 20000)") !=
                   std::string::npos;
        },
        2000))
        << form->ShownLabel(session::Pedal::Clutch);

    // Still for a while (nothing left to paint, and a label period since the label took its
    // last text), then a move: its first paint shows the new number.
    ASSERT_TRUE(RunUntil(
        [&] { return Still() && Clock::now() >= texts.back().first + MainForm::LabelPeriod; }));
    texts.clear();
    unit.SetRaw(0, 23456);
    ASSERT_TRUE(RunUntil([&] { return !texts.empty(); }));
    EXPECT_NE(texts.front().second.find("(RAW: 23456)"), std::string::npos) << texts.front().second;
    deadZone->StopWatching(watch);
}

TEST_F(MainFormTest, FailedCurrentUnitIsDroppedAnotherBecomesCurrentAndAReplugGetsANewPage) {
    pedal::Channel second(0);
    second.DeadZoneMin = 700;
    AddUnit(0);
    AddUnit(1).SetSettings(0, second);
    ASSERT_TRUE(StartAndSettle(2));
    auto* tabs = Find<QTabWidget>("tc_Product");

    platform.Unplug(Path(0));
    ASSERT_TRUE(RunUntil([&] { return UnitCount() == 1; }));
    EXPECT_EQ(Current(), UnitAt(0));
    EXPECT_EQ(Unit(0).DevPath, Path(1));
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Quorvane #2");
    // The new current unit sits at the old index: its settings are shown all the same.
    EXPECT_TRUE(
        RunUntil([&] { return Find<QDoubleSpinBox>("nud_Clutch_startdead")->value() == 7.0; }));

    platform.Replug(Path(0));
    ASSERT_TRUE(RunUntil([&] { return UnitCount() == 2; }));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), "Quorvane #3");
    EXPECT_EQ(tabs->currentIndex(), 0) << "a new unit does not move the selection";

    platform.Unplug(Path(0));
    platform.Unplug(Path(1));
    ASSERT_TRUE(RunUntil([&] { return UnitCount() == 0; }));
    EXPECT_FALSE(Current());
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_FALSE(Find<QTabWidget>("tc_Family")->isVisible());
    EXPECT_TRUE(Find<QLabel>("label10")->isVisible());
}

TEST_F(MainFormTest, AUnitThisUserMayNotOpenIsExplainedUntilItOpens) {
    AddUnit(0);
    platform.SetOpenError(Path(0), EACCES);
    Start();
    auto* text = Find<QLabel>("label10");
    ASSERT_TRUE(RunUntil([&] { return text->text().contains("may not open"); }));
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(text->text().contains(QString::fromStdString(Path(0))));
    EXPECT_TRUE(text->text().contains("70-trimdeck.rules"));
    EXPECT_TRUE(text->text().contains("plug the unit in again"));

    platform.SetOpenError(Path(0), 0);  // the rule is in place and the unit replugged
    platform.Replug(Path(0));
    ASSERT_TRUE(RunUntil([&] { return UnitCount() == 1; }));
    EXPECT_EQ(text->text(), "Please connect a Korvelax device to computer.");
    EXPECT_TRUE(Find<QTabWidget>("tc_Family")->isVisible());

    platform.Unplug(Path(0));
    ASSERT_TRUE(RunUntil([&] { return UnitCount() == 0; }));
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), "Please connect a Korvelax device to computer.");
}

TEST_F(MainFormTest, RefreshButtonFindsAUnitWithoutArrivalAndClosingSaysGoodbye) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return platform.EnumerateCount() > 0; }));
    AddUnit(0);
    platform.ReadArrivals();  // as if the arrival was missed
    Find<QPushButton>("bt_refdev")->click();
    EXPECT_EQ(UnitCount(), 1u);
    ASSERT_TRUE(RunUntil([&] { return Unit(0).BuildNum == 18; }));

    form->StopSignal();
    form.reset();
    // The unit reads what was written before the connection closed on its own thread: the
    // test waits for it to have read everything.
    ASSERT_TRUE(RunUntil([&] { return !units.at(0)->IsConnected(); }));
    const auto reports = units.at(0)->ReceivedReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back()[1], pedal::CmdComStop);
}

}  // namespace
