/*
 * Builds the web view, runs the spinner around a load and compares web origins. The spinner is not
 * stored anywhere: the load tags it and the stop finds it again by that tag in the screen's view.
 */
#include "sdk/view/KVWebPage.h"

#include <algorithm>
#include <cctype>

#include "platform/net/URLRequest.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Screen.h"

namespace {

std::string lowercase(std::string text) {
    // tolower needs a value in unsigned char range; a negative char would be undefined behaviour.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

int portOf(const net::URL& url) {
    if (url.port()) return *url.port();
    const std::string scheme = lowercase(url.scheme());
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

}  // namespace

ui::ViewRef makeWebPageView(const std::shared_ptr<web::WebViewDelegate>& delegate,
                            std::shared_ptr<web::WebView>& webView) {
    auto root = ui::View::create(ui::Screen::main().bounds());
    root->setBackgroundColor(ui::Color::whiteColor());
    webView = web::WebView::create(root->bounds());
    webView->setDelegate(delegate);
    root->addSubview(webView);
    return root;
}

void loadPageWithSpinner(ui::ViewController& screen, web::WebView& webView, const std::string& address) {
    auto url = net::URL::parse(address);
    if (!url) return;
    const ui::Rect bounds = ui::Screen::main().bounds();
    auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::WhiteLarge);
    spinner->startAnimating();
    // On a 320 x 480 screen the origin is 110, 160, which puts the centre at 160, 210.
    spinner->setFrame({bounds.width() / 2 - 50, bounds.height() / 2 - 80, 100, 100});
    spinner->setTag(KVPageSpinnerTag);
    spinner->setColor(ui::Color::redColor());
    screen.view()->addSubview(spinner);
    webView.loadRequest(net::URLRequest(*url));
}

void stopPageSpinner(ui::ViewController& screen) {
    if (!screen.isViewLoaded()) return;
    // The cast gives null when the tagged view is of another type or absent.
    auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(screen.view()->viewWithTag(KVPageSpinnerTag));
    if (spinner) spinner->stopAnimating();
}

bool isSameWebOrigin(const net::URL& url, const std::string& baseURL) {
    auto base = net::URL::parse(baseURL);
    // Without a host on both sides there is no origin to compare, so the answer is no.
    if (!base || !base->host() || !url.host()) return false;
    return lowercase(url.scheme()) == lowercase(base->scheme()) && lowercase(*url.host()) == lowercase(*base->host()) &&
           portOf(url) == portOf(*base);
}
