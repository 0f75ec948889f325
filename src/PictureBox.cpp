#include "PictureBox.h"

#include <QPainter>

PictureBox::PictureBox(QWidget* parent, bool border) : QWidget(parent), border_(border) {}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (border_) {
        // The border is the outermost pixel all round, filled rather than stroked. Above a
        // device pixel ratio of 1 a 1-pixel pen is centred on the box's edge: half of it lies
        // outside the box, and the rest may cover no device pixel of it (at 1.5 a box often
        // starts half a device pixel in) or be painted over by the inside, whose clip Qt
        // rounds to whole device pixels. Filled pixels cover whole device pixels, and Qt
        // rounds their sides as it rounds the box's and the inside's, so border and inside meet.
        const QColor colour(100, 100, 100);
        const int w = width(), h = height();
        painter.fillRect(0, 0, w, 1, colour);
        if (h > 1) painter.fillRect(0, h - 1, w, 1, colour);
        if (h > 2) {
            painter.fillRect(0, 1, 1, h - 2, colour);
            if (w > 1) painter.fillRect(w - 1, 1, 1, h - 2, colour);
        }
        // The drawing surface is the inside of the border: origin and clip move in.
        painter.translate(1, 1);
        painter.setClipRect(0, 0, w - 2, h - 2);
    }
    if (handler_) handler_(*this, painter);
}
