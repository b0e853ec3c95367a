/*
 * Wraps a colour in an image, because button background images are set per control state.
 */
#include "sdk/view/UIButton+FillColor.h"

void setBackgroundColor(ui::Button& button, const ui::Color& color, unsigned state) {
    button.setBackgroundImage(imageWithColor(color), state);
}

ui::ImageRef imageWithColor(const ui::Color& color) { return ui::Image::filled(color, ui::Size{1, 1}, 1); }
