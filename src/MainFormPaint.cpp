// The picture boxes' paint handler: each box is painted by its channel of the current unit.
#include <QPainter>

#include "MainForm.h"
#include "PictureBox.h"
#include "drawing/LevelBars.h"
#include "drawing/QPainterCanvas.h"
#include "drawing/ResponseCurvePlot.h"

void MainForm::PaintArea(session::Pedal pedal, PictureBox& box, QPainter& inside, Area area) {
    // Painting marks nothing: the frame that asked for it has cleared the marks.
    const pedal::Channel* c = session_->PeekChannel(session_->CurrentDevice(), pedal);
    if (!c) return;  // no unit: the box keeps its background
    drawing::QPainterCanvas canvas(inside, QLocale(), &box.Texts());
    switch (area) {
        case Area::DeadZone:
            drawing::PaintDeadZone(*c, canvas);
            break;
        case Area::Input:
            drawing::PaintInput(*c, canvas);
            break;
        case Area::Output:
            drawing::PaintOutput(*c, canvas);
            break;
        case Area::CrossHair:  // over the still layer
            drawing::PaintCrossHair(*c, canvas);
            break;
        case Area::PlotStill:
            drawing::PaintAdjustmentStill(*c, canvas);
            break;
    }
}

std::vector<QRect> MainForm::CrossHairBounds(session::Pedal pedal) const {
    const pedal::Channel* c = session_->PeekChannel(session_->CurrentDevice(), pedal);
    const auto shape = c ? drawing::PlotShapeOf(*c) : std::nullopt;
    if (!shape) return {};  // nothing drawn
    std::vector<QRect> rects;
    for (const drawing::AreaRect& r : drawing::CrossHairBounds(*shape))
        rects.emplace_back(r.X, r.Y, r.W, r.H);
    return rects;
}
