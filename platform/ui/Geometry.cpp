/*
 * Rectangle and affine transform arithmetic, plus the short text forms of these values. Rectangles
 * may have negative sizes, so the edge functions sort the two ends and the other tests build on
 * them. Transforms treat a point as a row vector, which fixes the order in which concat combines
 * them.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

// With origin 10 and width -4 the rectangle covers 6 to 10, so the minimum is 6.
double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }

Rect Rect::standardized() const { return Rect(minX(), minY(), maxX() - minX(), maxY() - minY()); }

bool Rect::contains(Point p) const {
    // The far edges are excluded, so a point on the border shared by two adjacent rectangles
    // belongs to just one of them.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::intersects(const Rect& o) const {
    // Strict comparisons: rectangles that merely touch along an edge do not intersect.
    return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
}

Rect Rect::insetBy(double dx, double dy) const {
    // Standardized first, so that a positive inset moves each edge inwards even when a size was
    // negative.
    Rect r = standardized();
    return Rect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

Rect Rect::offsetBy(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

AffineTransform AffineTransform::rotation(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// Applies this transform first, then `t`: scale by 2 followed by a translation of 10 sends x = 1
// to 12, while the opposite order gives 22.
AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    return {a * t.a + b * t.c,        a * t.b + b * t.d,        c * t.a + d * t.c,
            c * t.b + d * t.d,        tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    // A zero determinant has no inverse; the caller gets the transform back unchanged.
    if (det == 0) return *this;
    AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
    // The offset is undone through the already inverted linear part: for scale 2 and tx 10 this
    // gives -5, so 12 maps back to 6 - 5 = 1.
    r.tx = -(tx * r.a + ty * r.c);
    r.ty = -(tx * r.b + ty * r.d);
    return r;
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

// Gives the upright box around the four moved corners, so a 10x20 rectangle turned by a quarter
// becomes about 20x10.
Rect AffineTransform::apply(const Rect& r) const {
    Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const auto& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool AffineTransform::nearlyEquals(const AffineTransform& o) const {
    auto near = [](double x, double y) { return std::fabs(x - y) < 1e-9; };
    return near(a, o.a) && near(b, o.b) && near(c, o.c) && near(d, o.d) && near(tx, o.tx) && near(ty, o.ty);
}

double distance(Point p, Point q) { return std::hypot(p.x - q.x, p.y - q.y); }

std::string formatNumber(double value) {
    // Keeps one decimal, halves going away from zero; -0.04 rounds to negative zero, which the
    // next line replaces.
    double rounded = std::round(value * 10) / 10;
    if (rounded == 0) rounded = 0;  // no "-0"
    char buf[64];
    if (rounded == std::floor(rounded))
        std::snprintf(buf, sizeof buf, "%.0f", rounded);
    else
        std::snprintf(buf, sizeof buf, "%.1f", rounded);
    return buf;
}

std::string describe(Point p) { return formatNumber(p.x) + "," + formatNumber(p.y); }
std::string describe(Size s) { return formatNumber(s.width) + "x" + formatNumber(s.height); }
std::string describe(const Rect& r) {
    return formatNumber(r.origin.x) + "," + formatNumber(r.origin.y) + "," + formatNumber(r.size.width) + "," +
           formatNumber(r.size.height);
}
std::string describe(const AffineTransform& t) {
    return "[" + formatNumber(t.a) + "," + formatNumber(t.b) + "," + formatNumber(t.c) + "," + formatNumber(t.d) +
           "," + formatNumber(t.tx) + "," + formatNumber(t.ty) + "]";
}

}  // namespace ui
