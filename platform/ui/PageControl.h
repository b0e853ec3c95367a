// A page control: the dots that show which of a number of pages is current.
#pragma once

#include "platform/ui/Control.h"

namespace ui {

class PageControl : public Control {
public:
    static std::shared_ptr<PageControl> create(const Rect& frame = {});
    explicit PageControl(const Rect& frame = {}) : Control(frame) {}

    int numberOfPages() const { return pages_; }
    // Keeps the current page within 0 ... pages − 1.
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    // Clamped to 0 ... numberOfPages − 1.
    void setCurrentPage(int page);

    std::string typeName() const override { return "PageControl"; }
    std::string renderAttributes() const override;

private:
    int pages_ = 0;
    int current_ = 0;
};

}  // namespace ui
