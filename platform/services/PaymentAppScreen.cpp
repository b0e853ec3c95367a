/*
 * Puts up a window with a column of title, text lines and buttons, and rebuilds that column
 * whenever the content changes. Hiding by moveToBack keeps the window for moveToFront, while close
 * lets go of it, after which the other methods have no effect. A tap does not run its action
 * directly but through the main run loop.
 */
#include "platform/services/PaymentAppScreen.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace services {

namespace {
constexpr double Margin = 20;
constexpr double LineHeight = 30;
constexpr double ButtonHeight = 44;
}  // namespace

std::shared_ptr<PaymentAppScreen> PaymentAppScreen::show(const std::string& appName) {
    auto screen = std::make_shared<PaymentAppScreen>();
    screen->appName_ = appName;
    screen->window_ = ui::Window::create(ui::Screen::main().bounds());
    screen->window_->setBelongsToOtherApp(true);
    screen->window_->setBackgroundColor(ui::Color::whiteColor());
    screen->setContent({}, {});
    screen->window_->makeKeyAndVisible();
    return screen;
}

void PaymentAppScreen::setContent(const std::vector<std::string>& lines, std::vector<Button> buttons) {
    if (!window_) return;
    lines_ = lines;
    while (!window_->subviews().empty()) window_->subviews().back()->removeFromSuperview();
    const double width = window_->frame().size.width - 2 * Margin;
    // With two lines of text the title is at 40, the lines start at 90, the first button is at 170
    // and the next at 224.
    double y = Margin + 20;
    auto title = ui::Label::create({{Margin, y}, {width, LineHeight}});
    title->setText(appName_);
    window_->addSubview(title);
    y += LineHeight + Margin;
    for (const auto& line : lines) {
        auto label = ui::Label::create({{Margin, y}, {width, LineHeight}});
        label->setText(line);
        window_->addSubview(label);
        y += LineHeight;
    }
    y += Margin;
    // The window holds the buttons and the screen holds the window, so a strong pointer in a
    // button's action would be a cycle that keeps the screen alive.
    std::weak_ptr<PaymentAppScreen> weak = weak_from_this();
    for (auto& b : buttons) {
        auto button = ui::Button::create({{Margin, y}, {width, ButtonHeight}});
        button->setTitle(b.title);
        button->addTarget(ui::ControlEventTouchUpInside,
                          [weak, action = std::move(b.action)](ui::Control&) {
                              // The action replaces or closes the screen: run it
                              // once the touch has been delivered.
                              foundation::RunLoop::main().post([weak, action] {
                                  // The lock keeps the screen alive while the action runs, even if
                                  // the action drops the last other reference. A tap whose screen
                                  // was closed or hidden before this turn is ignored, such as a
                                  // second quick tap after the first one closed it.
                                  auto keep = weak.lock();
                                  if (keep && keep->isShown() && action) action();
                              });
                          });
        window_->addSubview(button);
        y += ButtonHeight + 10;
    }
}

void PaymentAppScreen::close() {
    if (!window_) return;
    // Emptying window_ first makes isShown false, and a repeated close harmless, before the window
    // is hidden.
    auto window = std::move(window_);
    window->setHidden(true);
}

bool PaymentAppScreen::isShown() const { return window_ && !window_->isHidden(); }

void PaymentAppScreen::moveToBack() {
    if (window_) window_->setHidden(true);
}

void PaymentAppScreen::moveToFront() {
    if (window_) window_->makeKeyAndVisible();
}

}  // namespace services
