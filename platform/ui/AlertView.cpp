#include "platform/ui/AlertView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace ui {

std::shared_ptr<AlertView> AlertView::create(std::optional<std::string> title, std::optional<std::string> message,
                                             const std::shared_ptr<AlertViewDelegate>& delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
    auto alert = std::make_shared<AlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle),
                                             std::move(otherButtonTitles));
    alert->setDelegate(delegate);
    return alert;
}

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)) {
    if (cancelButtonTitle) {
        hasCancel_ = true;
        buttons_.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

std::optional<std::string> AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttons_[static_cast<std::size_t>(index)];
}

int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

void AlertView::show() {
    visible_ = true;
    Application::shared().addAlert(shared_from_this());
}

bool AlertView::pressButton(int index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
    return true;
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    auto keep = shared_from_this();
    visible_ = false;
    Application::shared().removeAlert(this);
    auto tell = [keep, index] {
        if (auto d = keep->delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*keep, index);
    };
    if (animated) foundation::RunLoop::main().postDelayed(DismissDuration, tell);
    else tell();
}

}  // namespace ui
