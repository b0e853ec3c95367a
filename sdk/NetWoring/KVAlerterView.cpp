/*
 * Keeps one lazily made notice object behind a mutex and shows title-only alerts through it,
 * posting a main-loop call for each that closes the alert after kNoticeSeconds and runs the stored
 * completion.
 */
#include "sdk/NetWoring/KVAlerterView.h"

#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<KVAlerterView>& instanceSlot() {
    static std::shared_ptr<KVAlerterView> instance;
    return instance;
}

}  // namespace

std::shared_ptr<KVAlerterView> KVAlerterView::sharedInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_shared<KVAlerterView>();
    return slot;
}

void KVAlerterView::distroyInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    // Drops only the slot's reference: a notice still waiting holds its own and closes as planned,
    // while the next sharedInstance() makes an object with no completion.
    instanceSlot().reset();
}

void KVAlerterView::showWithTitle(const std::optional<std::string>& title) {
    auto alert = ui::AlertView::create(title, std::nullopt, shared_from_this(), std::nullopt);
    foundation::systemLog("＝＝＝＝" + title.value_or("(null)"));
    alert->show();
    // The delayed call keeps this object and the alert alive until it runs.
    auto self = shared_from_this();
    foundation::RunLoop::main().postDelayed(kNoticeSeconds, [self, alert] { self->alertDismiss(alert); });
}

void KVAlerterView::showWithTitle(const std::optional<std::string>& title, std::function<void()> completion) {
    // Pending notices share this one slot: with X stored at 0 s and Y at 0.5 s, the dismissals at
    // 1 s and 1.5 s both run Y.
    completion_ = std::move(completion);
    showWithTitle(title);
}

void KVAlerterView::alertDismiss(const std::shared_ptr<ui::AlertView>& alert) {
    if (alert) alert->dismissWithClickedButtonIndex(0, true);
    if (completion_) completion_();
}
