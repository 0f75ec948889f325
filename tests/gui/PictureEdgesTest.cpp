// The frames of the picture boxes at device pixel ratios and font DPIs other than 1 and 96.
//
// Qt reads QT_SCALE_FACTOR and QT_FONT_DPI once, when the QApplication starts; a window
// takes its device pixel ratio from its screen, and the offscreen platform (like X11) turns
// a font DPI above 96 into a ratio as well. Rendering a widget into a pixmap of another ratio
// would leave the screen, the window's backing store and its fonts at the process's ratio,
// so it is no stand-in. Each case runs this test binary again as a child process with the
// environment of the case and a filter for the one test that checks the scale its process
// runs at; that test also runs on its own at the ordinary scale.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "FormFixture.h"
#include "PictureBox.h"
#include "ScaledChild.h"

namespace {

// A straight frame edge of a box, in the box's logical pixels: along row `line` (horizontal)
// or column `line`, from `from` to `to`, both included.
struct Edge {
    const char* name;
    bool horizontal;
    int line, from, to;
};

// The device pixels of an image that logical [a, b) touches at all, and those it covers
// whole.
struct Span {
    int first, end;  // [first, end)
};
Span Touched(double a, double b, double dpr) {
    return {static_cast<int>(std::floor(a * dpr)), static_cast<int>(std::ceil(b * dpr))};
}
Span Covered(double a, double b, double dpr) {
    return {static_cast<int>(std::ceil(a * dpr)), static_cast<int>(std::floor(b * dpr))};
}

// Whether the image shows the edge, the box's top-left corner lying at `origin` (logical):
// one device row (column) within the edge's logical pixel has the colour all along the
// edge. The logical pixel at each end is left out, where the corners meet.
// `detail` tells the most that any one row (column) had otherwise.
bool ShowsEdge(const QImage& image, QPointF origin, const Edge& e, QRgb colour,
               std::string& detail) {
    const double dpr = image.devicePixelRatio();
    const double across = e.horizontal ? origin.y() : origin.x();
    const double along = e.horizontal ? origin.x() : origin.y();
    const int size = e.horizontal ? image.height() : image.width();
    const int length = e.horizontal ? image.width() : image.height();
    const Span band = Touched(across + e.line, across + e.line + 1, dpr);
    const Span span = Covered(along + e.from + 1, along + e.to, dpr);
    const int first = std::max(span.first, 0), end = std::min(span.end, length);
    if (end - first < 1) {
        detail = "the edge is shorter than three pixels";
        return false;
    }
    int best = 0;
    for (int k = std::max(band.first, 0); k < std::min(band.end, size); ++k) {
        int matching = 0;
        for (int j = first; j < end; ++j) {
            const QRgb p = e.horizontal ? image.pixel(j, k) : image.pixel(k, j);
            matching += qRgb(qRed(p), qGreen(p), qBlue(p)) == colour;
        }
        if (matching == end - first) return true;
        best = std::max(best, matching);
    }
    detail = std::to_string(best) + " of " + std::to_string(end - first) +
             " device pixels at most, in device rows/columns " + std::to_string(band.first) + ".." +
             std::to_string(band.end - 1);
    return false;
}

// The bars' border, drawn by PictureBox around the whole box.
std::vector<Edge> BorderEdges(QSize box) {
    const int r = box.width() - 1, b = box.height() - 1;
    return {{"top", true, 0, 0, r},
            {"bottom", true, b, 0, r},
            {"left", false, 0, 0, b},
            {"right", false, r, 0, b}};
}

// The plot's frame, drawn by drawing::PaintAdjustment: from (10, 0) to the box's right edge
// and 11 pixels above its bottom, where the ticks below it begin.
std::vector<Edge> PlotFrameEdges(QSize box) {
    const int r = box.width() - 1, b = box.height() - 11;
    return {{"top", true, 0, 10, r},
            {"bottom", true, b, 10, r},
            {"left", false, 10, 0, b},
            {"right", false, r, 0, b}};
}

using PictureEdges = FormFixture;

// At the scale of this process (the parent test below runs it at others): every picture box
// of the three pedals shows all four edges of its frame, grabbed alone and as part of the
// window, where it lies at a fractional device pixel whenever its position times the ratio
// is not whole.
TEST_F(PictureEdges, EveryBoxShowsFourFrameEdgesAtThisProcessScale) {
    AddUnit(0);
    ASSERT_TRUE(StartAndSettle(1));
    const QImage window = form->grab().toImage();
    const double dpr = window.devicePixelRatio();
    // The parent reads the scale that took effect from this line.
    std::printf("[scale] dpr=%.17g dpi=%.17g\n", dpr, form->screen()->logicalDotsPerInch());

    const QRgb border = qRgb(100, 100, 100), frame = qRgb(0, 0, 0);
    int checked = 0;
    for (const char* pedal : {"Clutch", "Break", "Throttle"}) {
        for (const char* area : {"Deadzone", "Input", "Output", "Adjustment"}) {
            const std::string name = std::string("pb_") + pedal + "_" + area;
            auto* box = Find<PictureBox>(name.c_str());
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->isVisible()) << name;
            const bool plot = !box->HasBorder();
            const auto edges = plot ? PlotFrameEdges(box->size()) : BorderEdges(box->size());
            const QImage alone = box->grab().toImage();
            ASSERT_EQ(alone.devicePixelRatio(), dpr) << name;
            const QPointF inWindow = box->mapTo(form.get(), QPoint(0, 0));
            for (const Edge& e : edges) {
                std::string detail;
                EXPECT_TRUE(ShowsEdge(alone, {0, 0}, e, plot ? frame : border, detail))
                    << name << " alone at ratio " << dpr << ": no " << e.name << " edge, "
                    << detail;
                EXPECT_TRUE(ShowsEdge(window, inWindow, e, plot ? frame : border, detail))
                    << name << " in the window at ratio " << dpr << ", at (" << inWindow.x() << ", "
                    << inWindow.y() << "): no " << e.name << " edge, " << detail;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 48);
}

// QT_SCALE_FACTOR and QT_FONT_DPI of one case.
using Scale = std::tuple<double, int>;

class PictureEdgesScaled : public ::testing::TestWithParam<Scale> {};

TEST_P(PictureEdgesScaled, EveryBoxShowsFourFrameEdges) {
    const auto [factor, fontDpi] = GetParam();
    const QString out = QString::fromStdString(
        RunScaledChild("PictureEdges.EveryBoxShowsFourFrameEdgesAtThisProcessScale", "offscreen",
                       factor, {{"QT_FONT_DPI", QString::number(fontDpi)}}));
    if (out.isEmpty()) return;

    // The scale took effect: as a device pixel ratio, or as the screen's DPI where the
    // platform keeps the ratio at 1 for a font DPI.
    const auto m = QRegularExpression(R"(\[scale\] dpr=([\d.]+) dpi=([\d.]+))").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_DOUBLE_EQ(m.captured(1).toDouble() * m.captured(2).toDouble(), factor * fontDpi)
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ratios, PictureEdgesScaled,
                         ::testing::Combine(::testing::Values(1.0, 1.25, 1.5, 2.0),
                                            ::testing::Values(96, 120, 144)),
                         [](const ::testing::TestParamInfo<Scale>& info) {
                             std::string f = QString::number(std::get<0>(info.param)).toStdString();
                             std::replace(f.begin(), f.end(), '.', '_');
                             return "Factor" + f + "_FontDpi" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
