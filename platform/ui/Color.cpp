/*
 * Formats a colour as short text, clamping each component before scaling it to a byte.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

std::string Color::description() const {
    if (alpha <= 0) return "clear";
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buf[16];
    // Opacity is judged after rounding: alpha 0.999 becomes 255 and prints six digits, while 0.001
    // prints eight, ending in 00.
    if (byte(alpha) == 255)
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
    else
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(red), byte(green), byte(blue), byte(alpha));
    return buf;
}

}  // namespace ui
