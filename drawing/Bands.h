// A region from rectangles without the toolkit's unions. A union of two regions builds a new
// one, with its allocations, from the bands of both: a frame that joins a few rectangles a
// box for twelve boxes, and the boxes for the window, pays that some fifty times. Bands()
// sweeps the rectangles once and hands the toolkit the finished bands.
#pragma once

#include <QRect>
#include <QRegion>
#include <span>
#include <vector>

namespace drawing {

// The rectangles of the union of `rects` (empty ones add nothing) as the toolkit keeps a
// region's: bands from top to bottom, each a row of rectangles of the band's height from left
// to right that neither overlap nor touch, and no two bands one right on the other with the
// same columns. Written to `out`, which is cleared first.
void Bands(std::span<const QRect> rects, std::vector<QRect>& out);

// The union of `rects` as a region: the same as joining them one by one, at one allocation.
QRegion RegionOf(std::span<const QRect> rects);

}  // namespace drawing
