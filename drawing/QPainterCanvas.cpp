#include "drawing/QPainterCanvas.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace drawing {
namespace {

QColor ToQColor(pedal::Argb c) {
    return QColor(c.R, c.G, c.B, c.A);
}

// Wide pens end flat at the end points; 1-pixel lines include both end points.
QPen ToQPen(const pedal::Pen& pen) {
    const Qt::PenCapStyle cap = pen.Width > 1.0f ? Qt::FlatCap : Qt::SquareCap;
    return QPen(QBrush(ToQColor(pen.Color)), pen.Width, Qt::SolidLine, cap, Qt::MiterJoin);
}

// The pixels from (x1, y1) to (x2, y2), both included, in either order. Coordinates are
// summed in 64 bits and clamped, so saturated ones stay in range.
QRect Pixels(qint64 x1, qint64 y1, qint64 x2, qint64 y2) {
    static constexpr qint64 lo = std::numeric_limits<int>::min();
    static constexpr qint64 hi = std::numeric_limits<int>::max();
    auto c = [](qint64 v) { return static_cast<int>(std::clamp(v, lo, hi)); };
    return QRect(QPoint(c(std::min(x1, x2)), c(std::min(y1, y2))),
                 QPoint(c(std::max(x1, x2)), c(std::max(y1, y2))));
}

// Fonts with the same metrics as a family that Linux systems rarely carry.
QStringList WithReplacements(const QString& family) {
    QStringList families{family};
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) {
        families << QStringLiteral("Liberation Sans") << QStringLiteral("Arimo");
    }
    return families;
}

}  // namespace

bool QPainterCanvas::FillsThinLines(const pedal::Pen& pen, bool smooth) {
    return pen.Width == 1.0f && !smooth;
}

bool QPainterCanvas::FillsWideLines(const pedal::Pen& pen, bool onlyScaled) {
    // An even width, so that the stroke's edges fall on whole pixels with anti-aliasing or
    // without.
    const float w = pen.Width;
    return w >= 2.0f && w <= 64.0f && w == std::floor(w) && static_cast<int>(w) % 2 == 0 &&
           onlyScaled;
}

std::optional<QRect> QPainterCanvas::LineFill(const pedal::Pen& pen, bool smooth, bool onlyScaled,
                                              int x1, int y1, int x2, int y2) {
    if (x1 != x2 && y1 != y2) return std::nullopt;
    if (FillsThinLines(pen, smooth)) return Pixels(x1, y1, x2, y2);
    if (!FillsWideLines(pen, onlyScaled)) return std::nullopt;
    // A flat-capped stroke an even number of pixels wide along a row or column covers whole
    // pixels, the rectangle from end to end and half the width either side.
    const int half = static_cast<int>(pen.Width) / 2;
    return x1 == x2 ? QRect(x1 - half, std::min(y1, y2), 2 * half, std::abs(y2 - y1))
                    : QRect(std::min(x1, x2), y1 - half, std::abs(x2 - x1), 2 * half);
}

QPainterCanvas::QPainterCanvas(QPainter& painter, QLocale locale, TextCache* texts)
    : painter_(painter), locale_(std::move(locale)), texts_(texts) {
    painter_.save();
    if (painter_.testRenderHint(QPainter::Antialiasing))
        painter_.setRenderHint(QPainter::Antialiasing, false);
}

qreal QPainterCanvas::Ratio() {
    // From the surface painted on (the window's backing store rather than the widget, whose
    // ratio takes a walk up to its window to find).
    if (ratio_ == 0) {
        const QPaintEngine* engine = painter_.paintEngine();
        const QPaintDevice* target =
            engine && engine->paintDevice() ? engine->paintDevice() : painter_.device();
        ratio_ = target ? target->devicePixelRatio() : 1.0;
    }
    return ratio_;
}

QPainterCanvas::~QPainterCanvas() {
    for (; depth_ > 0; --depth_)
        painter_.restore();
    painter_.restore();
}

void QPainterCanvas::FillRectangle(const pedal::Brush& brush, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    painter_.fillRect(QRect(x, y, width, height), ToQColor(brush.Color));
}

void QPainterCanvas::DrawRectangle(const pedal::Pen& pen, int x, int y, int width, int height) {
    if (width < 0 || height < 0) return;
    // A rectangle of no width or height is a line, or a point Qt leaves out: stroked.
    if (FillsThinLines(pen, painter_.testRenderHint(QPainter::Antialiasing)) && width > 0 &&
        height > 0) {
        // Four sides that do not overlap, so a translucent pen blends once per pixel.
        const QColor colour = ToQColor(pen.Color);
        const qint64 right = qint64{x} + width, bottom = qint64{y} + height;
        painter_.fillRect(Pixels(x, y, right, y), colour);
        painter_.fillRect(Pixels(x, bottom, right, bottom), colour);
        if (height > 1) {
            painter_.fillRect(Pixels(x, y + qint64{1}, x, bottom - 1), colour);
            painter_.fillRect(Pixels(right, y + qint64{1}, right, bottom - 1), colour);
        }
        return;
    }
    painter_.setPen(ToQPen(pen));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(QRect(x, y, width, height));
}

void QPainterCanvas::DrawLine(const pedal::Pen& pen, int x1, int y1, int x2, int y2) {
    const bool smooth = painter_.testRenderHint(QPainter::Antialiasing);
    const auto fill =
        LineFill(pen, smooth, painter_.transform().type() <= QTransform::TxScale, x1, y1, x2, y2);
    if (!fill) {
        painter_.setPen(ToQPen(pen));
        painter_.drawLine(QLine(x1, y1, x2, y2));
        return;
    }
    if (fill->isEmpty()) return;
    const QColor colour = ToQColor(pen.Color);
    if (FillsThinLines(pen, smooth)) {
        painter_.fillRect(*fill, colour);
        return;
    }
    // A wide line's pixels filled, without stroking a path. At whole device pixel ratios they
    // are whole device pixels too, filled fastest without anti-aliasing.
    const qreal ratio = painter_.device() ? painter_.device()->devicePixelRatio() : 1.0;
    if (ratio == std::floor(ratio)) {
        if (smooth) painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.fillRect(*fill, colour);
        if (smooth) painter_.setRenderHint(QPainter::Antialiasing, true);
    } else {
        painter_.fillRect(QRectF(*fill), colour);
    }
}

void QPainterCanvas::FillEllipse(const pedal::Brush& brush, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(ToQColor(brush.Color));
    painter_.drawEllipse(QRectF(x, y, width, height));
}

void QPainterCanvas::DrawStringCentred(std::string_view text, const Font& font,
                                       const pedal::Brush& brush, float centreX, float top) {
    const auto qtext = [text] {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    };
    TextCache* t = texts_;
    if (t && !ReadyFor(*t, font, painter_.device())) t = nullptr;  // laid out in full
    if (!t) {
        painter_.setPen(ToQColor(brush.Color));
        painter_.setFont(ToQFont(font));
        // A box far wider than any label, centred on centreX, lets Qt do the centring.
        constexpr qreal halfWidth = 1.0e5;
        painter_.drawText(QRectF(centreX - halfWidth, top, 2 * halfWidth, halfWidth),
                          Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, qtext());
        return;
    }
    LayOut(*t, text);
    const QPointF origin(centreX - t->Width / 2, top);
    // Glyph pictures land on whole device pixels; they are kept for whole ratios and a
    // painter that is only moved.
    const qreal ratio = Ratio();
    const QTransform& moved = painter_.transform();
    if (ratio != std::floor(ratio) || moved.type() > QTransform::TxTranslate) {
        QGlyphRun run;
        run.setRawFont(t->Raw);
        run.setGlyphIndexes(t->Glyphs);
        run.setPositions(t->Positions);
        painter_.setPen(ToQColor(brush.Color));
        if (!run.isEmpty()) painter_.drawGlyphRun(origin, run);
        return;
    }
    UsePictures(*t, brush, ratio);
    const QPointF shift(moved.dx(), moved.dy());
    // A paint of a few changed digits clips the rest away: glyphs wholly outside the clip are
    // not drawn at all.
    const QRectF clip = painter_.hasClipping() ? painter_.clipBoundingRect() : QRectF();
    // Nor is any when the whole text lies outside it (a bar's end moved away from its label):
    // its ink with the pictures' margin (2) and a device pixel of rounding.
    if (!clip.isNull() && !clip.intersects(TextInk(*t, centreX, top))) return;
    for (qsizetype i = 0; i < t->Glyphs.size(); ++i) {
        const TextCache::GlyphPicture* picture = Picture(*t, t->Glyphs[i]);
        if (!picture) continue;
        const QPointF at = GlyphAt(*t, i, *picture, origin, shift);
        if (!clip.isNull() && !clip.intersects(QRectF(at, picture->Size))) continue;
        painter_.drawImage(at, picture->Image);
    }
}

void QPainterCanvas::LayOut(TextCache& t, std::string_view text) {
    if (t.Utf8 != text) Lay(t, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool QPainterCanvas::ReadyFor(TextCache& t, const Font& font, const QPaintDevice* device) {
    // Points become pixels at the surface's resolution, as they do for drawText.
    const int dpi = device ? device->logicalDpiY() : 96;
    if (!t.Raw.isValid() || !(t.Given == font) || t.Dpi != dpi) {
        t = TextCache{};
        t.Given = font;
        t.Dpi = dpi;
        t.Raw = QRawFont::fromFont(device ? QFont(ToQFont(font), device) : ToQFont(font));
    }
    return t.Raw.isValid();
}

void QPainterCanvas::UsePictures(TextCache& t, const pedal::Brush& brush, qreal ratio) {
    const QRgb colour = qPremultiply(ToQColor(brush.Color).rgba());
    if (t.PictureColour != colour || t.PictureRatio != ratio) {
        t.Pictures.clear();
        t.PictureColour = colour;
        t.PictureRatio = ratio;
    }
}

const QPainterCanvas::TextCache::GlyphPicture* QPainterCanvas::Picture(TextCache& t,
                                                                       quint32 glyph) {
    auto found = t.Pictures.constFind(glyph);
    if (found == t.Pictures.cend()) found = t.Pictures.insert(glyph, GlyphPicture(t, glyph));
    return found->Image.isNull() ? nullptr : &*found;
}

QPointF QPainterCanvas::GlyphAt(const TextCache& t, qsizetype i,
                                const TextCache::GlyphPicture& picture, QPointF origin,
                                QPointF shift) {
    // The pen position on the device, rounded to a whole device pixel.
    const qreal ratio = t.PictureRatio;
    const QPointF device = (origin + t.Positions[i] + shift) * ratio;
    return QPointF(std::round(device.x()), std::round(device.y())) / ratio - shift + picture.Offset;
}

std::optional<std::vector<QRect>> QPainterCanvas::InkChange(TextCache& t, std::string_view was,
                                                            std::string_view now, float centreX,
                                                            float top) {
    if (!t.Raw.isValid() || t.Utf8 != was) return std::nullopt;
    const QList<quint32> wasGlyphs = t.Glyphs;
    const QList<QPointF> wasPositions = t.Positions;
    const QPointF wasOrigin(centreX - t.Width / 2, top);
    LayOut(t, now);
    const QPointF origin(centreX - t.Width / 2, top);
    const auto ink = [&t](quint32 glyph, QPointF pen) {
        return GlyphInk(t, glyph).translated(pen);
    };
    // The glyphs' bounds, a device pixel of rounding and the glyph pictures' margin (2).
    const auto around = [](const QRectF& r) {
        return r.toAlignedRect().adjusted(-InkMargin, -InkMargin, InkMargin, InkMargin);
    };
    std::vector<QRect> changed;
    if (wasOrigin != origin || wasPositions != t.Positions) {
        // Laid out otherwise: all of both texts.
        QRectF all;
        for (qsizetype i = 0; i < wasGlyphs.size(); ++i)
            all |= ink(wasGlyphs[i], wasOrigin + wasPositions[i]);
        for (qsizetype i = 0; i < t.Glyphs.size(); ++i)
            all |= ink(t.Glyphs[i], origin + t.Positions[i]);
        if (!all.isEmpty()) changed.push_back(around(all));
        return changed;
    }
    // Glyph for glyph in the same places: each run of glyphs that differ, old and new ink
    // together. Runs whose rectangles overlap or nearly touch are one.
    for (qsizetype i = 0; i < t.Glyphs.size();) {
        if (wasGlyphs[i] == t.Glyphs[i]) {
            ++i;
            continue;
        }
        QRectF run;
        for (; i < t.Glyphs.size() && wasGlyphs[i] != t.Glyphs[i]; ++i)
            run |= ink(wasGlyphs[i], wasOrigin + wasPositions[i]) |
                   ink(t.Glyphs[i], origin + t.Positions[i]);
        if (run.isEmpty()) continue;  // glyphs without ink (spaces)
        const QRect r = around(run);
        if (!changed.empty() && r.left() <= changed.back().right() + RunGap)
            changed.back() |= r;
        else
            changed.push_back(r);
    }
    return changed;
}

QRectF QPainterCanvas::TextInk(const TextCache& t, float centreX, float top) {
    return t.Ink.adjusted(-InkMargin, -InkMargin, InkMargin, InkMargin)
        .translated(centreX - t.Width / 2, top);
}

QRectF QPainterCanvas::GlyphInk(TextCache& t, quint32 glyph) {
    auto found = t.InkOf.constFind(glyph);
    if (found == t.InkOf.cend()) found = t.InkOf.insert(glyph, t.Raw.boundingRect(glyph));
    return *found;
}

void QPainterCanvas::Lay(TextCache& t, const QString& text) {
    t.Text = text;
    t.Utf8 = text.toStdString();
    t.Glyphs.clear();
    t.Positions.clear();
    QList<qreal> advances;
    bool surrogates = false;
    for (const QChar c : text)
        surrogates = surrogates || c.isSurrogate();
    if (surrogates) {
        // A character of two units: the font's own mapping, kerned.
        t.Glyphs = t.Raw.glyphIndexesForString(text);
        for (const QPointF& a : t.Raw.advancesForGlyphIndexes(t.Glyphs, QRawFont::KernedAdvances))
            advances.push_back(a.x());
    } else {
        // A character at a time, and each advance with the glyph that follows (which is what
        // kerning adjusts), from what earlier texts looked up.
        t.Glyphs.reserve(text.size());
        for (const QChar c : text) {
            auto g = t.GlyphOf.constFind(c.unicode());
            if (g == t.GlyphOf.cend())
                g = t.GlyphOf.insert(c.unicode(), t.Raw.glyphIndexesForString(QString(c)).value(0));
            t.Glyphs.push_back(*g);
        }
        for (qsizetype i = 0; i < t.Glyphs.size(); ++i) {
            const quint32 glyph = t.Glyphs[i];
            const bool last = i + 1 == t.Glyphs.size();
            const quint64 key = quint64{glyph} << 32 | (last ? 0xffffffffu : t.Glyphs[i + 1]);
            auto a = t.AdvanceOf.constFind(key);
            if (a == t.AdvanceOf.cend()) {
                const QList<QPointF> pair =
                    last ? t.Raw.advancesForGlyphIndexes(QList<quint32>{glyph})
                         : t.Raw.advancesForGlyphIndexes(QList<quint32>{glyph, t.Glyphs[i + 1]},
                                                         QRawFont::KernedAdvances);
                a = t.AdvanceOf.insert(key, pair.value(0).x());
            }
            advances.push_back(*a);
        }
    }
    t.Positions.reserve(t.Glyphs.size());
    QPointF pen(0, t.Raw.ascent());
    for (const qreal a : advances) {
        t.Positions.push_back(pen);
        pen.rx() += a;
    }
    t.Width = pen.x();
    t.Ink = QRectF();
    for (qsizetype i = 0; i < t.Glyphs.size(); ++i)
        t.Ink |= GlyphInk(t, t.Glyphs[i]).translated(t.Positions[i]);
}

QPainterCanvas::TextCache::GlyphPicture QPainterCanvas::GlyphPicture(const TextCache& t,
                                                                     quint32 glyph) {
    // The glyph's bounds from its pen position, with a margin for anti-aliasing.
    const QRect box = t.Raw.boundingRect(glyph).toAlignedRect().adjusted(-2, -2, 2, 2);
    const qreal ratio = t.PictureRatio;
    QImage image(box.size() * static_cast<int>(ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setPen(QColor::fromRgba(qUnpremultiply(t.PictureColour)));
        QGlyphRun run;
        run.setRawFont(t.Raw);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        p.drawGlyphRun(QPointF(-box.x(), -box.y()), run);
    }
    // Only the pixels it inks: fewer to copy at every paint.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};  // a space
    QImage inked = image.copy(left, top, right - left + 1, bottom - top + 1);
    inked.setDevicePixelRatio(ratio);
    const QSizeF size = inked.deviceIndependentSize();
    return {std::move(inked), QPointF(box.topLeft()) + QPointF(left, top) / ratio, size};
}

void QPainterCanvas::Save() {
    painter_.save();
    ++depth_;
}

void QPainterCanvas::Restore() {
    // Never pops the state this canvas was given.
    if (depth_ == 0) return;
    painter_.restore();
    --depth_;
}

void QPainterCanvas::ClipRectangle(int x, int y, int width, int height) {
    // Intersect, so the clip never reaches beyond what the window gave (the area's inside).
    painter_.setClipRect(QRect(x, y, std::max(width, 0), std::max(height, 0)), Qt::IntersectClip);
}

void QPainterCanvas::Translate(int dx, int dy) {
    painter_.translate(dx, dy);
}

void QPainterCanvas::SetAntiAlias(bool on) {
    if (painter_.testRenderHint(QPainter::Antialiasing) != on)
        painter_.setRenderHint(QPainter::Antialiasing, on);
}

std::string QPainterCanvas::DecimalSeparator() const {
    return locale_.decimalPoint().toStdString();
}

QFont QPainterCanvas::ToQFont(const Font& font) {
    QFont f;
    f.setFamilies(WithReplacements(QString::fromStdString(font.Family)));
    f.setStyleHint(QFont::SansSerif);
    // Points, as the window's 96-dpi surface turns them into pixels (13 pt = 17.3 px).
    f.setPointSizeF(font.Points);
    f.setBold(font.Bold);
    return f;
}

}  // namespace drawing
