/*
 * Makes shared constraints and stores each new constant before flagging the owner, so a constraint
 * without an owner changes without requesting layout.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/View.h"

namespace ui {

std::shared_ptr<LayoutConstraint> LayoutConstraint::create(double constant, std::optional<std::string> identifier) {
    return std::make_shared<LayoutConstraint>(constant, std::move(identifier));
}

void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    if (owner_) owner_->setNeedsLayout();
}

}  // namespace ui
