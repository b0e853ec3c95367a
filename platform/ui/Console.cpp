#include "platform/ui/Console.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Input.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

const char* kHelp =
    "show | tap X Y | tap TEXT | drag X1 Y1 X2 Y2 ... | scroll X Y DX DY | type TEXT | return |\n"
    "alert N | alert TITLE | rotate portrait|upside-down|landscape-left|landscape-right|face-up|face-down |\n"
    "wait SECONDS | help\n";

bool parseNumbers(const std::string& text, std::vector<double>& out) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        try {
            std::size_t used = 0;
            double v = std::stod(word, &used);
            // "inf" and "nan" parse but are no place, button or time.
            if (used != word.size() || !std::isfinite(v)) return false;
            out.push_back(v);
        } catch (...) {
            return false;
        }
    }
    return true;
}

std::string described(const std::shared_ptr<View>& view) {
    return view ? "ok: " + view->typeName() + " " + describe(view->frame()) + "\n" : "nothing there\n";
}

std::shared_ptr<ScrollView> scrollViewAt(Point p) {
    auto windows = Application::shared().visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto hit = (*it)->hitTest((*it)->layer().convertFromSuperlayer(p));
        for (auto v = hit; v; v = v->superview())
            if (auto s = std::dynamic_pointer_cast<ScrollView>(v)) return s;
        if (hit) return nullptr;
    }
    return nullptr;
}

}  // namespace

std::string Console::execute(const std::string& line) {
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' ')) trimmed.pop_back();
    std::size_t start = trimmed.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    trimmed = trimmed.substr(start);
    std::size_t space = trimmed.find(' ');
    std::string command = trimmed.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trimmed.substr(space + 1);
    std::vector<double> numbers;
    bool numeric = parseNumbers(rest, numbers);

    if (command == "show") return ScreenRenderer::render();
    if (command == "help") return kHelp;
    if (command == "tap") {
        if (numeric && numbers.size() == 2) return described(Input::tap(Point{numbers[0], numbers[1]}));
        if (rest.empty()) return "tap needs a point or a text\n";
        auto view = Input::findViewWithText(rest);
        if (!view) return "no visible view shows \"" + rest + "\"\n";
        return described(Input::tap(view));
    }
    if (command == "drag") {
        if (!numeric || numbers.size() < 4 || numbers.size() % 2) return "drag needs two or more points\n";
        std::vector<Point> path;
        for (std::size_t i = 0; i < numbers.size(); i += 2) path.push_back({numbers[i], numbers[i + 1]});
        return described(Input::drag(path));
    }
    if (command == "scroll") {
        if (!numeric || numbers.size() != 4) return "scroll needs X Y DX DY\n";
        auto scroll = scrollViewAt({numbers[0], numbers[1]});
        if (!scroll) return "no scroll view there\n";
        Input::scroll(scroll, {numbers[2], numbers[3]});
        return "ok: offset " + describe(scroll->contentOffset()) + "\n";
    }
    if (command == "type") return Input::type(rest) ? "ok\n" : "no text field has the keyboard\n";
    if (command == "return") return Input::pressReturn() ? "ok\n" : "no text field has the keyboard\n";
    if (command == "alert") {
        if (!Application::shared().topAlert()) return "no alert on screen\n";
        bool pressed = false;
        if (numeric && numbers.size() == 1) {
            // Only a whole number within int range can name a button.
            double n = numbers[0];
            pressed = n == std::floor(n) && n >= 0 && n <= std::numeric_limits<int>::max() &&
                      Input::pressAlertButton(static_cast<int>(n));
        } else {
            pressed = Input::pressAlertButton(rest);
        }
        return pressed ? "ok\n" : "the alert has no such button\n";
    }
    if (command == "rotate") {
        using O = foundation::DeviceOrientation;
        static const std::vector<std::pair<std::string, O>> names = {
            {"portrait", O::Portrait},       {"upside-down", O::PortraitUpsideDown},
            {"landscape-left", O::LandscapeLeft}, {"landscape-right", O::LandscapeRight},
            {"face-up", O::FaceUp},          {"face-down", O::FaceDown}};
        for (const auto& [name, o] : names)
            if (name == rest) {
                Input::rotate(o);
                return "ok\n";
            }
        return "unknown orientation \"" + rest + "\"\n";
    }
    if (command == "wait") {
        if (!numeric || numbers.size() != 1 || numbers[0] < 0) return "wait needs a number of seconds\n";
        foundation::RunLoop::main().runFor(numbers[0]);
        return "ok\n";
    }
    return "unknown command \"" + command + "\" (help lists them)\n";
}

int Console::attach(int fd, std::ostream& out, std::function<void()> onEnd) {
    auto buffer = std::make_shared<std::string>();
    auto source = std::make_shared<int>(-1);
    *source = foundation::RunLoop::main().addFd(fd, foundation::FdRead, [buffer, source, &out, onEnd](int fd, unsigned) {
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            foundation::RunLoop::main().removeFd(*source);
            if (!buffer->empty()) out << Console::execute(*buffer) << std::flush;
            buffer->clear();
            if (onEnd) onEnd();
            return;
        }
        buffer->append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = buffer->find('\n')) != std::string::npos) {
            std::string line = buffer->substr(0, newline);
            buffer->erase(0, newline + 1);
            out << Console::execute(line) << std::flush;
        }
    });
    return *source;
}

}  // namespace ui
