/*
 * Keeps regions as lists of disjoint pixel rectangles and builds them from shapes and set
 * operations. Polygon and RoundRect scan one pixel row at a time, reduce each row to sorted,
 * merged x spans with MergeSpans, and let Normalise fold runs of consecutive rows with identical
 * spans into single bands of rectangles. Combine cuts the plane along every edge of both operands
 * and tests one probe point per cell, merging touching equal bands as it goes. FromRects is built
 * on Combine and Ellipse on RoundRect, and Contains serves both Combine's probes and ordinary hit
 * tests.
 */
#include "ui/Region.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vx::ui {

namespace {

// Rows of spans: for each band [y0, y1) the sorted disjoint x spans. Bands with equal spans that
// touch are merged, so equal areas always give equal rectangle lists.
std::vector<Rect> Normalise(std::vector<std::pair<int, std::vector<std::pair<int, int>>>> rows)
{
    std::vector<Rect> out;
    // rows: (y, spans) for each pixel row; consecutive rows with equal spans make one band.
    std::size_t i = 0;
    // Rows must arrive in increasing y with already merged spans, as Polygon and RoundRect push
    // them; a row only joins the band when it is exactly one below the previous row and its spans
    // equal the band's first row.
    while (i < rows.size()) {
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j].first == rows[j - 1].first + 1 && rows[j].second == rows[i].second)
            ++j;
        // Every span of the band becomes one rectangle running from the band's first row to one
        // past its last, e.g. rows 4..6 with span (2, 9) give {2, 4, 9, 7}.
        for (const auto& [x0, x1] : rows[i].second)
            out.push_back({ x0, rows[i].first, x1, rows[j - 1].first + 1 });
        i = j;
    }
    return out;
}

// Sorts half-open spans and joins those that overlap or touch, e.g. (5,8), (1,3), (3,4) become
// (1,4), (5,8); empty or reversed spans are dropped.
std::vector<std::pair<int, int>> MergeSpans(std::vector<std::pair<int, int>> spans)
{
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& s : spans) {
        // Skipping spans with right <= left keeps zero-width spans out of the result and stops
        // them from bridging two real spans.
        if (s.second <= s.first)
            continue;
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

} // namespace

// An empty rectangle gives an empty region, so mRects never holds empty rectangles.
Region::Region(const Rect& rect)
{
    if (!rect.IsEmpty())
        mRects.push_back(rect);
}

Region Region::FromRects(const std::vector<Rect>& rects)
{
    Region r;
    // Each union goes through Combine, which re-bands the result, so overlapping input rectangles
    // come out disjoint.
    for (const Rect& rect : rects)
        r = Combine(r, Region(rect), RegionOp::Or);
    return r;
}

Region Region::Combine(const Region& a, const Region& b, RegionOp op)
{
    // Copy returns the first operand unchanged, without any re-banding.
    if (op == RegionOp::Copy)
        return a;
    // Coordinate compression: the cells between all edges are wholly in or out of each operand.
    std::vector<int> xs, ys;
    for (const auto* region : { &a, &b })
        for (const Rect& r : region->mRects) {
            xs.insert(xs.end(), { r.left, r.right });
            ys.insert(ys.end(), { r.top, r.bottom });
        }
    // Sorted and deduplicated, adjacent xs and ys bound cells that no operand edge crosses, so one
    // probe at a cell's top-left corner decides the whole cell.
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // previous and previousBottom describe the last band added to result, so the next band can be
    // folded into it when it touches and has the same spans.
    std::vector<std::pair<int, int>> previous;
    int previousBottom = 0;
    Region result;
    // Fewer than two distinct y values (both regions empty) skips the loop and leaves the result
    // empty.
    for (std::size_t yi = 0; yi + 1 < ys.size(); ++yi) {
        std::vector<std::pair<int, int>> spans;
        for (std::size_t xi = 0; xi + 1 < xs.size(); ++xi) {
            const Point probe { xs[xi], ys[yi] };
            const bool inA = a.Contains(probe), inB = b.Contains(probe);
            bool in = false;
            switch (op) {
            case RegionOp::And:
                in = inA && inB;
                break;
            case RegionOp::Or:
                in = inA || inB;
                break;
            case RegionOp::Xor:
                in = inA != inB;
                break;
            case RegionOp::Diff:
                in = inA && !inB;
                break;
            case RegionOp::Copy:
                in = inA;
                break;
            }
            if (in)
                spans.push_back({ xs[xi], xs[xi + 1] });
        }
        // Adjacent in-cells share an x edge, so merging turns a row of cells such as (0,2), (2,5)
        // into one span (0,5).
        spans = MergeSpans(std::move(spans));
        // An empty band is skipped without updating previousBottom, so the band below it cannot
        // merge across the gap.
        if (spans.empty())
            continue;
        // Merge with the band above when it touches and has the same spans.
        if (!result.mRects.empty() && previousBottom == ys[yi] && spans == previous) {
            // Only the previous band's rectangles end at ys[yi], so extending every rectangle with
            // that bottom stretches just that band down to ys[yi + 1].
            for (Rect& r : result.mRects)
                if (r.bottom == ys[yi])
                    r.bottom = ys[yi + 1];
        } else {
            for (const auto& [x0, x1] : spans)
                result.mRects.push_back({ x0, ys[yi], x1, ys[yi + 1] });
        }
        previous = spans;
        previousBottom = ys[yi + 1];
    }
    return result;
}

Region Region::Polygon(const std::vector<Point>& points, FillMode mode)
{
    Region result;
    if (points.size() < 3)
        return result;
    // The region spans only the polygon's vertical extent; rows run from the lowest y up to, but
    // not including, the highest.
    int top = points[0].y, bottom = points[0].y;
    for (const Point& p : points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    std::vector<std::pair<int, std::vector<std::pair<int, int>>>> rows;
    for (int y = top; y < bottom; ++y) {
        // Sampling at the row's pixel centre means a horizontal edge never counts as a crossing
        // and a vertex lying exactly on a row boundary is not counted twice.
        const double cy = y + 0.5;
        std::vector<std::pair<double, int>> crossings; // x, direction
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point p = points[i], q = points[(i + 1) % points.size()];
            // An edge crosses the centre line only when its ends lie on opposite sides of it; the
            // test treats ends on the line as below it.
            if ((p.y <= cy) == (q.y <= cy))
                continue;
            const double x = p.x + (cy - p.y) * (q.x - p.x) / double(q.y - p.y);
            // Direction is +1 for an edge going down in y and -1 going up, which the winding rule
            // sums.
            crossings.push_back({ x, q.y > p.y ? 1 : -1 });
        }
        std::sort(crossings.begin(), crossings.end());
        std::vector<std::pair<int, int>> spans;
        int winding = 0;
        // Each gap between consecutive crossings is tested; with Alternate the even gaps (first to
        // second, third to fourth) are inside, with Winding a gap is inside when the running sum
        // is non-zero.
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].second;
            const bool inside = mode == FillMode::Alternate ? (i % 2 == 0) : winding != 0;
            if (!inside)
                continue;
            // Pixels whose centre lies in [x0, x1).
            const int x0 = static_cast<int>(std::ceil(crossings[i].first - 0.5));
            const int x1 = static_cast<int>(std::ceil(crossings[i + 1].first - 0.5));
            spans.push_back({ x0, x1 });
        }
        spans = MergeSpans(std::move(spans));
        if (!spans.empty())
            rows.push_back({ y, std::move(spans) });
    }
    result.mRects = Normalise(std::move(rows));
    return result;
}

Region Region::RoundRect(const Rect& rect, int ellipseWidth, int ellipseHeight)
{
    Region result;
    if (rect.IsEmpty())
        return result;
    // Radii are half the corner ellipse, capped at half the rectangle, so an oversized ellipse
    // yields an ellipse inscribed in the rectangle.
    const double rx = std::min(std::abs(ellipseWidth), rect.Width()) / 2.0;
    const double ry = std::min(std::abs(ellipseHeight), rect.Height()) / 2.0;
    // A radius under one pixel gives no visible rounding, so the plain rectangle is returned.
    if (rx < 1 || ry < 1)
        return Region(rect);
    std::vector<std::pair<int, std::vector<std::pair<int, int>>>> rows;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const double cy = y + 0.5;
        double inset = 0;
        // dy is how far the row centre lies inside a corner band, positive only in the top or
        // bottom ry rows; elsewhere the inset stays 0 and the row spans the full width.
        const double dyTop = rect.top + ry - cy, dyBottom = cy - (rect.bottom - ry);
        const double dy = std::max(dyTop, dyBottom);
        if (dy > 0) {
            const double t = std::min(1.0, dy / ry);
            // The inset follows the ellipse x = rx * sqrt(1 - t^2); for rect 0..10 with a 10x10
            // ellipse, row 0 has dy = 4.5, t = 0.9, inset = 5 - 5 * 0.436 ≈ 2.82, rounded to 3,
            // giving span (3, 7).
            inset = rx - rx * std::sqrt(1 - t * t);
        }
        const int x0 = rect.left + static_cast<int>(std::lround(inset));
        const int x1 = rect.right - static_cast<int>(std::lround(inset));
        // A row whose insets meet or cross is left out, which can happen only at the very tips.
        if (x1 > x0)
            rows.push_back({ y, { { x0, x1 } } });
    }
    result.mRects = Normalise(std::move(rows));
    return result;
}

Region Region::Ellipse(const Rect& rect)
{
    // Using the full width and height as the corner ellipse makes the radii half the rectangle, so
    // the corners meet and the whole outline is elliptical.
    return RoundRect(rect, rect.Width(), rect.Height());
}

bool Region::Contains(Point p) const
{
    return std::any_of(mRects.begin(), mRects.end(), [&](const Rect& r) { return r.Contains(p); });
}

Rect Region::Bounds() const
{
    Rect b;
    for (const Rect& r : mRects)
        b = b.Union(r);
    return b;
}

Region Region::Offset(int dx, int dy) const
{
    Region out = *this;
    // Shifting every rectangle by the same amount keeps them disjoint and keeps their band order.
    for (Rect& r : out.mRects)
        r = r.Offset(dx, dy);
    return out;
}

} // namespace vx::ui
