// The curve plot and the bars are repainted only where their pictures changed (see
// PictureBox): what the window's backing store then holds must be what a whole repaint of
// each box draws, after any number of moves and after whatever invalidates the pixels kept
// there; and a move repaints little of each box.
#include <QBackingStore>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "FormFixture.h"
#include "PictureBox.h"

namespace {

class RetainedPaintTest : public FormFixture {
  protected:
    // The box as the window's backing store holds it, and as a whole repaint draws it where
    // it lies. At a fractional device pixel ratio the boxes are painted through paint events
    // (PictureBox::CachesLayers), and the antialiased curve is rasterised under each paint's
    // clip: where a clip's edge crosses it, a pixel's coverage may move by a level or two.
    // There each channel may differ by `Rounding`; a pixel left behind by an old cross-hair or
    // bar differs by far more.
    static constexpr int Rounding = 8;
    ::testing::AssertionResult ShowsAsWhole(PictureBox* box) {
        // The store's image, which may be another object after each paint when the toolkit
        // scales.
        const auto storeImage = [&] {
            return dynamic_cast<QImage*>(form->backingStore()->paintDevice());
        };
        const QImage* store = storeImage();
        if (!store) return ::testing::AssertionFailure() << "the backing store is no image";
        const qreal ratio = store->devicePixelRatio();
        const QRect inWindow(box->mapTo(form.get(), QPoint()), box->size());
        const QRect device((QPointF(inWindow.topLeft()) * ratio).toPoint(),
                           (QSizeF(inWindow.size()) * ratio).toSize());
        const QImage held = store->copy(device).convertToFormat(QImage::Format_RGB32);
        box->repaint();
        store = storeImage();
        if (!store) return ::testing::AssertionFailure() << "the backing store is no image";
        const QImage whole = store->copy(device).convertToFormat(QImage::Format_RGB32);
        if (held.size() != whole.size()) return ::testing::AssertionFailure() << "sizes differ";
        const int allowed = ratio == std::floor(ratio) ? 0 : Rounding;
        const auto apart = [](QRgb a, QRgb b) {
            return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b))});
        };
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < held.height(); ++y)
            for (int x = 0; x < held.width(); ++x)
                if (apart(held.pixel(x, y), whole.pixel(x, y)) > allowed && differing++ == 0)
                    first = {x, y};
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
    PaintCounter plotPaints(Find<PictureBox>("pb_Break_Adjustment"));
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

// The region of each paint of the boxes it watches.
class PaintRegions {
  public:
    explicit PaintRegions(const std::vector<PictureBox*>& boxes) {
        for (PictureBox* box : boxes)
            counters_.push_back(std::make_unique<PaintCounter>(box));
        for (std::size_t i = 0; i < boxes.size(); ++i)
            boxes_[boxes[i]] = counters_[i].get();
    }
    // The last paint of each box since Clear.
    std::map<PictureBox*, QRegion> Last() const {
        std::map<PictureBox*, QRegion> last;
        for (const auto& [box, counter] : boxes_)
            if (counter->count > cleared_.at(box)) last[box] = counter->last;
        return last;
    }
    // Everything each box painted since Clear, joined.
    std::map<PictureBox*, QRegion> Since() const {
        std::map<PictureBox*, QRegion> since;
        for (const auto& [box, counter] : boxes_)
            if (counter->count > cleared_.at(box)) since[box] = counter->all;
        return since;
    }
    void Clear() {
        for (const auto& [box, counter] : boxes_) {
            cleared_[box] = counter->count;
            counter->all = QRegion();
        }
    }

  private:
    std::vector<std::unique_ptr<PaintCounter>> counters_;
    std::map<PictureBox*, PaintCounter*> boxes_;
    std::map<PictureBox*, int> cleared_;
};

TEST_F(RetainedPaintTest, AMoveRepaintsOnlyWhereThePicturesChanged) {
    auto& unit = AddUnit(0);
    unit.SetRaw(1, 20000);
    ASSERT_TRUE(StartAndSettle(1));
    // Under X the server's word that the window shows may come after the units settle: the
    // whole paint that follows it is not a move's.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::sendPostedEvents();
    auto* deadZone = Find<PictureBox>("pb_Break_Deadzone");
    auto* input = Find<PictureBox>("pb_Break_Input");
    auto* output = Find<PictureBox>("pb_Break_Output");
    auto* plot = Find<PictureBox>("pb_Break_Adjustment");
    PaintRegions regions({deadZone, input, output, plot});
    // Two moves: the first may repaint whole what was painted without the window asking
    // (the first show); the second repaints parts.
    for (const std::uint16_t raw : {std::uint16_t{23000}, std::uint16_t{26000}}) {
        regions.Clear();
        unit.SetRaw(1, raw);
        // Painted in the frame that took the move (or after): a paint of the values before it
        // would let this move and the next one meet in one frame.
        ASSERT_TRUE(RunUntil(
            [&] { return Unit(0).BreakChannel.ChannelValue == raw && regions.Last().size() == 4; },
            2000))
            << raw;
    }
    auto last = regions.Last();
    // The input bar ends about 9 pixels further right, the output bar as much higher, the
    // cross-hair moved both ways; the label's digits changed.
    const auto area = [](const QRegion& r) {
        qint64 a = 0;
        for (const QRect& part : r)
            a += qint64{part.width()} * part.height();
        return a;
    };
    const QRegion in = last[input], out = last[output];
    EXPECT_LE(in.boundingRect().width(), 12) << "input";
    EXPECT_EQ(in.boundingRect().height(), input->height() - 2) << "input";
    EXPECT_LE(out.boundingRect().height(), 12) << "output";
    EXPECT_EQ(out.boundingRect().width(), output->width() - 2) << "output";
    // The cross-hair's lines where they were and where they are: each two pixels wide.
    EXPECT_LT(area(last[plot]), qint64{plot->width()} * plot->height() / 15) << "plot";
    // The bar's strip and the label's changed digits alone, not the text between them.
    EXPECT_LT(area(last[deadZone]), qint64{deadZone->width()} * deadZone->height() / 2)
        << "dead zone";
    for (PictureBox* box : {deadZone, input, output, plot})
        EXPECT_TRUE(ShowsAsWhole(box)) << box->objectName().toStdString();

    // A changed dead zone moves the dead-zone bar's covers, another curve changes the plot's
    // still layer: those boxes are repainted whole. The unit's values follow the new settings,
    // so the cross-hair may move in a later frame, a paint of its own: what counts is that
    // the boxes were painted whole since the change, not which paint came last.
    regions.Clear();
    auto* end = Find<QDoubleSpinBox>("nud_Break_enddead");
    end->setValue(end->value() - 5);
    Find<QRadioButton>("rb_Break_Exponential")->click();
    const auto whole = [&] {
        auto since = regions.Since();
        return since[plot] == QRegion(plot->rect()) && since[deadZone] == QRegion(deadZone->rect());
    };
    RunUntil(whole, 2000);
    auto since = regions.Since();
    EXPECT_EQ(since[plot], QRegion(plot->rect()));
    EXPECT_EQ(since[deadZone], QRegion(deadZone->rect()));
    for (PictureBox* box : {deadZone, input, output, plot})
        EXPECT_TRUE(ShowsAsWhole(box)) << box->objectName().toStdString();
}

}  // namespace
