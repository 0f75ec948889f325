// A custom-painted area: its owner paints it on request; it may draw a 1-pixel border, in
// which case the painter given to the owner covers only the inside.
//
// The box is opaque and keeps what does not move in a picture of its own: what its parent
// shows behind it, the border and the owner's still layer (for the curve plot: frame, ticks
// and curve). A paint copies that picture and draws the moving part over it, so repainting a
// box many times a second neither repaints the group boxes around it nor draws the curve
// again. The still layer is drawn anew when the owner says it changed.
//
// An owner that knows where its picture changed (a bar's end moved, the plot's cross-hair
// moved) repaints only those parts (UpdateInside): the window's backing store keeps the rest
// of the box as it was painted, and only the changed pixels reach the screen.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

#include "drawing/QPainterCanvas.h"

class QPainter;

class PictureBox : public QWidget {
  public:
    using PaintHandler = std::function<void(PictureBox& box, QPainter& inside)>;

    PictureBox(QWidget* parent, bool border);
    // What moves: drawn at every paint, over the still picture.
    void SetPaintHandler(PaintHandler handler) { handler_ = std::move(handler); }
    // What changes only now and then: drawn into the still picture (none by default).
    void SetStillPaintHandler(PaintHandler handler);
    // The still layer looks different now: it is drawn anew at the next paint.
    void StillChanged();
    // Repaints `parts` of the inside (in the inside's coordinates) at the next paint; the
    // whole box when a paint the owner did not ask for has been there since its last request
    // (it drew what the owner's state was then, which the owner's parts may not cover).
    void UpdateInside(const std::vector<QRect>& parts);
    // Repaints the whole box at the next paint.
    void UpdateWhole();
    bool HasBorder() const { return border_; }
    // The text the box drew last, laid out (see QPainterCanvas).
    drawing::QPainterCanvas::TextCache& Texts() { return texts_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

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
    // The whole picture, within the painter's clip.
    void Paint(QPainter& painter, const QPixmap& still);

    bool border_;
    PaintHandler handler_;
    PaintHandler stillHandler_;
    QPixmap still_;
    drawing::QPainterCanvas::TextCache texts_;
    // What the owner asked to repaint since the last paint into the window, and whether a
    // paint there covered more than that.
    QRegion asked_;
    bool unasked_ = true;
};
