/*
 * Stores a path as lists of points, one per subpath, and tests points against the resulting
 * polygons. Arcs are flattened when added, so containsPoint deals only with straight edges.
 */
#include "platform/ui/BezierPath.h"

#include <cmath>

namespace ui {

void BezierPath::moveTo(Point p) { subpaths_.push_back({p}); }

void BezierPath::addLineTo(Point p) {
    // Without a prior moveTo, the first point added starts the subpath.
    if (subpaths_.empty()) subpaths_.push_back({});
    subpaths_.back().push_back(p);
}

void BezierPath::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    // Clockwise on screen is the direction of growing angles.
    double sweep = endAngle - startAngle;
    // The sweep is brought to the sign of the chosen direction: from 0 to π/2 counterclockwise,
    // π/2 becomes -3π/2. A sweep of exactly one turn is kept as a full circle.
    const double full = 2 * M_PI;
    if (clockwise) {
        while (sweep < 0) sweep += full;
        if (sweep > full) sweep = std::fmod(sweep, full);
    } else {
        while (sweep > 0) sweep -= full;
        if (sweep < -full) sweep = std::fmod(sweep, full);
    }
    // At least one step, so a zero sweep does not divide by zero below.
    int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 180))));
    for (int i = 0; i <= steps; ++i) {
        double a = startAngle + sweep * i / steps;
        addLineTo(Point{center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
    }
}

void BezierPath::closePath() {
    if (!subpaths_.empty() && !subpaths_.back().empty()) subpaths_.back().push_back(subpaths_.back().front());
}

bool BezierPath::containsPoint(Point p) const {
    int winding = 0;
    for (const auto& poly : subpaths_) {
        if (poly.size() < 3) continue;
        // Every subpath counts as closed for filling.
        for (std::size_t i = 0; i < poly.size(); ++i) {
            Point a = poly[i], b = poly[(i + 1) % poly.size()];
            // Counting one endpoint but not the other keeps a vertex level with p from counting
            // twice. In the square (0,0), (10,0), (10,10), (0,10), point (5,5) gets +1 from the
            // right edge and nothing from the left, so it is inside.
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
            } else {
                if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) --winding;
            }
        }
    }
    return winding != 0;
}

}  // namespace ui
