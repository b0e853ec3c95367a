// A colour of red, green, blue and alpha components between 0 and 1.
#pragma once

#include <string>

namespace ui {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color rgba(double red, double green, double blue, double alpha = 1) {
        return Color{red, green, blue, alpha};
    }
    static Color withWhite(double white, double alpha = 1) { return Color{white, white, white, alpha}; }
    static Color clearColor() { return Color{0, 0, 0, 0}; }
    static Color blackColor() { return Color{0, 0, 0, 1}; }
    static Color whiteColor() { return Color{1, 1, 1, 1}; }
    static Color redColor() { return Color{1, 0, 0, 1}; }
    static Color grayColor() { return Color{0.5, 0.5, 0.5, 1}; }
    static Color lightGrayColor() { return Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGrayColor() { return Color{1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }

    // The same colour with another alpha component.
    Color withAlpha(double a) const { return Color{red, green, blue, a}; }

    // "#RRGGBB" for an opaque colour, "#RRGGBBAA" otherwise (components
    // rounded to bytes); "clear" for a colour with alpha 0.
    std::string description() const;
    bool operator==(const Color&) const = default;
};

}  // namespace ui
