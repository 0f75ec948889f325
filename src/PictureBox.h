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
//
// A live view paints its boxes' changed parts at once (PaintNow): straight into the window's
// backing store, one flush for all, without the toolkit's paint events and their bookkeeping.
// The toolkit's own paints (a box shown, uncovered, resized) still come as paint events and
// draw the same picture.
#pragma once

#include <QImage>
#include <QLocale>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "drawing/QPainterCanvas.h"

class QBackingStore;
class QPainter;

class PictureBox : public QWidget {
  public:
    // Draws on the box's inside: a QPainterCanvas on the toolkit's paints, an ImageCanvas on
    // the window's store in a live frame (PaintNow), in the box's locale.
    using PaintHandler = std::function<void(PictureBox& box, drawing::Canvas& inside)>;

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

    // A box's part of a frame: the parts of its inside that changed, as UpdateInside takes
    // them; none: the whole box.
    struct Request {
        PictureBox* Box = nullptr;
        const std::vector<QRect>* Parts = nullptr;
    };
    // Paints what each request asks, where the box is shown, into the backing store of the
    // boxes' window (one window for all), and shows it with one flush. False, having painted
    // nothing, when the window cannot be painted now (not exposed, no backing store, updates
    // off) or not so (a fractional device pixel ratio): the caller asks with
    // UpdateInside/UpdateWhole instead. A box not shown is not
    // painted; the toolkit paints it whole when it shows it.
    static bool PaintNow(std::span<const Request> requests);

    // Each paint of the box into its window, with the region painted (the box's coordinates):
    // a paint event's or PaintNow's; a grab is none. WatchPaints returns the number that
    // StopWatching takes.
    using PaintWatcher = std::function<void(const QRegion& painted)>;
    int WatchPaints(PaintWatcher watcher);
    void StopWatching(int watcher);
    bool HasBorder() const { return border_; }
    // The text the box drew last, laid out (see QPainterCanvas).
    drawing::QPainterCanvas::TextCache& Texts() { return texts_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    // The background, the border and the still layer at the box's device pixel ratio, in
    // the format of the window's store where that is an image (see StillFormat).
    const QImage& Still(qreal ratio, QImage::Format format);
    static QImage::Format StillFormat(QBackingStore* store);
    // Copies the still picture within `region` (the box's coordinates) into the window's
    // store `into`, the box at `at` there: the bytes themselves, row by row, where both are
    // alike (format, whole device pixel ratio); false, having copied nothing, where not.
    static bool CopyStill(QImage& into, const QImage& still, const QRegion& region, QPoint at);
    // Sets `painter` to the inside of the border.
    void Inside(QPainter& painter) const;
    // Whether the border and the still layer are kept in the still picture (whole device
    // pixel ratios) or drawn at every paint (fractional ones).
    static bool CachesLayers(qreal ratio);
    void PaintBorder(QPainter& painter) const;
    void PaintStill(QPainter& painter);
    // The whole picture, within the painter's clip; the still picture's part only when it is
    // not there already (`stillCopied`).
    void Paint(QPainter& painter, const QImage& still, bool stillCopied);
    // The moving layer within `region` (the box's coordinates), straight into the window's
    // store `into`, the box at `at` there, the still picture already copied; a painter from
    // `painter` for what the image canvas does not draw itself.
    void PaintMoving(QImage& into, const QRegion& region, QPoint at,
                     const std::function<QPainter&()>& painter);
    // The picture within `region` (the box's coordinates), the painter at the box's origin
    // and clipped to the region.
    void PaintRegion(QPainter& painter, const QRegion& region, const QImage& still,
                     bool stillCopied);
    // The region of the box `parts` of its inside name (see UpdateInside).
    QRegion InsideRegion(const std::vector<QRect>& parts) const;
    // Tells the watchers of a paint into the window.
    void Painted(const QRegion& region);
    // A box's parent as a paint finds it: its window, its origin there and the part of it its
    // own ancestors show (its coordinates).
    struct Above {
        QWidget* Parent = nullptr;
        QWidget* Window = nullptr;
        QPoint At;
        QRect Shows;
        static Above Of(QWidget* parent);
    };
    // The parents one paint has found, each walked up once (past the last slot, the last is
    // walked again for each new one).
    class Aboves {
      public:
        const Above& For(QWidget* parent);

      private:
        std::array<Above, 16> found_;
        std::size_t count_ = 0;
    };
    // Where the box's ancestors show it (the scroll area's viewport may cut it off; empty when
    // it is not shown), with its window and its origin there.
    QRect Shown(Aboves& aboves, QWidget*& window, QPoint& at);

    bool border_;
    PaintHandler handler_;
    PaintHandler stillHandler_;
    QImage still_;
    drawing::QPainterCanvas::TextCache texts_;
    QLocale locale_;  // the box's, kept (a QLocale made afresh takes a lock)
    // What the owner asked to repaint since the last paint into the window, and whether a
    // paint there covered more than that.
    QRegion asked_;
    bool unasked_ = true;
    std::vector<std::pair<int, std::shared_ptr<const PaintWatcher>>> watchers_;
    int lastWatcher_ = 0;
};
