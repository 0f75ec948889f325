#include "drawing/Bands.h"

#include <algorithm>
#include <utility>

namespace drawing {

namespace {

// What a sweep works in, kept from call to call: a frame sweeps every box's parts and the
// window's, and would otherwise allocate for each.
struct Scratch {
    std::vector<QRect> ByTop;                  // the rectangles, by their top row
    std::vector<int> Edges;                    // every top, and every row after a bottom
    std::vector<QRect> Active;                 // those the sweep is in
    std::vector<std::pair<int, int>> Columns;  // [left, right + 1] of a band
    std::vector<QRect> Out;
};

Scratch& ScratchOfThisThread() {
    thread_local Scratch s;
    return s;
}

}  // namespace

void Bands(std::span<const QRect> rects, std::vector<QRect>& out) {
    out.clear();
    Scratch& s = ScratchOfThisThread();
    s.ByTop.clear();
    s.Edges.clear();
    for (const QRect& r : rects) {
        if (r.isEmpty()) continue;
        s.ByTop.push_back(r);
        s.Edges.push_back(r.top());
        s.Edges.push_back(r.bottom() + 1);
    }
    std::sort(s.ByTop.begin(), s.ByTop.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::sort(s.Edges.begin(), s.Edges.end());
    s.Edges.erase(std::unique(s.Edges.begin(), s.Edges.end()), s.Edges.end());

    s.Active.clear();
    std::size_t next = 0;      // the first rectangle the sweep has not reached
    std::size_t lastBand = 0;  // where the last band's rectangles begin in `out`
    int lastBandEnd = 0;       // the row after it; it exists when `out` is not empty
    for (std::size_t e = 0; e + 1 < s.Edges.size(); ++e) {
        const int top = s.Edges[e], end = s.Edges[e + 1];
        // In: those that begin here. Out: those that ended above. Each rectangle's top and
        // bottom are edges, so one that is in covers the band whole.
        for (; next < s.ByTop.size() && s.ByTop[next].top() == top; ++next)
            s.Active.push_back(s.ByTop[next]);
        std::erase_if(s.Active, [top](const QRect& r) { return r.bottom() < top; });
        if (s.Active.empty()) continue;
        s.Columns.clear();
        for (const QRect& r : s.Active)
            s.Columns.emplace_back(r.left(), r.right() + 1);
        std::sort(s.Columns.begin(), s.Columns.end());
        // Columns that overlap or touch are one.
        std::size_t kept = 0;
        for (std::size_t i = 1; i < s.Columns.size(); ++i) {
            if (s.Columns[i].first <= s.Columns[kept].second)
                s.Columns[kept].second = std::max(s.Columns[kept].second, s.Columns[i].second);
            else
                s.Columns[++kept] = s.Columns[i];
        }
        s.Columns.resize(kept + 1);
        // The band right above with the same columns grows down instead.
        const std::size_t lastCount = out.size() - lastBand;
        if (!out.empty() && lastBandEnd == top && lastCount == s.Columns.size() &&
            std::equal(s.Columns.begin(), s.Columns.end(), out.begin() + lastBand,
                       [](const auto& c, const QRect& r) {
                           return c.first == r.left() && c.second == r.right() + 1;
                       })) {
            for (auto it = out.begin() + lastBand; it != out.end(); ++it)
                it->setBottom(end - 1);
        } else {
            lastBand = out.size();
            for (const auto& c : s.Columns)
                out.emplace_back(QPoint(c.first, top), QPoint(c.second - 1, end - 1));
        }
        lastBandEnd = end;
    }
}

QRegion RegionOf(std::span<const QRect> rects) {
    if (rects.size() == 1) return QRegion(rects.front());
    std::vector<QRect>& bands = ScratchOfThisThread().Out;
    Bands(rects, bands);
    QRegion region;
    region.setRects(bands.data(), static_cast<int>(bands.size()));
    return region;
}

}  // namespace drawing
