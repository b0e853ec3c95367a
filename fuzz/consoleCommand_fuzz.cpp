// A person at the terminal types any line: the console reads a command and
// its arguments (numbers, texts, orientations) and acts on the screen. Here a
// small fixed screen (a label, a button that shows an alert, a text field and
// a scroll view) takes a few lines of any text, on the manual clock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Console.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

std::shared_ptr<ui::Window> makeScreen() {
    auto window = ui::Window::create(ui::Screen::main().bounds());
    auto label = ui::Label::create(ui::Rect(10, 40, 200, 20));
    label->setText(std::string("七喜游戏大厅"));
    window->addSubview(label);
    auto button = ui::Button::create(ui::Rect(10, 70, 100, 30));
    button->setTitle(std::string("登录"));
    button->addTarget(ui::ControlEventTouchUpInside, [](ui::Control&) {
        ui::AlertView::create(std::string("提示"), std::string("message"), nullptr, std::string("确定"), {"取消"})
            ->show();
    });
    window->addSubview(button);
    auto field = ui::TextField::create(ui::Rect(10, 110, 200, 30));
    field->setPlaceholder(std::string("输入用户名"));
    window->addSubview(field);
    auto scroll = ui::ScrollView::create(ui::Rect(0, 150, 320, 200));
    scroll->setContentSize(ui::Size{960, 200});
    auto inside = ui::Label::create(ui::Rect(700, 10, 100, 20));
    inside->setText(std::string("next"));
    scroll->addSubview(inside);
    window->addSubview(scroll);
    window->makeKeyAndVisible();
    return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool clock = [] {
        foundation::RunLoop::main().useManualClock();
        return true;
    }();
    (void)clock;
    ui::Application::shared().resetForTesting();
    auto window = makeScreen();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int lines = 0; lines < 16 && start <= input.size(); ++lines) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        (void)ui::Console::execute(input.substr(start, end - start));
        start = end + 1;
    }
    (void)ui::Console::execute("show");
    foundation::RunLoop::main().runUntilIdle();
    ui::Application::shared().resetForTesting();
    return 0;
}
