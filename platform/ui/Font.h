// A font as a name and a size, and the fixed text metrics of the headless
// screen: there is no rasteriser, so text is measured by a simple rule that is
// the same on every machine.
#pragma once

#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

struct Font {
    std::string name = "System";
    double pointSize = 17;

    static Font systemFont(double size) { return Font{"System", size}; }
    static Font boldSystemFont(double size) { return Font{"System-Bold", size}; }
    static Font named(const std::string& name, double size) { return Font{name, size}; }

    // Height of one line: pointSize × 1.2, rounded up to a whole point.
    double lineHeight() const;
    bool operator==(const Font&) const = default;
};

// The size of one line of text: every character below U+1100 is half the
// font's point size wide, every other character (CJK, full-width forms) the
// whole point size; the height is the font's line height (0 for empty text).
Size measureText(const std::string& text, const Font& font);

}  // namespace ui
