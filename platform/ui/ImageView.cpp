/*
 * Builds image views sized to an image or to a given frame and reports that image's size and
 * label; replacing the image later leaves the frame as it was.
 */
#include "platform/ui/ImageView.h"

namespace ui {

std::shared_ptr<ImageView> ImageView::create(ImageRef image) {
    // Read before the image is moved into the view.
    Size s = image ? image->size() : Size{};
    auto view = std::make_shared<ImageView>(Rect(0, 0, s.width, s.height));
    view->setImage(std::move(image));
    return view;
}

std::shared_ptr<ImageView> ImageView::create(const Rect& frame) { return std::make_shared<ImageView>(frame); }

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

std::string ImageView::renderAttributes() const { return image_ ? " image=" + image_->label() : std::string(); }

}  // namespace ui
