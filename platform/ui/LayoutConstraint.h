// A layout constraint as an object with a settable constant. There is no
// solver: scenes keep their constraints so that code can set the constants
// (row heights, spacings) and tests can read them back. Changing the constant
// asks the owning view for a layout pass.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ui {

class View;

class LayoutConstraint {
public:
    static std::shared_ptr<LayoutConstraint> create(double constant,
                                                    std::optional<std::string> identifier = std::nullopt);
    LayoutConstraint(double constant, std::optional<std::string> identifier)
        : constant_(constant), identifier_(std::move(identifier)) {}

    double constant() const { return constant_; }
    void setConstant(double constant);
    const std::optional<std::string>& identifier() const { return identifier_; }
    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }

    // The view the constraint was added to (set by View::addConstraint).
    void setOwner(View* view) { owner_ = view; }
    View* owner() const { return owner_; }

private:
    double constant_;
    std::optional<std::string> identifier_;
    bool active_ = true;
    View* owner_ = nullptr;
};

}  // namespace ui
