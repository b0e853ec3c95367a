#include "sdk/PaySDK/EXPlainController.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/NetWoring/QXSettings.h"

namespace {

constexpr const char* kStoryboard = "PayShow";
constexpr int kSpinnerTag = 101;

}  // namespace

std::shared_ptr<EXPlainController> EXPlainController::create() { return std::make_shared<EXPlainController>(); }

void EXPlainController::registerScene(const std::string& bundlePath) {
    ui::Storyboard::registerScene(bundlePath, kStoryboard, kSceneIdentifier, [] {
        auto screen = create();
        screen->setViewBuilder([](ui::ViewController& controller) {
            auto& page = static_cast<EXPlainController&>(controller);
            auto me = std::static_pointer_cast<EXPlainController>(controller.shared_from_this());
            const ui::Rect b = ui::Screen::main().bounds();
            auto root = ui::View::create(b);
            root->setBackgroundColor(ui::Color::whiteColor());
            auto webView = web::WebView::create(b);
            webView->setDelegate(std::shared_ptr<web::WebViewDelegate>(me, static_cast<web::WebViewDelegate*>(&page)));
            root->addSubview(webView);
            page.setWebview(webView);
            return root;
        });
        return screen;
    });
}

void EXPlainController::viewDidLoad() {
    KVBASEVC::viewDidLoad();
    SetBarTitleViewWithTitle(std::string("充值说明"), ui::Image::named(getImagePath("pay_Title_icon")));
    if (auto web = webview()) web->scrollView()->setBounces(false);
    loadUrl();
}

void EXPlainController::loadUrl() {
    const std::string address = QXSettings::SDKServerBaseURL() + kPagePath;
    auto url = net::URL::parse(address);
    auto web = webview();
    if (!url || !web) return;
    const ui::Rect b = ui::Screen::main().bounds();
    auto spinner = ui::ActivityIndicatorView::create();
    spinner->startAnimating();
    spinner->setFrame({b.width() / 2 - 50, b.height() / 2 - 80, 100, 100});
    spinner->setTag(kSpinnerTag);
    spinner->setColor(ui::Color(1, 0, 0, 1));
    view()->addSubview(spinner);
    web->loadRequest(net::URLRequest(*url));
}

bool EXPlainController::shouldStartLoad(web::WebView&, const net::URLRequest&, web::NavigationType) { return true; }

void EXPlainController::didStartLoad(web::WebView&) {}

void EXPlainController::didFinishLoad(web::WebView&) {
    if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(view()->viewWithTag(kSpinnerTag)))
        spinner->stopAnimating();
}

void EXPlainController::didFailLoad(web::WebView&, const net::Error&) {}
