#include <unistd.h>

#include <sstream>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Console.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

using ConsoleCommands = UiTest;

TEST_F(ConsoleCommands, CommandsActOnTheScreen) {
    auto window = keyWindow();
    auto button = Button::create(Rect(10, 10, 100, 40));
    button->setTitle("进入游戏");
    int taps = 0;
    button->addTarget(ControlEventTouchUpInside, [&](Control&) { ++taps; });
    auto field = TextField::create(Rect(10, 100, 200, 30));
    auto scroll = ScrollView::create(Rect(0, 200, 375, 200));
    scroll->setContentSize({750, 200});
    for (auto& v : std::vector<ViewRef>{button, field, scroll}) window->addSubview(v);

    EXPECT_EQ(Console::execute("tap 进入游戏"), "ok: Button 10,10,100,40\n");
    EXPECT_EQ(Console::execute("tap 20 20"), "ok: Button 10,10,100,40\n");
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(Console::execute("type abc"), "no text field has the keyboard\n");
    Console::execute("tap 50 110");
    EXPECT_EQ(Console::execute("type a b"), "ok\n");
    EXPECT_EQ(field->text(), "a b");
    EXPECT_EQ(Console::execute("scroll 100 300 200 0"), "ok: offset 200,0\n");
    EXPECT_EQ(Console::execute("scroll 100 50 200 0"), "no scroll view there\n");
    EXPECT_EQ(Console::execute("rotate sideways"), "unknown orientation \"sideways\"\n");
    EXPECT_EQ(Console::execute("tap nothing-like-this"), "no visible view shows \"nothing-like-this\"\n");
    EXPECT_EQ(Console::execute("drag 1 2 3"), "drag needs two or more points\n");
    EXPECT_EQ(Console::execute("fly"), "unknown command \"fly\" (help lists them)\n");
    EXPECT_EQ(Console::execute("   "), "");
    EXPECT_EQ(Console::execute("show").rfind("screen 375x667 portrait\n", 0), 0u);

    AlertView::create("提示", std::nullopt, nullptr, "确定")->show();
    EXPECT_EQ(Console::execute("alert 3"), "the alert has no such button\n");
    EXPECT_EQ(Console::execute("alert 确定"), "ok\n");
    EXPECT_EQ(Console::execute("alert 0"), "no alert on screen\n");
    EXPECT_EQ(Console::execute("wait 0.5"), "ok\n");
}

// Numbers a person may type that name no place, button or time.
TEST_F(ConsoleCommands, OddNumbersAreRefusedNotActedOn) {
    auto window = keyWindow();
    auto scroll = ScrollView::create(Rect(0, 0, 375, 200));
    scroll->setContentSize({750, 200});
    window->addSubview(scroll);
    AlertView::create("提示", std::nullopt, nullptr, "确定")->show();
    const std::pair<const char*, const char*> cases[] = {
        {"alert 1e20", "the alert has no such button\n"},
        {"alert -1", "the alert has no such button\n"},
        {"alert 0.5", "the alert has no such button\n"},
        {"alert nan", "the alert has no such button\n"},
        {"wait inf", "wait needs a number of seconds\n"},
        {"wait nan", "wait needs a number of seconds\n"},
        {"scroll 100 100 nan 0", "scroll needs X Y DX DY\n"},
        {"drag 1 2 inf 4", "drag needs two or more points\n"},
    };
    for (const auto& [line, answer] : cases) EXPECT_EQ(Console::execute(line), answer) << line;
    EXPECT_EQ(Console::execute("alert 0"), "ok\n");
    EXPECT_EQ(Console::execute("scroll 100 100 1e300 0"), "ok: offset 375,0\n");
    // A wait is bounded: a longer one (a slip of the keyboard) is refused.
    EXPECT_EQ(Console::execute("wait 600"), "ok\n");
    for (const char* line : {"wait 600.001", "wait 1e308", "wait 1e300"})
        EXPECT_EQ(Console::execute(line), "wait takes at most 600 seconds\n") << line;
}

// An answer quotes what was typed up to a short length, cut between whole
// characters, however long the line.
TEST_F(ConsoleCommands, AnswersQuoteAShortPartOfWhatWasTyped) {
    keyWindow();
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "玩";
    const std::string huge(200'000, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"fly", "unknown command \"fly\" (help lists them)\n"},
        {forty, "unknown command \"" + forty + "\" (help lists them)\n"},
        {forty + "家", "unknown command \"" + forty + "…\" (help lists them)\n"},
        {huge, "unknown command \"" + huge.substr(0, 40) + "…\" (help lists them)\n"},
        {"tap " + huge, "no visible view shows \"" + huge.substr(0, 40) + "…\"\n"},
        {"rotate " + forty + "家", "unknown orientation \"" + forty + "…\"\n"},
    };
    for (const auto& [line, answer] : cases) EXPECT_EQ(Console::execute(line), answer) << line.substr(0, 50);
}

TEST_F(ConsoleCommands, ReadsLinesFromADescriptorOnTheRunLoop) {
    auto window = keyWindow();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::ostringstream out;
    bool ended = false;
    Console::attach(fds[0], out, [&] { ended = true; });
    std::string input = "help\nfly\nshow";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return ended; }, 5));
    ::close(fds[0]);
    std::string text = out.str();
    EXPECT_NE(text.find("\ntap X Y "), std::string::npos);
    EXPECT_NE(text.find("unknown command \"fly\""), std::string::npos);
    EXPECT_NE(text.find("Window 0,0,375,667 level=0 key"), std::string::npos);
}

TEST_F(ConsoleCommands, HelpNamesEveryCommandWithItsArguments) {
    const std::string help = Console::execute("help");
    for (const char* usage : {"show ", "tap TEXT ", "tap IMAGE ", "tap X Y ", "drag X1 Y1 X2 Y2 ", "scroll X Y DX DY ",
                              "type TEXT ", "clear ", "return ", "alert BUTTON ", "rotate ORIENTATION ",
                              "wait SECONDS ", "help ", "quit "})
        EXPECT_NE(("\n" + help).find(std::string("\n") + usage), std::string::npos) << usage << "\n" << help;
}

// A form as the login panel shows it after a logout: the name in the clear,
// the password as dots. A person finds the fields by what they show and
// erases them to type another account.
TEST_F(ConsoleCommands, FieldsAreFoundByWhatTheyShowAndClearErasesTheFocusedOne) {
    auto window = keyWindow();
    auto name = TextField::create(Rect(10, 100, 200, 30));
    name->setText("player01");
    auto password = TextField::create(Rect(10, 150, 200, 30));
    password->setSecureTextEntry(true);
    password->setPlaceholder("8-16位字符组成");
    password->setText("pw123456");
    window->addSubview(name);
    window->addSubview(password);

    EXPECT_EQ(Console::execute("clear"), "no text field has the keyboard\n");
    EXPECT_EQ(Console::execute("tap pw123456"), "no visible view shows \"pw123456\"\n") << "never by the hidden text";
    EXPECT_EQ(Console::execute("tap ••••••••"), "ok: TextField 10,150,200,30\n");
    EXPECT_EQ(Console::execute("clear"), "ok\n");
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(Console::execute("tap 8-16位字符组成"), "ok: TextField 10,150,200,30\n") << "empty: its placeholder";
    EXPECT_EQ(Console::execute("type pw 2  "), "ok\n");
    EXPECT_EQ(password->text(), "pw 2  ") << "trailing spaces are typed too";

    EXPECT_EQ(Console::execute("tap player01"), "ok: TextField 10,100,200,30\n");
    EXPECT_EQ(Console::execute("clear"), "ok\n");
    Console::execute("type player02");
    EXPECT_EQ(name->text(), "player02");
}

TEST_F(ConsoleCommands, TapFindsAControlByItsImageAndSaysWhatCoversIt) {
    auto window = keyWindow();
    auto arrow = Button::create(Rect(10, 10, 40, 40));
    auto image = Image::filled(Color::blackColor(), {40, 40});
    image->setLabel("arrow");
    arrow->setImage(image);
    int taps = 0;
    arrow->addTarget(ControlEventTouchUpInside, [&](Control&) { ++taps; });
    auto back = ImageView::create(Rect(100, 10, 20, 20));
    auto backImage = Image::filled(Color::blackColor(), {20, 20});
    backImage->setLabel("KVBSNAV_backArrow");
    back->setImage(backImage);
    window->addSubview(arrow);
    window->addSubview(back);

    EXPECT_EQ(Console::execute("tap arrow"), "ok: Button 10,10,40,40\n");
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(Console::execute("tap KVBSNAV_backArrow"),
              "ok: ImageView 100,10,20,20 image=KVBSNAV_backArrow takes no touches; the tap went to Window "
              "0,0,375,667 level=0 key\n");

    auto hud = View::create(Rect(0, 0, 375, 667));
    window->addSubview(hud);
    EXPECT_EQ(Console::execute("tap arrow"),
              "covered by View 0,0,375,667 (in the window of level 0): the tap went there, not to Button "
              "10,10,40,40 image=arrow\n");
    EXPECT_EQ(taps, 1);

    AlertView::create("提示", std::nullopt, nullptr, "确定")->show();
    const std::string byAlert =
        "covered by alert \"提示\" [确定]: the alert takes every touch (alert BUTTON presses one of its buttons)\n";
    EXPECT_EQ(Console::execute("tap arrow"), byAlert);
    EXPECT_EQ(Console::execute("tap 20 20"), byAlert);
}

// A finger reaches what shows of a control: the part of it on the screen,
// inside its superview and under no other view.
TEST_F(ConsoleCommands, TapReachesThePartOfAControlThatShows) {
    auto window = keyWindow();
    auto image = [](const char* name) {
        auto i = Image::filled(Color::blackColor(), {60, 60});
        i->setLabel(name);
        return i;
    };
    // Docked half off the right edge of the screen.
    auto docked = Button::create(Rect(345, 10, 60, 60));
    docked->setBackgroundImage(image("docked"));
    // Sticking out of its superview, whose bounds take the touches.
    auto panel = View::create(Rect(0, 100, 100, 100));
    auto outgrown = Button::create(Rect(80, 10, 40, 40));
    outgrown->setTitle("出界");
    panel->addSubview(outgrown);
    // Its left half under a view that takes touches.
    auto halfCovered = Button::create(Rect(10, 300, 100, 40));
    halfCovered->setTitle("半遮");
    auto cover = View::create(Rect(10, 300, 60, 40));
    for (auto& v : std::vector<ViewRef>{docked, panel, halfCovered, cover}) window->addSubview(v);
    std::vector<std::string> tapped;
    for (auto& [button, name] : std::vector<std::pair<std::shared_ptr<Button>, std::string>>{
             {docked, "docked"}, {outgrown, "outgrown"}, {halfCovered, "halfCovered"}})
        button->addTarget(ControlEventTouchUpInside, [&tapped, name = name](Control&) { tapped.push_back(name); });

    const std::pair<const char*, const char*> cases[] = {
        {"tap docked", "ok: Button 345,10,60,60\n"},
        {"tap 出界", "ok: Button 80,10,40,40\n"},
        {"tap 半遮", "ok: Button 10,300,100,40\n"},
    };
    for (const auto& [line, answer] : cases) EXPECT_EQ(Console::execute(line), answer) << line;
    EXPECT_EQ(tapped, (std::vector<std::string>{"docked", "outgrown", "halfCovered"}));

    // Covered all over, the tap still goes to what covers it, and says so.
    cover->setFrame(Rect(0, 290, 120, 60));
    EXPECT_EQ(Console::execute("tap 半遮"),
              "covered by View 0,290,120,60 (in the window of level 0): the tap went there, not to Button "
              "10,300,100,40 \"半遮\"\n");
    EXPECT_EQ(tapped.size(), 3u);
}

namespace {

// A notice (an alert without buttons) and a toast that each come and go
// within two seconds.
void showNoticeAndToastWithin2Seconds(const std::shared_ptr<Window>& window) {
    auto& loop = foundation::RunLoop::main();
    auto notice = AlertView::create("注册成功", std::nullopt, nullptr, std::nullopt);
    loop.postDelayed(0.5, [notice] { notice->show(); });
    loop.postDelayed(1.5, [notice] { notice->dismissWithClickedButtonIndex(0, false); });
    auto toast = Label::create(Rect(100, 300, 175, 40));
    toast->setText("登录成功");
    loop.postDelayed(0.7, [window, toast] { window->addSubview(toast); });
    loop.postDelayed(1.2, [toast] { toast->removeFromSuperview(); });
}

}  // namespace

TEST_F(ConsoleCommands, WhatComesAndGoesDuringAWaitIsReported) {
    auto window = keyWindow();
    showNoticeAndToastWithin2Seconds(window);
    // A caption that stays and changes its text is no news.
    auto caption = Label::create(Rect(100, 400, 175, 40));
    caption->setText("正在登陆.");
    window->addSubview(caption);
    for (int i = 1; i <= 6; ++i)
        foundation::RunLoop::main().postDelayed(0.3 * i, [caption, i] {
            caption->setText("正在登陆" + std::string(static_cast<std::size_t>(i % 3 + 1), '.'));
        });
    EXPECT_EQ(Console::execute("wait 2"), "alert \"注册成功\"\nshown \"登录成功\"\nok\n");
    EXPECT_EQ(Console::execute("wait 2"), "ok\n");
}

// ---- an attached session ------------------------------------------------------------

namespace {

// A session over a pipe: the test writes what a person or a script would.
class ConsoleSession : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(::pipe(fds), 0);
    }
    void TearDown() override {
        Console::detach();
        if (fds[1] >= 0) ::close(fds[1]);
        ::close(fds[0]);
        UiTest::TearDown();
    }
    void attach(bool lineEditing) {
        Console::Options options;
        options.lineEditing = lineEditing;
        options.onEnd = [this] { ++ends; };
        Console::attach(fds[0], out, std::move(options));
    }
    void send(const std::string& text) {
        ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        foundation::RunLoop::main().runUntil([] { return false; }, 0.05);
    }
    void closeInput() {
        ::close(fds[1]);
        fds[1] = -1;
        foundation::RunLoop::main().runUntil([this] { return ends > 0; }, 5);
    }
    // What was written since the last call.
    std::string take() {
        const std::string all = out.str();
        std::string fresh = all.substr(seen);
        seen = all.size();
        return fresh;
    }

    int fds[2] = {-1, -1};
    std::ostringstream out;
    std::size_t seen = 0;
    int ends = 0;
};

}  // namespace

TEST_F(ConsoleSession, ScriptGetsATranscriptWithTheScreenAfterEachChange) {
    auto window = keyWindow();
    auto button = Button::create(Rect(10, 10, 100, 40));
    button->setTitle("进入游戏");
    button->addTarget(ControlEventTouchUpInside, [&](Control&) { button->setTitle("已进入"); });
    window->addSubview(button);

    attach(false);
    std::string start = take();
    EXPECT_EQ(start.rfind("screen 375x667 portrait\n", 0), 0u) << "the screen is shown at the start";
    EXPECT_NE(start.find("\"进入游戏\""), std::string::npos);

    send("help\n");
    EXPECT_EQ(take(), "> help\n" + Console::execute("help")) << "no screen: nothing changed";
    send("tap 进入游戏\n");
    std::string tapped = take();
    EXPECT_EQ(tapped.rfind("> tap 进入游戏\nok: Button 10,10,100,40\nscreen 375x667", 0), 0u) << tapped;
    EXPECT_NE(tapped.find("\"已进入\""), std::string::npos);
    send("tap 20 20\n");
    EXPECT_EQ(take(), "> tap 20 20\nok: Button 10,10,100,40\n") << "the same screen is not shown again";
    send("show\n");
    EXPECT_EQ(take(), "> show\n" + ScreenRenderer::render());

    send("quit\nshow\n");
    EXPECT_EQ(take(), "> quit\n");
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(Console::isAttached());
    send("show\n");
    EXPECT_EQ(take(), "") << "nothing is read after quit";
}

TEST_F(ConsoleSession, WhatComesAndGoesDuringAWaitIsWrittenAsItHappens) {
    auto window = keyWindow();
    showNoticeAndToastWithin2Seconds(window);
    attach(false);
    take();
    send("wait 2\n");
    EXPECT_EQ(take(), "> wait 2\nalert \"注册成功\"\nshown \"登录成功\"\nok\n");
}

TEST_F(ConsoleSession, EndOfInputEndsTheSessionAfterItsLastLine) {
    keyWindow();
    attach(false);
    take();
    send("fly");
    closeInput();
    EXPECT_EQ(take(), "> fly\nunknown command \"fly\" (help lists them)\n");
    EXPECT_EQ(ends, 1);
}

TEST_F(ConsoleSession, InterruptStopsAWaitUnderWayAndTheCommandsAfterIt) {
    keyWindow();
    attach(false);
    take();
    foundation::RunLoop::main().postDelayed(1, [] { Console::interrupt(); });
    send("wait 5\nshow\n");
    EXPECT_EQ(take(), "> wait 5\n");
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(Console::isAttached());
}

// A person typing: the console echoes and edits the line itself, so that
// background output goes above the line being typed and the line is shown
// again below it.
TEST_F(ConsoleSession, BackgroundOutputDoesNotCutIntoTheLineBeingTyped) {
    auto window = keyWindow();
    auto field = TextField::create(Rect(10, 100, 200, 30));
    window->addSubview(field);
    Console::execute("tap 50 110");

    attach(true);
    EXPECT_EQ(take().substr(ScreenRenderer::render().size()), "> ") << "the screen, then the prompt";
    send("type 玩");
    EXPECT_EQ(take(), "type 玩");
    Console::print("browser: opened http://landing.localhost/");
    EXPECT_EQ(take(), "\r\033[Kbrowser: opened http://landing.localhost/\n> type 玩");

    send("家\x7f\x7f");  // two backspaces remove two whole characters
    EXPECT_EQ(take(), "家\r\033[K> type 玩\r\033[K> type ");
    send("ab\x15");  // Ctrl-U clears the line
    EXPECT_EQ(take(), "ab\r\033[K> ");
    send("\x1b[Atype 甲\n");  // an arrow key does nothing
    std::string typed = take();
    EXPECT_EQ(typed.rfind("type 甲\nok\nscreen 375x667", 0), 0u) << typed;
    EXPECT_EQ(typed.substr(typed.size() - 2), "> ");
    EXPECT_EQ(field->text(), "甲");

    send("\x04");  // Ctrl-D on an empty line ends
    EXPECT_EQ(ends, 1);
}

// An escape sequence cut short (a lone Esc, or Esc [ 1 2 typed by hand)
// ends at the next control key or character beyond ASCII, which acts as
// typed: nothing after it is eaten.
TEST_F(ConsoleSession, AnUnfinishedEscapeSequenceEatsNoKeyAfterIt) {
    keyWindow();
    attach(true);
    take();
    for (const char* cut : {"\x1b[12\r", "\x1b\r", "\x1b[\r", "\x1bO\r", "\x1b[1;5\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(cut)));
        send(cut);
        EXPECT_EQ(take(), "\n> ") << "the Enter ran the (empty) line";
        send("fly\n");
        EXPECT_EQ(take(), "fly\nunknown command \"fly\" (help lists them)\n> ");
    }
    send("\x1b[12玩\n");
    EXPECT_EQ(take(), "玩\nunknown command \"玩\" (help lists them)\n> ");
    send("fl\x1b[1\x7fy\n");  // a backspace ends the sequence and erases
    EXPECT_EQ(take(), "fl\r\033[K> fy\nunknown command \"fy\" (help lists them)\n> ");
    send("\x1b[1;5Afly\n\x1bOAfly\n");  // whole sequences (Ctrl-Up, an arrow) still do nothing
    EXPECT_EQ(take(), "fly\nunknown command \"fly\" (help lists them)\n> fly\nunknown command \"fly\" (help lists them)\n> ");
}

// An alert is printed once as new: the screens printed after it show it
// still up, marked as the one printed before, so that a second alert with the
// same text is told from it.
TEST_F(ConsoleSession, AnAlertPrintedBeforeIsMarkedInTheScreensAfterIt) {
    keyWindow();
    const std::string line = "alert \"提示\" [确定]";
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    attach(true);
    take();
    AlertView::create("提示", std::nullopt, nullptr, "确定")->show();
    advance(3);
    std::string printed = take();
    EXPECT_EQ(printed.rfind("\r\033[K" + line + "\n> ", 0), 0u) << printed;
    EXPECT_EQ(count(printed, line + "\n"), 1u) << printed;
    EXPECT_EQ(count(printed, line + " (as above)\n"), 1u) << "in the screen that settled: " << printed;

    AlertView::create("提示", std::nullopt, nullptr, "确定")->show();
    advance(3);
    printed = take();
    EXPECT_EQ(printed.rfind("\r\033[K" + line + "\n> ", 0), 0u) << "the second is new: " << printed;
    EXPECT_EQ(count(printed, line + " (as above)\n"), 2u) << printed;

    send("alert 0\n");
    printed = take();
    EXPECT_EQ(count(printed, line + " (as above)\n"), 1u) << "the one left: " << printed;
    EXPECT_EQ(count(printed, line + "\n"), 0u) << printed;
    send("show\n");
    EXPECT_EQ(take(), "show\n" + ScreenRenderer::render() + "> ") << "show shows the screen as it is";
}

TEST_F(ConsoleSession, AnInterruptAtThePromptEndsTheLine) {
    keyWindow();
    attach(true);
    take();
    send("typ");
    take();
    Console::interrupt();  // Ctrl-C
    EXPECT_EQ(take(), "\n");
    EXPECT_EQ(ends, 1);
}

// A person at the prompt sees what comes and goes on screen while the console
// waits for the next command, above the line being typed.
TEST_F(ConsoleSession, WhatComesAndGoesWhileAPersonTypesIsWrittenAboveTheLine) {
    auto window = keyWindow();
    attach(true);
    take();
    send("tap 登");
    take();
    showNoticeAndToastWithin2Seconds(window);
    advance(2);
    EXPECT_EQ(take(),
              "\r\033[Kalert \"注册成功\"\n> tap 登"
              "\r\033[Kshown \"登录成功\"\n> tap 登");
    advance(5);
    EXPECT_EQ(take(), "") << "the screen is as it was shown";
    send("录\n");
    EXPECT_EQ(take(), "录\nno visible view shows \"登录\"\n> ");
}

// A script's transcript does not depend on how fast the script writes:
// nothing comes between its commands.
TEST_F(ConsoleSession, AScriptHasNothingWrittenBetweenItsCommands) {
    auto window = keyWindow();
    attach(false);
    take();
    showNoticeAndToastWithin2Seconds(window);
    advance(2);
    window->addSubview(Label::create(Rect(10, 10, 100, 20)));
    advance(5);
    EXPECT_EQ(take(), "");
    send("fly\n");
    EXPECT_EQ(take(), "> fly\nunknown command \"fly\" (help lists them)\n" + ScreenRenderer::render())
        << "the changed screen comes after the next command";
}

// A screen that changes while the console waits is shown once it has stayed
// the same for a moment: not each step of a caption that keeps changing, and
// not again when it is as last shown.
TEST_F(ConsoleSession, AScreenThatChangesWhileAPersonWaitsIsShownOnceItSettles) {
    auto window = keyWindow();
    attach(true);
    take();
    send("sh");
    take();
    auto& loop = foundation::RunLoop::main();
    auto caption = Label::create(Rect(100, 400, 175, 40));
    loop.postDelayed(0.5, [window, caption] { window->addSubview(caption); });
    for (int i = 1; i <= 10; ++i)
        loop.postDelayed(0.5 + 0.3 * i, [caption, i] {
            caption->setText("正在支付" + std::string(static_cast<std::size_t>(i % 3 + 1), '.'));
        });
    advance(3.5);
    EXPECT_EQ(take(), "") << "the caption keeps changing";
    advance(1);
    EXPECT_EQ(take(), "") << "not settled yet";
    advance(1);
    EXPECT_EQ(take(), "\r\033[K" + ScreenRenderer::render() + "> sh");
    advance(5);
    EXPECT_EQ(take(), "") << "shown once";
    send("ow\n");
    EXPECT_EQ(take(), "ow\n" + ScreenRenderer::render() + "> ");
}

// A screen that keeps changing by itself (an advert counting down on its skip
// button) is shown once what can be tapped on it has held for a moment, so
// that a person sees what there is to tap while it is there; it is not shown
// again at each step of the countdown.
TEST_F(ConsoleSession, AScreenWithNewThingsToTapIsShownWhileItsCountdownGoesOn) {
    auto window = keyWindow();
    auto advert = ImageView::create(window->bounds());
    advert->setImage(Image::filled(Color::rgba(1, 1, 1, 1), {375, 667}));
    window->addSubview(advert);
    attach(true);
    take();
    send("ta");
    take();
    auto& loop = foundation::RunLoop::main();
    int taps = 0;
    auto skip = Button::create(Rect(305, 30, 60, 30));
    loop.postDelayed(0.5, [&] {
        advert->setImage(Image::filled(Color::rgba(0, 1, 0, 1), {375, 667}));
        advert->setUserInteractionEnabled(true);
        advert->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++taps; }));
        skip->setTitle("10 跳过");
        advert->addSubview(skip);
    });
    for (int left = 9; left >= 0; --left)
        loop.postDelayed(10.5 - left, [skip, left] { skip->setTitle(std::to_string(left) + " 跳过"); });
    advance(1);
    const std::string screen = ScreenRenderer::render();
    EXPECT_NE(screen.find("\"10 跳过\""), std::string::npos) << screen;
    EXPECT_EQ(take(), "\r\033[K" + screen + "> ta");
    advance(9);
    EXPECT_EQ(take(), "") << "not again at each step";
    send("p fill#00FF00\n");
    const std::string tapped = take();
    EXPECT_EQ(tapped.rfind("p fill#00FF00\nok: ImageView", 0), 0u) << tapped;
    EXPECT_EQ(taps, 1);
}

