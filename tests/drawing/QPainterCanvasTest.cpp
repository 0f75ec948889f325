#include "drawing/QPainterCanvas.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "drawing/ImageCanvas.h"
#include "drawing/LevelBars.h"
#include "drawing/PlotFixture.h"
#include "drawing/ResponseCurvePlot.h"
#include "pedal/ChannelGlobal.h"

// Colours in failure messages.
void PrintTo(const QColor& c, std::ostream* os) {
    *os << "argb(" << c.alpha() << ", " << c.red() << ", " << c.green() << ", " << c.blue() << ")";
}

using namespace drawing;
using pedal::ChannelGlobal;

namespace {

// Fonts and text need a GUI application; the offscreen platform needs no display.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "drawing_qt";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);
const pedal::Pen BlackPen{{255, 0, 0, 0}, 1.0f};

// A white 96-dpi image, as the window's surface is.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(White);
    return image;
}

QColor At(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

TEST(QPainterCanvas, FillsBlendTranslucentBrushes) {
    QImage image = Blank(4, 1);
    image.fill(QColor(230, 230, 230));
    {
        QPainter painter(&image);
        QPainterCanvas canvas(painter);
        canvas.FillRectangle(ChannelGlobal::CoverBlack, 0, 0, 2, 1);
        canvas.FillRectangle(ChannelGlobal::LightBlue, 1, 0, 2, 1);
        canvas.FillRectangle(ChannelGlobal::CoverBlack, 2, 0, 1, 1);
    }
    // 230 x (1 - 60 / 255) = 175.9
    EXPECT_NEAR(At(image, 0, 0).red(), 176, 1);
    EXPECT_EQ(At(image, 0, 0).alpha(), 255);
    EXPECT_EQ(At(image, 1, 0), QColor(54, 182, 227)) << "an opaque brush covers";
    EXPECT_NEAR(At(image, 2, 0).blue(), 227 * 195 / 255, 1) << "the cover darkens the bar";
    EXPECT_EQ(At(image, 3, 0), QColor(230, 230, 230));
}

TEST(QPainterCanvas, EmptyOrNegativeRectanglesDrawNothing) {
    const struct { int w, h; } sizes[] = {{0, 5}, {-5, 5}, {5, 0}, {5, -5}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.w << " x " << s.h);
        QImage image = Blank(20, 20);
        {
            QPainter painter(&image);
            QPainterCanvas canvas(painter);
            canvas.FillRectangle(ChannelGlobal::LightBlue, 10, 10, s.w, s.h);
            canvas.FillEllipse(ChannelGlobal::LightBlue, 10, 10, s.w, s.h);
        }
        EXPECT_EQ(image, Blank(20, 20));
    }
}

TEST(QPainterCanvas, OutlineAndThinLinesCoverBothEnds) {
    QImage image = Blank(210, 209);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);  // the canvas starts aliased
        QPainterCanvas canvas(painter);
        canvas.DrawRectangle(BlackPen, 10, 0, 199, 198);
        canvas.DrawLine(BlackPen, 0, 19, 10, 19);
        canvas.DrawLine(BlackPen, 30, 50, 40, 50);
        canvas.DrawLine(BlackPen, 50, 198, 50, 208);
        canvas.DrawLine(BlackPen, 90, 60, 80, 60);  // drawn backwards
    }
    const struct {
        int x, y;
        QColor colour;
    } pixels[] = {
        {10, 100, Black},  {209, 100, Black}, {100, 0, Black},  {100, 198, Black},
        {11, 100, White},  {208, 100, White}, {100, 1, White},  {100, 197, White},
        {100, 199, White}, {9, 100, White},   {0, 19, Black},   {5, 19, Black},
        {0, 18, White},    {0, 20, White},    {30, 50, Black},  {40, 50, Black},
        {41, 50, White},   {29, 50, White},   {50, 208, Black}, {80, 60, Black},
        {90, 60, Black},   {79, 60, White},   {91, 60, White},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(At(image, p.x, p.y), p.colour) << p.x << ", " << p.y;
}

// Above a device pixel ratio of 1 an area may start part of a device pixel in (a box at an
// odd position at 1.5): its surface is clipped to the rounded area. The outline on its first
// row and column and along its last ones, and a thin line on its first row, must keep device
// pixels of their own, even where a fill clipped to the outline's inside reaches up to it.
TEST(QPainterCanvas, OutlineAndThinLinesKeepTheirPixelsAboveRatioOne) {
    constexpr int w = 40, h = 30;  // the area, logical
    const struct {
        double ratio, offset;  // offset: where the area starts, in device pixels
    } cases[] = {{1.25, 0},  {1.25, 0.25}, {1.25, 0.5},  {1.25, 0.75}, {1.5, 0},
                 {1.5, 0.5}, {1.75, 0.25}, {1.75, 0.75}, {2, 0},       {2, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << ", offset " << c.offset);
        QImage image(static_cast<int>(std::ceil((w + 2) * c.ratio)),
                     static_cast<int>(std::ceil((h + 2) * c.ratio)), QImage::Format_ARGB32);
        image.fill(White);
        image.setDevicePixelRatio(c.ratio);
        {
            QPainter painter(&image);
            painter.translate(c.offset / c.ratio, c.offset / c.ratio);
            painter.setClipRect(0, 0, w, h);
            QPainterCanvas canvas(painter);
            canvas.DrawRectangle(BlackPen, 10, 0, w - 11, h - 11);
            canvas.DrawLine(BlackPen, 0, 0, 10, 0);
            SavedState saved(canvas);
            canvas.ClipRectangle(11, 1, w - 12, h - 12);
            canvas.FillRectangle(ChannelGlobal::LightBlue, 0, 0, w, h);
        }
        // The device pixel under the middle of each logical pixel of the outline and line.
        auto device = [&](double x, double y) {
            return At(image, static_cast<int>(std::floor(c.offset + (x + 0.5) * c.ratio)),
                      static_cast<int>(std::floor(c.offset + (y + 0.5) * c.ratio)));
        };
        for (int x = 10; x <= w - 1; ++x) {
            EXPECT_EQ(device(x, 0), Black) << "top, " << x;
            EXPECT_EQ(device(x, h - 11), Black) << "bottom, " << x;
        }
        for (int y = 0; y <= h - 11; ++y) {
            EXPECT_EQ(device(10, y), Black) << "left, " << y;
            EXPECT_EQ(device(w - 1, y), Black) << "right, " << y;
        }
        for (int x = 0; x <= 10; ++x)
            EXPECT_EQ(device(x, 0), Black) << "line, " << x;
        EXPECT_EQ(device(11, 1), QColor(54, 182, 227)) << "the inside is filled";
        EXPECT_EQ(device(w - 2, h - 12), QColor(54, 182, 227)) << "the inside is filled";
    }
}

TEST(QPainterCanvas, AntiAliasingOnlyWhereSwitchedOn) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        QImage image = Blank(30, 30);
        {
            QPainter painter(&image);
            QPainterCanvas canvas(painter);
            canvas.SetAntiAlias(on);
            canvas.DrawLine(ChannelGlobal::LinePen, 2, 3, 27, 20);
        }
        bool blended = false;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 30; ++x) {
                const QColor c = At(image, x, y);
                if (c != White && c != QColor(54, 182, 227)) blended = true;
            }
        }
        EXPECT_EQ(blended, on);
    }
}

// Wide lines along a row or column put down the pixels a stroke with flat caps does, with
// anti-aliasing or without, moved, clipped and at ratios 1, 1.5 and 2, whichever way they
// are drawn.
TEST(QPainterCanvas, WideLinesAlongRowsAndColumnsAsStroked) {
    struct Line {
        float width;
        int x1, y1, x2, y2;
    };
    const Line lines[] = {{2, 5, 0, 5, 29},   {2, 0, 7, 29, 7}, {2, 20, 25, 20, 3},
                          {4, 28, 12, 1, 12}, {2, 0, 0, 0, 29}, {2, 3, 3, 3, 3}};
    for (const bool smooth : {true, false}) {
        for (const qreal ratio : {1.0, 1.5, 2.0}) {
            for (const Line& l : lines) {
                SCOPED_TRACE(testing::Message()
                             << (smooth ? "smooth" : "aliased") << ", ratio " << ratio << ", width "
                             << l.width << ", (" << l.x1 << ", " << l.y1 << ")-(" << l.x2 << ", "
                             << l.y2 << ")");
                auto draw = [&](bool canvasDraws) {
                    QImage image(static_cast<int>(30 * ratio), static_cast<int>(30 * ratio),
                                 QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(White);
                    QPainter painter(&image);
                    painter.translate(1, 2);
                    painter.setClipRect(0, 0, 26, 25);
                    const pedal::Pen pen{{255, 54, 182, 227}, l.width};
                    if (canvasDraws) {
                        QPainterCanvas canvas(painter);
                        canvas.SetAntiAlias(smooth);
                        canvas.DrawLine(pen, l.x1, l.y1, l.x2, l.y2);
                    } else {
                        painter.setRenderHint(QPainter::Antialiasing, smooth);
                        painter.setPen(
                            QPen(QColor(54, 182, 227), l.width, Qt::SolidLine, Qt::FlatCap));
                        painter.drawLine(l.x1, l.y1, l.x2, l.y2);
                    }
                    return image;
                };
                EXPECT_EQ(draw(true), draw(false));
            }
        }
    }
}

// The window hands over a painter moved and clipped to the inside of the area's border; the
// canvas's own clip never reaches past it.
TEST(QPainterCanvas, StaysInsideTheSurfaceTheWindowGives) {
    QImage image = Blank(29, 199);
    {
        QPainter painter(&image);
        painter.translate(1, 1);
        painter.setClipRect(0, 0, 27, 197);
        QPainterCanvas canvas(painter);
        canvas.Save();
        canvas.ClipRectangle(-5, -5, 100, 300);
        canvas.FillRectangle(ChannelGlobal::LightBlue, 0, -1, 29, 199);
        canvas.Restore();
    }
    const QColor blue(54, 182, 227);
    EXPECT_EQ(At(image, 1, 1), blue);
    EXPECT_EQ(At(image, 27, 197), blue);
    for (auto [x, y] : {std::pair{0, 0}, {0, 100}, {28, 100}, {14, 0}, {14, 198}}) {
        EXPECT_EQ(At(image, x, y), White) << "border pixel " << x << ", " << y;
    }
}

TEST(QPainterCanvas, ClipTranslateAndRestore) {
    QImage image = Blank(40, 20);
    {
        QPainter painter(&image);
        QPainterCanvas canvas(painter);
        {
            SavedState saved(canvas);
            canvas.ClipRectangle(11, 1, 5, 5);
            canvas.Translate(10, 0);
            canvas.FillRectangle(ChannelGlobal::LightBlue, -10, -10, 100, 100);
        }
        canvas.FillRectangle(ChannelGlobal::LightBlueSelect, 30, 15, 1, 1);
    }
    const QColor blue(54, 182, 227);
    EXPECT_EQ(At(image, 11, 1), blue);
    EXPECT_EQ(At(image, 15, 5), blue);
    EXPECT_EQ(At(image, 10, 1), White);
    EXPECT_EQ(At(image, 16, 5), White);
    EXPECT_EQ(At(image, 11, 6), White);
    EXPECT_EQ(At(image, 30, 15), QColor(54, 220, 120)) << "origin and clip restored";
}

TEST(QPainterCanvas, GivesThePainterBackAsItFoundIt) {
    QImage image = Blank(20, 20);
    QPainter painter(&image);
    painter.translate(1, 1);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QTransform transform = painter.transform();
    {
        QPainterCanvas canvas(painter);
        EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
        canvas.Save();
        canvas.Save();
        canvas.Translate(5, 5);
        canvas.ClipRectangle(0, 0, 3, 3);
        canvas.SetAntiAlias(true);
        canvas.Restore();
        canvas.Restore();
        canvas.Restore();  // one too many: must not pop the painter's own state
        canvas.Save();
        canvas.Translate(7, 7);  // left saved on purpose
    }
    EXPECT_EQ(painter.transform(), transform);
    EXPECT_FALSE(painter.hasClipping());
    EXPECT_TRUE(painter.testRenderHint(QPainter::Antialiasing));
}

TEST(QPainterCanvas, DecimalSeparatorOfTheGivenLocale) {
    QImage image = Blank(1, 1);
    QPainter painter(&image);
    EXPECT_EQ(
        QPainterCanvas(painter, QLocale(QLocale::German, QLocale::Germany)).DecimalSeparator(),
        ",");
    EXPECT_EQ(QPainterCanvas(painter, QLocale(QLocale::English, QLocale::UnitedStates))
                  .DecimalSeparator(),
              ".");
    EXPECT_EQ(QPainterCanvas(painter).DecimalSeparator(), QLocale().decimalPoint().toStdString());
}

TEST(QPainterCanvas, LabelFontIsArialOrAMetricCompatibleReplacement) {
    const QFont font = QPainterCanvas::ToQFont(LabelFont());
    const QFontInfo info(font);
    EXPECT_TRUE(info.family() == "Arial" || info.family() == "Liberation Sans" ||
                info.family() == "Arimo")
        << info.family().toStdString();
    EXPECT_TRUE(info.bold());
    EXPECT_EQ(font.pointSizeF(), 13.0);
}

// 13 pt on a 96-dpi surface is 17.3 px: the label's digits and brackets stand about 16 px
// tall, centred on the bar's middle and starting below y = 2.
TEST(QPainterCanvas, LabelIsCentredAndSizedInPoints) {
    pedal::Channel ch = fixture::WindowChannel();
    ch.ChannelValueDeadZone = 32768;
    ch.ChannelValue = 40000;
    QImage image = Blank(376, 27);
    {
        QPainter painter(&image);
        QPainterCanvas canvas(painter, QLocale::c());
        canvas.DrawStringCentred(DeadZoneLabel(ch, canvas.DecimalSeparator()), LabelFont(),
                                 {{255, 0, 0, 0}}, 188.0f, 2.0f);
    }
    int left = 376, right = -1, top = 27, bottom = -1;
    for (int y = 0; y < 27; ++y) {
        for (int x = 0; x < 376; ++x) {
            if (At(image, x, y).lightness() < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "the label was drawn";
    EXPECT_NEAR((left + right) / 2.0, 188.0, 2.0);
    EXPECT_GE(top, 2);
    EXPECT_GE(bottom - top + 1, 14);
    EXPECT_LE(bottom - top + 1, 19);
    EXPECT_GT(right - left, 200) << "bold 13 pt text is wide";
}

// An area that keeps its text (the window's boxes) draws its labels as a canvas without the
// cache does: the same ink in the same place, whether the text is new, the same as the last,
// or follows another one, at device pixel ratios 1, 2 and 1.5, inside a border; and the
// cache follows a change of font, colour or ratio.
TEST(QPainterCanvas, KeptTextDrawsAsTextLaidOutInFull) {
    pedal::Channel a = fixture::WindowChannel();
    a.ChannelValueDeadZone = 32768;
    a.ChannelValue = 40000;
    pedal::Channel b = a;
    b.ChannelValueDeadZone = 1234;
    b.ChannelValue = 65535;
    const Font small{"Arial", 9.0f, false};
    const pedal::Brush black{{255, 0, 0, 0}}, blue{{255, 0, 0, 160}};
    struct Step {
        const pedal::Channel* channel;
        Font font;
        pedal::Brush brush;
        qreal ratio;
    };
    const std::vector<Step> steps{{&a, LabelFont(), black, 1},   {&a, LabelFont(), black, 1},
                                  {&b, LabelFont(), black, 1},   {&a, LabelFont(), black, 1},
                                  {&b, small, black, 1},         {&b, LabelFont(), blue, 1},
                                  {&a, LabelFont(), black, 2},   {&b, LabelFont(), black, 2},
                                  {&a, LabelFont(), black, 1.5}, {&b, LabelFont(), black, 1}};

    auto draw = [](const Step& s, QPainterCanvas::TextCache* texts) {
        QImage image(static_cast<int>(378 * s.ratio), static_cast<int>(29 * s.ratio),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(s.ratio);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        image.fill(White);
        QPainter painter(&image);
        painter.translate(1, 1);  // the inside of a border, as the window gives it
        {
            QPainterCanvas canvas(painter, QLocale::c(), texts);
            canvas.DrawStringCentred(DeadZoneLabel(*s.channel, canvas.DecimalSeparator()), s.font,
                                     s.brush, 188.0f, 2.0f);
        }
        return image;
    };
    // The inked pixels' bounds, and how many there are.
    struct Ink {
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, dark = 0;
    };
    auto ink = [](const QImage& image) {
        Ink k;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (At(image, x, y).lightness() < 128) {
                    k.left = std::min(k.left, x);
                    k.right = std::max(k.right, x);
                    k.top = std::min(k.top, y);
                    k.bottom = std::max(k.bottom, y);
                    ++k.dark;
                }
        return k;
    };

    QPainterCanvas::TextCache texts;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const QImage fullImage = draw(steps[i], nullptr);
        const QImage keptImage = draw(steps[i], &texts);
        const Ink full = ink(fullImage), kept = ink(keptImage);
        ASSERT_GT(full.dark, 50);
        // Kerning, hinting and rounding may place a glyph a device pixel apart, no more.
        EXPECT_NEAR(kept.left, full.left, 1);
        EXPECT_NEAR(kept.right, full.right, 1);
        EXPECT_NEAR(kept.top, full.top, 1);
        EXPECT_NEAR(kept.bottom, full.bottom, 1);
        EXPECT_NEAR(kept.dark, full.dark, full.dark / 20);
        // In the colour asked for.
        const QColor want =
            QColor::fromRgba(steps[i].brush.Color.A << 24 | steps[i].brush.Color.R << 16 |
                             steps[i].brush.Color.G << 8 | steps[i].brush.Color.B);
        auto exact = [&](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += At(image, x, y) == want;
            return n;
        };
        EXPECT_GE(exact(keptImage), exact(fullImage) / 2);
    }
}

// A paint of a strip of the label's area (a bar's end moved there) draws in the strip what a
// paint of the whole area draws there, whether the strip crosses the text, touches its edge or
// lies beside it: a text the clip misses is left out whole, never a glyph the clip holds.
TEST(QPainterCanvas, KeptTextUnderAStripClipDrawsWhatTheWholeTextDrawsThere) {
    const pedal::Brush black{{255, 0, 0, 0}};
    const std::string label = "12.3 % | 45.6 %";
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        QPainterCanvas::TextCache texts;
        const auto draw = [&](const QRect& clip) {
            QImage image(static_cast<int>(378 * ratio), static_cast<int>(29 * ratio),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(White);
            QPainter painter(&image);
            painter.translate(1, 1);  // the inside of a border, as the window gives it
            if (!clip.isNull()) painter.setClipRect(clip);
            QPainterCanvas canvas(painter, QLocale::c(), &texts);
            canvas.DrawStringCentred(label, LabelFont(), black, 188.0f, 2.0f);
            return image;
        };
        const QImage whole = draw(QRect());
        const auto darkColumns = [&](const QImage& image, int from, int to) {
            int n = 0;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixel(x, y) != whole.pixel(0, 0)) {
                        ++n;
                        break;
                    }
            return n;
        };
        ASSERT_GT(darkColumns(whole, 0, whole.width()), 40);
        int stripsWithInk = 0;
        for (int x = 0; x < 376; x += 3) {
            const QRect strip(x, 0, 3, 27);  // the inside's coordinates
            const QImage part = draw(strip);
            const int from = static_cast<int>((x + 1) * ratio),
                      to = static_cast<int>((x + 4) * ratio);
            for (int dx = from; dx < to; ++dx)
                for (int y = 0; y < part.height(); ++y)
                    ASSERT_EQ(part.pixel(dx, y), whole.pixel(dx, y)) << "x " << dx << ", y " << y;
            stripsWithInk += darkColumns(part, from, to) > 0;
        }
        EXPECT_GT(stripsWithInk, 10);  // the strips crossed the text
    }
}

// A label whose digits change in places is repainted in those places: a rectangle around each
// run of changed glyphs, left to right and apart, far narrower together than the label. A
// label laid out otherwise (a digit fewer moves the centred text) is repainted whole, and an
// unchanged one not at all. (That the rectangles hold every changed pixel is the test above.)
TEST(QPainterCanvas, InkChangeNamesEachRunOfChangedGlyphs) {
    const auto shape = [](std::uint16_t value) {
        pedal::Channel ch = fixture::WindowChannel();
        ch.ChannelValue = ch.ChannelValueDeadZone = ch.ChannelValueCalculated = value;
        return DeadZoneShapeOf(ch, ".").value();
    };
    const DeadZoneShape a = shape(23000), b = shape(26000), c = shape(9000);
    QPainterCanvas::TextCache texts;
    {
        QImage image(a.W, a.H, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QPainterCanvas canvas(painter, QLocale::c(), &texts);
        PaintDeadZoneShape(a, canvas);
    }
    const qreal labelWidth = texts.Width;
    ASSERT_GT(labelWidth, 100);
    const auto change = [&](const DeadZoneShape& was, const DeadZoneShape& now) {
        const LabelPlace at = DeadZoneLabelPlace(now);
        return QPainterCanvas::InkChange(texts, was.Label, now.Label, at.CentreX, at.Top);
    };

    const auto runs = change(a, b);
    ASSERT_TRUE(runs.has_value());
    ASSERT_GE(runs->size(), 2u) << a.Label << " -> " << b.Label;
    int width = (*runs)[0].width();
    for (std::size_t i = 1; i < runs->size(); ++i) {
        EXPECT_GT((*runs)[i].left(), (*runs)[i - 1].right() + QPainterCanvas::RunGap);
        width += (*runs)[i].width();
    }
    EXPECT_LT(width, labelWidth / 2);

    const auto moved = change(b, c);
    ASSERT_TRUE(moved.has_value());
    ASSERT_EQ(moved->size(), 1u) << b.Label << " -> " << c.Label;
    EXPECT_GE(moved->front().width(), labelWidth);

    const auto same = change(c, c);
    ASSERT_TRUE(same.has_value());
    EXPECT_TRUE(same->empty());
}

// The plot in two layers, the still one and the cross-hair over it, looks as the plot drawn
// in one go, at device pixel ratios 1 and 2, for every curve and wherever the cross-hair is,
// its edges included.
TEST(QPainterCanvas, PlotInLayersAsInOneGo) {
    struct Case {
        const char* name;
        pedal::CALCTYPE type;
        std::uint16_t in, out;
    };
    const Case cases[] = {
        {"linear, middle", pedal::CALCTYPE::Linear, 30000, 30000},
        {"exponential, bottom left", pedal::CALCTYPE::Exponential, 0, 0},
        {"exponential, top right", pedal::CALCTYPE::Exponential, 65535, 65535},
        {"one point, far", pedal::CALCTYPE::OnePoint, 65535, 0},
        {"multi point", pedal::CALCTYPE::MultiPoint, 12345, 23456},
        {"one point, top left", pedal::CALCTYPE::OnePoint, 0, 65535},
    };
    for (const Case& c : cases) {
        for (const int ratio : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " at ratio " + std::to_string(ratio));
            pedal::Channel ch = fixture::WindowChannel();
            ch.CalcType = c.type;
            ch.Exponent = -3;
            ch.ChannelValueDeadZone = c.in;
            ch.ChannelValueCalculated = c.out;
            auto paint = [&](bool layers) {
                QImage image(210 * ratio, 209 * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(White);
                QPainter painter(&image);
                if (layers) {
                    {
                        QPainterCanvas still(painter);
                        PaintAdjustmentStill(ch, still);
                    }
                    QPainterCanvas cross(painter);
                    PaintCrossHair(ch, cross);
                } else {
                    QPainterCanvas canvas(painter);
                    PaintAdjustment(ch, canvas);
                }
                return image;
            };
            EXPECT_EQ(paint(true), paint(false));
        }
    }
}

// Moving the cross-hair changes the plot only inside the cross-hair bounds of where it was
// and where it is, at device pixel ratios 1 and 2: what a window repaints of it.
TEST(QPainterCanvas, CrossHairStaysInItsBounds) {
    struct Case {
        const char* name;
        std::uint16_t fromIn, fromOut, toIn, toOut;
    };
    const Case cases[] = {
        {"a few pixels", 12345, 23456, 13500, 22000},
        {"corner to corner", 0, 0, 65535, 65535},
        {"across", 65535, 0, 100, 65000},
    };
    for (const Case& c : cases) {
        for (const int ratio : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " at ratio " + std::to_string(ratio));
            pedal::Channel ch = fixture::WindowChannel();
            ch.CalcType = pedal::CALCTYPE::MultiPoint;
            auto paint = [&](std::uint16_t in, std::uint16_t out) {
                ch.ChannelValueDeadZone = in;
                ch.ChannelValueCalculated = out;
                QImage image(210 * ratio, 209 * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(White);
                QPainter painter(&image);
                QPainterCanvas canvas(painter);
                PaintAdjustment(ch, canvas);
                return std::pair(image, *PlotShapeOf(ch));
            };
            const auto [from, fromShape] = paint(c.fromIn, c.fromOut);
            const auto [to, toShape] = paint(c.toIn, c.toOut);
            ASSERT_NE(from, to) << "the cross-hair moved";
            QRegion bounds;
            for (const auto& shape : {fromShape, toShape})
                for (const AreaRect& r : CrossHairBounds(shape))
                    bounds += QRect(r.X * ratio, r.Y * ratio, r.W * ratio, r.H * ratio);
            int outside = 0;
            for (int y = 0; y < from.height(); ++y)
                for (int x = 0; x < from.width(); ++x)
                    outside += from.pixel(x, y) != to.pixel(x, y) && !bounds.contains(QPoint(x, y));
            EXPECT_EQ(outside, 0) << "pixels changed outside the cross-hair bounds";
        }
    }
}

// What the bars and the plot say changed between two pictures (the window repaints only
// that) holds every pixel that differs, at device pixel ratios 1 and 2; a bar's strip holds
// nothing else. The dead-zone bar's label adds where the old and the new one ink, as the
// window gets it from the box's text cache.
TEST(QPainterCanvas, ChangesHoldEveryPixelThatDiffers) {
    struct Area {
        const char* name;
        std::function<void(const pedal::Channel&, Canvas&)> paint;
        // What changed from `a` to `b`, with the text cache the paints use.
        std::function<AreaChange(const pedal::Channel& a, const pedal::Channel& b,
                                 QPainterCanvas::TextCache& texts)>
            change;
        std::function<QSize(const pedal::Channel&)> size;
        bool tight;  // every pixel of the change differs
    };
    const Area areas[] = {
        {"dead zone", PaintDeadZone,
         [&](const pedal::Channel& a, const pedal::Channel& b, QPainterCanvas::TextCache& texts) {
             const auto was = DeadZoneShapeOf(a, ".").value(),
                        now = DeadZoneShapeOf(b, ".").value();
             auto parts = DeadZoneChange(was, now);
             if (parts && was.Label != now.Label) {
                 const LabelPlace at = DeadZoneLabelPlace(now);
                 const auto ink =
                     QPainterCanvas::InkChange(texts, was.Label, now.Label, at.CentreX, at.Top);
                 if (!ink) return AreaChange();
                 for (const QRect& r : *ink)
                     parts->push_back({r.x(), r.y(), r.width(), r.height()});
             }
             return parts;
         },
         [](const pedal::Channel& c) {
             const auto s = DeadZoneShapeOf(c, ".").value();
             return QSize(s.W, s.H);
         },
         false},
        {"input", PaintInput,
         [](const pedal::Channel& a, const pedal::Channel& b, QPainterCanvas::TextCache&) {
             return InputChange(InputShapeOf(a).value(), InputShapeOf(b).value());
         },
         [](const pedal::Channel& c) { return QSize(InputShapeOf(c)->W, InputShapeOf(c)->H); },
         true},
        {"output", PaintOutput,
         [](const pedal::Channel& a, const pedal::Channel& b, QPainterCanvas::TextCache&) {
             return OutputChange(OutputShapeOf(a).value(), OutputShapeOf(b).value());
         },
         [](const pedal::Channel& c) { return QSize(OutputShapeOf(c)->W, OutputShapeOf(c)->H); },
         true},
        {"plot", PaintAdjustment,
         [](const pedal::Channel& a, const pedal::Channel& b, QPainterCanvas::TextCache&) {
             return CrossHairChange(PlotShapeOf(a).value(), PlotShapeOf(b).value());
         },
         [](const pedal::Channel& c) { return QSize(PlotShapeOf(c)->W, PlotShapeOf(c)->H); },
         false},
    };
    struct Move {
        std::uint16_t from, to;  // raw, dead-zone and output values alike
    };
    const Move moves[] = {{1000, 1000}, {1000, 1003},   {30000, 20000}, {0, 65535},
                          {65535, 0},   {40000, 40001}, {9999, 10000},  {20000, 20100}};
    for (const Area& area : areas)
        for (const Move& move : moves)
            for (const int ratio : {1, 2}) {
                SCOPED_TRACE(std::string(area.name) + " from " + std::to_string(move.from) +
                             " to " + std::to_string(move.to) + ", ratio " + std::to_string(ratio));
                pedal::Channel a = fixture::WindowChannel(), b = fixture::WindowChannel();
                a.ChannelValue = a.ChannelValueDeadZone = a.ChannelValueCalculated = move.from;
                b.ChannelValue = b.ChannelValueDeadZone = b.ChannelValueCalculated = move.to;
                // The canvas is the inside of the area's border, as the window gives it.
                const QSize size = area.size(a) - QSize(2, 2);
                QPainterCanvas::TextCache texts;
                const auto paint = [&](const pedal::Channel& c) {
                    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(White);
                    QPainter painter(&image);
                    painter.setClipRect(QRect(QPoint(), size));
                    QPainterCanvas canvas(painter, QLocale::c(), &texts);
                    area.paint(c, canvas);
                    return image;
                };
                const QImage before = paint(a);  // gives the cache its font, as the window
                const auto change = area.change(a, b, texts);
                const QImage after = paint(b);
                ASSERT_TRUE(change.has_value()) << "the whole area, for a move";
                QRegion parts;
                for (const AreaRect& r : *change)
                    parts += QRect(r.X * ratio, r.Y * ratio, r.W * ratio, r.H * ratio);
                int outside = 0, unchangedInside = 0;
                for (int y = 0; y < before.height(); ++y)
                    for (int x = 0; x < before.width(); ++x) {
                        const bool differs = before.pixel(x, y) != after.pixel(x, y);
                        if (parts.contains(QPoint(x, y)))
                            unchangedInside += !differs;
                        else
                            outside += differs;
                    }
                EXPECT_EQ(outside, 0) << "pixels changed outside what the change names";
                if (move.from == move.to) {
                    EXPECT_TRUE(change->empty());
                }
                if (area.tight) {
                    EXPECT_EQ(unchangedInside, 0) << "the strip holds more";
                }
            }
}

}  // namespace

// The image canvas draws what QPainterCanvas draws, pixel for pixel, within a clip of several
// rectangles: the fills it writes itself (opaque rectangles, thin and wide lines along rows
// and columns) and what it hands to a painter (translucent fills, sloping and smooth lines,
// outlines, ellipses, text), under its own clips, moves and saved states, at ratios 1 and 2,
// on the window store's formats; and outside the region it touches nothing.
TEST(ImageCanvas, DrawsWhatAPainterCanvasDrawsWithinTheRegion) {
    const pedal::Pen gray2{{255, 230, 230, 230}, 2.0f}, blue1{{255, 0, 0, 200}, 1.0f};
    const pedal::Pen veil1{{90, 200, 0, 0}, 1.0f};
    const pedal::Brush blue{{255, 54, 182, 227}}, cover{{60, 0, 0, 0}}, black{{255, 0, 0, 0}};
    const auto draw = [&](Canvas& c) {
        c.FillRectangle(blue, -5, -5, 60, 30);
        c.FillRectangle(cover, 0, 0, 25, 48);
        c.FillRectangle(blue, 70, 10, 0, 10);  // nothing
        c.DrawLine(blue1, 3, 40, 90, 40);
        c.DrawLine(veil1, 8, 2, 8, 45);
        {
            SavedState saved(c);
            c.ClipRectangle(10, 0, 70, 44);
            c.Translate(10, 0);
            c.DrawLine(gray2, 30, 0, 30, 50);
            c.DrawLine(gray2, 0, 21, 80, 21);
            c.DrawLine(gray2, 5, 5, 5, 5);  // nothing
            c.SetAntiAlias(true);
            c.DrawLine(blue1, 0, 0, 60, 35);
            c.FillEllipse(blue, 40, 2, 12, 9);
            c.DrawRectangle(blue1, 2, 30, 20, 10);
        }
        c.DrawRectangle(blue1, 60, 3, 15, 12);
        c.DrawStringCentred("12.3 % | 45.6 %", LabelFont(), black, 50.0f, 2.0f);
        c.DrawStringCentred("12.3 % | 45.6 %", LabelFont(), black, 50.0f, 2.0f);  // kept
    };
    const QPoint at(7, 3);  // the box in the image; its inside one pixel in
    const QRect inside(0, 0, 100, 50);
    // The box's coordinates: a bar's strip, the cross-hair's, some glyphs; one rectangle; a few
    // small ones (a clip of several rectangles).
    QRegion many;
    for (const QRect& r : {QRect(5, 5, 30, 40), QRect(50, 10, 20, 20), QRect(80, 0, 3, 52),
                           QRect(0, 20, 102, 2), QRect(40, 0, 20, 12)})
        many += r;
    const QRegion one(QRect(5, 5, 30, 40));
    const QRegion few = QRegion(QRect(5, 5, 10, 10)) + QRect(40, 30, 12, 10);
    for (const auto& [region, name] :
         {std::pair(many, "many rows"), std::pair(one, "one"), std::pair(few, "a few")})
        for (const QImage::Format format :
             {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            for (const int ratio : {1, 2}) {
                SCOPED_TRACE(std::string(name) + ", format " + std::to_string(format) + ", ratio " +
                             std::to_string(ratio));
                QImage base(120 * ratio, 60 * ratio, format);
                base.setDevicePixelRatio(ratio);
                base.setDotsPerMeterX(3780);
                base.setDotsPerMeterY(3780);
                for (int y = 0; y < base.height(); ++y)
                    for (int x = 0; x < base.width(); ++x)
                        base.setPixel(x, y, qRgb(x * 2 % 256, y * 3 % 256, 128));
                ASSERT_TRUE(ImageCanvas::Takes(base));

                // As the window paints a box's region through a painter: a region of many rows a
                // rectangle at a time (smooth edges may differ by a step under another clip).
                QImage want = base.copy();
                {
                    QPainter painter(&want);
                    QPainterCanvas::TextCache texts;
                    const auto paint = [&](const QRegion& clip) {
                        painter.save();
                        painter.translate(at);
                        painter.setClipRegion(clip);
                        painter.translate(1, 1);
                        painter.setClipRect(inside, Qt::IntersectClip);
                        {
                            QPainterCanvas canvas(painter, QLocale::c(), &texts);
                            draw(canvas);
                        }
                        painter.restore();
                    };
                    if (PaintsRectByRect(region))
                        for (const QRect& r : region)
                            paint(QRegion(r));
                    else
                        paint(region);
                }
                QImage got = base.copy();
                int painters = 0;
                {
                    std::optional<QPainter> painter;
                    QPainterCanvas::TextCache texts;
                    ImageCanvas canvas(
                        got, at + QPoint(1, 1), inside, region, at,
                        [&]() -> QPainter& {
                            ++painters;
                            if (!painter) painter.emplace(&got);
                            return *painter;
                        },
                        QLocale::c(), &texts);
                    draw(canvas);
                }
                EXPECT_GT(painters, 0);
                int differing = 0;
                QPoint first(-1, -1);
                for (int y = 0; y < want.height(); ++y)
                    for (int x = 0; x < want.width(); ++x)
                        if (want.pixel(x, y) != got.pixel(x, y) && differing++ == 0) first = {x, y};
                EXPECT_EQ(differing, 0)
                    << "the first at (" << first.x() << ", " << first.y() << ")";
                EXPECT_NE(want, base);  // it drew
            }
        }
}

// What it draws itself needs no painter: a frame that moves bars, a cross-hair and a kept
// label asks for none; a translucent fill asks for one.
TEST(ImageCanvas, BarsCrossHairsAndKeptTextAskForNoPainter) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(White);
    QPainterCanvas::TextCache texts;
    int painters = 0;
    std::optional<QPainter> painter;
    const QRegion region(QRect(0, 0, 60, 40));
    ImageCanvas canvas(
        image, QPoint(), QRect(0, 0, 60, 40), region, QPoint(),
        [&]() -> QPainter& {
            ++painters;
            if (!painter) painter.emplace(&image);
            return *painter;
        },
        QLocale::c(), &texts);
    canvas.FillRectangle(pedal::Brush{{255, 54, 182, 227}}, 0, 0, 60, 40);
    canvas.DrawLine(pedal::Pen{{255, 230, 230, 230}, 2.0f}, 30, 0, 30, 40);
    canvas.DrawStringCentred("4.5 %", LabelFont(), pedal::Brush{{255, 0, 0, 0}}, 15.0f, 2.0f);
    EXPECT_EQ(painters, 0);
    int dark = 0;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 29; ++x)
            dark += At(image, x, y).lightness() < 100;
    EXPECT_GT(dark, 10);  // the label is there
    EXPECT_EQ(At(image, 45, 30), QColor(54, 182, 227));
    EXPECT_EQ(At(image, 30, 30), QColor(230, 230, 230));
    canvas.FillRectangle(pedal::Brush{{60, 0, 0, 0}}, 0, 0, 10, 10);
    EXPECT_EQ(painters, 1);
}
