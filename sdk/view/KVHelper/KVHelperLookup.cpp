#include "sdk/view/KVHelper/KVHelperLookup.h"

#include <vector>

#include "sdk/view/KVHelper/KVHelper.h"

namespace {

// Sets the hidden flag of the helpers among the window's subviews of this
// moment, stopping after the first when `firstOnly`.
void setHelpersHidden(const std::shared_ptr<ui::Window>& window, bool hidden, bool firstOnly) {
    if (!window) return;
    const std::vector<ui::ViewRef> subviews = window->subviews();
    for (const auto& view : subviews) {
        if (!std::dynamic_pointer_cast<KVHelper>(view)) continue;
        view->setHidden(hidden);
        if (firstOnly) return;
    }
}

}  // namespace

void hideFirstHelper(const std::shared_ptr<ui::Window>& window) { setHelpersHidden(window, true, true); }

void showFirstHelper(const std::shared_ptr<ui::Window>& window) { setHelpersHidden(window, false, true); }

void showEveryHelper(const std::shared_ptr<ui::Window>& window) { setHelpersHidden(window, false, false); }
