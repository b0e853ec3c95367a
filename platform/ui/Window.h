// Windows: the roots of the view trees on screen, ordered by window level. A
// window is hidden until made visible; one window at a time is the key window
// (it takes typing). The application knows its windows weakly: a window lives
// as long as someone holds it. The screens of the phone's other apps are
// windows too, marked as another app's.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class ViewController;

constexpr double WindowLevelNormal = 0;
constexpr double WindowLevelStatusBar = 1000;
constexpr double WindowLevelAlert = 2000;

class Window : public View {
public:
    // A new, hidden window known to the application.
    static std::shared_ptr<Window> create(const Rect& frame);
    explicit Window(const Rect& frame = {});
    ~Window() override;

    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }

    // A window of another app of the phone (a payment app's screen). While one
    // is visible that app is in front: it alone is on screen and takes the
    // touches, and the application's windows and alerts wait behind it until
    // it is hidden or gone. It never becomes the application's key window.
    bool belongsToOtherApp() const { return otherApp_; }
    void setBelongsToOtherApp(bool otherApp) { otherApp_ = otherApp; }

    // The root view controller's view fills the window; a new root replaces
    // the old one (its view leaves the window).
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& root);

    // Shows the window and makes it key (the previous key window resigns);
    // a window of another app is only shown.
    void makeKeyAndVisible();
    void makeKeyWindow();
    // Stops being the key window (afterwards there is none until another
    // window is made key).
    void resignKeyWindow();
    bool isKeyWindow() const;

    // Ordering among windows of the same level: the one made visible last is
    // in front.
    unsigned long long orderStamp() const { return order_; }

    // The root view controller, which takes the touches that reach the window.
    Responder* nextResponder() const override { return nullptr; }
    std::string typeName() const override { return "Window"; }
    std::string renderAttributes() const override;

    // Touch delivery from the input layer: `location` in this window's
    // coordinates. Began hit-tests; the same touch then goes to the same view.
    void sendTouch(const TouchRef& touch, TouchPhase phase);

private:
    friend class Application;
    void setOrderStamp();
    // The touches being delivered: the view they began in, the recognizers
    // that see them, and whether the view's touches were cancelled.
    struct Delivery {
        ViewRef view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool cancelled = false;
    };
    std::map<const Touch*, Delivery> deliveries_;
    double level_ = WindowLevelNormal;
    bool otherApp_ = false;
    std::shared_ptr<ViewController> root_;
    unsigned long long order_ = 0;
};

}  // namespace ui
