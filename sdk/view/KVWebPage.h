// What the SDK's web screens (the agreement page and the helper's pages) share:
// a screen view filled by a web view, the red spinner (tag 101) shown while a
// page loads, and the rule that tells the SDK's own web pages from others.
#pragma once

#include <memory>
#include <string>

#include "platform/net/URL.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

// The tag of the spinner of the SDK's web screens.
constexpr int KVPageSpinnerTag = 101;

// A view the size of the screen with a web view filling it, whose delegate is
// `delegate`; `webView` receives the web view.
ui::ViewRef makeWebPageView(const std::shared_ptr<web::WebViewDelegate>& delegate,
                            std::shared_ptr<web::WebView>& webView);

// Loads `address` into `webView` with a plain request, with the red spinner
// (100 x 100, centred 30 points above the screen's middle, tag 101) running in
// the screen's view. An address that is no URL loads nothing and shows no
// spinner.
void loadPageWithSpinner(ui::ViewController& screen, web::WebView& webView, const std::string& address);

// Stops the screen's spinner (a stopped spinner hides itself).
void stopPageSpinner(ui::ViewController& screen);

// Whether `url` lies on the web host of `baseURL`: same scheme, host (letter
// case aside) and port (the scheme's own port when none is written).
bool isSameWebOrigin(const net::URL& url, const std::string& baseURL);
