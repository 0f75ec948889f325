// The picture boxes' paint handler: each box is painted by its channel of the current unit.
#include "MainForm.h"
#include "PictureBox.h"
#include "drawing/LevelBars.h"
#include "drawing/ResponseCurvePlot.h"

void MainForm::PaintArea(session::Pedal pedal, drawing::Canvas& canvas, Area area) {
    // Painting marks nothing: the frame that asked for it has cleared the marks.
    const pedal::Channel* c = session_->PeekChannel(ShownUnit(), pedal);
    if (!c) return;  // no unit: the box keeps its background
    switch (area) {
        case Area::DeadZone: {
            // The shape the last frame marked, as the window shows it: its label is formatted
            // once a frame, not for each part of the box painted. Worked out here before a
            // frame has marked one.
            const auto& shown = shown_[static_cast<std::size_t>(session::IndexOf(pedal))].DeadZone;
            if (shown) {
                drawing::PaintDeadZoneShape(*shown, canvas);
            } else if (const auto shape = drawing::DeadZoneShapeOf(*c, separator_)) {
                drawing::PaintDeadZoneShape(*shape, canvas);
            }
            break;
        }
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
