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

// The exponent's power k: e / 10 + 1 above 0, 1 / (1 - e / 10) below.
double PowerOf(std::int32_t exponent) {
    const double e = Single((Single(exponent) - 32767) / 1000);
    return e < 0 ? Single(1 / (1 - e / 10)) : Single(e / 10 + 1);
}

// y = x^k scaled to the plot, in the plot's column x. Both x and h enter as integers widened
// to double.
int ExponentialY(const Plot& p, double k, int x) {
    const double scale = std::pow(static_cast<double>(p.h), k) / p.h;
    return FromBottom(p.h, std::pow(static_cast<double>(x), k) / scale * p.limit);
}

// The polyline stops one pixel short of E.
void Exponential(Canvas& canvas, const pedal::Channel& ch, const Plot& p) {
    const double k = PowerOf(ch.Exponent);
    Point previous = p.S;
    for (int x = 1; x <= p.w - 1; ++x) {
        const Point next{x, ExponentialY(p, k, x)};
        Line(canvas, previous, next);
        previous = next;
    }
    Marker(canvas, p.S);
    Marker(canvas, p.E);
}

Point Bend(const Plot& p, std::int32_t value, std::int32_t offset) {
    return {Trunc(Single(offset) / 1000 * p.w),
            FromBottom(p.h, Single(value) / 1000 * p.h * p.limit)};
}

void OnePoint(Canvas& canvas, const pedal::Channel& ch, const Plot& p) {
    const Point bend = Bend(p, ch.OnePointValue, ch.OnePointOffset);
    Line(canvas, bend, p.S);
    Line(canvas, bend, p.E);
    Marker(canvas, p.S);
    Marker(canvas, p.E);
    Marker(canvas, bend, ChannelGlobal::LightBlueSelect);
}

Point MultiPointOf(const Plot& p, int i, std::int32_t value) {
    const double f = Single(1 - Single(value) * p.limit / 1000);
    return {Trunc((i + 1) * p.stepX), Trunc(p.h * f)};
}

void MultiPoint(Canvas& canvas, const pedal::Channel& ch, const Plot& p) {
    Point points[9];
    Point previous = p.S;
    for (int i = 0; i < 9; ++i) {
        points[i] = MultiPointOf(p, i, ch.MultiPointArray[i]);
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

Geometry GeometryOf(int areaW, int areaH, std::int32_t limit) {
    const int w = areaW - 11;
    const int h = areaH - 11;
    const double stepY = Single(h / 10.0);
    const double stepX = Single(w / 10.0);
    const double limitShare = Single(limit);
    const Plot plot{
        w, h, stepX, Single(limitShare / 1000), {0, h}, {w, FromBottom(h, limitShare / 1000 * h)}};
    return {w, h, stepX, stepY, plot};
}

Geometry GeometryOf(const pedal::Channel& ch) {
    const pedal::Size area = ch.guiInfo->AdjustmentGUISize;
    return GeometryOf(area.X, area.Y, ch.BreakOutputLimit);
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
    // The lines are 2 pixels wide and centred on a whole coordinate: they cover the pixel
    // before it and the pixel at it, wholly, anti-aliased or not, and touch nothing else.
    constexpr std::int64_t before = 1, width = 2;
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
    return {inFrame(FrameOriginX + std::int64_t{s.CrossX} - before, FrameTop, width, h),
            inFrame(FrameLeft, std::int64_t{s.CrossY} - before, w, width)};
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

// --- the curve's settings and the plot's pixels, both ways ---

namespace {

struct Plot PlotOf(const PlotGeometry& g) {
    return GeometryOf(g.W, g.H, g.Limit).plot;
}

// The plot's coordinates against the area's: the frame's origin is at x = 10, y = 0.
AreaPoint ToArea(Point p) {
    return {FrameOriginX + p.X, p.Y};
}

// The value of `steps` that `drawn` (a pixel coordinate, monotonic in the value) puts on
// `target`: among those drawn on it the one nearest `exact`, else the one drawn nearest to
// it (ties again to the one nearest `exact`).
template <typename Drawn>
std::int32_t InverseOf(const FieldSteps& steps, double exact, int target, Drawn drawn) {
    if (steps.Step <= 0 || steps.Max <= steps.Min) return steps.Min;
    const std::int64_t last = (std::int64_t{steps.Max} - steps.Min) / steps.Step;
    const auto value = [&](std::int64_t i) {
        return static_cast<std::int32_t>(steps.Min + i * steps.Step);
    };
    const auto at = [&](std::int64_t i) { return std::int64_t{drawn(value(i))}; };
    std::int64_t guess = 0;
    if (std::isfinite(exact)) {
        const double i = std::round((exact - steps.Min) / steps.Step);
        guess = i <= 0 ? 0 : i >= static_cast<double>(last) ? last : static_cast<std::int64_t>(i);
    } else if (exact > 0) {
        guess = last;
    }
    const std::int64_t from = at(0), to = at(last);
    if (from == to) return value(guess);
    const std::int64_t dir = to > from ? 1 : -1;
    // The first step whose pixel lies at or past the target (or beyond it), along the way the
    // pixels move.
    const auto firstWhere = [&](auto past) {
        std::int64_t lo = 0, hi = last + 1;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (past(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const std::int64_t t = target;
    const std::int64_t a = firstWhere([&](std::int64_t i) { return dir * (at(i) - t) >= 0; });
    const std::int64_t b = firstWhere([&](std::int64_t i) { return dir * (at(i) - t) > 0; });
    if (a < b) return value(std::clamp(guess, a, b - 1));  // a..b-1 are drawn on the target
    // None is: the neighbours on either side of it.
    if (a == 0) return value(0);
    if (a > last) return value(last);
    const std::int64_t before = std::abs(at(a - 1) - t), after = std::abs(at(a) - t);
    if (before != after) return value(before < after ? a - 1 : a);
    return value(std::abs(guess - (a - 1)) <= std::abs(guess - a) ? a - 1 : a);
}

}  // namespace

PlotGeometry PlotGeometryOf(const pedal::Channel& ch) {
    if (!ch.guiInfo) return {0, 0, ch.BreakOutputLimit};
    const pedal::Size area = ch.guiInfo->AdjustmentGUISize;
    return {area.X, area.Y, ch.BreakOutputLimit};
}

AreaPoint MultiPointAt(const PlotGeometry& g, int index, std::int32_t value) {
    return ToArea(MultiPointOf(PlotOf(g), index, value));
}

AreaPoint OnePointAt(const PlotGeometry& g, std::int32_t value, std::int32_t offset) {
    return ToArea(Bend(PlotOf(g), value, offset));
}

int ExponentialRowAt(const PlotGeometry& g, std::int32_t exponent, int x) {
    return ExponentialY(PlotOf(g), PowerOf(exponent), x - FrameOriginX);
}

std::int32_t MultiPointValueAt(const PlotGeometry& g, int y, const FieldSteps& steps) {
    const struct Plot p = PlotOf(g);
    const double exact = (1 - static_cast<double>(y) / p.h) * 1000 / p.limit;
    return InverseOf(steps, exact, y, [&](std::int32_t v) { return MultiPointOf(p, 0, v).Y; });
}

std::int32_t OnePointValueAt(const PlotGeometry& g, int y, const FieldSteps& steps) {
    const struct Plot p = PlotOf(g);
    const double exact = static_cast<double>(p.h - y) * 1000 / (p.h * p.limit);
    return InverseOf(steps, exact, y, [&](std::int32_t v) { return Bend(p, v, 500).Y; });
}

std::int32_t OnePointOffsetAt(const PlotGeometry& g, int x, const FieldSteps& steps) {
    const struct Plot p = PlotOf(g);
    const int column = x - FrameOriginX;
    const double exact = static_cast<double>(column) * 1000 / p.w;
    return InverseOf(steps, exact, column, [&](std::int32_t v) { return Bend(p, 500, v).X; });
}

std::int32_t ExponentAt(const PlotGeometry& g, int x, int y, const FieldSteps& steps) {
    const struct Plot p = PlotOf(g);
    const int column = x - FrameOriginX;
    // (h - y) / (h * limit) = (column / h)^k, k from the exponent e as PowerOf has it.
    const double out = static_cast<double>(p.h - y) / (p.h * p.limit);
    const double in = static_cast<double>(column) / p.h;
    const double k = std::log(out) / std::log(in);
    double exact = k >= 1 ? (k - 1) * 10 : 10 * (1 - 1 / k);
    if (!(out > 0))
        exact = HUGE_VAL;  // at or below the bottom: the steepest curve
    else if (!(out < 1))
        exact = -HUGE_VAL;  // at or above the top: the flattest
    exact = exact * 1000 + 32767;
    return InverseOf(steps, exact, y,
                     [&](std::int32_t e) { return ExponentialY(p, PowerOf(e), column); });
}

std::optional<Handle> HandleAt(const pedal::Channel& ch, int x, int y, int reach) {
    if (!ch.guiInfo) return std::nullopt;
    const PlotGeometry g = PlotGeometryOf(ch);
    const std::int64_t most = std::int64_t{reach} * reach;
    const auto distance = [&](AreaPoint p) {
        const std::int64_t dx = std::int64_t{p.X} - x, dy = std::int64_t{p.Y} - y;
        return dx * dx + dy * dy;
    };
    switch (ch.CalcType) {
        case CALCTYPE::MultiPoint: {
            std::optional<Handle> nearest;
            std::int64_t best = most;
            for (int i = 0; i < 9; ++i) {
                const AreaPoint at = MultiPointAt(g, i, ch.MultiPointArray[i]);
                if (distance(at) <= best) {
                    // The nearest; of two as near (drawn on one pixel) the one drawn last,
                    // which is on top.
                    best = distance(at);
                    nearest = Handle{Handle::Kind::MultiPoint, i, at};
                }
            }
            return nearest;
        }
        case CALCTYPE::OnePoint: {
            const AreaPoint at = OnePointAt(g, ch.OnePointValue, ch.OnePointOffset);
            if (distance(at) > most) return std::nullopt;
            return Handle{Handle::Kind::OnePoint, 0, at};
        }
        case CALCTYPE::Exponential: {
            const struct Plot p = PlotOf(g);
            const int left = FrameOriginX, right = FrameOriginX + p.w;
            if (x < left - reach || x > right + reach) return std::nullopt;
            // Near the line: some column within reach has its pixel within reach.
            for (int c = std::max(left, x - reach); c <= std::min(right, x + reach); ++c) {
                if (distance({c, ExponentialRowAt(g, ch.Exponent, c)}) > most) continue;
                const int column = std::clamp(x, left, right);
                return Handle{Handle::Kind::Exponential,
                              0,
                              {column, ExponentialRowAt(g, ch.Exponent, column)}};
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace drawing
