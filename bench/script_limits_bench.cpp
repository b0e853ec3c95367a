// What the limits on a page's scripts cost and hold to. Prints, for the
// process: resident memory before, at its peak and after three scripts that
// each keep a 256 MiB typed array (the page's memory limit is 384 MiB), and
// after a script that keeps growing an array of small objects; then the
// processor time used by a script whose 1000 queued jobs each loop for ever
// before it was stopped, and by two endless chains of short jobs (the time
// limit is 2 s).
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchRatios.h"
#include "platform/foundation/Log.h"
#include "platform/web/ScriptContext.h"

namespace {

long statusKiB(const char* field) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, field, length) == 0) value = std::strtol(line + length + 1, nullptr, 10);
    }
    std::fclose(file);
    return value;
}

long residentMiB() { return statusKiB("VmRSS") / 1024; }
long peakMiB() { return statusKiB("VmHWM") / 1024; }

}  // namespace

int main() {
    foundation::LogCapture log;
    // Filling 256 MiB can take seconds on a busy machine: the memory figures
    // are taken with a long time limit.
    web::ScriptContext::setExecutionTimeLimit(60);
    auto page = web::ScriptContext::create();
    const long before = residentMiB();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "kept" + std::to_string(i);
        auto result = page->evaluate("var " + name + " = new Uint8Array(256 * 1024 * 1024); " + name +
                                     ".fill(1); 'kept'");
        std::printf("script %d holding 256 MiB: %s, resident %ld MiB\n", i + 1, result ? result->c_str() : "stopped",
                    residentMiB());
    }
    std::printf("three 256 MiB scripts: resident before %ld MiB, peak %ld MiB, after %ld MiB (limit 384 MiB over %ld)\n",
                before, peakMiB(), residentMiB(), before);

    auto objects = web::ScriptContext::create();
    const long objectsBefore = residentMiB();
    objects->evaluate("var keep = []; for (;;) keep.push({ n: keep.length, list: [1, 2, 3] });");
    std::printf("endless array of small objects kept in a global: resident before %ld MiB, after %ld MiB\n",
                objectsBefore, residentMiB());

    web::ScriptContext::setExecutionTimeLimit(web::ScriptContext::DefaultExecutionTimeLimit);
    auto loops = web::ScriptContext::create();
    const double start = bench::seconds(bench::Clock::ThreadCpu);
    auto result = loops->evaluate("for (var i = 0; i < 1000; i++) Promise.resolve().then(function () { for (;;) {} })");
    std::printf("1000 queued jobs that loop for ever: %s after %.3f s of processor time\n",
                result ? "ended" : "stopped", bench::seconds(bench::Clock::ThreadCpu) - start);
    // Endless chains of short jobs, then the page's next script.
    for (const char* chain : {"(function f() { Promise.resolve().then(f); })()",
                              "(async function () { for (;;) await 0; })()"}) {
        const double chainStart = bench::seconds(bench::Clock::ThreadCpu);
        auto stopped = loops->evaluate(chain);
        const double chainTime = bench::seconds(bench::Clock::ThreadCpu) - chainStart;
        const double nextStart = bench::seconds(bench::Clock::ThreadCpu);
        auto next = loops->evaluate("6 * 7");
        std::printf("%s: %s after %.3f s of processor time; the next script answers %s in %.3f s\n", chain,
                    stopped ? "ended" : "stopped", chainTime, next ? next->c_str() : "nothing",
                    bench::seconds(bench::Clock::ThreadCpu) - nextStart);
    }
    for (const auto& line : log.systemLines()) std::printf("log: %s\n", line.c_str());
    return 0;
}
