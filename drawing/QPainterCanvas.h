// The Canvas on a QPainter: how the paint operations reach the window (and PNG files).
#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "drawing/Canvas.h"

class QPainter;
class QPaintDevice;

namespace drawing {

// Borrows a painter for one paint. It starts from the painter's origin and clip, which the
// window sets to the inside of the area's border, switches anti-aliasing off, and gives the
// painter back in the state it found it in.
class QPainterCanvas final : public Canvas {
  public:
    // What an area needs to draw its text again cheaply, owned by the area: its font as a
    // raw font, the text it drew last laid out, and a picture of each glyph it has drawn. A
    // label whose digits change is laid out from the font's glyph map and kerned advances,
    // without a shaping pass, and drawn by copying the glyphs' pictures, without rasterising
    // them again. That suits the pictures' short single-line labels (no ligatures, no
    // right-to-left runs); a canvas without a cache lays text out and draws it in full.
    struct TextCache {
        Font Given;  // the font asked for; `Raw` is made from it at `Dpi`
        int Dpi = 0;
        QRawFont Raw;
        QString Text;      // the text laid out,
        std::string Utf8;  // as it came:
        QList<quint32> Glyphs;
        QList<QPointF> Positions;  // pen positions, the baseline at y = ascent
        qreal Width = 0;
        QRectF Ink;  // where the glyphs ink, from the text's top left
        // What laying texts out has looked up: each character's glyph, and each glyph's
        // advance before the one that follows it (all ones set: none follows).
        QHash<char16_t, quint32> GlyphOf;
        QHash<quint64, qreal> AdvanceOf;
        // Each glyph drawn once, in the colour and at the device pixel ratio of the last
        // paint, with where its picture's corner lies from the pen position.
        struct GlyphPicture {
            QImage Image;
            QPointF Offset;
            QSizeF Size;  // the picture's, in the painter's units
        };
        QHash<quint32, GlyphPicture> Pictures;
        QRgb PictureColour = 0;
        qreal PictureRatio = 0;
        // Each glyph's ink from its pen position, as the font has it (InkBounds).
        QHash<quint32, QRectF> InkOf;
    };

    // `locale` supplies the decimal separator of labels: the user's, unless told otherwise.
    // `texts`, when given, keeps the text this canvas lays out for the next paint.
    explicit QPainterCanvas(QPainter& painter, QLocale locale = QLocale(),
                            TextCache* texts = nullptr);
    ~QPainterCanvas() override;
    QPainterCanvas(const QPainterCanvas&) = delete;
    QPainterCanvas& operator=(const QPainterCanvas&) = delete;

    void FillRectangle(const pedal::Brush& brush, int x, int y, int width, int height) override;
    void DrawRectangle(const pedal::Pen& pen, int x, int y, int width, int height) override;
    void DrawLine(const pedal::Pen& pen, int x1, int y1, int x2, int y2) override;
    void FillEllipse(const pedal::Brush& brush, int x, int y, int width, int height) override;
    void DrawStringCentred(std::string_view text, const Font& font, const pedal::Brush& brush,
                           float centreX, float top) override;
    void Save() override;
    void Restore() override;
    void ClipRectangle(int x, int y, int width, int height) override;
    void Translate(int dx, int dy) override;
    void SetAntiAlias(bool on) override;
    std::string DecimalSeparator() const override;

    // Where the ink of the text `was`, which the cache `texts` holds laid out (as the paint
    // that drew it left it), and of the text `now` differ, both drawn by DrawStringCentred
    // centred on centreX below top: in the area's coordinates, whole pixels with a margin for
    // anti-aliasing and for pen positions rounded to device pixels. Where the two texts lay
    // out alike but for some glyphs (digits of one width changing), a rectangle around each
    // run of glyphs that differ (runs less than RunGap pixels apart share one), left to right:
    // a label whose last digits change repaints those digits, not the text between them.
    // Otherwise one rectangle around both texts. None when nothing inks differently; nothing
    // when the cache does not hold `was` (or no font yet). `now` is left laid out in the
    // cache, so the paint that draws it finds that done.
    static std::optional<std::vector<QRect>> InkChange(TextCache& texts, std::string_view was,
                                                       std::string_view now, float centreX,
                                                       float top);
    static constexpr int RunGap = 8;

    // The Qt font for `font`: the family, then its metric-compatible replacement where one is
    // known ("Arial" -> "Liberation Sans"), at the point size of a 96-dpi surface.
    static QFont ToQFont(const Font& font);

    // How DrawLine draws a line along a row or column that it fills rather than strokes (a
    // 1-pixel pen without anti-aliasing; an even width on a painter only scaled or moved):
    // the rectangle it fills, empty when it draws nothing; nothing when it strokes the line.
    static std::optional<QRect> LineFill(const pedal::Pen& pen, bool smooth, bool onlyScaled,
                                         int x1, int y1, int x2, int y2);
    // Kept text as DrawStringCentred draws it, for a canvas that draws the glyph pictures
    // itself. ReadyFor makes the cache ready for `font` on `device` (its raw font at the
    // device's resolution; false: there is none, the text is laid out in full). UsePictures
    // keeps the pictures for the brush's colour at a whole device pixel ratio (and drops
    // those of another). Picture is the picture of a glyph, made as needed (none for a glyph
    // that inks nothing). GlyphAt is where the picture of the laid-out text's glyph `i`
    // lands, its top left in the coordinates of a painter moved by `shift` from the device's
    // origin, the text's top left at `origin`: a whole device pixel.
    static bool ReadyFor(TextCache& t, const Font& font, const QPaintDevice* device);
    static void UsePictures(TextCache& t, const pedal::Brush& brush, qreal ratio);
    static const TextCache::GlyphPicture* Picture(TextCache& t, quint32 glyph);
    static QPointF GlyphAt(const TextCache& t, qsizetype i, const TextCache::GlyphPicture& picture,
                           QPointF origin, QPointF shift);
    // Lays `text` out into `t` unless it is so already.
    static void LayOut(TextCache& t, std::string_view text);
    // Where DrawStringCentred inks the text laid out in `t` centred on centreX below top,
    // with the margin its glyph pictures and their rounding to device pixels may add.
    static QRectF TextInk(const TextCache& t, float centreX, float top);
    // The glyph pictures' margin around a glyph's ink (2) and a device pixel of rounding.
    static constexpr int InkMargin = 3;

  private:
    // Whether aliased 1-pixel lines along a row or column, and rectangle outlines, are filled
    // as the pixels they cover instead of stroked. At a device pixel ratio of 1 both give the
    // same pixels. Above it a stroke is centred on the logical pixel's edge: on an area's first
    // row or column (an area at 1.5 often starts half a device pixel in) it may cover no device
    // pixel inside the clip, and next to a clip it may lose its only device pixel to what is
    // drawn inside. A filled pixel covers whole device pixels, its sides rounded as a clip's.
    static bool FillsThinLines(const pedal::Pen& pen, bool smooth);
    // Whether lines of an even width along a row or column are filled (the same pixels with
    // anti-aliasing or without): on a painter only scaled or moved, where rows and columns
    // stay rows and columns.
    static bool FillsWideLines(const pedal::Pen& pen, bool onlyScaled);
    // Lays `text` out into `t`.
    static void Lay(TextCache& t, const QString& text);
    // Where `glyph` inks from its pen position (kept in the cache's InkOf).
    static QRectF GlyphInk(TextCache& t, quint32 glyph);
    // A picture of `glyph` of the cache's font, in its colour and at its ratio (a null image
    // for a glyph that inks nothing).
    static TextCache::GlyphPicture GlyphPicture(const TextCache& t, quint32 glyph);

    // The device pixel ratio of the surface painted on.
    qreal Ratio();

    QPainter& painter_;
    QLocale locale_;
    qreal ratio_ = 0;  // Ratio(), once asked
    TextCache* texts_;
    int depth_ = 0;  // Save()s not yet restored
};

}  // namespace drawing
