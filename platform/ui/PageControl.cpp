/*
 * Holds a page count and a current index that is clamped again when the count changes; with no
 * pages the index is 0.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

namespace ui {

std::shared_ptr<PageControl> PageControl::create(const Rect& frame) { return std::make_shared<PageControl>(frame); }

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    setCurrentPage(current_);
}

void PageControl::setCurrentPage(int page) { current_ = std::clamp(page, 0, std::max(0, pages_ - 1)); }

std::string PageControl::renderAttributes() const {
    // Counts from 1: index 2 of 5 gives page=3/5, no pages gives page=0/0.
    return " page=" + std::to_string(current_ + (pages_ > 0 ? 1 : 0)) + "/" + std::to_string(pages_);
}

}  // namespace ui
