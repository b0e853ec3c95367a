#include <unistd.h>

#include <sstream>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Console.h"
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
    EXPECT_NE(text.find("show | tap X Y"), std::string::npos);
    EXPECT_NE(text.find("unknown command \"fly\""), std::string::npos);
    EXPECT_NE(text.find("Window 0,0,375,667 level=0 key"), std::string::npos);
}
