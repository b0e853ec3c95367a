/*
 * Reads the current device on each call and stores nothing, so a change of orientation shows at
 * the next call to bounds().
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"

namespace ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    auto& device = foundation::Device::current();
    double w = device.screenWidth(), h = device.screenHeight();
    // In landscape, 375 by 667 becomes 667 by 375.
    if (isLandscape(Application::shared().statusBarOrientation())) std::swap(w, h);
    return Rect(0, 0, w, h);
}

double Screen::scale() const { return foundation::Device::current().screenScale(); }

}  // namespace ui
