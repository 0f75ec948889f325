/*
 * Turns a pedal channel's values into pixel shapes for three bars, paints them on a Canvas, and
 * reports which strip of a bar differs between two shapes. Shapes come from the channel's GUI
 * geometry, with each intermediate rounded by Single and cut to pixels by Trunc, so equal channel
 * values give equal shapes. The Change functions give one strip, an empty list, or no value when
 * anything besides the edge differs.
 */
#include "drawing/LevelBars.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <tuple>
#include <utility>

#include "drawing/PixelMath.h"
#include "pedal/ChannelGlobal.h"

namespace drawing {

using pedal::ChannelGlobal;

Font LabelFont() {
    return {"Arial", 13.0f, true};
}

std::string DeadZoneLabel(const pedal::Channel& ch, std::string_view decimalSeparator) {
    // Formatted without the C library's locale, which a toolkit may have switched; the
    // separator is the caller's.
    char buffer[64];
    // 655.35 is 65535 / 100, so the full raw range reads 100%: 32768 gives 50.00076, printed
    // "50.00".
    const double percent = static_cast<double>(ch.ChannelValueDeadZone) / 655.35;
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, percent, std::chars_format::fixed, 2).ptr;
    std::string text(buffer, end);
    // to_chars writes '.' whatever the locale, and with two fixed decimals there is exactly one to
    // swap.
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        text.replace(dot, 1, decimalSeparator);
    }
    text += "% - " + std::to_string(ch.ChannelValueDeadZone) +
            " (RAW: " + std::to_string(ch.ChannelValue) + ")";
    return text;
}

std::optional<DeadZoneShape> DeadZoneShapeOf(const pedal::Channel& ch,
                                             std::string_view decimalSeparator) {
    auto s = DeadZoneBarsOf(ch);
    if (s) s->Label = DeadZoneLabel(ch, decimalSeparator);
    return s;
}

std::optional<DeadZoneShape> DeadZoneBarsOf(const pedal::Channel& ch) {
    if (!ch.guiInfo) return std::nullopt;
    DeadZoneShape s;
    std::tie(s.W, s.H) = std::pair(ch.guiInfo->DeadZoneGUISize.X, ch.guiInfo->DeadZoneGUISize.Y);
    // Raw values span 65535 across W pixels: with W = 200 each pixel is 327.675 raw, so a
    // ChannelValue of 40000 gives Bar 122.
    const double rawPerPixel = 65535.0 / s.W;
    s.Bar = Trunc(Single(ch.ChannelValue) / rawPerPixel);
    // The subtraction is done in 64 bits, so extreme calibration values cannot overflow it.
    const double range = Single(static_cast<double>(std::int64_t{ch.CalibMax} - ch.CalibMin));
    // The dead zones are DeadZoneMin and DeadZoneMax ten-thousandths of the calibrated span, taken
    // in from its two ends.
    const double dzMin = Single(Single(ch.DeadZoneMin) / 10000 * range);
    const double dzMax = Single(Single(ch.DeadZoneMax) / 10000 * range);
    s.LeftCover = Trunc((Single(ch.CalibMin) + dzMin) / rawPerPixel);
    s.RightCover = Trunc(Single((Single(ch.CalibMax) - dzMax) / rawPerPixel));
    return s;
}

std::optional<BarShape> InputShapeOf(const pedal::Channel& ch) {
    if (!ch.guiInfo) return std::nullopt;
    const auto [W, H] = ch.guiInfo->InputGUISize;
    // The dead-zoned value on the same 65535-per-width scale, giving the bar's right end.
    return BarShape{W, H, Trunc(Single(ch.ChannelValueDeadZone) / (65535.0 / W))};
}

std::optional<BarShape> OutputShapeOf(const pedal::Channel& ch) {
    if (!ch.guiInfo) return std::nullopt;
    const auto [W, H] = ch.guiInfo->OutputGUISize;
    const double n = Single(ch.ChannelValueCalculated) / (65535.0 / H);
    // Counted up from row H - 1: with H = 100, a value of 0 gives Edge 99 and 65535 gives -1.
    return BarShape{W, H, FromBottom(H - 1, n)};
}

AreaRect DeadZoneBounds(const DeadZoneShape& s) {
    return {0, 0, s.W, s.H};
}
AreaRect InputBounds(const BarShape& s) {
    return {0, 0, s.Edge, s.H};
}
AreaRect OutputBounds(const BarShape& s) {
    return {0, s.Edge, s.W, s.H};
}

void PaintDeadZone(const pedal::Channel& ch, Canvas& canvas) {
    if (const auto s = DeadZoneShapeOf(ch, canvas.DecimalSeparator()))
        PaintDeadZoneShape(*s, canvas);
}

void PaintDeadZoneShape(const DeadZoneShape& s, Canvas& canvas) {
    const AreaRect all = DeadZoneBounds(s);
    // Ground first, then the raw bar, then the black covers over it and the label last; another
    // order would let the bar show through the dead zones.
    canvas.FillRectangle(ChannelGlobal::Gray, all.X, all.Y, all.W, all.H);
    canvas.FillRectangle(ChannelGlobal::LightBlue, 0, 0, s.Bar, s.H);
    canvas.FillRectangle(ChannelGlobal::CoverBlack, 0, 0, s.LeftCover, s.H);
    // The right cover is W wide from its left edge, so it always reaches past the area.
    canvas.FillRectangle(ChannelGlobal::CoverBlack, s.RightCover, 0, s.W, s.H);
    const pedal::Brush black{{255, 0, 0, 0}};
    const LabelPlace at = DeadZoneLabelPlace(s);
    canvas.DrawStringCentred(s.Label, LabelFont(), black, at.CentreX, at.Top);
}

LabelPlace DeadZoneLabelPlace(const DeadZoneShape& s) {
    return {static_cast<float>(s.W * 0.5), 2.0f};
}

namespace {

// The columns (or rows) from one edge to the other, `across` long the other way.
std::vector<AreaRect> Between(int from, int to, int across, bool columns) {
    // Equal edges give an empty list: nothing of the bar changed.
    if (from == to) return {};
    // One strip from the lower edge, whichever shape had it: edges 130 and 122 give 8 columns
    // starting at 122.
    const int low = std::min(from, to), length = std::max(from, to) - low;
    return {columns ? AreaRect{low, 0, length, across} : AreaRect{0, low, across, length}};
}

}  // namespace

AreaChange InputChange(const BarShape& was, const BarShape& now) {
    // A different area size gives no value, as a strip cannot describe a resize.
    if (was.W != now.W || was.H != now.H) return std::nullopt;
    return Between(was.Edge, now.Edge, now.H, true);  // the bar runs from the left edge
}

AreaChange OutputChange(const BarShape& was, const BarShape& now) {
    if (was.W != now.W || was.H != now.H) return std::nullopt;
    return Between(was.Edge, now.Edge, now.W, false);  // and this one from the bottom
}

AreaChange DeadZoneChange(const DeadZoneShape& was, const DeadZoneShape& now) {
    // Moved covers also give no value; the labels are not compared.
    if (was.W != now.W || was.H != now.H || was.LeftCover != now.LeftCover ||
        was.RightCover != now.RightCover)
        return std::nullopt;
    return Between(was.Bar, now.Bar, now.H, true);  // the covers lie over it, as they were
}

void PaintInput(const pedal::Channel& ch, Canvas& canvas) {
    if (const auto s = InputShapeOf(ch)) {
        const AreaRect r = InputBounds(*s);
        canvas.FillRectangle(ChannelGlobal::LightBlue, r.X, r.Y, r.W, r.H);
    }
}

void PaintOutput(const pedal::Channel& ch, Canvas& canvas) {
    // The bar is H tall from its top edge, so it always reaches past the bottom.
    if (const auto s = OutputShapeOf(ch)) {
        const AreaRect r = OutputBounds(*s);
        canvas.FillRectangle(ChannelGlobal::LightBlue, r.X, r.Y, r.W, r.H);
    }
}

}  // namespace drawing
