// The screen of a stand-in payment app: a window of its own in front of the
// application's windows (the other app is in front while it runs), with the
// app's name, a few lines of text (the product, the amount, a refusal) and
// its buttons. A person at the console taps the buttons by their titles; tests
// do the same through ui::Input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Window;
class Label;
}  // namespace ui

namespace services {

// In front of every window of the application (the login panel's alert-level
// window included); alerts still lie above it.
constexpr double OtherAppWindowLevel = 2500;

class PaymentAppScreen : public std::enable_shared_from_this<PaymentAppScreen> {
public:
    struct Button {
        std::string title;
        std::function<void()> action;
    };

    // Show a new screen for `appName`.
    static std::shared_ptr<PaymentAppScreen> show(const std::string& appName);

    // Replace the lines of text and the buttons.
    void setContent(const std::vector<std::string>& lines, std::vector<Button> buttons);
    const std::vector<std::string>& lines() const { return lines_; }

    // Leave the screen; the window that was key before becomes key again.
    void close();
    bool isShown() const;

private:
    std::string appName_;
    std::shared_ptr<ui::Window> window_;
    std::weak_ptr<ui::Window> previousKey_;
    std::vector<std::string> lines_;
};

}  // namespace services
