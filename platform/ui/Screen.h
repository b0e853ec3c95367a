// The main screen: its bounds in points follow the device's screen size and
// the interface orientation (width and height swap in landscape).
#pragma once

#include "platform/ui/Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& main();
    // (0, 0, width, height) for the current interface orientation.
    Rect bounds() const;
    double scale() const;
};

}  // namespace ui
