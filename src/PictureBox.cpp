#include "PictureBox.h"

#include <QBackingStore>
#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <vector>

PictureBox::PictureBox(QWidget* parent, bool border) : QWidget(parent), border_(border) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::SetStillPaintHandler(PaintHandler handler) {
    stillHandler_ = std::move(handler);
    StillChanged();
}

void PictureBox::StillChanged() {
    still_ = QPixmap();
}

void PictureBox::UpdateInside(const std::vector<QRect>& parts) {
    if (unasked_) {
        UpdateWhole();
        return;
    }
    const QRegion region = InsideRegion(parts);
    asked_ += region;
    update(region);
}

QRegion PictureBox::InsideRegion(const std::vector<QRect>& parts) const {
    const int b = border_ ? 1 : 0;
    const QRect inside = rect().adjusted(b, b, -b, -b);
    QRegion region;
    for (const QRect& part : parts)
        region += part.translated(b, b) & inside;
    return region;
}

void PictureBox::UpdateWhole() {
    unasked_ = false;
    asked_ = rect();
    update();
}

QRect PictureBox::Shown(const QWidget*& window, QPoint& at) const {
    QRect shown = isVisible() ? rect() : QRect();
    at = QPoint();  // this box's origin in the parent of `w`
    const QWidget* w = this;
    for (; !w->isWindow(); w = w->parentWidget()) {
        at += w->pos();
        shown &= w->parentWidget()->rect().translated(-at);
    }
    window = w;
    return shown;
}

bool PictureBox::PaintNow(std::span<const Request> requests) {
    if (requests.empty()) return true;
    QWidget* window = requests.front().Box->window();
    QWindow* handle = window->windowHandle();
    QBackingStore* store = window->backingStore();
    if (!handle || !handle->isExposed() || !store || !store->paintDevice()) return false;
    // At a fractional device pixel ratio the toolkit rounds a paint event's clip and the
    // flushed region to device pixels in its own way, and boxes painted here in parts would
    // not match what it paints whole: there the boxes are asked for paint events.
    if (!CachesLayers(window->devicePixelRatioF())) return false;
    // What each box paints (its coordinates) and where it lies in the window.
    struct Part {
        PictureBox* Box;
        QRegion Region;
        QPoint At;
    };
    std::vector<Part> parts;
    parts.reserve(requests.size());
    QRegion all;
    for (const Request& r : requests) {
        PictureBox& box = *r.Box;
        const QWidget* boxWindow = nullptr;
        QPoint at;
        const QRect shown = box.Shown(boxWindow, at);
        if (boxWindow != window || !box.updatesEnabled()) return false;
        // Whole when the toolkit painted the box without being asked since the last frame:
        // what it drew then may lie outside the parts (see UpdateInside).
        QRegion region =
            !r.Parts || box.unasked_ ? QRegion(box.rect()) : box.InsideRegion(*r.Parts);
        region &= shown;
        if (region.isEmpty()) continue;
        all += region.translated(at);
        parts.push_back({&box, std::move(region), at});
    }
    if (all.isEmpty()) return true;
    // A store the toolkit has not sized for the window yet: it paints the window whole soon.
    if (!QRect(QPoint(), store->size()).contains(all.boundingRect())) return false;
    for (const Part& p : parts)
        p.Box->unasked_ = false;  // painted as asked, or whole
    store->beginPaint(all);
    {
        QPainter painter(store->paintDevice());
        for (Part& p : parts) {
            painter.save();
            painter.translate(p.At);
            painter.setClipRegion(p.Region);
            p.Box->PaintRegion(painter, p.Region);
            painter.restore();
        }
    }
    store->endPaint();
    store->flush(all, handle);
    for (const Part& p : parts)
        p.Box->Painted(p.Region);
    return true;
}

int PictureBox::WatchPaints(PaintWatcher watcher) {
    watchers_.emplace_back(++lastWatcher_, std::move(watcher));
    return lastWatcher_;
}

void PictureBox::StopWatching(int watcher) {
    std::erase_if(watchers_, [watcher](const auto& w) { return w.first == watcher; });
}

void PictureBox::Painted(const QRegion& region) {
    // A watcher may stop watching from its call.
    const auto watchers = watchers_;
    for (const auto& w : watchers)
        w.second(region);
}

void PictureBox::Inside(QPainter& painter) const {
    if (!border_) return;
    // The drawing surface is the inside of the border: origin and clip move in (within any
    // clip already set).
    painter.translate(1, 1);
    painter.setClipRect(0, 0, width() - 2, height() - 2,
                        painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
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

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRegion& region = event->region();
    // A paint into the window (not a grab) that covers more than the owner asked for.
    QBackingStore* store = backingStore();
    const QPaintEngine* engine = painter.paintEngine();
    const bool intoWindow = store && engine && engine->paintDevice() == store->paintDevice();
    if (intoWindow) {
        unasked_ = unasked_ || !(region - asked_).isEmpty();
        asked_ = QRegion();
    }
    PaintRegion(painter, region);
    painter.end();
    if (intoWindow) Painted(region);
}

void PictureBox::PaintRegion(QPainter& painter, const QRegion& region) {
    const QPixmap& still = Still(devicePixelRatioF());
    // Under a clip of several rectangles Qt fills span by span, a row of each rectangle at a
    // time, and hands a fill of more than about a hundred spans to its thread pool. A region
    // of that many (the plot's cross-hair strips) is painted a rectangle at a time instead,
    // each under a rectangle of its own as the clip, which Qt fills directly.
    int spans = 0;
    if (region.rectCount() > 1)
        for (const QRect& part : region)
            spans += part.height();
    if (spans > 64) {
        for (const QRect& part : region) {
            painter.save();
            painter.setClipRect(part);
            Paint(painter, still);
            painter.restore();
        }
        return;
    }
    Paint(painter, still);
}

void PictureBox::Paint(QPainter& painter, const QPixmap& still) {
    // The still picture is opaque (see Still): drawn over, its pixels replace what was there.
    painter.drawPixmap(0, 0, still);
    if (!CachesLayers(still.devicePixelRatio())) {
        PaintBorder(painter);
        PaintStill(painter);
    }
    Inside(painter);
    if (handler_) handler_(*this, painter);
}
