// The three live bars of a channel: the dead-zone bar (raw position, calibration and dead
// zones, with a text label), the input bar and the output bar.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "drawing/Canvas.h"
#include "pedal/Channel.h"

namespace drawing {

// Each draws in its area's own coordinates, with the area's outer size from the channel's
// geometry; the canvas is the inside of the area's 1-pixel border and cuts off what lies
// beyond it. They read the channel only; a channel without geometry draws nothing.
void PaintDeadZone(const pedal::Channel& channel, Canvas& canvas);
void PaintInput(const pedal::Channel& channel, Canvas& canvas);
void PaintOutput(const pedal::Channel& channel, Canvas& canvas);

// What each bar shows, in its area's pixels: bars of equal shapes are drawn alike, so a
// front end repaints a bar only when its shape changes.
struct DeadZoneShape {
    int W = 0, H = 0;    // the area
    int Bar = 0;         // the raw position's bar ends here
    int LeftCover = 0;   // the start dead zone's cover ends here
    int RightCover = 0;  // the end dead zone's cover starts here
    std::string Label;
    bool operator==(const DeadZoneShape&) const = default;
};
struct BarShape {
    int W = 0, H = 0;  // the area
    int Edge = 0;      // where the bar ends: the input bar's right end, the output bar's top
    bool operator==(const BarShape&) const = default;
};
// Nothing for a channel without geometry.
std::optional<DeadZoneShape> DeadZoneShapeOf(const pedal::Channel& channel,
                                             std::string_view decimalSeparator);
// The same without its label (left empty): the bar and its covers, no text formatted.
std::optional<DeadZoneShape> DeadZoneBarsOf(const pedal::Channel& channel);
std::optional<BarShape> InputShapeOf(const pedal::Channel& channel);
std::optional<BarShape> OutputShapeOf(const pedal::Channel& channel);
// The dead-zone bar from the shape its channel gives, with the shape's label.
void PaintDeadZoneShape(const DeadZoneShape& shape, Canvas& canvas);
// Where the dead-zone bar's label is drawn: centred on CentreX, its line's top at Top.
struct LabelPlace {
    float CentreX = 0, Top = 0;
};
LabelPlace DeadZoneLabelPlace(const DeadZoneShape& shape);

// What differs between two shapes of a bar (see AreaChange).
AreaChange InputChange(const BarShape& was, const BarShape& now);
AreaChange OutputChange(const BarShape& was, const BarShape& now);
// Without the label, whose ink depends on the font it is drawn in: where the old and the new
// label ink is the front end's to add when the labels differ.
AreaChange DeadZoneChange(const DeadZoneShape& was, const DeadZoneShape& now);

// Where each bar paints within its area, all of it in opaque colour: the dead-zone bar its
// whole area, the input and output bars their blue part.
AreaRect DeadZoneBounds(const DeadZoneShape& shape);
AreaRect InputBounds(const BarShape& shape);
AreaRect OutputBounds(const BarShape& shape);

// The dead-zone bar's label, "50.00% - 32768 (RAW: 40000)" with the given decimal separator.
std::string DeadZoneLabel(const pedal::Channel& channel, std::string_view decimalSeparator);

// The label's font; the surface substitutes a metric-compatible family where it is missing.
Font LabelFont();

}  // namespace drawing
