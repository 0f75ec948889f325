// The Canvas straight on an image's pixels, for the window's live paints. What needs no
// painter it writes itself: opaque fills of whole pixels (rectangles, and the lines along
// rows and columns that QPainterCanvas fills as rectangles), within a clip of rectangles.
// Anything else (text, translucent fills, outlines, ellipses, sloping lines) it draws
// through a QPainterCanvas on a painter it asks for only then. Kept text (a TextCache) it
// draws itself from the glyph pictures QPainterCanvas keeps, where QPainterCanvas puts them,
// and leaves out when the clip misses its ink. Either way the pixels are those
// QPainterCanvas draws.
//
// A live frame moves bars and a cross-hair: a few opaque rectangles a box. Drawn here they
// cost a loop over their rows, where a painter costs its state, its clip and its fill
// machinery for every box, every frame.
#pragma once

#include <QImage>
#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <functional>
#include <vector>

#include "drawing/Canvas.h"
#include "drawing/QPainterCanvas.h"

class QPainter;

namespace drawing {

// Whether a paint within `region` goes a rectangle at a time, each under a rectangle as the
// clip: a region of several rectangles, more than 64 rows in all. Under a clip of several
// rectangles Qt fills span by span, a row of each rectangle at a time, and hands a fill of
// more than about a hundred spans to its thread pool; under a rectangle it fills directly.
bool PaintsRectByRect(const QRegion& region);

class ImageCanvas final : public Canvas {
  public:
    // Whether the canvas draws on `image`: 32-bit pixels (RGB32, ARGB32 or premultiplied
    // ARGB32) at a whole device pixel ratio.
    static bool Takes(const QImage& image);

    // Draws on `image` (which it Takes) with the canvas's origin at `origin`, in the image's
    // logical coordinates, within `inside` (the canvas's coordinates) and within the
    // rectangles of `region`, whose origin lies at `regionOrigin` in the image. `painter`
    // gives a painter on the image, without transform or clip, for what the canvas does not
    // draw itself; it is asked at each such call and given back in that state. `locale` and
    // `texts` are what a QPainterCanvas would be given. The region must outlive the canvas.
    ImageCanvas(QImage& image, QPoint origin, QRect inside, const QRegion& region,
                QPoint regionOrigin, std::function<QPainter&()> painter, QLocale locale,
                QPainterCanvas::TextCache* texts);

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

  private:
    struct State {
        QPoint Moved;  // the origin, from the canvas's first
        QRect Clip;    // in the canvas's first coordinates
        bool Smooth = false;
    };
    // Fills `rect` (the current coordinates) with an opaque colour.
    void Fill(const QRect& rect, QRgb colour);
    // Blends a glyph's picture (premultiplied) over the image, its top left at the device
    // pixel `at`, within the clip.
    void Blend(const QImage& picture, QPoint at);
    // Whether `rect` (the current coordinates) meets the clip.
    bool Meets(const QRect& rect) const;
    // Draws `draw(QPainterCanvas&)` through the painter, in the canvas's state.
    void ThroughPainter(const std::function<void(QPainterCanvas&)>& draw);

    QImage& image_;
    int ratio_;
    QPoint origin_;
    const QRegion& region_;
    QPoint regionOrigin_;
    std::function<QPainter&()> painter_;
    QLocale locale_;
    QPainterCanvas::TextCache* texts_;
    State state_;
    std::vector<State> saved_;
};

}  // namespace drawing
