// The SDK's short notice: a system alert with the text as its title, no
// buttons, that closes by itself one second after it was shown. Every call
// shows a new alert with its own dismissal, so notices shown close together
// each stay their full second, the later above the earlier.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"

class KVAlerterView : public ui::AlertViewDelegate, public std::enable_shared_from_this<KVAlerterView> {
public:
    // Seconds a notice stays on screen.
    static constexpr double kNoticeSeconds = 1.0;

    static std::shared_ptr<KVAlerterView> sharedInstance();
    static void distroyInstance();

    // Shows the notice; an absent text shows an alert without a title.
    void showWithTitle(const std::optional<std::string>& title);
    // Stores `completion` (it then runs after this and every later dismissal,
    // until replaced), then shows the notice.
    void showWithTitle(const std::optional<std::string>& title, std::function<void()> completion);
    // Closes the alert as if its button 0 had been pressed, then runs the
    // stored completion.
    void alertDismiss(const std::shared_ptr<ui::AlertView>& alert);

    std::shared_ptr<ui::AlertView> alert() const { return alert_.lock(); }
    void setAlert(const std::shared_ptr<ui::AlertView>& alert) { alert_ = alert; }
    const std::function<void()>& completion() const { return completion_; }
    void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }

private:
    std::weak_ptr<ui::AlertView> alert_;
    std::function<void()> completion_;
};
