// The screen of a stand-in payment app: a window of another app, so that while
// it is up the payment app is in front of the application (it alone is shown
// and takes the taps; the application's windows and alerts wait behind it),
// with the app's name, a few lines of text (the product, the amount, a
// refusal) and its buttons. A person at the console taps the buttons by their
// titles; tests do the same through ui::Input.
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

    // Leave the screen: the application is in front again.
    void close();
    bool isShown() const;

    // The player switches to the application (the phone's app switcher)
    // while the payment app stays open behind it with this screen, and back
    // to the payment app.
    void moveToBack();
    void moveToFront();

private:
    std::string appName_;
    std::shared_ptr<ui::Window> window_;
    std::vector<std::string> lines_;
};

}  // namespace services
