/*
 * Builds small window trees by hand and compares the text that ScreenRenderer::render() makes of
 * them with the expected lines. Settings go in through the setters, views are attached to a
 * window, and the state comes back as lines indented by depth, windows first and alerts after
 * them. The fixture resets device and application before each test, so the text depends only on
 * what that test set up.
 */
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRenderer.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

using Rendering = UiTest;

TEST_F(Rendering, SmallScreenMatchesTheExpectedText) {
    // The size has to be set before keyWindow(), which takes the window's frame from the screen at
    // that moment.
    foundation::Device::current().setScreenSize(320, 568, 2);
    auto window = keyWindow();
    window->setBackgroundColor(Color::whiteColor());

    auto content = ViewController::create();
    auto nav = NavigationController::create(content);
    nav->navigationBar()->setBarTintColor(Color::redColor());
    window->setRootViewController(nav);

    auto title = View::create(Rect(0, 0, 120, 30));
    title->setTag(10001);
    auto titleLabel = Label::create(Rect(25, 0, 95, 30));
    titleLabel->setText("充值中心");
    title->addSubview(titleLabel);
    title->addSubview(ImageView::create(Image::filled(Color::redColor(), {20, 20})));
    content->navigationItem().setTitleView(title);

    auto pay = Button::create(Rect(20, 200, 280, 44));
    pay->setTitle("确认支付");
    pay->setSelected(true);
    content->view()->addSubview(pay);
    auto hint = Label::create(Rect(20, 150, 200, 20));
    hint->setText("去支付宝付款");
    hint->setAlpha(0.5);
    content->view()->addSubview(hint);
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::White);
    // The spinner is 20 by 20, so its frame starts at 160 - 10 = 150 and 284 - 10 = 274.
    spinner->setCenter({160, 284});
    content->view()->addSubview(spinner);
    auto gone = View::create(Rect(0, 0, 10, 10));
    // This label must not appear in the text: a hidden view gets a line, its subviews do not.
    gone->addSubview(Label::create());
    gone->setHidden(true);
    content->view()->addSubview(gone);

    auto alert = AlertView::create("温馨提示", "网络异常，请重试", nullptr, std::nullopt, {"重试"});
    alert->setTag(1234);
    alert->show();

    // The bar centres the 120 by 30 title view in its 320 by 44 area: x is (320 - 120) / 2 = 100,
    // y is (44 - 30) / 2 = 7.
    const std::string expected =
        "screen 320x568 portrait\n"
        "Window 0,0,320,568 level=0 key bg=#FFFFFF\n"
        "  View 0,0,320,568\n"
        "    View 0,0,320,568\n"
        "      Button 20,200,280,44 \"确认支付\" selected\n"
        "      Label 20,150,200,20 \"去支付宝付款\" alpha=0.5\n"
        "      ActivityIndicator 150,274,20,20 stopped hidden\n"
        "      View 0,0,10,10 hidden\n"
        "    NavigationBar 0,20,320,44 barTint=#FF0000\n"
        "      View 100,7,120,30 tag=10001\n"
        "        Label 25,0,95,30 \"充值中心\"\n"
        "        ImageView 0,0,20,20 image=fill#FF0000\n"
        "alert tag=1234 \"温馨提示\" \"网络异常，请重试\" [重试]\n";
    EXPECT_EQ(ScreenRenderer::render(), expected);

    spinner->startAnimating();
    spinner->setColor(Color::redColor());
    EXPECT_NE(ScreenRenderer::render().find("ActivityIndicator 150,274,20,20 animating color=#FF0000\n"),
              std::string::npos);
}

TEST_F(Rendering, HiddenWindowsAreLeftOutAndLevelsOrderTheRest) {
    auto top = Window::create(Rect(0, 0, 100, 100));
    top->setWindowLevel(WindowLevelAlert);
    top->makeKeyAndVisible();
    auto bottom = Window::create(Rect(0, 0, 50, 50));
    // Takes the key state from the first window but is still printed before it, because the lower
    // level comes first.
    bottom->makeKeyAndVisible();
    auto hidden = Window::create(Rect(0, 0, 10, 10));
    EXPECT_EQ(ScreenRenderer::render(),
              "screen 375x667 portrait\n"
              "Window 0,0,50,50 level=0 key\n"
              "Window 0,0,100,100 level=2000\n");
}
