// The process's resident memory and its peak, for tests that hold the page's
// scripts to their memory bound while they run (not only after).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace webtest {

inline std::size_t statusBytes(const char* field) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    std::size_t kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::strtoull(line + length + 1, nullptr, 10);
        }
    }
    std::fclose(file);
    return kib * 1024;
}

// Starts a new peak at the present resident size; answers that size.
inline std::size_t resetPeak() {
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
    return statusBytes("VmRSS");
}

// The highest resident size since the last resetPeak().
inline std::size_t peakBytes() { return statusBytes("VmHWM"); }

}  // namespace webtest
