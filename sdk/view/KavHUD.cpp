/*
 * Builds a fresh HUD for each success or error toast through one shared routine, and passes plain
 * messages to the shared alert instead.
 */
#include "sdk/view/KavHUD.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "sdk/NetWoring/KVAlerterView.h"

void KavHUD::showSuccessWithStr(const std::optional<std::string>& text) {
    setHUDViewClass(&KVProgressHUD::successIndicator, text);
}

void KavHUD::showErrorWithStr(const std::optional<std::string>& text) {
    setHUDViewClass(&KVProgressHUD::errorIndicator, text);
}

void KavHUD::showmessage(const std::optional<std::string>& text) { KVAlerterView::sharedInstance()->showWithTitle(text); }

void KavHUD::setHUDViewClass(KVProgressHUD::IndicatorClass indicator, const std::optional<std::string>& message) {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return;
    auto hud = KVProgressHUD::create(*window);
    hud->setStyle(KVProgressHUD::Style::Dark);
    hud->label().setText(message);
    if (indicator) hud->setIndicatorView(indicator());
    hud->setSquare(true);
    // After this function returns, the window's hold on its subview is what keeps the HUD alive,
    // since the dismissal timer refers to it only weakly.
    hud->showInView(window);
    hud->dismissAfterDelay(kToastSeconds);
}
