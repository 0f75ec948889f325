#include "PictureBox.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>

PictureBox::PictureBox(QWidget* parent, bool border) : QWidget(parent), border_(border) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::SetStillPaintHandler(PaintHandler handler) {
    stillHandler_ = std::move(handler);
    StillChanged();
}

void PictureBox::SetMovingBounds(BoundsHandler bounds, bool opaque) {
    movingBounds_ = std::move(bounds);
    movingOpaque_ = opaque;
    held_.Valid = false;
}

void PictureBox::StillChanged() {
    still_ = QPixmap();
    held_.Valid = false;
}

void PictureBox::Inside(QPainter& painter) const {
    if (!border_) return;
    // The drawing surface is the inside of the border: origin and clip move in.
    painter.translate(1, 1);
    painter.setClipRect(0, 0, width() - 2, height() - 2);
}

bool PictureBox::CachesLayers(qreal ratio) {
    // A picture copied to a position a fraction of a device pixel in lands rounded to whole
    // device pixels, which may cost the border its first row or column; at such ratios only
    // the background comes from the copy, the border and the still layer are drawn in place.
    return ratio == static_cast<int>(ratio);
}

void PictureBox::PaintBorder(QPainter& painter) const {
    if (!border_) return;
    // The border is the outermost pixel all round, filled rather than stroked. Above a device
    // pixel ratio of 1 a 1-pixel pen is centred on the box's edge: half of it lies outside
    // the box, and the rest may cover no device pixel of it (at 1.5 a box often starts half a
    // device pixel in) or be painted over by the inside, whose clip Qt rounds to whole device
    // pixels. Filled pixels cover whole device pixels, and Qt rounds their sides as it rounds
    // the box's and the inside's, so border and inside meet.
    const QColor colour(100, 100, 100);
    const int w = width(), h = height();
    painter.fillRect(0, 0, w, 1, colour);
    if (h > 1) painter.fillRect(0, h - 1, w, 1, colour);
    if (h > 2) {
        painter.fillRect(0, 1, 1, h - 2, colour);
        if (w > 1) painter.fillRect(w - 1, 1, 1, h - 2, colour);
    }
}

void PictureBox::PaintStill(QPainter& painter) {
    if (!stillHandler_) return;
    painter.save();
    Inside(painter);
    stillHandler_(*this, painter);
    painter.restore();
}

const QPixmap& PictureBox::Still(qreal ratio) {
    if (!still_.isNull() && still_.devicePixelRatio() == ratio) return still_;
    still_ = QPixmap(size() * ratio);
    still_.setDevicePixelRatio(ratio);
    // Opaque, so that copying it is a plain copy of pixels.
    QColor behind = palette().color(QPalette::Window);
    behind.setAlpha(255);
    still_.fill(behind);
    if (QWidget* parent = parentWidget())
        parent->render(&still_, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    if (CachesLayers(ratio)) {
        QPainter painter(&still_);
        PaintBorder(painter);
        PaintStill(painter);
    }
    return still_;
}

void PictureBox::changeEvent(QEvent* event) {
    // What lies behind may look different now.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ParentChange)
        StillChanged();
    QWidget::changeEvent(event);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    StillChanged();
    QWidget::resizeEvent(event);
}

void PictureBox::moveEvent(QMoveEvent* event) {
    StillChanged();  // another part of the parent lies behind it
    QWidget::moveEvent(event);
}

void PictureBox::hideEvent(QHideEvent* event) {
    held_.Valid = false;  // what is shown meanwhile paints over it
    QWidget::hideEvent(event);
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QPixmap& still = Still(ratio);
    QBackingStore* store = backingStore();
    QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!store || !target || target != store->paintDevice()) {
        PaintWhole(painter, still);  // a grab: the backing store holds what it held
        return;
    }
    // A backing store keeps what was painted, unless it clears what it repaints before the
    // paint: it does so for a translucent window only. (An image with an alpha channel under
    // an opaque window is kept: the xcb store paints into premultiplied pixels for speed.)
    const QWindow* handle = window()->windowHandle();
    const bool translucent = window()->testAttribute(Qt::WA_TranslucentBackground) ||
                             (handle && handle->format().hasAlpha());
    const bool retains = target->devType() == QInternal::Image &&
                         (!translucent || !static_cast<QImage*>(target)->hasAlphaChannel());
    const QPoint at = mapTo(window(), QPoint());
    const bool whole = event->region() == QRegion(rect());
    const bool kept = held_.Valid && whole && retains && CachesLayers(ratio) &&
                      held_.Store == store->size() && held_.Ratio == ratio && held_.At == at;
    std::vector<QRect> moving = movingBounds_ ? movingBounds_(*this) : std::vector<QRect>{};
    if (kept)
        PaintMoved(painter, still, moving);
    else
        PaintWhole(painter, still);
    held_.Valid = whole && retains && static_cast<bool>(movingBounds_);
    held_.Store = store->size();
    held_.Ratio = ratio;
    held_.At = at;
    held_.Moving = std::move(moving);
}

void PictureBox::Copy(QPainter& painter, const QPixmap& still, const QRect& part) {
    if (part.isEmpty()) return;
    // The still picture is opaque (see Still): drawn over, its pixels replace what was there.
    const qreal ratio = still.devicePixelRatio();
    if (part == rect())
        painter.drawPixmap(0, 0, still);
    else
        painter.drawPixmap(part, still,
                           QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio,
                                  part.height() * ratio));
}

void PictureBox::PaintWhole(QPainter& painter, const QPixmap& still) {
    Copy(painter, still, rect());
    if (!CachesLayers(still.devicePixelRatio())) {
        PaintBorder(painter);
        PaintStill(painter);
    }
    Inside(painter);
    if (handler_) handler_(*this, painter);
}

void PictureBox::PaintMoved(QPainter& painter, const QPixmap& still,
                            const std::vector<QRect>& moving) {
    // Where the moving layer drew last, as the still picture has it (an opaque layer paints
    // over what it covers now anyway); then the moving layer.
    const int b = border_ ? 1 : 0;
    const QRect inside = rect().adjusted(b, b, -b, -b);
    QRegion back;
    for (const QRect& r : held_.Moving)
        back += r.translated(b, b) & inside;
    if (movingOpaque_)
        for (const QRect& r : moving)
            back -= r.translated(b, b) & inside;
    for (const QRect& r : back)
        Copy(painter, still, r);
    Inside(painter);
    if (handler_) handler_(*this, painter);
}
