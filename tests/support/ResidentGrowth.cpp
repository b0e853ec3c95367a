#include "tests/support/ResidentGrowth.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// A "Name:   N kB" line of /proc/self/status, in bytes.
std::size_t statusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
    throw std::runtime_error("no " + name + " in /proc/self/status");
}

}  // namespace

ResidentGrowth::ResidentGrowth() {
    // "5" resets the peak resident size to the current one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    if (!clear) throw std::runtime_error("cannot reset the peak resident size");
    start_ = statusBytes("VmRSS");
}

std::size_t ResidentGrowth::peakBytes() const {
    const std::size_t peak = statusBytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
}

}  // namespace testsupport
