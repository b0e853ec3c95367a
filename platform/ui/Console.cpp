#include "platform/ui/Console.h"

#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>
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
    "wait SECONDS | help | quit\n";

// Set while a session is ending, so that a `wait` under way stops.
bool endRequested = false;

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
    if (command == "quit") return "quit ends an attached console\n";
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
        auto& loop = foundation::RunLoop::main();
        if (loop.isManualClock()) loop.advance(numbers[0]);
        else loop.runUntil([] { return endRequested; }, numbers[0]);
        return "ok\n";
    }
    return "unknown command \"" + command + "\" (help lists them)\n";
}

namespace {

// The attached session.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(int fd, std::ostream& out, Console::Options options)
        : fd_(fd), out_(out), prompt_(std::move(options.prompt)), onEnd_(std::move(options.onEnd)) {
        lineEditing_ = options.lineEditing.value_or(::isatty(fd) == 1);
        if (lineEditing_ && ::isatty(fd) == 1 && ::tcgetattr(fd, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            terminalChanged_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
        }
    }
    ~Session() { restoreTerminal(); }

    void start() {
        lastScreen_ = ScreenRenderer::render();
        out_ << lastScreen_;
        if (lineEditing_) out_ << prompt_;
        out_ << std::flush;
        listen();
    }

    // Stops reading and restores the terminal.
    void stop() {
        stopped_ = true;
        endRequested = true;
        unlisten();
        restoreTerminal();
    }

    std::function<void()> takeOnEnd() { return std::exchange(onEnd_, {}); }
    int sourceId() const { return source_; }

    void print(const std::string& text) {
        std::string line = text;
        if (line.empty() || line.back() != '\n') line += '\n';
        if (lineEditing_ && !executing_ && !stopped_) {
            out_ << "\r\033[K" << line << prompt_ << line_ << std::flush;
        } else {
            out_ << line << std::flush;
        }
    }

private:
    void listen() {
        if (source_ >= 0 || stopped_) return;
        source_ = foundation::RunLoop::main().addFd(fd_, foundation::FdRead, [this](int, unsigned) { readable(); });
    }
    void unlisten() {
        if (source_ < 0) return;
        foundation::RunLoop::main().removeFd(source_);
        source_ = -1;
    }
    void restoreTerminal() {
        if (!terminalChanged_) return;
        terminalChanged_ = false;
        ::tcsetattr(fd_, TCSANOW, &saved_);
    }

    void readable();
    void feedEdited(char c);
    void redrawLine() { out_ << "\r\033[K" << prompt_ << line_ << std::flush; }
    // Runs one command; false when the session ended.
    bool run(const std::string& line);

    int fd_;
    std::ostream& out_;
    std::string prompt_;
    std::function<void()> onEnd_;
    bool lineEditing_ = false;
    termios saved_{};
    bool terminalChanged_ = false;
    int source_ = -1;
    bool stopped_ = false;
    bool executing_ = false;
    std::string line_;     // the line being typed, or the unread part of the input
    int escape_ = 0;       // inside an escape sequence: 1 after ESC, 2 after ESC [
    std::string lastScreen_;
};

std::shared_ptr<Session>& current() {
    static std::shared_ptr<Session> session;
    return session;
}

// Ends the current session; its owner is told when `tell`. A session ended
// from inside its own input callback lives until that callback returns.
void endSession(bool tell) {
    auto session = std::exchange(current(), nullptr);
    if (!session) return;
    session->stop();
    auto onEnd = session->takeOnEnd();
    if (tell && onEnd) onEnd();
}

void Session::readable() {
    auto keep = shared_from_this();
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) {
        if (!lineEditing_ && !line_.empty()) {
            std::string last = std::exchange(line_, {});
            if (!run(last)) return;
        }
        if (lineEditing_) out_ << "\n" << std::flush;
        endSession(true);
        return;
    }
    if (lineEditing_) {
        for (ssize_t i = 0; i < n && !stopped_; ++i) feedEdited(chunk[i]);
        return;
    }
    line_.append(chunk, static_cast<std::size_t>(n));
    std::size_t newline;
    while (!stopped_ && (newline = line_.find('\n')) != std::string::npos) {
        std::string line = line_.substr(0, newline);
        line_.erase(0, newline + 1);
        if (!run(line)) return;
    }
}

void Session::feedEdited(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (escape_ == 1) {  // ESC: a "[" starts a control sequence; anything else ends it
        escape_ = byte == '[' ? 2 : 0;
        return;
    }
    if (escape_ == 2) {  // parameters until the final byte
        if (byte >= 0x40 && byte <= 0x7E) escape_ = 0;
        return;
    }
    switch (byte) {
    case '\r':
    case '\n': {
        std::string line = std::exchange(line_, {});
        out_ << "\n" << std::flush;
        if (run(line) && !stopped_) out_ << prompt_ << std::flush;
        return;
    }
    case 0x7F:
    case 0x08:  // backspace: one character, all bytes of it
        while (!line_.empty()) {
            const unsigned char last = static_cast<unsigned char>(line_.back());
            line_.pop_back();
            if ((last & 0xC0) != 0x80) break;
        }
        redrawLine();
        return;
    case 0x15:  // Ctrl-U: the whole line
        line_.clear();
        redrawLine();
        return;
    case 0x04:  // Ctrl-D: ends on an empty line
        if (line_.empty()) {
            out_ << "\n" << std::flush;
            endSession(true);
        }
        return;
    case 0x1B:
        escape_ = 1;
        return;
    default:
        if (byte < 0x20) return;  // other control keys do nothing
        line_ += c;
        out_ << c << std::flush;
    }
}

bool Session::run(const std::string& line) {
    std::string command = line;
    while (!command.empty() && (command.back() == '\r' || command.back() == ' ')) command.pop_back();
    const std::size_t first = command.find_first_not_of(' ');
    command = first == std::string::npos ? std::string() : command.substr(first);
    if (!lineEditing_) out_ << prompt_ << command << "\n";
    if (command == "quit") {
        out_ << std::flush;
        endSession(true);
        return false;
    }
    // Input that arrives while the command runs (a `wait` runs the loop) waits
    // until it is done.
    unlisten();
    executing_ = true;
    const std::string answer = Console::execute(command);
    foundation::RunLoop::main().runUntilIdle();
    executing_ = false;
    if (stopped_) return false;
    const std::string word = command.substr(0, command.find(' '));
    if (word == "show") {
        lastScreen_ = answer;
        out_ << answer;
    } else {
        out_ << answer;
        if (!command.empty() && word != "help") {
            std::string screen = ScreenRenderer::render();
            if (screen != lastScreen_) {
                lastScreen_ = screen;
                out_ << screen;
            }
        }
    }
    out_ << std::flush;
    listen();
    return true;
}

}  // namespace

int Console::attach(int fd, std::ostream& out, std::function<void()> onEnd) {
    Options options;
    options.lineEditing = false;
    options.onEnd = std::move(onEnd);
    return attach(fd, out, std::move(options));
}

int Console::attach(int fd, std::ostream& out, Options options) {
    detach();
    endRequested = false;
    current() = std::make_shared<Session>(fd, out, std::move(options));
    current()->start();
    return current() ? current()->sourceId() : -1;
}

void Console::detach() { endSession(false); }

void Console::interrupt() { endSession(true); }

bool Console::isAttached() {
    const auto& session = current();
    return session != nullptr;
}

void Console::print(const std::string& text) {
    if (auto& session = current()) {
        session->print(text);
        return;
    }
    std::cout << text << (text.empty() || text.back() != '\n' ? "\n" : "") << std::flush;
}

}  // namespace ui
