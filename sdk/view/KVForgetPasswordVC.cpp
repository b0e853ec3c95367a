/*
 * Shows the password recovery page in a web view that fills the screen. loadView builds the web
 * view, viewDidLoad then sets up the bar and starts the request, and the bar's left item leads to
 * goback, which walks back through the page's history before it closes the screen.
 */
#include "sdk/view/KVForgetPasswordVC.h"

#include "platform/net/URL.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "sdk/NetWoring/QXSettings.h"

std::shared_ptr<KVForgetPasswordVC> KVForgetPasswordVC::create() { return std::make_shared<KVForgetPasswordVC>(); }

// A plain view filled by the web view.
void KVForgetPasswordVC::loadView() {
    auto root = ui::View::create(ui::Screen::main().bounds());
    auto page = web::WebView::create(root->bounds());
    root->addSubview(page);
    // Held weakly: the root view's subview list is what keeps the web view alive.
    web_ = page;
    setView(root);
}

void KVForgetPasswordVC::viewWillAppear(bool animated) { ui::ViewController::viewWillAppear(animated); }

void KVForgetPasswordVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto nav = navigationController()) nav->navigationBar()->setTintColor(ui::Color::redColor());
    setTitle(std::string("忘记密码"));
    // The page's way back: one page back through its history, then closed.
    std::weak_ptr<KVForgetPasswordVC> weak = std::static_pointer_cast<KVForgetPasswordVC>(shared_from_this());
    auto back = [weak](ui::BarButtonItem&) {
        if (auto page = weak.lock()) page->goback();
    };
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(std::string(kBackTitle), ui::BarButtonItem::Style::Plain, back));
    auto page = web();
    if (!page) return;
    // The path has no leading slash and none is added here, so the base address has to end with
    // one.
    const std::string address = QXSettings::accountWebBaseURL() + kPagePath;
    auto url = net::URL::parse(address);
    if (!url) return;  // a broken setting leaves the page empty
    page->loadRequest(net::URLRequest(*url));
}

void KVForgetPasswordVC::goback() {
    // With the web view gone there is no history to walk, so the screen closes at once.
    auto page = web();
    if (page && page->canGoBack()) {
        page->goBack();
        return;
    }
    dismissViewController(true);
}
