// Points, sizes, rectangles and affine transforms in points, with the screen's
// y axis pointing down (a positive rotation angle turns clockwise on screen).
#pragma once

#include <string>

namespace ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // The rectangle with a non-negative width and height covering the same area.
    Rect standardized() const;
    // Whether the point lies inside: minX <= x < maxX and minY <= y < maxY.
    bool contains(Point p) const;
    bool intersects(const Rect& other) const;
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    bool operator==(const Rect&) const = default;
};

// A 2-D affine transform [a b; c d] with translation (tx, ty), applied to a
// point (x, y) as (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    // Rotation by `angle` radians (clockwise on screen for a positive angle).
    static AffineTransform rotation(double angle);
    static AffineTransform scale(double sx, double sy);
    static AffineTransform translation(double tx, double ty);

    // This transform followed by `then`.
    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform rotated(double angle) const { return rotation(angle).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform translated(double dx, double dy) const { return translation(dx, dy).concat(*this); }
    // The inverse; a non-invertible transform gives itself.
    AffineTransform inverted() const;
    bool isInvertible() const { return a * d - b * c != 0; }
    Point apply(Point p) const;
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
    bool isIdentity() const { return *this == AffineTransform{}; }
    // Equality with a tolerance of 1e-9 on every component.
    bool nearlyEquals(const AffineTransform& other) const;
    bool operator==(const AffineTransform&) const = default;
};

double distance(Point a, Point b);

// A number as the screen rendering writes it: an integer when whole, else
// rounded to one decimal ("12", "46.7", "-0.5").
std::string formatNumber(double value);
std::string describe(Point p);          // "x,y"
std::string describe(Size s);           // "wxh"
std::string describe(const Rect& r);    // "x,y,w,h"
std::string describe(const AffineTransform& t);

}  // namespace ui
