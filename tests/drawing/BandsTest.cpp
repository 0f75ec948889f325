#include "drawing/Bands.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QRegion>
#include <random>
#include <vector>

namespace {

QRegion Joined(const std::vector<QRect>& rects) {
    QRegion region;
    for (const QRect& r : rects)
        region += r;
    return region;
}

std::vector<QRect> RectsOf(const QRegion& region) {
    return {region.begin(), region.end()};
}

// The toolkit's own unions are the reference: the same rectangles in the same order, so that a
// region made here is one the toolkit's operations take as its own.
void ExpectAsJoined(const std::vector<QRect>& rects) {
    std::vector<QRect> bands;
    drawing::Bands(rects, bands);
    const QRegion joined = Joined(rects);
    EXPECT_EQ(bands, RectsOf(joined));
    const QRegion made = drawing::RegionOf(rects);
    EXPECT_EQ(made, joined);
    EXPECT_EQ(made.boundingRect(), joined.boundingRect());
    // Operations on it: a region whose bands were out of order or overlapping would give
    // other answers here.
    const QRect probe(5, 7, 23, 11);
    EXPECT_EQ(made.intersected(probe), joined.intersected(probe));
    EXPECT_EQ(made.subtracted(QRegion(probe)), joined.subtracted(QRegion(probe)));
    EXPECT_EQ(made.united(probe), joined.united(probe));
    EXPECT_EQ(made.translated(3, -2), joined.translated(3, -2));
    EXPECT_EQ(made.contains(probe), joined.contains(probe));
}

TEST(Bands, MatchTheToolkitsUnions) {
    const std::vector<std::vector<QRect>> cases = {
        {},
        {QRect(3, 4, 0, 5)},                         // empty
        {QRect(3, 4, 10, 5)},                        // one
        {QRect(0, 0, 10, 10), QRect(5, 5, 10, 10)},  // overlapping
        {QRect(0, 0, 10, 10), QRect(10, 0, 5, 10)},  // touching side by side
        {QRect(0, 0, 10, 10), QRect(0, 10, 10, 4)},  // one on the other, same columns
        {QRect(0, 0, 10, 10), QRect(2, 2, 3, 3)},    // one within the other
        {QRect(0, 0, 4, 10), QRect(20, 0, 4, 10), QRect(8, 3, 2, 2)},
        // A cross-hair's old and new lines and a label's runs, as a frame gives them.
        {QRect(56, 1, 2, 180), QRect(58, 1, 2, 180), QRect(11, 136, 198, 2), QRect(11, 138, 198, 2),
         QRect(69, 3, 49, 19), QRect(151, 3, 46, 19)},
        {QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), QRect(-5, -5, 3, 3)},  // repeated, negative
    };
    for (const auto& rects : cases) {
        SCOPED_TRACE(testing::PrintToString(rects.size()) + " rectangles");
        ExpectAsJoined(rects);
    }
}

TEST(Bands, MatchTheToolkitsUnionsOnRandomRectangles) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> at(0, 40), size(0, 16), count(1, 24);
    for (int round = 0; round < 500; ++round) {
        std::vector<QRect> rects(static_cast<std::size_t>(count(random)));
        for (QRect& r : rects)
            r = QRect(at(random), at(random), size(random), size(random));
        SCOPED_TRACE(round);
        ExpectAsJoined(rects);
        if (HasFailure()) break;
    }
}

}  // namespace
