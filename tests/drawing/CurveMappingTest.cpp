// The plot's mapping between a curve's settings and its pixels: the forward functions draw
// where the paint operation draws, and the inverses give back a value drawn on the pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "drawing/PlotFixture.h"
#include "drawing/RecordingCanvas.h"
#include "drawing/ResponseCurvePlot.h"
#include "pedal/ChannelGlobal.h"

using namespace drawing;
using pedal::CALCTYPE;

namespace {

// The window's boxes in the channels' units: multipoints 0..100 % in 0.1 steps, the one point
// -49..49 % around the middle, the exponent -32..32 in 0.1 steps.
constexpr FieldSteps PointSteps{0, 1000, 1};
constexpr FieldSteps OnePointSteps{10, 990, 1};
constexpr FieldSteps ExponentSteps{767, 64767, 100};

pedal::Channel ChannelOf(const PlotGeometry& g, CALCTYPE type) {
    pedal::Channel ch(pedal::BreakIndex);
    ch.guiInfo = std::make_shared<const pedal::ChannelGUIInfo>(
        pedal::ChannelGUIInfo{{376, 27}, {200, 25}, {29, 199}, {g.W, g.H}});
    ch.BreakOutputLimit = g.Limit;
    ch.CalcType = type;
    return ch;
}

std::vector<Drawn> Painted(const pedal::Channel& ch, Shape shape) {
    RecordingCanvas canvas;
    PaintAdjustmentStill(ch, canvas);
    return canvas.Of(shape);
}

// The plot at the window's size, at a small and a large one, one scaled by 1.25 and odd, and
// with the brake's output limit lowered.
const PlotGeometry Geometries[] = {{210, 209, 1000}, {60, 57, 1000},  {420, 418, 1000},
                                   {263, 261, 1000}, {210, 209, 800}, {131, 130, 305}};

class Mapping : public ::testing::TestWithParam<PlotGeometry> {};

// One inverse against its forward function over every value of the range and every pixel
// from `lo` to `hi` (those beyond the plot included): a drawn value's pixel gives a value
// drawn there, close to it; a pixel no value is drawn on gives the value drawn nearest.
void CheckInverse(const FieldSteps& steps, const std::function<int(std::int32_t)>& drawn,
                  const std::function<std::int32_t(int)>& inverse, int lo, int hi,
                  const char* what) {
    std::vector<int> rows;
    std::int32_t widest = 0;  // the most values one pixel holds, in the field's units
    std::int32_t runStart = steps.Min;
    for (std::int32_t v = steps.Min; v <= steps.Max; v += steps.Step) {
        const int at = drawn(v);
        rows.push_back(at);
        if (v > steps.Min && at != drawn(v - steps.Step)) runStart = v;
        widest = std::max(widest, v - runStart + steps.Step);
    }
    for (std::int32_t v = steps.Min; v <= steps.Max; v += steps.Step) {
        const int at = drawn(v);
        const std::int32_t back = inverse(at);
        ASSERT_EQ(drawn(back), at)
            << what << " value " << v << " at " << at << " came back as " << back;
        EXPECT_LE(std::abs(back - v), widest) << what << " value " << v;
    }
    for (int pixel = lo; pixel <= hi; ++pixel) {
        const std::int32_t back = inverse(pixel);
        ASSERT_GE(back, steps.Min) << what;
        ASSERT_LE(back, steps.Max) << what;
        ASSERT_EQ((back - steps.Min) % steps.Step, 0) << what << " " << back;
        int nearest = std::numeric_limits<int>::max();
        for (int r : rows)
            nearest = std::min(nearest, std::abs(r - pixel));
        EXPECT_EQ(std::abs(drawn(back) - pixel), nearest) << what << " pixel " << pixel;
    }
}

TEST_P(Mapping, MultiPointRowsRoundTrip) {
    const PlotGeometry g = GetParam();
    CheckInverse(
        PointSteps, [&](std::int32_t v) { return MultiPointAt(g, 4, v).Y; },
        [&](int y) { return MultiPointValueAt(g, y, PointSteps); }, -20, g.H + 20, "multipoint");
}

TEST_P(Mapping, OnePointRowsAndColumnsRoundTrip) {
    const PlotGeometry g = GetParam();
    CheckInverse(
        OnePointSteps, [&](std::int32_t v) { return OnePointAt(g, v, 500).Y; },
        [&](int y) { return OnePointValueAt(g, y, OnePointSteps); }, -20, g.H + 20,
        "one point's value");
    CheckInverse(
        OnePointSteps, [&](std::int32_t v) { return OnePointAt(g, 500, v).X; },
        [&](int x) { return OnePointOffsetAt(g, x, OnePointSteps); }, -20, g.W + 20,
        "one point's offset");
}

TEST_P(Mapping, ExponentRowsRoundTripInEveryInnerColumn) {
    const PlotGeometry g = GetParam();
    const int w = g.W - 11;
    // Columns from the left quarter to the right one, every few pixels.
    for (int x = 10 + w / 4; x <= 10 + 3 * w / 4; x += std::max(1, w / 16)) {
        CheckInverse(
            ExponentSteps, [&](std::int32_t e) { return ExponentialRowAt(g, e, x); },
            [&](int y) { return ExponentAt(g, x, y, ExponentSteps); }, -20, g.H + 20, "exponent");
    }
}

TEST_P(Mapping, BeyondThePlotGivesTheRangesBounds) {
    const PlotGeometry g = GetParam();
    const int mid = 10 + (g.W - 11) / 2;
    struct Case {
        std::int32_t got, want;
        const char* what;
    };
    const Case cases[] = {
        {MultiPointValueAt(g, -1000, PointSteps), PointSteps.Max, "point above"},
        {MultiPointValueAt(g, g.H + 1000, PointSteps), PointSteps.Min, "point below"},
        {OnePointValueAt(g, -1000, OnePointSteps), OnePointSteps.Max, "one point above"},
        {OnePointValueAt(g, g.H + 1000, OnePointSteps), OnePointSteps.Min, "one point below"},
        {OnePointOffsetAt(g, -1000, OnePointSteps), OnePointSteps.Min, "offset left"},
        {OnePointOffsetAt(g, g.W + 1000, OnePointSteps), OnePointSteps.Max, "offset right"},
        // Up is the flattest curve (most output), down the steepest.
        {ExponentAt(g, mid, -1000, ExponentSteps), ExponentSteps.Min, "exponent above"},
        {ExponentAt(g, mid, g.H + 1000, ExponentSteps), ExponentSteps.Max, "exponent below"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The forward functions put each handle where the still layer draws it (the recording
// canvas holds the frame's coordinates, 10 pixels left of the area's).
TEST_P(Mapping, HandlesAreWhereThePaintDrawsThem) {
    const PlotGeometry g = GetParam();
    pedal::Channel multi = ChannelOf(g, CALCTYPE::MultiPoint);
    multi.MultiPointArray = {0, 55, 130, 333, 500, 501, 777, 999, 1000};
    const auto markers = Painted(multi, Shape::FillEllipse);
    ASSERT_GE(markers.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const auto& c = markers[static_cast<std::size_t>(i)].Coords;
        EXPECT_EQ(MultiPointAt(g, i, multi.MultiPointArray[static_cast<std::size_t>(i)]),
                  (AreaPoint{c[0] + 3 + 10, c[1] + 3}))
            << "point " << i;
    }

    pedal::Channel one = ChannelOf(g, CALCTYPE::OnePoint);
    one.OnePointValue = 730;
    one.OnePointOffset = 210;
    const auto oneMarkers = Painted(one, Shape::FillEllipse);
    ASSERT_EQ(oneMarkers.size(), 3u);
    EXPECT_EQ(OnePointAt(g, 730, 210),
              (AreaPoint{oneMarkers[2].Coords[0] + 13, oneMarkers[2].Coords[1] + 3}));

    pedal::Channel exp = ChannelOf(g, CALCTYPE::Exponential);
    exp.Exponent = 32767 + 4300;
    // The frame's rectangle comes first, then the ticks, then the curve's segments.
    std::vector<Drawn> segments;
    for (const Drawn& d : Painted(exp, Shape::DrawLine))
        if (d.Color == pedal::ChannelGlobal::LinePen.Color) segments.push_back(d);
    ASSERT_EQ(segments.size(), static_cast<std::size_t>(g.W - 12));
    for (const Drawn& s : segments)
        EXPECT_EQ(ExponentialRowAt(g, exp.Exponent, s.Coords[2] + 10), s.Coords[3])
            << "column " << s.Coords[2];
}

INSTANTIATE_TEST_SUITE_P(Sizes, Mapping, ::testing::ValuesIn(Geometries), [](const auto& info) {
    return std::to_string(info.param.W) + "x" + std::to_string(info.param.H) + "_limit" +
           std::to_string(info.param.Limit);
});

// What a press takes hold of, per curve type.
TEST(HandleAt, FindsTheNearestHandleOfTheCurveInForce) {
    const PlotGeometry g{210, 209, 1000};
    pedal::Channel ch = ChannelOf(g, CALCTYPE::MultiPoint);
    ch.MultiPointArray = {100, 200, 300, 400, 500, 600, 700, 800, 900};
    for (int i = 0; i < 9; ++i) {
        const AreaPoint at = MultiPointAt(g, i, ch.MultiPointArray[static_cast<std::size_t>(i)]);
        const auto onIt = HandleAt(ch, at.X + 2, at.Y - 3);
        ASSERT_TRUE(onIt) << "point " << i;
        EXPECT_EQ(onIt->Which, Handle::Kind::MultiPoint);
        EXPECT_EQ(onIt->Index, i);
        EXPECT_EQ(onIt->At, at);
        EXPECT_FALSE(HandleAt(ch, at.X, at.Y + HandleReach + 1)) << "below point " << i;
    }

    ch.CalcType = CALCTYPE::OnePoint;
    ch.OnePointValue = 600;
    ch.OnePointOffset = 300;
    const AreaPoint bend = OnePointAt(g, 600, 300);
    ASSERT_TRUE(HandleAt(ch, bend.X - 4, bend.Y + 4));
    EXPECT_EQ(HandleAt(ch, bend.X, bend.Y)->Which, Handle::Kind::OnePoint);
    EXPECT_FALSE(HandleAt(ch, bend.X + 5, bend.Y + 5)) << "beyond the reach diagonally";

    ch.CalcType = CALCTYPE::Exponential;
    ch.Exponent = 32767 + 10000;
    const int x = 10 + 120;
    const int row = ExponentialRowAt(g, ch.Exponent, x);
    const auto onCurve = HandleAt(ch, x, row + 5);
    ASSERT_TRUE(onCurve);
    EXPECT_EQ(onCurve->Which, Handle::Kind::Exponential);
    EXPECT_EQ(onCurve->At, (AreaPoint{x, row}));
    EXPECT_FALSE(HandleAt(ch, x, row - 40)) << "far above the line";

    ch.CalcType = CALCTYPE::Linear;
    EXPECT_FALSE(HandleAt(ch, 10 + 100, 100)) << "a straight line has nothing to drag";
    ch.guiInfo.reset();
    ch.CalcType = CALCTYPE::MultiPoint;
    EXPECT_FALSE(HandleAt(ch, 0, 0)) << "no geometry, no handles";
}

}  // namespace
