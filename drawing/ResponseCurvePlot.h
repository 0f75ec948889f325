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

}  // namespace drawing
