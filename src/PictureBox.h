// A custom-painted area: its owner paints it on request; it may draw a 1-pixel border, in
// which case the painter given to the owner covers only the inside.
//
// The box is opaque and keeps what does not move in a picture of its own: what its parent
// shows behind it, the border and the owner's still layer (for the curve plot: frame, ticks
// and curve). A paint copies that picture and draws only the moving part over it, so
// repainting a box many times a second neither repaints the group boxes around it nor draws
// the curve again. The still layer is drawn anew when the owner says it changed.
//
// A moving layer that covers little of a large box (the plot's cross-hair) may say where it
// draws. While the window's backing store still holds the box as it was last painted whole
// there, a paint copies back only where the moving layer drew last and draws it again: a
// few thin strips instead of the whole picture; a moving layer that paints its bounds opaque
// (a bar) has only what it no longer covers copied back. Anything that could have changed those
// pixels behind the box's back (the box hidden, moved or resized, a new backing store or
// device pixel ratio, a partial repaint, a change of the still layer) makes the next paint
// whole again; so does a paint into anything but the backing store (a grab).
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

#include "drawing/QPainterCanvas.h"

class QPainter;

class PictureBox : public QWidget {
  public:
    using PaintHandler = std::function<void(PictureBox& box, QPainter& inside)>;
    // Where the moving layer draws now, in the inside's coordinates: every pixel it may touch.
    using BoundsHandler = std::function<std::vector<QRect>(PictureBox& box)>;

    PictureBox(QWidget* parent, bool border);
    // What moves: drawn at every paint, over the still picture.
    void SetPaintHandler(PaintHandler handler) { handler_ = std::move(handler); }
    // Where the moving layer draws (none by default: every paint copies the whole picture).
    // `opaque`: it covers every pixel of its bounds with opaque colour, so what it covers
    // now need not be copied back first.
    void SetMovingBounds(BoundsHandler bounds, bool opaque = false);
    // What changes only now and then: drawn into the still picture (none by default).
    void SetStillPaintHandler(PaintHandler handler);
    // The still layer looks different now: it is drawn anew at the next paint.
    void StillChanged();
    bool HasBorder() const { return border_; }
    // The text the box drew last, laid out (see QPainterCanvas).
    drawing::QPainterCanvas::TextCache& Texts() { return texts_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The background, the border and the still layer at the box's device pixel ratio.
    const QPixmap& Still(qreal ratio);
    // Sets `painter` to the inside of the border.
    void Inside(QPainter& painter) const;
    // Whether the border and the still layer are kept in the still picture (whole device
    // pixel ratios) or drawn at every paint (fractional ones).
    static bool CachesLayers(qreal ratio);
    void PaintBorder(QPainter& painter) const;
    void PaintStill(QPainter& painter);
    // Copies `part` of the still picture into the box.
    void Copy(QPainter& painter, const QPixmap& still, const QRect& part);
    // The whole picture, or only where the moving layer was and is: see the top.
    void PaintWhole(QPainter& painter, const QPixmap& still);
    // `moving`: where the moving layer draws now.
    void PaintMoved(QPainter& painter, const QPixmap& still, const std::vector<QRect>& moving);

    bool border_;
    PaintHandler handler_;
    PaintHandler stillHandler_;
    BoundsHandler movingBounds_;
    bool movingOpaque_ = false;
    // What the backing store holds of the box, as of its last paint there: valid when that
    // paint left the whole box as its handlers drew it, with the moving layer in `moving`.
    struct Held {
        bool Valid = false;
        QSize Store;
        qreal Ratio = 0;
        QPoint At;  // the box's place in its window
        std::vector<QRect> Moving;
    } held_;
    QPixmap still_;
    drawing::QPainterCanvas::TextCache texts_;
};
