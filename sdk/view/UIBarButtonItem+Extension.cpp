/*
 * Wraps a freshly made image button in a bar button item, with the images set before the size
 * because the size may come from them.
 */
#include "sdk/view/UIBarButtonItem+Extension.h"

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "sdk/view/UIView+Extension.h"

namespace {

ui::ImageRef imageNamed(const std::optional<std::string>& name) {
    if (!name) return nullptr;
    return ui::Image::named(*name);
}

}  // namespace

std::shared_ptr<ui::BarButtonItem> itemWithTarget(const void* target, std::function<void()> action,
                                                  const std::optional<std::string>& image,
                                                  const std::optional<std::string>& highImage, ui::Size size) {
    auto button = ui::Button::create();
    button->addTarget(
        ui::ControlEventTouchUpInside,
        [action = std::move(action)](ui::Control&) {
            // Calling an empty std::function throws, so a missing action makes the tap do nothing.
            if (action) action();
        },
        target);
    button->setBackgroundImage(imageNamed(image), ui::ControlStateNormal);
    button->setBackgroundImage(imageNamed(highImage), ui::ControlStateHighlighted);
    // Only the width decides: {0, 30} takes the image's size, while {30, 0} is used as given.
    // Without an image the button becomes 0 x 0.
    if (size.width == 0) {
        auto current = button->currentBackgroundImage();
        setSize(*button, current ? current->size() : ui::Size{});
    } else {
        setSize(*button, size);
    }
    return ui::BarButtonItem::withCustomView(button);
}
