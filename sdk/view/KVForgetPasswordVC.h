// The forgot-password page: the account web host's page for recovering a
// password, shown over the login panel inside a navigation controller with a
// red bar tint and the title "忘记密码". Its left bar item "返回" steps back
// through the page's history and closes the page at its first page.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

class KVForgetPasswordVC : public ui::ViewController {
public:
    // The page's path under the account web host.
    static constexpr const char* kPagePath = "api.php?s=/user/findpass";
    // The title of the bar item that steps back or closes the page (goback).
    static constexpr const char* kBackTitle = "返回";

    static std::shared_ptr<KVForgetPasswordVC> create();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;
    // Back one page while the web view can go back; otherwise closes the page.
    void goback();
    void popAction() {}

    std::shared_ptr<web::WebView> web() const { return web_.lock(); }
    void setWeb(const std::shared_ptr<web::WebView>& web) { web_ = web; }

private:
    std::weak_ptr<web::WebView> web_;
};
