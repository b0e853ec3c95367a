// The system log and the debug line.
//
// The system log is timestamped lines on standard error. The debug line is
// "%s:%d\t%s\n" (the source file's last path component, the line number and
// the message) on standard error. Tests can capture both to read what was
// logged.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace foundation {

// Write one line to the system log.
void systemLog(const std::string& message);

// Write the debug line for `file`:`line` with `message`.
void debugLine(const char* file, int line, const std::string& message);

// Debug output on standard error is on unless switched off (a program that
// shows nobody its standard error, such as a benchmark, may switch it off).
// While it is off and no LogCapture lives, QX_DEBUG neither formats nor
// writes its line.
void setDebugOutput(bool on);
bool debugLinesWanted();

// Capture every system-log message and debug line (message text only for the
// system log; the full "%s:%d\t%s" line for debug lines) while an instance lives.
// Lines still go to standard error.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> systemLines() const;
    std::vector<std::string> debugLines() const;
    // Every captured line, system and debug, in order.
    std::vector<std::string> allLines() const;
    void clear();

    struct Line {
        bool debug;
        std::string text;
    };

private:
    std::vector<Line> lines_;
    std::vector<std::string> select(int which) const;  // 0 system, 1 debug, 2 all
};

}  // namespace foundation

#define QX_DEBUG(message)                                                                 \
    do {                                                                                  \
        if (::foundation::debugLinesWanted()) ::foundation::debugLine(__FILE__, __LINE__, (message)); \
    } while (0)
