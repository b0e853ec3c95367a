/*
 * Builds the empty-list placeholder in code and hands it out through the nib mechanism.
 * registerNib ties a builder function to a bundle path, and defaultView loads the nib of the
 * current bundle path, so the registration has to come first and for that same path.
 */
#include "sdk/view/DefaultView.h"

#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "sdk/NetWoring/NSString+URLEncode.h"

namespace {

constexpr double kWidth = 200;
constexpr double kHeight = 150;
constexpr double kImageSide = 80;

// The placeholder's picture: a light grey square drawn in code.
ui::ImageRef placeholderImage() {
    auto image = ui::Image::filled(ui::Color::withWhite(0.9), {kImageSide, kImageSide}, 1);
    if (image) image->setLabel("DefaultView_empty");
    return image;
}

}  // namespace

DefaultView::DefaultView(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<ui::View> DefaultView::defaultView() {
    auto bundle = foundation::Bundle::withPath(getBundlePath());
    auto views = ui::Nib::load("DefaultView", bundle);
    // back() on an empty vector is undefined, so the empty case is answered first.
    if (views.empty()) return nullptr;
    return views.back();
}

void DefaultView::registerNib(const std::string& bundlePath) {
    ui::Nib::registerNib(bundlePath, "DefaultView", [] {
        auto view = std::make_shared<DefaultView>(ui::Rect{0, 0, kWidth, kHeight});
        view->setBackgroundColor(ui::Color::whiteColor());

        // Centred across the width: (200 - 80) / 2 = 60 points from the left; from y = 10 the
        // picture reaches down to 90.
        auto image = ui::ImageView::create(ui::Rect{(kWidth - kImageSide) / 2, 10, kImageSide, kImageSide});
        image->setImage(placeholderImage());
        image->setTag(1);
        view->addSubview(image);

        // Starts 10 points below the picture, at 10 + 80 + 10 = 100, and ends at 120 of the 150
        // points.
        auto label = ui::Label::create(ui::Rect{0, 10 + kImageSide + 10, kWidth, 20});
        label->setText(std::string(kText));
        label->setFont(ui::Font::systemFont(15));
        label->setTextColor(ui::Color::grayColor());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTag(2);
        view->addSubview(label);
        return std::vector<ui::ViewRef>{view};
    });
}
