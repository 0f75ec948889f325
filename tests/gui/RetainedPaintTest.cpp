// The curve plot and the bars are repainted in place where their moving layers draw (see
// PictureBox): what the window's backing store then holds must be what a whole repaint of
// each box draws, after any number of moves and after whatever invalidates the pixels kept
// there.
#include <QBackingStore>
#include <QImage>
#include <functional>
#include <string>

#include "FormFixture.h"
#include "PictureBox.h"

namespace {

class RetainedPaintTest : public FormFixture {
  protected:
    // The box as the window's backing store holds it, and as a whole repaint draws it.
    ::testing::AssertionResult ShowsAsWhole(PictureBox* box) {
        auto* store = dynamic_cast<QImage*>(form->backingStore()->paintDevice());
        if (!store) return ::testing::AssertionFailure() << "the backing store is no image";
        const qreal ratio = store->devicePixelRatio();
        const QRect inWindow(box->mapTo(form.get(), QPoint()), box->size());
        const QRect device((QPointF(inWindow.topLeft()) * ratio).toPoint(),
                           (QSizeF(inWindow.size()) * ratio).toSize());
        const QImage held = store->copy(device).convertToFormat(QImage::Format_RGB32);
        const QImage whole = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (held.size() != whole.size()) return ::testing::AssertionFailure() << "sizes differ";
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < held.height(); ++y)
            for (int x = 0; x < held.width(); ++x)
                if (held.pixel(x, y) != whole.pixel(x, y) && differing++ == 0) first = {x, y};
        if (differing == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differing << " device pixels differ, the first at ("
                                             << first.x() << ", " << first.y() << ")";
    }
};

TEST_F(RetainedPaintTest, PicturesRepaintedWhereTheyMoveArePicturesRepaintedWhole) {
    auto& unit = AddUnit(0);
    unit.SetRaw(1, 9000);
    AddUnit(1);
    ASSERT_TRUE(StartAndSettle(2));
    const char* const boxes[] = {"pb_Break_Adjustment", "pb_Break_Deadzone", "pb_Break_Input",
                                 "pb_Break_Output"};
    std::uint16_t raw = 9000;
    // Runs `act`, then the loop until the plot has been painted after it.
    EventCounter plotPaints(Find<PictureBox>("pb_Break_Adjustment"), QEvent::Paint);
    auto painted = [&](const std::function<void()>& act) {
        const int before = plotPaints.count;
        act();
        return RunUntil([&] { return plotPaints.count > before; }, 2000);
    };
    // Moves the brake a few times, each move painted on its own: up, past the top (the raw
    // value wraps) and down again.
    auto move = [&] {
        for (int i = 0; i < 12; ++i) {
            raw = static_cast<std::uint16_t>(raw + 9100 + 517 * i);
            ASSERT_TRUE(painted([&] { unit.SetRaw(1, raw); })) << "move " << i;
        }
    };
    struct Step {
        const char* what;
        std::function<void()> act;  // ends once what it changed is painted
    };
    const Step steps[] = {
        {"the cross-hair moved", [] {}},
        {"the window hidden and shown again",
         [&] {
             ASSERT_TRUE(painted([&] {
                 form->hide();
                 form->show();
             }));
         }},
        {"part of the plot repainted alone (as after a tooltip over it)",
         [&] {
             auto* plot = Find<PictureBox>("pb_Break_Adjustment");
             ASSERT_TRUE(painted([&] { plot->update(QRect(20, 30, 40, 50)); }));
         }},
        {"the curve changed",
         [&] {
             auto* box = Find<QDoubleSpinBox>("nud_Break_enddead");
             ASSERT_TRUE(painted([&] { box->setValue(box->value() - 7); }));
         }},
        {"the other unit shown and back",
         [&] {
             auto* tabs = Find<QTabWidget>("tc_Product");
             for (int i : {1, 0})
                 ASSERT_TRUE(painted([&] { tabs->setCurrentIndex(i); })) << "page " << i;
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        move();
        if (HasFatalFailure()) return;
        for (const char* name : boxes)
            EXPECT_TRUE(ShowsAsWhole(Find<PictureBox>(name))) << name;
    }
}

}  // namespace
