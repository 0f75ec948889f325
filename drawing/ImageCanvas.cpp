/*
 * Draws the Canvas primitives on a QImage's 32-bit pixels within a clip made of rectangles. Opaque
 * fills of whole pixels are written straight into the image by Fill. Text kept in a TextCache is
 * blended from glyph pictures by Blend. Anything else goes through ThroughPainter, which asks
 * `painter_` for a painter and sets on it the clip and the origin that this canvas keeps. `state_`
 * holds the current offset, clip and anti-aliasing, and Save and Restore push and pop it on
 * `saved_`. Every path is limited both to `state_.Clip` and to the rectangles of `region_`.
 */
#include "drawing/ImageCanvas.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace drawing {

// The rows of all rectangles are summed. Parts of 40 and 30 rows give 70, which is over 64, so the
// answer is true. A region of one rectangle or none is always false.
bool PaintsRectByRect(const QRegion& region) {
    if (region.rectCount() <= 1) return false;
    int spans = 0;
    for (const QRect& part : region)
        spans += part.height();
    return spans > 64;
}

// A ratio of 1.5 is refused, because Fill and Blend scale whole logical pixels by an integer.
bool ImageCanvas::Takes(const QImage& image) {
    const QImage::Format f = image.format();
    const qreal ratio = image.devicePixelRatio();
    return (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
            f == QImage::Format_ARGB32_Premultiplied) &&
           ratio >= 1 && ratio == std::floor(ratio);
}

ImageCanvas::ImageCanvas(QImage& image, QPoint origin, QRect inside, const QRegion& region,
                         QPoint regionOrigin, std::function<QPainter&()> painter, QLocale locale,
                         QPainterCanvas::TextCache* texts)
    : image_(image),
      ratio_(static_cast<int>(image.devicePixelRatio())),
      origin_(origin),
      region_(region),
      regionOrigin_(regionOrigin),
      painter_(std::move(painter)),
      locale_(std::move(locale)),
      texts_(texts) {
    state_.Clip = inside;
}

bool ImageCanvas::Meets(const QRect& rect) const {
    QRect r = rect.translated(state_.Moved) & state_.Clip;
    if (r.isEmpty()) return false;
    // `state_.Clip` is in the canvas's first coordinates, so adding `origin_` gives image
    // coordinates and taking off `regionOrigin_` gives the region's.
    r.translate(origin_ - regionOrigin_);  // the region's coordinates
    return region_.intersects(r);
}

void ImageCanvas::Fill(const QRect& rect, QRgb colour) {
    QRect r = rect.translated(state_.Moved) & state_.Clip;
    if (r.isEmpty()) return;
    r.translate(origin_);
    // Opaque: every format it takes holds the colour as these 32 bits.
    const quint32 pixel = colour | 0xff000000u;
    const QRect bounds = image_.rect();
    const qsizetype line = image_.bytesPerLine();
    uchar* bits = nullptr;
    for (const QRect& part : region_) {
        const QRect in = r & part.translated(regionOrigin_);
        if (in.isEmpty()) continue;
        // Scaled to device pixels: at ratio 2, the logical rectangle (3, 4, 5×6) covers (6, 8,
        // 10×12) in the image.
        const QRect device = QRect(in.topLeft() * ratio_, in.size() * ratio_) & bounds;
        if (device.isEmpty()) continue;
        // The bits are asked for only when a pixel will be written, so a fill that misses the
        // region leaves the image untouched.
        if (!bits) bits = image_.bits();
        for (int y = device.top(); y <= device.bottom(); ++y) {
            auto* row = reinterpret_cast<quint32*>(bits + y * line) + device.left();
            std::fill_n(row, device.width(), pixel);
        }
    }
}

void ImageCanvas::ThroughPainter(const std::function<void(QPainterCanvas&)>& draw) {
    QPainter& painter = painter_();
    const auto once = [&](const QRegion* region, const QRect& part) {
        painter.save();
        // The region's rectangles are in the region's coordinates, so the clip is set before
        // moving to the canvas's origin. The canvas clip and offset are then applied in the order
        // `state_` keeps them.
        painter.translate(regionOrigin_);
        if (region)
            painter.setClipRegion(*region);
        else
            painter.setClipRect(part);
        painter.translate(origin_ - regionOrigin_);
        painter.setClipRect(state_.Clip, Qt::IntersectClip);
        painter.translate(state_.Moved);
        {
            QPainterCanvas canvas(painter, locale_, texts_);
            if (state_.Smooth) canvas.SetAntiAlias(true);
            draw(canvas);
        }
        painter.restore();
    };
    // A region of many rows a rectangle at a time, as the window paints it (PaintsRectByRect).
    if (PaintsRectByRect(region_)) {
        for (const QRect& part : region_)
            once(nullptr, part);
    } else if (region_.rectCount() == 1) {
        once(nullptr, region_.boundingRect());
    } else {
        once(&region_, QRect());
    }
}

// Opaque brushes go straight to Fill. Translucent ones are first checked with Meets, so a painter
// is asked for only when the fill lands somewhere.
void ImageCanvas::FillRectangle(const pedal::Brush& brush, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const QRect rect(x, y, width, height);
    if (brush.Color.A == 255) {
        Fill(rect, qRgb(brush.Color.R, brush.Color.G, brush.Color.B));
        return;
    }
    if (!Meets(rect)) return;
    ThroughPainter([&](QPainterCanvas& c) { c.FillRectangle(brush, x, y, width, height); });
}

void ImageCanvas::DrawRectangle(const pedal::Pen& pen, int x, int y, int width, int height) {
    ThroughPainter([&](QPainterCanvas& c) { c.DrawRectangle(pen, x, y, width, height); });
}

// LineFill gives a rectangle only for a line that QPainterCanvas fills as one. Sloping lines
// always go through the painter.
void ImageCanvas::DrawLine(const pedal::Pen& pen, int x1, int y1, int x2, int y2) {
    // Only moved: rows and columns stay rows and columns.
    const auto fill = QPainterCanvas::LineFill(pen, state_.Smooth, true, x1, y1, x2, y2);
    if (fill && pen.Color.A == 255) {
        Fill(*fill, qRgb(pen.Color.R, pen.Color.G, pen.Color.B));
        return;
    }
    if (fill && !Meets(*fill)) return;
    ThroughPainter([&](QPainterCanvas& c) { c.DrawLine(pen, x1, y1, x2, y2); });
}

void ImageCanvas::FillEllipse(const pedal::Brush& brush, int x, int y, int width, int height) {
    ThroughPainter([&](QPainterCanvas& c) { c.FillEllipse(brush, x, y, width, height); });
}

void ImageCanvas::DrawStringCentred(std::string_view text, const Font& font,
                                    const pedal::Brush& brush, float centreX, float top) {
    using Kept = QPainterCanvas;
    // With no cache, or one not ready for this font and image, the text is drawn by QPainterCanvas
    // itself.
    if (!texts_ || !Kept::ReadyFor(*texts_, font, &image_)) {
        ThroughPainter(
            [&](QPainterCanvas& c) { c.DrawStringCentred(text, font, brush, centreX, top); });
        return;
    }
    QPainterCanvas::TextCache& t = *texts_;
    Kept::LayOut(t, text);
    // A text whose ink the clip misses: nothing to draw.
    if (!Meets(Kept::TextInk(t, centreX, top).toAlignedRect())) return;
    // The glyphs' pictures where QPainterCanvas draws them, blended as Qt blends them.
    Kept::UsePictures(t, brush, ratio_);
    const QPointF origin(centreX - t.Width / 2, top);
    const QPointF shift(origin_ + state_.Moved);  // the current origin in the image
    for (qsizetype i = 0; i < t.Glyphs.size(); ++i) {
        const QPainterCanvas::TextCache::GlyphPicture* picture = Kept::Picture(t, t.Glyphs[i]);
        if (!picture) continue;
        // Each glyph is placed in logical image coordinates, scaled by the ratio and rounded to a
        // device pixel.
        const QPointF at = (Kept::GlyphAt(t, i, *picture, origin, shift) + shift) * ratio_;
        Blend(picture->Image, QPoint(qRound(at.x()), qRound(at.y())));
    }
}

void ImageCanvas::Blend(const QImage& picture, QPoint at) {
    // Only premultiplied pictures are blended; a glyph in any other format is skipped.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return;
    const QRect placed = QRect(at, picture.size()) & image_.rect();
    const auto device = [this](const QRect& r) {
        return QRect(r.topLeft() * ratio_, r.size() * ratio_);
    };
    const QRect clip = device(state_.Clip.translated(origin_)) & placed;
    if (clip.isEmpty()) return;
    const qsizetype line = image_.bytesPerLine();
    uchar* bits = nullptr;
    for (const QRect& part : region_) {
        const QRect in = device(part.translated(regionOrigin_)) & clip;
        if (in.isEmpty()) continue;
        if (!bits) bits = image_.bits();
        for (int y = in.top(); y <= in.bottom(); ++y) {
            auto* d = reinterpret_cast<quint32*>(bits + y * line);
            const auto* s = reinterpret_cast<const quint32*>(picture.constScanLine(y - at.y()));
            for (int x = in.left(); x <= in.right(); ++x) {
                // Source over, premultiplied: the source plus what its alpha leaves of the
                // destination, each channel rounded as Qt's raster engine rounds it.
                const quint32 src = s[x - at.x()];
                // An opaque source replaces the pixel, and a fully transparent one leaves it as it
                // is.
                if (src >= 0xff000000u) {
                    d[x] = src;
                } else if (src != 0) {
                    // Red and blue, then alpha and green, are each scaled by `a` two channels at a
                    // time. The division by 255 is done as (x + x/256 + 128)/256: a channel of 200
                    // at a = 128 gives 25600, then (25600 + 100 + 128) >> 8 = 100.
                    const quint32 a = 255 - qAlpha(src), dst = d[x];
                    quint32 rb = (dst & 0xff00ff) * a;
                    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
                    quint32 ag = ((dst >> 8) & 0xff00ff) * a;
                    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
                    d[x] = src + (ag | rb);
                }
            }
        }
    }
}

void ImageCanvas::Save() {
    saved_.push_back(state_);
}

void ImageCanvas::Restore() {
    // Never pops the state this canvas was given.
    if (saved_.empty()) return;
    state_ = saved_.back();
    saved_.pop_back();
}

void ImageCanvas::ClipRectangle(int x, int y, int width, int height) {
    // A negative width or height becomes zero, which empties the clip. With an offset of (10, 0),
    // clipping to (0, 0, 5×5) narrows to (10, 0, 5×5) in the first coordinates.
    state_.Clip &= QRect(x, y, std::max(width, 0), std::max(height, 0)).translated(state_.Moved);
}

void ImageCanvas::Translate(int dx, int dy) {
    state_.Moved += QPoint(dx, dy);
}

void ImageCanvas::SetAntiAlias(bool on) {
    state_.Smooth = on;
}

std::string ImageCanvas::DecimalSeparator() const {
    return locale_.decimalPoint().toStdString();
}

}  // namespace drawing
