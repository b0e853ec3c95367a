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
//
// `script_limits_bench stops N` runs each page that once took the process
// down or locked itself (a regular expression of a long pattern and
// JSON.parse of escapes at the time limit and near the memory limit; a stop
// in Date.parse, String(array), toWellFormed and replaceAll) N times, each in
// a process of its own, and counts the runs that ended with the page's next
// script answering, that ended without it, and that aborted.
// `script_limits_bench steps` runs the one-step built-ins, each in a process
// of its own at the default limits, and prints the peak above the page's
// start, the time, and the next script's answer and time.
// `script_limits_bench document` runs pages whose scripts rewrite an
// element's text many times, and read the text of long children in one
// piece.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// Runs `body` in a child process; answers its one line of output, or how
// it ended when it did not end by itself.
std::string inChild(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string line = body();
        (void)!write(pipeEnds[1], line.data(), line.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string line;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exited " + std::to_string(WEXITSTATUS(status));
    return line;
}

struct Hostile {
    const char* what;
    std::string setup;   // run first, with a long time limit
    std::string script;  // run at the limits below
    double timeLimit;
    std::size_t memoryLimitMiB;
};

// The page's setup, its hostile script, and then the page's next script and
// a call the application makes into the page, each timed.
std::string runHostile(const Hostile& h) {
    foundation::LogCapture log;
    web::ScriptContext::engineCheck();
    web::ScriptContext::setExecutionTimeLimit(60);
    web::ScriptContext::setMemoryLimit(h.memoryLimitMiB << 20);
    auto page = web::ScriptContext::create();
    auto document = web::HtmlDocument::parse("<title>Portal</title><p>x</p>");
    auto dom = web::DomBindings::install(*page, document, net::URL::parse("http://portal.localhost/"), "Bench/1.0",
                                         {});
    if (!h.setup.empty() && !page->evaluate(h.setup)) return "setup failed";
    web::ScriptContext::setExecutionTimeLimit(h.timeLimit);
    const long before = resetPeakMiB();
    const double start = wall();
    auto first = page->evaluate(h.script);
    const double took = wall() - start;
    const long peak = peakMiB() - before;
    web::ScriptContext::setExecutionTimeLimit(web::ScriptContext::DefaultExecutionTimeLimit);
    const double nextStart = wall();
    auto next = page->evaluate("6 * 7");
    const double nextTook = wall() - nextStart;
    const double titleStart = wall();
    auto title = page->evaluate("document.title");
    const double titleTook = wall() - titleStart;
    char line[256];
    std::snprintf(line, sizeof line, "%s; peak +%ld MiB in %.2f s; next script %s in %.3f s, title %s in %.3f s",
                  first ? "ended" : "stopped", peak, took, next ? next->c_str() : "nothing", nextTook,
                  title ? title->c_str() : "nothing", titleTook);
    return line;
}

int stopRuns(int runs) {
    const Hostile pages[] = {
        {"RegExp of a 1 MiB pattern, at the time limit", "var p = 'a'.repeat(1 << 20); 1",
         "new RegExp(p).test('b')", 0.02, 384},
        {"RegExp of a 1 MiB pattern, near the memory limit", "var p = 'a'.repeat(1 << 20); 1",
         "(function () { var ballast = new Uint8Array(52 << 20); ballast.fill(1); return new RegExp(p).test('b'); "
         "})()",
         60, 64},
        {"JSON.parse of 10 M \\u escapes, at the time limit",
         "var s = '\"' + '\\\\u4e00'.repeat(1e7) + '\"'; s.length", "JSON.parse(s).length", 0.02, 384},
        {"JSON.parse of 10 M \\u escapes, near the memory limit",
         "var s = '\"' + '\\\\u4e00'.repeat(1e7) + '\"'; s.length", "JSON.parse(s).length", 60, 100},
        {"Date.parse of 200 M characters", "var s = '1'.repeat(2e8); 1", "Date.parse(s)", 60, 250},
        {"String(array) of 30 M numbers", "var a = new Array(3e7).fill(12345); 1", "String(a).length", 60, 384},
        {"toWellFormed of 60 M units", "var s = '\\ud800b'.repeat(3e7); 1", "s.toWellFormed().length", 60, 150},
        {"replaceAll into 100 M wide units", "var s = 'ab'.repeat(5e7); 1", "s.replaceAll('a', '\\u4e00').length",
         60, 150},
    };
    for (const auto& page : pages) {
        int answered = 0, silent = 0, died = 0;
        std::string sample;
        for (int i = 0; i < runs; ++i) {
            const std::string outcome = inChild([&] { return runHostile(page); });
            if (outcome.find("next script 42") != std::string::npos) {
                ++answered;
            } else if (outcome.rfind("killed", 0) == 0 || outcome.rfind("exited", 0) == 0) {
                ++died;
            } else {
                ++silent;
            }
            if (sample.empty() || outcome.find("next script 42") == std::string::npos) sample = outcome;
        }
        std::printf("%-52s %d runs: %d answered, %d not, %d aborted  (%s)\n", page.what, runs, answered, silent, died,
                    sample.c_str());
    }
    return 0;
}

// Pages whose scripts work on their document, at the default limits: an
// element's text rewritten many times, and the text of an element with long
// children read in one piece.
int documentPages() {
    struct Page {
        const char* what;
        std::string html;
        std::string setup;
        std::string script;
    } pages[] = {
        {"360 rewrites of a 1 MiB text, left holding x", "<div id=\"d\">old</div>",
         "var d = document.getElementById('d'), big = 'y'.repeat(1 << 20); 1",
         "for (var i = 0; i < 360; i++) d.textContent = big + i; d.textContent = 'x'; d.textContent"},
        {"textContent of 15 children of 8 Mi units", [] {
             std::string html = "<div id=\"all\">";
             for (int i = 0; i < 15; ++i) html += "<p id=\"p" + std::to_string(i) + "\">p</p>";
             return html + "</div>";
         }(),
         "var part = 'z'.repeat(8 * 1024 * 1024); for (var i = 0; i < 15; i++) "
         "document.getElementById('p' + i).textContent = part; part = null; 1",
         "try { document.getElementById('all').textContent.length } catch (e) { e.name }"},
    };
    for (const auto& page : pages) {
        const std::string line = inChild([&] {
            foundation::LogCapture log;
            auto context = web::ScriptContext::create();
            auto document = web::HtmlDocument::parse(page.html);
            auto dom = web::DomBindings::install(*context, document, net::URL::parse("http://portal.localhost/"),
                                                 "Bench/1.0", {});
            const long start = resetPeakMiB();
            if (!context->evaluate(page.setup)) return std::string("setup failed");
            const long before = resetPeakMiB();
            const double began = wall();
            auto result = context->evaluate(page.script);
            const double took = wall() - began;
            const long peak = peakMiB() - before;
            auto later = context->evaluate("6 * 7");
            char text[256];
            std::snprintf(text, sizeof text, "%s; peak +%ld MiB (page +%ld MiB) in %.2f s; later script %s",
                          result ? result->c_str() : "stopped", peak, peakMiB() - start, took,
                          later ? later->c_str() : "nothing");
            return std::string(text);
        });
        std::printf("%-46s %s\n", page.what, line.c_str());
    }
    return 0;
}

int oneStepTable() {
    const Hostile steps[] = {
        {"Object.keys of a 10 M array", "var a = new Array(1e7).fill(0); 1", "Object.keys(a).length", 2, 384},
        {"[...s] of 30 M units", "var s = 'x'.repeat(3e7); 1", "[...s].length", 2, 384},
        {"Date.parse of 200 M characters", "var s = '1'.repeat(2e8); 1", "Date.parse(s)", 2, 384},
        {"Date.parse of 370 M characters", "var s = '1'.repeat(3.7e8); 1", "Date.parse(s)", 2, 384},
        {"toWellFormed of 200 M units", "var s = '\\ud800b'.repeat(1e8); 1", "s.toWellFormed().length", 2, 384},
        {"toLowerCase of 200 M characters", "var s = 'A'.repeat(2e8); 1", "s.toLowerCase().length", 2, 384},
        {"toLowerCase of 370 M characters", "var s = 'A'.repeat(3.7e8); 1", "s.toLowerCase().length", 2, 384},
        {"toLocaleUpperCase('tr') of 200 M", "var s = 'i'.repeat(2e8); 1", "s.toLocaleUpperCase('tr').length", 2,
         384},
        {"String(array) of 30 M numbers", "var a = new Array(3e7).fill(12345); 1", "String(a).length", 2, 384},
        {"JSON.parse of 10 M \\u escapes", "var s = '\"' + '\\\\u4e00'.repeat(1e7) + '\"'; 1",
         "JSON.parse(s).length", 2, 384},
        {"RegExp of a 1 MiB pattern", "var p = 'a'.repeat(1 << 20); 1", "new RegExp(p).test('b')", 2, 384},
    };
    for (const auto& step : steps) {
        std::printf("%-36s %s\n", step.what, inChild([&] { return runHostile(step); }).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "stops") == 0) return stopRuns(argc > 2 ? std::atoi(argv[2]) : 20);
    if (argc > 1 && std::strcmp(argv[1], "steps") == 0) return oneStepTable();
    if (argc > 1 && std::strcmp(argv[1], "document") == 0) return documentPages();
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
