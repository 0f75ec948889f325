// The curve by hand: real mouse events on a pedal's plot drag the handles of the curve in
// force; the boxes follow, the unit gets one configuration per step that changed something,
// the plot shows the new curve; hovering tells a handle's numbers; the presets menu sets the
// nine points at once.
//
// With TRIMDECK_SCREENSHOT_DIR set, the tests that show a drag and the presets menu also save
// screenshots there (curve-drag.png, curve-presets.png).
#include <QApplication>
#include <QBackingStore>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FormFixture.h"
#include "PictureBox.h"
#include "drawing/ResponseCurvePlot.h"
#include "pedal/ChannelGlobal.h"
#include "session/CurvePresets.h"
#include "session/SettingUnits.h"

namespace {

using drawing::AreaPoint;
using pedal::CALCTYPE;

class CurveDragTest : public FormFixture {
  protected:
    void SetUp() override {
        AddUnit(0);
        ASSERT_TRUE(StartAndSettle(1));
        Settle();
    }
    // Lets every queued send reach the unit.
    void Settle() { ASSERT_TRUE(CaughtUp(0)); }

    PictureBox* Plot(const std::string& pedal) {
        return Find<PictureBox>(("pb_" + pedal + "_Adjustment").c_str());
    }
    QDoubleSpinBox* Box(const std::string& pedal, const char* suffix) {
        return Find<QDoubleSpinBox>(
            ("nu" + std::string(suffix[0] == 'E' ? "p_" : "d_") + pedal + "_" + suffix).c_str());
    }
    // Checks the pedal's curve type as a user would.
    void Choose(const std::string& pedal, const char* type) {
        Find<QRadioButton>(("rb_" + pedal + "_" + type).c_str())->click();
        Settle();
    }
    pedal::Channel ChannelOf(const std::string& pedal) {
        const session::UnitState u = Unit(0);
        return pedal == "Clutch"  ? u.ClutchChannel
               : pedal == "Break" ? u.BreakChannel
                                  : u.ThrottleChannel;
    }
    int Configs() { return Received(0, pedal::CmdSendConfig); }
    // Waits until the unit has `n` configurations, then a little longer for any stray one.
    int ConfigsAfterSettling(int n) {
        RunUntil([&] { return Configs() >= n; }, 2000);
        Settle();
        return Configs();
    }

    // The mouse as a user moves it over the plot: pressed, moved with the button held, let go;
    // or moved with no button down (a hover).
    static void Press(QWidget* w, QPoint at) { QTest::mousePress(w, Qt::LeftButton, {}, at); }
    static void Release(QWidget* w, QPoint at) { QTest::mouseRelease(w, Qt::LeftButton, {}, at); }
    static void Move(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void Hover(QWidget* w, QPoint at) { Move(w, at, Qt::NoButton); }
    // What the tooltip says when the mouse rests at `at`.
    static QString TipAt(QWidget* w, QPoint at) {
        Hover(w, at);
        QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    static QPoint At(AreaPoint p) { return {p.X, p.Y}; }

    // The plot's pixel at `at` as the window's backing store holds it.
    QColor Shown(PictureBox* box, QPoint at) {
        auto* store = dynamic_cast<QImage*>(form->backingStore()->paintDevice());
        if (!store) return {};
        const QPoint inWindow = box->mapTo(form.get(), at) * store->devicePixelRatio();
        return store->pixelColor(inWindow);
    }

    // With TRIMDECK_SCREENSHOT_DIR set: the window with what the tooltip shows over it.
    void Shot(const char* file, QWidget* popup = nullptr) {
        SaveShotWithPopups(*form, file, popup);
    }
};

const QColor Selected(pedal::ChannelGlobal::LightBlueSelect.Color.R,
                      pedal::ChannelGlobal::LightBlueSelect.Color.G,
                      pedal::ChannelGlobal::LightBlueSelect.Color.B);

TEST_F(CurveDragTest, AMultipointFollowsTheMouseUpAndDownOneConfigurationPerStep) {
    Choose("Clutch", "MultiPoint");
    PictureBox* plot = Plot("Clutch");
    const pedal::Channel before = ChannelOf("Clutch");
    const drawing::PlotGeometry g = drawing::PlotGeometryOf(before);
    const int h = g.H - 11;
    const AreaPoint third = drawing::MultiPointAt(g, 2, before.MultiPointArray[2]);
    ASSERT_EQ(Box("Clutch", "MPindex")->value(), 1);

    // Pressing a little beside the point takes it and selects it; nothing is sent.
    const int sent = Configs();
    const QPoint press = At(third) + QPoint(2, 2);
    Press(plot, press);
    EXPECT_EQ(Box("Clutch", "MPindex")->value(), 3);
    EXPECT_EQ(Box("Clutch", "MPvalue")->value(), 30.0);
    EXPECT_EQ(ConfigsAfterSettling(sent), sent) << "taking hold of a point sends nothing";

    // Four steps up of 10 pixels, each sent once, each about 10 pixels' worth of output.
    double last = Box("Clutch", "MPvalue")->value();
    for (int step = 1; step <= 4; ++step) {
        Move(plot, press - QPoint(0, 10 * step));
        const double now = Box("Clutch", "MPvalue")->value();
        EXPECT_NEAR(now - last, 10 * 100.0 / h, 100.0 / h + 0.1) << "step " << step;
        EXPECT_DOUBLE_EQ(std::round(now * 10) / 10, now) << "a multiple of the box's 0.1";
        last = now;
        EXPECT_EQ(ConfigsAfterSettling(sent + step), sent + step) << "step " << step;
        const auto config = SentConfig(0, Configs() - 1);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->MultiPointArray[2], session::TenthsFromBox(now));
    }
    // Sideways the value stays: nothing is sent.
    for (int dx : {-5, 4, -2, 3})
        Move(plot, press + QPoint(dx, -40));
    EXPECT_EQ(ConfigsAfterSettling(sent + 4), sent + 4) << "moves that change nothing send nothing";
    // Back down past where it started.
    Move(plot, press + QPoint(0, 20));
    Release(plot, press + QPoint(0, 20));
    EXPECT_LT(Box("Clutch", "MPvalue")->value(), 30.0);
    EXPECT_EQ(ConfigsAfterSettling(sent + 5), sent + 5);

    const pedal::Channel after = ChannelOf("Clutch");
    EXPECT_EQ(after.MultiPointArray[2], session::TenthsFromBox(Box("Clutch", "MPvalue")->value()));
    for (int i : {0, 1, 3, 4, 5, 6, 7, 8})
        EXPECT_EQ(after.MultiPointArray[static_cast<std::size_t>(i)],
                  before.MultiPointArray[static_cast<std::size_t>(i)])
            << "point " << i << " was not dragged";
    EXPECT_EQ(after.selected, 2);

    // The plot shows the point where it now is, selected, and nothing where it was.
    const QPoint now = At(drawing::MultiPointAt(g, 2, after.MultiPointArray[2]));
    EXPECT_TRUE(RunUntil([&] { return Shown(plot, now) == Selected; }, 2000))
        << "the dragged point is not drawn at its new place";
    EXPECT_NE(Shown(plot, At(third)), Selected);
    // A moved mouse after the release drags nothing.
    Move(plot, press - QPoint(0, 60), Qt::NoButton);
    EXPECT_EQ(ConfigsAfterSettling(sent + 5), sent + 5);
}

TEST_F(CurveDragTest, TheOnePointMovesBothWaysADiagonalStepSentOnce) {
    Choose("Throttle", "OnePoint");
    PictureBox* plot = Plot("Throttle");
    const pedal::Channel before = ChannelOf("Throttle");
    const drawing::PlotGeometry g = drawing::PlotGeometryOf(before);
    const QPoint bend = At(drawing::OnePointAt(g, before.OnePointValue, before.OnePointOffset));
    const int sent = Configs();
    Press(plot, bend);
    Move(plot, bend + QPoint(20, -20));
    EXPECT_EQ(ConfigsAfterSettling(sent + 1), sent + 1) << "value and offset in one configuration";
    const double value = Box("Throttle", "OPvalue")->value();
    const double offset = Box("Throttle", "OPoffset")->value();
    EXPECT_GT(value, 5.0);
    EXPECT_GT(offset, 5.0);
    auto config = SentConfig(0, Configs() - 1);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->OnePointValue, session::OnePointFromBox(value));
    EXPECT_EQ(config->OnePointOffset, session::OnePointFromBox(offset));

    // Only sideways: the offset alone.
    Move(plot, bend + QPoint(-10, -20));
    Release(plot, bend + QPoint(-10, -20));
    EXPECT_EQ(ConfigsAfterSettling(sent + 2), sent + 2);
    EXPECT_EQ(Box("Throttle", "OPvalue")->value(), value);
    EXPECT_LT(Box("Throttle", "OPoffset")->value(), 0.0);
    config = SentConfig(0, Configs() - 1);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->OnePointOffset,
              session::OnePointFromBox(Box("Throttle", "OPoffset")->value()));
    EXPECT_EQ(ChannelOf("Throttle").CalcType, CALCTYPE::OnePoint);
}

TEST_F(CurveDragTest, TheExponentialCurveFollowsTheMouseInTheColumnItIsHeldBy) {
    Choose("Break", "Exponential");
    PictureBox* plot = Plot("Break");
    const pedal::Channel before = ChannelOf("Break");
    const drawing::PlotGeometry g = drawing::PlotGeometryOf(before);
    const int column = 10 + (g.W - 11) / 2;
    const QPoint onCurve(column, drawing::ExponentialRowAt(g, before.Exponent, column));
    const int sent = Configs();
    Press(plot, onCurve);
    // Down: less output at that input, a larger exponent; the curve passes under the mouse.
    Move(plot, onCurve + QPoint(0, 30));
    const double down = Box("Break", "ExpValue")->value();
    EXPECT_GT(down, 0.0);
    const std::int32_t field = session::ExponentFromBox(down);
    EXPECT_LE(std::abs(drawing::ExponentialRowAt(g, field, column) - (onCurve.y() + 30)), 1);
    EXPECT_EQ(ConfigsAfterSettling(sent + 1), sent + 1);
    // Sideways nothing changes: the curve is held by its column.
    Move(plot, onCurve + QPoint(25, 30));
    Move(plot, onCurve + QPoint(-25, 30));
    EXPECT_EQ(ConfigsAfterSettling(sent + 1), sent + 1);
    // Up past where it was: a smaller exponent.
    Move(plot, onCurve - QPoint(0, 30));
    Release(plot, onCurve - QPoint(0, 30));
    EXPECT_LT(Box("Break", "ExpValue")->value(), 0.0);
    EXPECT_EQ(ConfigsAfterSettling(sent + 2), sent + 2);
    const auto config = SentConfig(0, Configs() - 1);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->Exponent, session::ExponentFromBox(Box("Break", "ExpValue")->value()));
}

TEST_F(CurveDragTest, ALinearCurveHasNothingToDrag) {
    PictureBox* plot = Plot("Clutch");
    ASSERT_EQ(ChannelOf("Clutch").CalcType, CALCTYPE::Linear);
    const pedal::Channel before = ChannelOf("Clutch");
    const int sent = Configs();
    // On the line's middle and on its end marker.
    const int w = plot->width() - 11, h = plot->height() - 11;
    for (QPoint at : {QPoint(10 + w / 2, h - h / 2), QPoint(10 + w, 0)}) {
        Press(plot, at);
        Move(plot, at - QPoint(0, 40));
        Release(plot, at - QPoint(0, 40));
        Hover(plot, at);
        EXPECT_EQ(plot->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(ConfigsAfterSettling(sent), sent);
    EXPECT_EQ(ChannelOf("Clutch").Exponent, before.Exponent);
    EXPECT_EQ(ChannelOf("Clutch").CalcType, CALCTYPE::Linear);
}

// Dragged far beyond the plot's edges, each value stops at its box's bound.
struct EdgeCase {
    const char* pedal;
    const char* type;
    QPoint by;
    const char* box;
    double want;
    const char* box2 = nullptr;
    double want2 = 0;
};
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.pedal << " " << c.type << " by (" << c.by.x() << ", " << c.by.y() << ")";
}

class EdgeTable : public CurveDragTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeTable, ValuesStopAtTheBoxesBounds) {
    const EdgeCase& c = GetParam();
    Choose(c.pedal, c.type);
    if (std::string(c.pedal) == "Break") {
        // The brake's plot is limited: its top lies below the box's 100 %.
        Find<QDoubleSpinBox>("nud_Break_outputlimit")->setValue(60);
        Settle();
    }
    PictureBox* plot = Plot(c.pedal);
    const pedal::Channel ch = ChannelOf(c.pedal);
    const drawing::PlotGeometry g = drawing::PlotGeometryOf(ch);
    QPoint handle;
    if (std::string(c.type) == "MultiPoint")
        handle = At(drawing::MultiPointAt(g, 0, ch.MultiPointArray[0]));
    else if (std::string(c.type) == "OnePoint")
        handle = At(drawing::OnePointAt(g, ch.OnePointValue, ch.OnePointOffset));
    else
        handle = {10 + (g.W - 11) / 2,
                  drawing::ExponentialRowAt(g, ch.Exponent, 10 + (g.W - 11) / 2)};
    const int sent = Configs();
    Press(plot, handle);
    // There in steps, and once more as far: the last move changes nothing.
    for (int i = 1; i <= 4; ++i)
        Move(plot, handle + c.by * i / 4);
    const int atEdge = ConfigsAfterSettling(sent + 1);
    Move(plot, handle + c.by * 2);
    Release(plot, handle + c.by * 2);
    EXPECT_EQ(Box(c.pedal, c.box)->value(), c.want);
    if (c.box2) {
        EXPECT_EQ(Box(c.pedal, c.box2)->value(), c.want2);
    }
    EXPECT_EQ(ConfigsAfterSettling(atEdge), atEdge) << "beyond the bound nothing changes";
    EXPECT_GT(atEdge, sent);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeTable,
    ::testing::Values(
        EdgeCase{"Clutch", "MultiPoint", {0, -600}, "MPvalue", 100.0},
        EdgeCase{"Clutch", "MultiPoint", {0, 600}, "MPvalue", 0.0},
        EdgeCase{"Break", "MultiPoint", {0, -600}, "MPvalue", 100.0},
        EdgeCase{"Throttle", "OnePoint", {600, -600}, "OPvalue", 49.0, "OPoffset", 49.0},
        EdgeCase{"Throttle", "OnePoint", {-600, 600}, "OPvalue", -49.0, "OPoffset", -49.0},
        EdgeCase{"Break", "OnePoint", {0, -600}, "OPvalue", 49.0, "OPoffset", 0.0},
        EdgeCase{"Clutch", "Exponential", {0, -600}, "ExpValue", -32.0},
        EdgeCase{"Clutch", "Exponential", {0, 600}, "ExpValue", 32.0}));

// Over a handle the cursor says it can be dragged and the tooltip tells its numbers, as the
// boxes show them; elsewhere the cursor is the normal one and there is no tooltip.
TEST_F(CurveDragTest, HoveringAHandleTellsItsNumbers) {
    struct Case {
        const char* type;
        std::function<QPoint(const pedal::Channel&, const drawing::PlotGeometry&)> where;
        Qt::CursorShape cursor;
        QString tip;
    };
    const Case cases[] = {
        {"MultiPoint",
         [](const pedal::Channel& c, const drawing::PlotGeometry& g) {
             return At(drawing::MultiPointAt(g, 3, c.MultiPointArray[3])) + QPoint(1, -1);
         },
         Qt::SizeVerCursor, "Point 4: input 40 %, output 40.0 %"},
        {"OnePoint",
         [](const pedal::Channel& c, const drawing::PlotGeometry& g) {
             return At(drawing::OnePointAt(g, c.OnePointValue, c.OnePointOffset));
         },
         Qt::SizeAllCursor, "Output 0.0 %, input offset 0.0 %"},
        {"Exponential",
         [](const pedal::Channel& c, const drawing::PlotGeometry& g) {
             return QPoint(60, drawing::ExponentialRowAt(g, c.Exponent, 60) + 2);
         },
         Qt::SizeVerCursor, "Exponent 0.0"},
    };
    PictureBox* plot = Plot("Clutch");
    for (const Case& c : cases) {
        Choose("Clutch", c.type);
        const pedal::Channel ch = ChannelOf("Clutch");
        const QPoint at = c.where(ch, drawing::PlotGeometryOf(ch));
        EXPECT_EQ(TipAt(plot, at), c.tip) << c.type;
        EXPECT_EQ(plot->cursor().shape(), c.cursor) << c.type;
        // In the plot's empty upper left corner: nothing (the tooltip fades out).
        TipAt(plot, QPoint(20, 10));
        EXPECT_EQ(plot->toolTip(), QString()) << c.type;
        EXPECT_TRUE(RunUntil([] { return !QToolTip::isVisible(); }, 2000)) << c.type;
        EXPECT_EQ(plot->cursor().shape(), Qt::ArrowCursor) << c.type;
    }
}

TEST_F(CurveDragTest, ADraggedPointsTooltipFollowsItsValue) {
    Choose("Clutch", "MultiPoint");
    PictureBox* plot = Plot("Clutch");
    const pedal::Channel ch = ChannelOf("Clutch");
    const QPoint fifth =
        At(drawing::MultiPointAt(drawing::PlotGeometryOf(ch), 4, ch.MultiPointArray[4]));
    ASSERT_EQ(TipAt(plot, fifth), "Point 5: input 50 %, output 50.0 %");
    Press(plot, fifth);
    Move(plot, fifth - QPoint(0, 25));
    const QString value = QLocale().toString(Box("Clutch", "MPvalue")->value(), 'f', 1);
    EXPECT_EQ(QToolTip::text(), "Point 5: input 50 %, output " + value + " %");
    RunUntil([&] { return Shown(plot, fifth - QPoint(0, 25)) == Selected; }, 1000);
    Shot("curve-drag.png");
    Release(plot, fifth - QPoint(0, 25));
}

// Chooses a preset from the pedal's menu with the mouse, the menu open in its own loop.
TEST_F(CurveDragTest, APresetSetsTheNinePointsAndSendsThemOnce) {
    struct Case {
        const char* pedal;
        session::CurvePreset preset;
    };
    for (const Case& c : {Case{"Clutch", session::CurvePreset::Progressive},
                          Case{"Break", session::CurvePreset::SCurve},
                          Case{"Throttle", session::CurvePreset::Degressive}}) {
        SCOPED_TRACE(c.pedal);
        ASSERT_EQ(ChannelOf(c.pedal).CalcType, CALCTYPE::Linear);
        auto* button = Find<QToolButton>(("tb_" + std::string(c.pedal) + "_Presets").c_str());
        auto* menu = Find<QMenu>(("mn_" + std::string(c.pedal) + "_Presets").c_str());
        ASSERT_TRUE(button && menu);
        const QString name = QString::fromStdString(session::NameOf(c.preset));
        bool chosen = false;
        QTimer::singleShot(0, this->form.get(), [&] {
            if (!RunUntil([&] { return menu->isVisible(); }, 2000)) return;
            for (QAction* a : menu->actions())
                if (a->text() == name) {
                    if (c.preset == session::CurvePreset::SCurve) {
                        menu->setActiveAction(a);
                        Shot("curve-presets.png", menu);
                    }
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    chosen = true;
                }
        });
        const int sent = Configs();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(RunUntil([&] { return chosen && !menu->isVisible(); }, 3000));
        EXPECT_EQ(ConfigsAfterSettling(sent + 1), sent + 1)
            << "the nine points in one configuration";
        const auto config = SentConfig(0, Configs() - 1);
        ASSERT_TRUE(config);
        const auto points = session::PresetPoints(c.preset);
        for (std::size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(config->MultiPointArray[i], session::TenthsFromBox(points[i])) << i;
            EXPECT_EQ(ChannelOf(c.pedal).MultiPointArray[i], session::TenthsFromBox(points[i]))
                << i;
        }
        EXPECT_EQ(config->CalcType, CALCTYPE::MultiPoint);
        EXPECT_TRUE(Find<QRadioButton>(("rb_" + std::string(c.pedal) + "_MultiPoint").c_str())
                        ->isChecked());
        EXPECT_EQ(Box(c.pedal, "MPindex")->value(), 1);
        EXPECT_EQ(Box(c.pedal, "MPvalue")->value(), points[0]);
    }
}

}  // namespace
