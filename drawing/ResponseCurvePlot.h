// The curve plot of a channel: frame and ticks, its response curve with the control points,
// and a cross-hair at the live input and output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "drawing/Canvas.h"
#include "pedal/Channel.h"

namespace drawing {

// Draws the plot in the area of `guiInfo->AdjustmentGUISize`, in the area's own coordinates.
// Reads the channel only; a channel without geometry draws nothing.
void PaintAdjustment(const pedal::Channel& channel, Canvas& canvas);
// PaintAdjustment in two layers: what changes only with the settings (frame, ticks, curve,
// points), and the cross-hair drawn over it, which moves with the live values.
void PaintAdjustmentStill(const pedal::Channel& channel, Canvas& canvas);
void PaintCrossHair(const pedal::Channel& channel, Canvas& canvas);

// What the plot shows: its area, what the curve and its points are drawn from, and where
// the cross-hair is. Plots of equal shapes are drawn alike, so a front end repaints the
// plot only when its shape changes. Nothing for a channel without geometry.
struct PlotShape {
    int W = 0, H = 0;
    pedal::CALCTYPE CalcType = pedal::CALCTYPE::Linear;
    std::int32_t Exponent = 0, OnePointValue = 0, OnePointOffset = 0, Limit = 0, Selected = 0;
    std::array<std::int32_t, 9> Points{};
    int CrossX = 0, CrossY = 0;
    bool operator==(const PlotShape&) const = default;
    // Everything but the cross-hair is the same: the still layer can be kept.
    bool SameStill(const PlotShape& o) const {
        PlotShape a = *this;
        a.CrossX = o.CrossX;
        a.CrossY = o.CrossY;
        return a == o;
    }
};
std::optional<PlotShape> PlotShapeOf(const pedal::Channel& channel);

// Every pixel PaintCrossHair may touch for a channel of `shape`: its vertical line's strip
// and its horizontal line's, inside the frame (empty when a line lies outside it).
std::array<AreaRect, 2> CrossHairBounds(const PlotShape& shape);
// Where the plot's pictures of two shapes differ (see AreaChange): the strips of the cross-
// hair's lines that moved, where they were and where they are; the whole area when the still
// layer differs.
AreaChange CrossHairChange(const PlotShape& was, const PlotShape& now);

// --- the curve's settings and the plot's pixels, both ways ---
//
// Where PaintAdjustmentStill draws a curve's handles (the nine multipoints, the one point's
// bend, a column of the exponential curve) for given settings, in the area's coordinates, and
// back: which setting puts a handle on a pixel. Settings are in the channel's own units
// (tenths of a percent, 500 + tenths, exponent x 1000 + 32767).

// The plot of an area of W x H pixels with an output limit (tenths of a percent; 1000 for
// pedals without one).
struct PlotGeometry {
    int W = 0, H = 0;
    std::int32_t Limit = 1000;
};
PlotGeometry PlotGeometryOf(const pedal::Channel& channel);  // W = H = 0 without geometry

// A setting's values: Min, Min + Step, ... up to Max.
struct FieldSteps {
    std::int32_t Min = 0, Max = 0, Step = 1;
};

struct AreaPoint {
    int X = 0, Y = 0;
    bool operator==(const AreaPoint&) const = default;
};

// Multipoint `index` (0..8) at `value`.
AreaPoint MultiPointAt(const PlotGeometry& g, int index, std::int32_t value);
// The one point's bend at `value` (output) and `offset` (input).
AreaPoint OnePointAt(const PlotGeometry& g, std::int32_t value, std::int32_t offset);
// The row of the exponential curve of `exponent` in the area's column `x`.
int ExponentialRowAt(const PlotGeometry& g, std::int32_t exponent, int x);

// The inverses: the value of `steps` that draws its handle on the row `y` (or column `x`),
// the one nearest the exact inverse where several do; where none does (the curve jumps over
// the pixel, or the pixel lies beyond the range), the one drawn nearest to it. So a value
// drawn on a pixel is drawn there again, and a pixel beyond the plot gives the range's bound.
std::int32_t MultiPointValueAt(const PlotGeometry& g, int y, const FieldSteps& steps);
std::int32_t OnePointValueAt(const PlotGeometry& g, int y, const FieldSteps& steps);
std::int32_t OnePointOffsetAt(const PlotGeometry& g, int x, const FieldSteps& steps);
// The exponent whose curve passes the area's column `x` on row `y`.
std::int32_t ExponentAt(const PlotGeometry& g, int x, int y, const FieldSteps& steps);

// What a press at (x, y) of the area takes hold of, for the channel's curve type: a
// multipoint or the one point within `reach` pixels of the marker's centre, or the
// exponential curve within `reach` of its line. Nothing on a linear curve.
struct Handle {
    enum class Kind { MultiPoint, OnePoint, Exponential } Which = Kind::MultiPoint;
    int Index = 0;  // the multipoint
    AreaPoint At;   // where the handle is drawn (the curve's pixel in the press's column)
};
inline constexpr int HandleReach = 6;
std::optional<Handle> HandleAt(const pedal::Channel& channel, int x, int y,
                               int reach = HandleReach);

}  // namespace drawing
