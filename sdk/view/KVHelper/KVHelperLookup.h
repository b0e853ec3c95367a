// The walks that find the floating helper without holding it: each looks at
// the direct subviews of one window, back to front, and counts a subview as a
// helper when it is a KVHelper (or of a subclass). Helpers nested deeper are
// not found. Hiding and showing only set the hidden flag. A null window, or
// one without a helper, changes nothing.
#pragma once

#include <memory>

#include "platform/ui/Window.h"

// Hides the first helper; the others stay as they are.
void hideFirstHelper(const std::shared_ptr<ui::Window>& window);
// Shows the first helper; the others stay as they are.
void showFirstHelper(const std::shared_ptr<ui::Window>& window);
// Shows every helper.
void showEveryHelper(const std::shared_ptr<ui::Window>& window);
