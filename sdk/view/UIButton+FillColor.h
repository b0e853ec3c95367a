// A button background colour per control state, made from a one-point image.
#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

// Sets the button's background image for `state` to imageWithColor(color).
void setBackgroundColor(ui::Button& button, const ui::Color& color, unsigned state);
// An image of 1 by 1 points at scale 1 filled entirely with `color`.
ui::ImageRef imageWithColor(const ui::Color& color);
