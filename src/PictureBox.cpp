#include "PictureBox.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "drawing/Bands.h"
#include "drawing/ImageCanvas.h"

PictureBox::PictureBox(QWidget* parent, bool border)
    : QWidget(parent), border_(border), locale_(locale()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::SetStillPaintHandler(PaintHandler handler) {
    stillHandler_ = std::move(handler);
    StillChanged();
}

void PictureBox::StillChanged() {
    still_ = QImage();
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
    thread_local std::vector<QRect> within;
    within.clear();
    for (const QRect& part : parts)
        within.push_back(part.translated(b, b) & inside);
    return drawing::RegionOf(within);
}

void PictureBox::UpdateWhole() {
    unasked_ = false;
    asked_ = rect();
    update();
}

PictureBox::Above PictureBox::Above::Of(QWidget* parent) {
    Above above{parent, nullptr, QPoint(), parent->rect()};
    QWidget* w = parent;
    for (; !w->isWindow(); w = w->parentWidget()) {
        above.At += w->pos();
        above.Shows &= w->parentWidget()->rect().translated(-above.At);
    }
    above.Window = w;
    return above;
}

const PictureBox::Above& PictureBox::Aboves::For(QWidget* parent) {
    for (std::size_t i = 0; i < count_; ++i)
        if (found_[i].Parent == parent) return found_[i];
    Above& slot = found_[count_ < found_.size() ? count_++ : found_.size() - 1];
    slot = Above::Of(parent);
    return slot;
}

QRect PictureBox::Shown(Aboves& aboves, QWidget*& window, QPoint& at) {
    const QRect own = isVisible() ? rect() : QRect();
    QWidget* parent = isWindow() ? nullptr : parentWidget();
    if (!parent) {
        window = this;
        at = QPoint();
        return own;
    }
    const Above& above = aboves.For(parent);
    window = above.Window;
    at = above.At + pos();
    return own & above.Shows.translated(-pos());
}

bool PictureBox::PaintNow(std::span<const Request> requests) {
    if (requests.empty()) return true;
    // The boxes' window, from the first box's walk up. Boxes with one parent share the walk
    // above it.
    Aboves aboves;
    QWidget* window = nullptr;
    QPoint at;
    requests.front().Box->Shown(aboves, window, at);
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
    for (const Request& r : requests) {
        PictureBox& box = *r.Box;
        QWidget* boxWindow = nullptr;
        const QRect shown = box.Shown(aboves, boxWindow, at);
        if (boxWindow != window || !box.updatesEnabled()) return false;
        // Whole when the toolkit painted the box without being asked since the last frame:
        // what it drew then may lie outside the parts (see UpdateInside).
        QRegion region =
            !r.Parts || box.unasked_ ? QRegion(box.rect()) : box.InsideRegion(*r.Parts);
        if (!shown.contains(region.boundingRect())) region &= shown;  // cut off by a scroll area
        if (region.isEmpty()) continue;
        parts.push_back({&box, std::move(region), at});
    }
    // Everything painted, in the window's coordinates.
    thread_local std::vector<QRect> inWindow;
    inWindow.clear();
    for (const Part& p : parts)
        for (const QRect& r : p.Region)
            inWindow.push_back(r.translated(p.At));
    const QRegion all = drawing::RegionOf(inWindow);
    if (all.isEmpty()) return true;
    // A store the toolkit has not sized for the window yet: it paints the window whole soon.
    if (!QRect(QPoint(), store->size()).contains(all.boundingRect())) return false;
    for (const Part& p : parts)
        p.Box->unasked_ = false;  // painted as asked, or whole
    const qreal ratio = window->devicePixelRatioF();
    store->beginPaint(all);
    {
        QPaintDevice* device = store->paintDevice();
        // A raster store: the still pictures are copied into it row by row.
        QImage* image =
            device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        const QImage::Format format = StillFormat(store);
        // A painter only for what the boxes do not draw straight into the store.
        std::optional<QPainter> begun;
        const auto painterFor = [&]() -> QPainter& {
            if (!begun) begun.emplace(device);
            return *begun;
        };
        for (Part& p : parts) {
            const QImage& still = p.Box->Still(ratio, format);
            const bool copied = image && CopyStill(*image, still, p.Region, p.At);
            if (copied && drawing::ImageCanvas::Takes(*image)) {
                p.Box->PaintMoving(*image, p.Region, p.At, painterFor);
                continue;
            }
            QPainter& painter = painterFor();
            painter.save();
            painter.translate(p.At);
            // One rectangle (a bar's moved end) as a rectangle: Qt then fills without spans.
            if (p.Region.rectCount() == 1)
                painter.setClipRect(p.Region.boundingRect());
            else
                painter.setClipRegion(p.Region);
            p.Box->PaintRegion(painter, p.Region, still, copied);
            painter.restore();
        }
    }
    store->endPaint();
    store->flush(all, handle);
    for (const Part& p : parts)
        p.Box->Painted(p.Region);
    return true;
}

bool PictureBox::CopyStill(QImage& into, const QImage& still, const QRegion& region, QPoint at) {
    // Whole device pixels only (see CachesLayers), and pixels alike in both.
    const qreal ratio = still.devicePixelRatio();
    if (!CachesLayers(ratio) || into.format() != still.format() || into.depth() % 8 != 0 ||
        into.devicePixelRatio() != ratio)
        return false;
    const int r = static_cast<int>(ratio);
    const int bytes = into.depth() / 8;
    // Every rectangle of the region lies within its bounds.
    const QRect bounds = region.boundingRect();
    const QRect fromBounds(bounds.topLeft() * r, bounds.size() * r);
    if (!still.rect().contains(fromBounds) || !into.rect().contains(fromBounds.translated(at * r)))
        return false;
    uchar* bits = into.bits();
    const qsizetype intoLine = into.bytesPerLine(), stillLine = still.bytesPerLine();
    for (const QRect& part : region) {
        const QRect from(part.topLeft() * r, part.size() * r);
        const QRect to = from.translated(at * r);
        const uchar* src = still.constBits() + from.y() * stillLine + from.x() * bytes;
        uchar* dst = bits + to.y() * intoLine + to.x() * bytes;
        const std::size_t row = static_cast<std::size_t>(from.width()) * bytes;
        // A strip a pixel to four wide (a bar's moved end, the cross-hair): copies of a known
        // size, which the compiler makes moves in place, not calls.
        const auto copyRows = [&]<std::size_t N>() {
            for (int y = 0; y < from.height(); ++y, src += stillLine, dst += intoLine)
                std::memcpy(dst, src, N);
            return true;
        };
        const bool narrow = [&]<std::size_t... K>(std::index_sequence<K...>) {
            return ((row == 4 * (K + 1) && copyRows.template operator()<4 * (K + 1)>()) || ...);
        }
        (std::make_index_sequence<4>{});
        if (narrow) continue;
        for (int y = 0; y < from.height(); ++y, src += stillLine, dst += intoLine)
            std::memcpy(dst, src, row);
    }
    return true;
}

int PictureBox::WatchPaints(PaintWatcher watcher) {
    watchers_.emplace_back(++lastWatcher_,
                           std::make_shared<const PaintWatcher>(std::move(watcher)));
    return lastWatcher_;
}

void PictureBox::StopWatching(int watcher) {
    std::erase_if(watchers_, [watcher](const auto& w) { return w.first == watcher; });
}

void PictureBox::Painted(const QRegion& region) {
    if (watchers_.empty()) return;
    // A watcher may start or stop watching from its call: each is called through a share of
    // its own, and with several, from a copy of the list (of shares, not of the watchers).
    if (watchers_.size() == 1) {
        const std::shared_ptr<const PaintWatcher> only = watchers_.front().second;
        (*only)(region);
        return;
    }
    const auto watchers = watchers_;
    for (const auto& w : watchers)
        (*w.second)(region);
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
    {
        drawing::QPainterCanvas canvas(painter, locale_, &texts_);
        stillHandler_(*this, canvas);
    }
    painter.restore();
}

QImage::Format PictureBox::StillFormat(QBackingStore* store) {
    // The format of the window's store, where the store is an image: copying the still
    // picture there is then a plain copy of its bytes.
    const QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image) {
        const QImage::Format format = static_cast<const QImage*>(device)->format();
        if (QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::IgnoresAlpha ||
            format == QImage::Format_ARGB32_Premultiplied)
            return format;
    }
    return QImage::Format_ARGB32_Premultiplied;
}

const QImage& PictureBox::Still(qreal ratio, QImage::Format format) {
    if (!still_.isNull() && still_.devicePixelRatio() == ratio && still_.format() == format)
        return still_;
    still_ = QImage(size() * ratio, format);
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
    // The still layer's numbers may read otherwise in another locale.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::ParentChange)
        locale_ = locale();
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ParentChange || event->type() == QEvent::LocaleChange)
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
    QBackingStore* store = backingStore();
    const QImage& still = Still(devicePixelRatioF(), StillFormat(store));
    // A paint into the window (not a grab) that covers more than the owner asked for.
    const QPaintEngine* engine = painter.paintEngine();
    const bool intoWindow = store && engine && engine->paintDevice() == store->paintDevice();
    if (intoWindow) {
        unasked_ = unasked_ || !(region - asked_).isEmpty();
        asked_ = QRegion();
    }
    PaintRegion(painter, region, still, false);
    painter.end();
    if (intoWindow) Painted(region);
}

void PictureBox::PaintMoving(QImage& into, const QRegion& region, QPoint at,
                             const std::function<QPainter&()>& painter) {
    if (!handler_) return;
    const int b = border_ ? 1 : 0;
    drawing::ImageCanvas canvas(into, at + QPoint(b, b),
                                QRect(0, 0, width() - 2 * b, height() - 2 * b), region, at, painter,
                                locale_, &texts_);
    handler_(*this, canvas);
}

void PictureBox::PaintRegion(QPainter& painter, const QRegion& region, const QImage& still,
                             bool stillCopied) {
    // A region of that many rows (the plot's cross-hair strips) is painted a rectangle at a
    // time, each under a rectangle of its own as the clip, which Qt fills directly.
    if (drawing::PaintsRectByRect(region)) {
        for (const QRect& part : region) {
            painter.save();
            painter.setClipRect(part);
            Paint(painter, still, stillCopied);
            painter.restore();
        }
        return;
    }
    Paint(painter, still, stillCopied);
}

void PictureBox::Paint(QPainter& painter, const QImage& still, bool stillCopied) {
    // The still picture is opaque (see Still): drawn over, its pixels replace what was there.
    if (!stillCopied) painter.drawImage(0, 0, still);
    if (!CachesLayers(still.devicePixelRatio())) {
        PaintBorder(painter);
        PaintStill(painter);
    }
    Inside(painter);
    if (!handler_) return;
    drawing::QPainterCanvas canvas(painter, locale_, &texts_);
    handler_(*this, canvas);
}
