// Simulated input, as a finger and a keyboard would give it: touches go
// through hit-testing (the topmost visible window that has a view at the point
// takes them), gesture recognizers and the responder chain. While an alert is
// on screen it takes every touch (touches reach no window); its buttons are
// pressed with pressAlertButton. The touch operations run the pending layout
// pass first. Points are in screen coordinates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;
class ScrollView;

class Input {
public:
    // A tap: touch down and up at `p`. Returns the view that took the touch
    // (null when none did).
    static std::shared_ptr<View> tap(Point p);
    // A tap on what shows of `view`: at the centre of its part that lies on
    // the screen, inside its superviews and under no other view. When another
    // view covers all of that part, the tap lands on its centre and the
    // covering view takes it (as a finger would); a view off the screen is
    // tapped at its centre, where nothing takes the touch.
    static std::shared_ptr<View> tap(const std::shared_ptr<View>& view);
    // A drag: touch down at the first point, move through the others, lift at
    // the last. Returns the view the touch began in.
    static std::shared_ptr<View> drag(const std::vector<Point>& path);
    // Drag the content of `scrollView` by `delta` (a finger moving the
    // opposite way, in 10-point steps, at most 1000 of them) and let it come
    // to rest. A delta that is not finite does nothing.
    static void scroll(const std::shared_ptr<ScrollView>& scrollView, Point delta);

    // Type into the first responder; false when there is none.
    static bool type(const std::string& text);
    // The return key on the first responder; false when there is none.
    static bool pressReturn();

    // Press the button at `index` (or with `title`) of the topmost alert.
    static bool pressAlertButton(int index);
    static bool pressAlertButton(const std::string& title);

    // Turn the device: the device's orientation changes; a portrait or
    // landscape orientation also rotates the interface (screen bounds swap,
    // windows are resized and laid out). Face up or down changes only the
    // device's orientation.
    static void rotate(foundation::DeviceOrientation orientation);

    // The first visible view (front to back, top window first) showing exactly
    // `text` (a label's text, a button's current title, what a text field
    // shows: its text, one "•" per character of a secure text, or its
    // placeholder while empty); null when none.
    static std::shared_ptr<View> findViewWithText(const std::string& text);
    // The first visible view showing the image named `name` (as the screen
    // rendering names it: a button's current image or background image, an
    // image view's image); null when none.
    static std::shared_ptr<View> findViewWithImage(const std::string& name);
};

}  // namespace ui
