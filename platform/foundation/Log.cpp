/*
 * Writes system and debug lines to standard error and copies them to the live captures. A
 * LogCapture adds the address of its own line list to a shared list when built and takes it out
 * when destroyed. logMutex guards that list, the captured lines and the order of output. The debug
 * switch and the capture count are atomic, so debugLinesWanted can read them without the lock.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace foundation {
namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// Every live capture's line list; all of them see every line.
std::vector<std::vector<LogCapture::Line>*>& captures() {
    static std::vector<std::vector<LogCapture::Line>*> c;
    return c;
}

std::atomic<bool> debugOutput{true};
std::atomic<int> liveCaptures{0};

// The caller must hold logMutex; locking it again here would deadlock.
void record(bool debug, const std::string& text) {
    for (auto* c : captures()) c->push_back({debug, text});
}

// "src/a/b.cpp" gives "b.cpp"; a path without a slash comes back whole.
const char* lastComponent(const char* path) {
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') last = p + 1;
    return last;
}

}  // namespace

void systemLog(const std::string& message) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    // Milliseconds within the second: 5042 gives 42, printed as 042.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::lock_guard<std::mutex> lock(logMutex());
    std::fprintf(stderr, "%s.%03d qxportal: %s\n", stamp, static_cast<int>(ms), message.c_str());
    // Captures get the bare message, without time stamp or newline.
    record(false, message);
}

void debugLine(const char* file, int line, const std::string& message) {
    std::string text = std::string(lastComponent(file)) + ":" + std::to_string(line) + "\t" + message;
    std::lock_guard<std::mutex> lock(logMutex());
    if (debugOutput) {
        // One write for the whole line (standard error is unbuffered).
        text.push_back('\n');
        std::fwrite(text.data(), 1, text.size(), stderr);
        text.pop_back();
    }
    // Recorded even when debug output is off, so captures work silently.
    record(true, text);
}

void setDebugOutput(bool on) { debugOutput = on; }

bool debugLinesWanted() { return debugOutput || liveCaptures > 0; }

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(logMutex());
    captures().push_back(&lines_);
    ++liveCaptures;
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(logMutex());
    std::erase(captures(), &lines_);
    --liveCaptures;
}

// 0 picks system lines, 1 debug lines, 2 both. With 0, (which == 1) is false and matches lines
// whose debug is false.
std::vector<std::string> LogCapture::select(int which) const {
    std::lock_guard<std::mutex> lock(logMutex());
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (which == 2 || (which == 1) == l.debug) out.push_back(l.text);
    return out;
}

std::vector<std::string> LogCapture::systemLines() const { return select(0); }
std::vector<std::string> LogCapture::debugLines() const { return select(1); }
std::vector<std::string> LogCapture::allLines() const { return select(2); }

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(logMutex());
    lines_.clear();
}

}  // namespace foundation
