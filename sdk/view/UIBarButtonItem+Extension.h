// A bar button item whose custom view is an image button.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Geometry.h"

// A new item whose custom view is a new button: `action` runs on
// touch-up-inside (registered under `target`, which may be null); the normal
// background image is the image named `image`, the highlighted one the image
// named `highImage` (looked up in the main bundle; a path inside it such as
// "QXSDK.bundle/x" works too; an absent or unknown name gives no image). The
// button is as large as its current background image when size.width is 0,
// else `size`; its origin is 0, 0.
std::shared_ptr<ui::BarButtonItem> itemWithTarget(const void* target, std::function<void()> action,
                                                  const std::optional<std::string>& image,
                                                  const std::optional<std::string>& highImage, ui::Size size);
