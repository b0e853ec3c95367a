// A path of lines and circular arcs that can tell whether it contains a point
// (non-zero winding rule), for hit areas such as the sectors of a ring.
#pragma once

#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class BezierPath {
public:
    void moveTo(Point p);
    void addLineTo(Point p);
    // An arc of a circle from `startAngle` to `endAngle` (radians from the
    // positive x axis, growing clockwise on screen); clockwise chooses the
    // direction. A line joins the current point to the arc's start.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void closePath();
    bool isEmpty() const { return subpaths_.empty(); }
    // Whether `p` lies inside a closed area of the path (arcs flattened to
    // segments of at most 1°).
    bool containsPoint(Point p) const;

private:
    std::vector<std::vector<Point>> subpaths_;
};

}  // namespace ui
