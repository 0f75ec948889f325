#include "drawing/ResponseCurvePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "drawing/PixelMath.h"
#include "pedal/ChannelGlobal.h"

namespace drawing {
namespace {

using pedal::CALCTYPE;
using pedal::ChannelGlobal;

struct Point {
    int X, Y;
};

// The plot inside the frame, in the frame's coordinates: x = 0 no input, x = w full input,
// y = h no output, y = 0 full output.
struct Plot {
    int w, h;
    double stepX;  // single
    double limit;  // output limit as a share, single
    Point S, E;    // start (no input) and end (full input, limited output) of every curve
};

void Line(Canvas& canvas, Point a, Point b) {
    canvas.DrawLine(ChannelGlobal::LinePen, a.X, a.Y, b.X, b.Y);
}

// A 6-pixel dot centred on the point.
void Marker(Canvas& canvas, Point p, const pedal::Brush& brush = ChannelGlobal::LightBlue) {
    canvas.FillEllipse(brush, p.X - 3, p.Y - 3, 6, 6);
}

void FrameAndTicks(Canvas& canvas, int w, int h, double stepX, double stepY) {
    const pedal::Pen black{{255, 0, 0, 0}, 1.0f};
    canvas.DrawRectangle(black, 10, 0, w, h);
    for (int i = 0; i <= 10; ++i) {
        const int yi = Trunc(i * stepY);
        const int xi = 10 + Trunc(i * stepX);
        const bool isLong = i == 0 || i == 5 || i == 10;
        canvas.DrawLine(black, isLong ? 0 : 5, yi, 10, yi);
        canvas.DrawLine(black, xi, h, xi, h + (isLong ? 10 : 5));
    }
}

void Linear(Canvas& canvas, const Plot& p) {
    Line(canvas, p.S, p.E);
    Marker(canvas, p.S);
    Marker(canvas, p.E);
}

// y = x^k scaled to the plot. Both x and h enter as integers widened to double; the
// polyline stops one pixel short of E.
void Exponential(Canvas& canvas, const pedal::Channel& ch, const Plot& p) {
    const double e = Single((Single(ch.Exponent) - 32767) / 1000);
    const double k = e < 0 ? Single(1 / (1 - e / 10)) : Single(e / 10 + 1);
    const double scale = std::pow(static_cast<double>(p.h), k) / p.h;
    Point previous = p.S;
    for (int x = 1; x <= p.w - 1; ++x) {
        const Point next{x, FromBottom(p.h, std::pow(static_cast<double>(x), k) / scale * p.limit)};
        Line(canvas, previous, next);
        previous = next;
    }
    Marker(canvas, p.S);
    Marker(canvas, p.E);
}

void OnePoint(Canvas& canvas, const pedal::Channel& ch, const Plot& p) {
    const Point bend{Trunc(Single(ch.OnePointOffset) / 1000 * p.w),
                     FromBottom(p.h, Single(ch.OnePointValue) / 1000 * p.h * p.limit)};
    Line(canvas, bend, p.S);
    Line(canvas, bend, p.E);
    Marker(canvas, p.S);
    Marker(canvas, p.E);
    Marker(canvas, bend, ChannelGlobal::LightBlueSelect);
}

void MultiPoint(Canvas& canvas, const pedal::Channel& ch, const Plot& p) {
    Point points[9];
    Point previous = p.S;
    for (int i = 0; i < 9; ++i) {
        const double f = Single(1 - Single(ch.MultiPointArray[i]) * p.limit / 1000);
        points[i] = {Trunc((i + 1) * p.stepX), Trunc(p.h * f)};
        Line(canvas, previous, points[i]);
        Marker(canvas, points[i]);
        previous = points[i];
    }
    Line(canvas, previous, p.E);
    Marker(canvas, p.S);
    Marker(canvas, p.E);
    // `selected` is only an index of the point editor; one out of range highlights nothing.
    if (ch.selected >= 0 && ch.selected < 9) {
        Marker(canvas, points[ch.selected], ChannelGlobal::LightBlueSelect);
    }
}

// Where the cross-hair's lines stand in a plot of w x h.
std::pair<int, int> CrossHairAt(const pedal::Channel& ch, int w, int h) {
    return {Trunc(Single(ch.ChannelValueDeadZone) / (65535.0 / w)),
            FromBottom(h, Single(ch.ChannelValueCalculated) / (65535.0 / h))};
}

void CrossHair(Canvas& canvas, const pedal::Channel& ch, const Plot& p) {
    const auto [vx, hy] = CrossHairAt(ch, p.w, p.h);
    canvas.DrawLine(ChannelGlobal::LinePen2, vx, 0, vx, p.h);
    canvas.DrawLine(ChannelGlobal::LinePen2, 0, hy, p.w, hy);
}

}  // namespace

namespace {

// The plot's geometry in a channel's area.
struct Geometry {
    int w, h;
    double stepX, stepY;  // single
    Plot plot;
};

Geometry GeometryOf(const pedal::Channel& ch) {
    const pedal::Size area = ch.guiInfo->AdjustmentGUISize;
    const int w = area.X - 11;
    const int h = area.Y - 11;
    const double stepY = Single(h / 10.0);
    const double stepX = Single(w / 10.0);
    const double limitShare = Single(ch.BreakOutputLimit);
    const Plot plot{
        w, h, stepX, Single(limitShare / 1000), {0, h}, {w, FromBottom(h, limitShare / 1000 * h)}};
    return {w, h, stepX, stepY, plot};
}

// What lies inside the frame, in the area's coordinates, and where its origin is.
constexpr int FrameLeft = 11, FrameTop = 1, FrameOriginX = 10;

// Sets the canvas up for what lies inside the frame: clipped to it, its origin at the frame's
// left edge, anti-aliased unless told otherwise.
void EnterFrame(Canvas& canvas, const Geometry& g, bool smooth = true) {
    canvas.ClipRectangle(FrameLeft, FrameTop, g.w - 1, g.h - 1);
    canvas.Translate(FrameOriginX, 0);
    if (smooth) canvas.SetAntiAlias(true);
}

void Curve(const pedal::Channel& ch, Canvas& canvas, const Plot& plot) {
    switch (ch.CalcType) {
        case CALCTYPE::Linear:
            Linear(canvas, plot);
            break;
        case CALCTYPE::Exponential:
            Exponential(canvas, ch, plot);
            break;
        case CALCTYPE::OnePoint:
            OnePoint(canvas, ch, plot);
            break;
        case CALCTYPE::MultiPoint:
            MultiPoint(canvas, ch, plot);
            break;
        default:  // a type this program does not know: no curve, no markers
            break;
    }
}

// The frame, its ticks and the curve; the cross-hair over them when asked for.
void Plot(const pedal::Channel& ch, Canvas& canvas, bool crossHair) {
    if (!ch.guiInfo) return;
    const Geometry g = GeometryOf(ch);
    FrameAndTicks(canvas, g.w, g.h, g.stepX, g.stepY);
    SavedState saved(canvas);
    EnterFrame(canvas, g);
    Curve(ch, canvas, g.plot);
    if (crossHair) CrossHair(canvas, ch, g.plot);
}

}  // namespace

void PaintAdjustment(const pedal::Channel& ch, Canvas& canvas) {
    Plot(ch, canvas, true);
}

void PaintAdjustmentStill(const pedal::Channel& ch, Canvas& canvas) {
    Plot(ch, canvas, false);
}

void PaintCrossHair(const pedal::Channel& ch, Canvas& canvas) {
    if (!ch.guiInfo) return;
    const Geometry g = GeometryOf(ch);
    SavedState saved(canvas);
    // Its lines run along rows and columns, even in width: anti-aliasing changes no pixel.
    EnterFrame(canvas, g, false);
    CrossHair(canvas, ch, g.plot);
}

std::array<AreaRect, 2> CrossHairBounds(const PlotShape& s) {
    const int w = s.W - 11, h = s.H - 11;
    // The lines are 2 pixels wide, centred on their coordinate and anti-aliased: 2 pixels
    // either side hold all they touch.
    constexpr std::int64_t reach = 2;
    const auto inFrame = [&](std::int64_t x, std::int64_t y, std::int64_t width,
                             std::int64_t height) {
        const std::int64_t left = std::max<std::int64_t>(x, FrameLeft);
        const std::int64_t top = std::max<std::int64_t>(y, FrameTop);
        const std::int64_t right = std::min<std::int64_t>(x + width, FrameLeft + w - 1);
        const std::int64_t bottom = std::min<std::int64_t>(y + height, FrameTop + h - 1);
        if (right <= left || bottom <= top) return AreaRect{};
        return AreaRect{static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left), static_cast<int>(bottom - top)};
    };
    return {inFrame(FrameOriginX + std::int64_t{s.CrossX} - reach, FrameTop, 2 * reach + 1, h),
            inFrame(FrameLeft, std::int64_t{s.CrossY} - reach, w, 2 * reach + 1)};
}

AreaChange CrossHairChange(const PlotShape& was, const PlotShape& now) {
    if (!was.SameStill(now)) return std::nullopt;
    std::vector<AreaRect> parts;
    const auto add = [&parts](const AreaRect& r) {
        if (r.W > 0 && r.H > 0) parts.push_back(r);
    };
    const auto before = CrossHairBounds(was), after = CrossHairBounds(now);
    // The vertical line follows the input, the horizontal one the output.
    for (std::size_t line = 0; line < before.size(); ++line) {
        if (before[line] == after[line]) continue;
        add(before[line]);
        add(after[line]);
    }
    return parts;
}

std::optional<PlotShape> PlotShapeOf(const pedal::Channel& ch) {
    if (!ch.guiInfo) return std::nullopt;
    const pedal::Size area = ch.guiInfo->AdjustmentGUISize;
    PlotShape s;
    s.W = area.X;
    s.H = area.Y;
    s.CalcType = ch.CalcType;
    s.Exponent = ch.Exponent;
    s.OnePointValue = ch.OnePointValue;
    s.OnePointOffset = ch.OnePointOffset;
    s.Limit = ch.BreakOutputLimit;
    s.Selected = ch.selected;
    s.Points = ch.MultiPointArray;
    std::tie(s.CrossX, s.CrossY) = CrossHairAt(ch, area.X - 11, area.Y - 11);
    return s;
}

}  // namespace drawing
