// What the limits on a page's scripts cost and hold to. Prints, for the
// process: resident memory before, at its peak and after three scripts that
// each keep a 256 MiB typed array (the page's memory limit is 384 MiB), and
// after a script that keeps growing an array of small objects; then the
// processor time used by a script whose 1000 queued jobs each loop for ever
// before it was stopped, and by two endless chains of short jobs (the time
// limit is 2 s). Then the scripts that take memory or time in one native
// step (WebAssembly, a resizable buffer, a long eval source, a 14 MB inline
// script, a 300 M character title, encodeURIComponent over 100 M characters,
// two copies of a 300 MiB buffer), each in a fresh page at the default
// limits: its peak over the resident size before it (the bound is the limit
// plus the margin), its wall time, and the wall time of the page's next
// script; an idle page's next script while another page keeps 300 MiB; and
// what a stop for memory costs the main thread, then and on later runs.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchRatios.h"
#include "platform/foundation/Log.h"
#include "platform/web/DomBindings.h"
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

// Starts a new peak at the present resident size; answers it in MiB.
long resetPeakMiB() {
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
    return residentMiB();
}

double wall() { return bench::seconds(bench::Clock::Wall); }

// Runs `script` in `page`, then "6 * 7"; prints the peak, the times and the
// answers.
void oneStep(const char* what, web::ScriptContext& page, const std::string& script) {
    const long before = resetPeakMiB();
    const double start = wall();
    auto result = page.evaluate(script);
    const double took = wall() - start;
    const long peak = peakMiB();
    const double nextStart = wall();
    auto next = page.evaluate("6 * 7");
    const double nextTook = wall() - nextStart;
    std::printf("%-34s %-10s peak +%4ld MiB (bound %zu), %.3f s; next script %s in %.3f s\n", what,
                result ? result->substr(0, 10).c_str() : "(failed)", peak - before,
                (web::ScriptContext::memoryLimit() + web::ScriptContext::MemoryMargin) >> 20, took,
                next ? next->c_str() : "nothing", nextTook);
}

void oneStepScripts() {
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"WebAssembly loop",
         "new WebAssembly.Instance(new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, "
         "0, 0, 3, 2, 1, 0, 7, 5, 1, 1, 102, 0, 0, 10, 9, 1, 7, 0, 3, 64, 12, 0, 11, 11]))).exports.f()"},
        {"WebAssembly memory",
         "var m = new WebAssembly.Memory({ initial: 16384 }); new Uint8Array(m.buffer).fill(1); 'filled'"},
        {"resizable buffer 1 GiB",
         "var b = new ArrayBuffer(0, { maxByteLength: 2 ** 30 }); b.resize(2 ** 30); new Uint8Array(b).fill(1);"},
        {"resizable buffer 3 x 300 MiB",
         "var l = []; for (var i = 0; i < 3; i++) { var b = new ArrayBuffer(300 * 2 ** 20, { maxByteLength: 300 * 2 "
         "** 20 }); new Uint8Array(b).fill(1); l.push(b); } 'filled'"},
        {"eval of 60 M characters", "eval('x=' + '1+'.repeat(3e7) + '1')"},
        {"inline script of 14 MB", "x=" + [] {
             std::string sum;
             for (int i = 0; i < 7000000; ++i) sum += "1+";
             return sum;
         }() + "1"},
        {"inline script of 2 MiB (the bound)", "x=" + [] {
             std::string sum;
             for (std::size_t i = 0; i + 4 < web::ScriptContext::MaxSourceBytes; i += 2) sum += "1+";
             return sum;
         }() + "1"},
        {"encodeURIComponent 100 M chars", "encodeURIComponent('a'.repeat(1e8)).length"},
        {"encodeURIComponent 100 M wide", "encodeURIComponent('\\u00e9'.repeat(1e8)).length"},
        {"two slices of 300 MiB",
         "var b = new ArrayBuffer(300 * 2 ** 20); new Uint8Array(b).fill(1); var c = [b.slice(0), b.slice(0)]; "
         "'sliced'"},
        {"typed copies of 300 MiB",
         "var b = new Uint8Array(300 * 2 ** 20); b.fill(1); var c = [new Uint8Array(b), new Uint8Array(b)]; "
         "'copied'"},
    };
    for (const auto& c : cases) {
        auto page = web::ScriptContext::create();
        oneStep(c.what, *page, c.script);
    }
    // The title, through the page's document.
    auto page = web::ScriptContext::create();
    auto document = web::HtmlDocument::parse("<title>Portal</title><p>x</p>");
    auto dom = web::DomBindings::install(*page, document, net::URL::parse("http://portal.localhost/"), "Bench/1.0",
                                         {});
    oneStep("document.title = 300 M string", *page,
            "try { document.title = 'a'.repeat(3e8); 'set' } catch (e) { e.name }");
}

// An idle page made first answers while another keeps 300 MiB; then what a
// stop for memory costs the main thread, and the refused runs after it.
void chargedPerPage() {
    auto idle = web::ScriptContext::create();
    idle->evaluate("1");
    auto holder = web::ScriptContext::create();
    auto kept = holder->evaluate("var keep = new Uint8Array(300 * 2 ** 20); keep.fill(1); 'kept'");
    const double start = wall();
    auto answer = idle->evaluate("6 * 7");
    std::printf("idle page while another keeps 300 MiB (%s): next script %s in %.3f s\n",
                kept ? kept->c_str() : "refused", answer ? answer->c_str() : "nothing", wall() - start);
    // A page of many small objects, so that a collection has work to do.
    auto objects = web::ScriptContext::create();
    objects->evaluate("var many = []; for (var i = 0; i < 2e6; i++) many.push({ i: i, t: 'x' + i }); many.length");
    const double stopStart = wall();
    auto stopped = holder->evaluate("var more = new Uint8Array(200 * 2 ** 20); more.fill(1); 'more'");
    std::printf("memory stop (%s) with 300 MiB kept and 2 M objects in another page: %.3f s\n",
                stopped ? "not stopped" : "stopped", wall() - stopStart);
    // The worst case of a stop: the stopped page itself holds many objects,
    // which its collection walks.
    const double ownStart = wall();
    auto own = objects->evaluate("var big = new Uint8Array(300 * 2 ** 20); big.fill(1); 'big'");
    std::printf("memory stop (%s) of the page that holds the 2 M objects: %.3f s\n", own ? "not stopped" : "stopped",
                wall() - ownStart);
    for (int i = 0; i < 3; ++i) {
        const double runStart = wall();
        auto next = objects->evaluate("many.length");
        std::printf("its later run %d: %s in %.3f s\n", i + 1, next ? next->c_str() : "refused", wall() - runStart);
    }
    auto leak = web::ScriptContext::create();
    leak->evaluate("var keep = []; for (;;) keep.push(new Array(1000).fill(1));");
    for (int i = 0; i < 3; ++i) {
        const double runStart = wall();
        auto refused = leak->evaluate("6 * 7");
        std::printf("later run %d of a page past its limit: %s in %.3f s\n", i + 1,
                    refused ? "answered" : "refused", wall() - runStart);
    }
}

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
    const std::size_t shown = log.systemLines().size();

    oneStepScripts();
    chargedPerPage();
    const auto lines = log.systemLines();
    for (std::size_t i = shown; i < lines.size(); ++i) std::printf("log: %s\n", lines[i].c_str());
    return 0;
}
