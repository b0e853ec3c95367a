#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/web/EscapeScriptString.h"
#include "platform/web/ScriptContext.h"
#include "platform/web/ScriptObject.h"
#include "tests/web/PeakMemory.h"

namespace {

using web::ScriptContext;
using web::ScriptObject;

bool anyLineStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(ScriptContextTest, EvaluateAnswersTheTextOfTheResult) {
    auto context = ScriptContext::create();
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"1 + 2", "3"},
        {"'a' + 'b'", "ab"},
        {"undefined", "undefined"},
        {"[1, 2]", "1,2"},
        {"'中文' + '\\u00e9'", "中文é"},
        {"'\\ud83d\\ude00'", "\xF0\x9F\x98\x80"},
        {"typeof window", "object"},
        {"window === this", "true"},
        {"var x = 5; x * 2", "10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(context->evaluate(c.script), std::optional<std::string>(c.text)) << c.script;
    }
    // Text with an embedded NUL and an unpaired surrogate survives the trip.
    EXPECT_EQ(context->evaluate(std::string("'a\0b'.length", 12)), "3");
    EXPECT_EQ(context->evaluate("'\\ud800'"), "\xEF\xBF\xBD");
}

TEST(ScriptContextTest, ThrowingScriptsAreLoggedAndTheContextGoesOn) {
    auto context = ScriptContext::create();
    const char* scripts[] = {
        "throw new Error('boom')",
        "noSuchFunction()",
        "this is not ( a script",
        "({ toString: function () { throw 1; } })",  // the result's conversion throws
        "throw undefined",
    };
    for (const char* script : scripts) {
        foundation::LogCapture log;
        EXPECT_EQ(context->evaluate(script, "http://portal.localhost/page.html", 7), std::nullopt) << script;
        EXPECT_TRUE(anyLineStartsWith(log.systemLines(), "JavaScript exception: ")) << script;
    }
    foundation::LogCapture log;
    context->evaluate("\n\nnoSuchFunction()", "http://portal.localhost/page.html", 10);
    ASSERT_EQ(log.systemLines().size(), 1u);
    EXPECT_EQ(log.systemLines()[0],
              "JavaScript exception: ReferenceError: Can't find variable: noSuchFunction at "
              "http://portal.localhost/page.html:12");
    EXPECT_EQ(context->evaluate("6 * 7"), "42");
}

TEST(ScriptContextTest, ScriptsThatRunTooLongAreStoppedAndTheContextGoesOn) {
    const double limit = ScriptContext::executionTimeLimit();
    EXPECT_EQ(limit, ScriptContext::DefaultExecutionTimeLimit);
    auto context = ScriptContext::create();
    const char* scripts[] = {
        "while (true) {}",
        "var n = 0; for (;;) { n++; }",
        "(function spin() { for (;;) {} })()",
        "try { while (true) {} } catch (e) {} 'caught'",  // a stop is not an exception the script can catch
        // One step of a built-in that builds a long string.
        "encodeURIComponent('\u00e9'.repeat(3e7)).length",
    };
    for (const char* script : scripts) {
        ScriptContext::setExecutionTimeLimit(0.05);
        foundation::LogCapture log;
        EXPECT_EQ(context->evaluate(script, "http://portal.localhost/page.html"), std::nullopt) << script;
        EXPECT_EQ(log.systemLines(),
                  std::vector<std::string>{"script stopped: it ran longer than 0.05 s (http://portal.localhost/page.html)"})
            << script;
        // The next script runs at the usual limit: the processor time a
        // shared machine counts can jump by tens of milliseconds in a script
        // of a few steps.
        ScriptContext::setExecutionTimeLimit(limit);
        EXPECT_EQ(context->evaluate("6 * 7"), "42");
    }
}

// The jobs a script queues (promise reactions, async function steps) run
// within the script's run and count towards its time: a run whose jobs run
// long is stopped once, at the limit, its jobs are dropped, and the page's next
// script and its jobs run.
TEST(ScriptContextTest, QueuedJobsThatRunLongAreStoppedWithTheirScript) {
    const double limit = ScriptContext::executionTimeLimit();
    auto context = ScriptContext::create();
    const char* scripts[] = {
        "Promise.resolve().then(function () { for (;;) {} })",
        "for (var i = 0; i < 1000; i++) Promise.resolve().then(function () { for (;;) {} })",
        "(async function () { await 0; for (;;) {} })()",
        "Promise.resolve({ then: function () { for (;;) {} } })",
        "Promise.resolve().then(function () { Promise.resolve().then(function () { for (;;) {} }); }); 'queued'",
        // Endless chains of short jobs: no single job runs long.
        "(function f() { Promise.resolve().then(f); })()",
        "(async function () { for (;;) await 0; })()",
        "(function f() { Promise.resolve({ then: function (resolve) { f(); resolve(); } }); })()",
        "(async function () { for await (const x of (async function* () { for (;;) yield 0; })()); })()",
        "(function f() { Promise.reject(0).catch(f).finally(function () {}); })()",
        "for (var i = 0; i < 8; i++) (async function () { for (;;) await null; })()",
        "new Promise(function r(resolve) { resolve(); }).then(function g() { return Promise.resolve().then(g); })",
    };
    for (const char* script : scripts) {
        ScriptContext::setExecutionTimeLimit(0.05);
        foundation::LogCapture log;
        EXPECT_EQ(context->evaluate(script, "http://portal.localhost/page.html"), std::nullopt) << script;
        EXPECT_EQ(log.systemLines(),
                  std::vector<std::string>{"script stopped: it ran longer than 0.05 s (http://portal.localhost/page.html)"})
            << script;
        // The next script and its job run at the usual limit (see above).
        ScriptContext::setExecutionTimeLimit(limit);
        EXPECT_EQ(context->evaluate("var done = 0; Promise.resolve().then(function () { done = 1; }); 'next'"), "next");
        EXPECT_EQ(context->evaluate("done"), "1") << script;
    }
    // A handler whose jobs run long is stopped the same way.
    JSValueRef handler = context->evaluateValue("(function () { for (var i = 0; i < 100; i++) "
                                                "Promise.resolve().then(function () { for (;;) {} }); })");
    ASSERT_NE(handler, nullptr);
    ScriptContext::setExecutionTimeLimit(0.05);
    foundation::LogCapture log;
    EXPECT_EQ(context->callFunction(JSValueToObject(context->jsContext(), handler, nullptr), nullptr), nullptr);
    EXPECT_EQ(log.systemLines(), std::vector<std::string>{"script stopped: it ran longer than 0.05 s"});
    ScriptContext::setExecutionTimeLimit(limit);
    EXPECT_EQ(context->evaluate("6 * 7"), "42");
}

// Jobs that end all run before the evaluation returns, however long their
// chain, and they leave the engine idle.
TEST(ScriptContextTest, QueuedJobsThatEndAllRun) {
    auto context = ScriptContext::create();
    foundation::LogCapture log;
    EXPECT_EQ(context->evaluate("var steps = [];"
                                "Promise.resolve().then(function () { steps.push('then'); });"
                                "(async function () { for (var i = 0; i < 5000; i++) await i; steps.push('awaited'); })();"
                                "(function f(n) { if (n) Promise.resolve(n - 1).then(f); else steps.push('chain'); })(300);"
                                "'started'"),
              "started");
    EXPECT_EQ(context->evaluate("steps.join(',')"), "then,chain,awaited");
    EXPECT_TRUE(log.systemLines().empty());
}

std::size_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0;
    unsigned long resident = 0;
    if (file) {
        EXPECT_EQ(std::fscanf(file, "%lu %lu", &size, &resident), 2);
        std::fclose(file);
    }
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

constexpr std::size_t MiB = std::size_t{1} << 20;

// Three scripts that each keep 256 MiB: the first fits in the page's 384 MiB,
// the second would take the page past it and is stopped before its buffer is
// taken, the third is stopped too. The process grows by at most the limit.
TEST(ScriptContextTest, ScriptsThatKeepTooMuchMemoryAreStopped) {
    ASSERT_EQ(ScriptContext::memoryLimit(), 384 * MiB);
    const double timeLimit = ScriptContext::executionTimeLimit();
    ScriptContext::setExecutionTimeLimit(60);  // filling 256 MiB is slow on a busy machine
    auto context = ScriptContext::create();
    const std::size_t before = webtest::resetPeak();
    std::vector<std::optional<std::string>> results;
    foundation::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        results.push_back(context->evaluate("var kept" + std::to_string(i) +
                                                " = new Uint8Array(256 * 1024 * 1024); kept" + std::to_string(i) +
                                                ".fill(1); 'kept'",
                                            "http://portal.localhost/page.html"));
    }
    const std::size_t grown = webtest::peakBytes() - before;
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{"kept", std::nullopt, std::nullopt}));
    EXPECT_EQ(log.systemLines(),
              std::vector<std::string>(2, "script stopped: the page's scripts hold more than 384 MiB "
                                          "(http://portal.localhost/page.html)"));
    EXPECT_LE(grown, (384 + 16) * MiB) << grown / MiB << " MiB";
    // A new page starts within its limit.
    EXPECT_EQ(ScriptContext::create()->evaluate("6 * 7"), "42");
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

// Memory taken in many small pieces, or in a queued job: the script is
// stopped soon after the page is past its limit, and the process's growth
// stays within the limit and what one check interval allows.
TEST(ScriptContextTest, ScriptsThatTakeTooMuchMemoryAreStopped) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    ScriptContext::setMemoryLimit(64 * MiB);
    ScriptContext::setExecutionTimeLimit(60);
    const char* scripts[] = {
        "var keep = []; for (;;) keep.push({ n: keep.length, list: [1, 2, 3], text: 'x' + keep.length });",
        "var keep = []; for (;;) keep.push(new Array(1000).fill(keep.length));",
        "var keep = []; for (;;) keep.push(new Float64Array(4096));",
        "var keep = []; Promise.resolve().then(function () { for (;;) keep.push(new Array(1000).fill(1)); })",
        "var keep = []; (async function () { for (;;) { keep.push(new Array(1000).fill(1)); await 0; } })()",
        // Buffers taken in one step, far past the limit.
        "var keep = new Uint8Array(3 * 1024 * 1024 * 1024); keep.fill(1);",
        "var keep = []; try { keep.push(new ArrayBuffer(2 * 1024 * 1024 * 1024)); } catch (e) {} for (;;) {}",
        "var keep = []; for (;;) keep.push(new Float64Array(16 * 1024 * 1024));",
        // Strings and arrays made in one step.
        "var keep = 'x'.repeat(2 ** 31 - 1);",
        "var keep = []; for (;;) keep.push('\u4e00'.repeat(32 * 1024 * 1024));",
        "var keep = new Array(100 * 1000 * 1000);",
        "var keep = []; try { keep.push(new Array(2e7).fill('abcdefghij').join('')); } catch (e) {} for (;;) {}",
    };
    for (const char* script : scripts) {
        auto context = ScriptContext::create();
        const std::size_t before = residentBytes();
        foundation::LogCapture log;
        EXPECT_EQ(context->evaluate(script, "http://portal.localhost/page.html"), std::nullopt) << script;
        EXPECT_EQ(log.systemLines(), std::vector<std::string>{"script stopped: the page's scripts hold more than 64 MiB "
                                                              "(http://portal.localhost/page.html)"})
            << script;
        EXPECT_LT(residentBytes(), before + (64 + 256) * MiB) << script;
        // Another page runs.
        EXPECT_EQ(ScriptContext::create()->evaluate("6 * 7"), "42") << script;
    }
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

// The built-ins that reach each hook on the engine's blocks, each driven to
// a refusal at the time limit and near the memory limit: the regular
// expression compiler and the JSON parser, which take a refused string as a
// fatal overflow, are let through and stopped after their step; the others
// see "out of memory", or are stopped. Either way the process lives and the
// page's next script answers.
TEST(ScriptContextTest, ARefusalNeverTakesTheProcessDown) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    struct Case {
        const char* setup;   // run first, within the limits
        const char* script;  // run at the limit
        int ballastMiB = 52;  // what the script holds of the 64 MiB when its step runs
    } cases[] = {
        {"var p = 'a'.repeat(1 << 20)", "new RegExp(p).test('b')"},
        {"var p = '(?:\\u4e00|b)'.repeat(1 << 16)", "new RegExp(p).test('b')"},
        {"var s = '\"' + '\\\\u0041'.repeat(3e6) + '\"'", "JSON.parse(s).length", 40},
        {"var s = '\"' + '\\\\u4e00'.repeat(3e6) + '\"'", "JSON.parse(s).length", 40},
        {"var s = '[\"' + 'a\\\\n'.repeat(3e6) + '\"]'", "JSON.parse(s)[0].length", 40},
        {"", "'x'.repeat(1 << 24).length"},
        {"", "'\\u4e00'.repeat(1 << 23).length"},
        {"var r = 'a'.repeat(1 << 22)", "(r + r + r).charCodeAt(1)"},
        {"", "new Array(1 << 21).fill('abcdefgh').join('').length"},
        {"", "String(new Array(1 << 21).fill('\\u4e00bcdefg')).length"},
        {"", "encodeURIComponent('\\u00e9'.repeat(1 << 21)).length"},
        {"", "escape('\\u4e00'.repeat(1 << 21)).length"},
        {"var r = 'a'.repeat(1 << 22)", "JSON.stringify(r + r + r).length"},
        {"var r = 'a'.repeat(1 << 22)", "r.replace(/a/g, 'bbb').length"},
        {"var r = 'a'.repeat(1 << 22)", "r.padEnd(1 << 24, 'b').length"},
        {"", "new Float64Array(1 << 21).length"},
        {"var b = new ArrayBuffer(6 << 20)", "[b.slice(0), new Uint8Array(new Uint8Array(b))].length"},
    };
    // Near the memory limit: the script holds most of it when the step runs.
    const auto nearTheLimit = [](const Case& c) {
        return "(function () { var ballast = new Uint8Array(" + std::to_string(c.ballastMiB) +
               " << 20); ballast.fill(1); return " + std::string(c.script) + "; })()";
    };
    for (const bool atTime : {true, false}) {
        for (const auto& c : cases) {
            ScriptContext::setExecutionTimeLimit(60);
            ScriptContext::setMemoryLimit(64 * MiB);
            auto context = ScriptContext::create();
            ASSERT_TRUE(context->evaluate(std::string(c.setup) + "; 1")) << c.setup;
            // Past the time limit at its first large block.
            if (atTime) ScriptContext::setExecutionTimeLimit(1e-4);
            foundation::LogCapture log;
            (void)context->evaluate(atTime ? std::string(c.script) : nearTheLimit(c));
            ScriptContext::setExecutionTimeLimit(60);
            EXPECT_EQ(context->evaluate("6 * 7"), "42") << c.script << (atTime ? " at the time limit" : "");
        }
    }
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

// A stop never locks the page: after a built-in that took and gave back
// much in one step is stopped, the page's next script answers, and the page
// may take memory again; so may the application's calls into the page.
TEST(ScriptContextTest, AStopNeverLocksThePage) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    ScriptContext::setMemoryLimit(64 * MiB);
    ScriptContext::setExecutionTimeLimit(60);
    struct Case {
        const char* setup;
        const char* script;
    } cases[] = {
        {"var s = '1'.repeat(3e7)", "Date.parse(s)"},
        {"var a = new Array(4e6).fill(12345)", "String(a).length"},
        {"var s = '\\ud800b'.repeat(1e7)", "s.toWellFormed().length"},
        {"var s = 'ab'.repeat(1e7)", "s.replaceAll('a', '\\u4e00').length"},
        {"var s = 'ab'.repeat(1e7)", "var kept = s.replaceAll('a', '\\u4e00'); kept.length"},
    };
    for (const auto& c : cases) {
        auto context = ScriptContext::create();
        ASSERT_TRUE(context->evaluate(std::string(c.setup) + "; 1")) << c.setup;
        foundation::LogCapture log;
        (void)context->evaluate(c.script);
        EXPECT_EQ(context->evaluate("6 * 7"), "42") << c.script;
        EXPECT_EQ(context->evaluate("s = a = kept = null; var more = new Uint8Array(16 << 20); more.fill(1); 'more'"),
                  "more")
            << c.script;
        JSValueRef call = context->evaluateValue("(function () { return 'called'; })");
        ASSERT_NE(call, nullptr) << c.script;
        EXPECT_NE(context->callFunction(JSValueToObject(context->jsContext(), call, nullptr), nullptr), nullptr)
            << c.script;
    }
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

// The start-up check finds every hook on the installed engine in place and
// reached (a short job chain, large buffers and strings), and the features
// that must be off, off.
TEST(ScriptContextTest, TheEngineHooksHoldForTheInstalledEngine) {
    std::string problems;
    for (const auto& problem : ScriptContext::engineCheck()) problems += problem + "\n";
    EXPECT_EQ(problems, "");
}

// What would take memory or time in one step outside the hooks is off:
// WebAssembly, eval and the Function constructors, resizing a buffer.
TEST(ScriptContextTest, EngineFeaturesThePagesDoNotUseAreOff) {
    auto context = ScriptContext::create();
    struct Case {
        const char* script;
        const char* answer;
    } cases[] = {
        {"typeof WebAssembly", "undefined"},
        {"try { eval('1 + 1') } catch (e) { e.name }", "EvalError"},
        {"try { Function('return 1')() } catch (e) { e.name }", "EvalError"},
        {"try { (async function () {}).constructor('return 1') } catch (e) { e.name }", "EvalError"},
        {"try { (function* () {}).constructor('return 1') } catch (e) { e.name }", "EvalError"},
        {"typeof new ArrayBuffer(8, { maxByteLength: 16 }).resize", "undefined"},
        {"new ArrayBuffer(8).slice(2).byteLength", "6"},
    };
    for (const auto& c : cases) EXPECT_EQ(context->evaluate(c.script), c.answer) << c.script;
}

// A source longer than the bound is not run, whatever runs it; one of the
// bound runs.
TEST(ScriptContextTest, SourcesLongerThanTheBoundAreNotRun) {
    auto context = ScriptContext::create();
    const std::string head = "var ran = 'yes'; ";
    const std::string fits = head + std::string(ScriptContext::MaxSourceBytes - head.size(), ' ');
    foundation::LogCapture log;
    EXPECT_EQ(context->evaluate(fits + " ", "http://portal.localhost/big.js"), std::nullopt);
    EXPECT_EQ(log.systemLines(), std::vector<std::string>{"script not run: its source of " +
                                                          std::to_string(ScriptContext::MaxSourceBytes + 1) +
                                                          " bytes is longer than 2 MiB (http://portal.localhost/big.js)"});
    EXPECT_EQ(context->evaluate("typeof ran"), "undefined");
    EXPECT_EQ(context->evaluate(fits + "; ran"), std::nullopt);  // one byte too many again
    EXPECT_EQ(context->evaluate(fits), "undefined");
    EXPECT_EQ(context->evaluate("ran"), "yes");
}

// Scripts that take memory in one native step (a WebAssembly memory, a
// resizable buffer, a long eval source, a string built by a built-in,
// copies of a buffer) leave the process within the page's limit plus the
// margin at its peak, and the page's next script answers.
TEST(ScriptContextTest, OneStepScriptsStayWithinTheLimitAtTheirPeak) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    ScriptContext::setMemoryLimit(64 * MiB);
    ScriptContext::setExecutionTimeLimit(60);
    const char* scripts[] = {
        "var memory = new WebAssembly.Memory({ initial: 16384 }); new Uint8Array(memory.buffer).fill(1);",
        "var b = new ArrayBuffer(0, { maxByteLength: 2 ** 30 }); b.resize(2 ** 30); new Uint8Array(b).fill(1);",
        "var b = new ArrayBuffer(2 ** 28, { maxByteLength: 2 ** 28 }); new Uint8Array(b).fill(1);",
        "eval('x = ' + '1+'.repeat(5e6) + '1')",
        "Function('return ' + '1+'.repeat(5e6) + '1')()",
        "var s = encodeURIComponent('\u00e9'.repeat(4e7)); s.length",
        "(function () { var b = new ArrayBuffer(60 * 1024 * 1024); new Uint8Array(b).fill(1);"
        "return [b.slice(0), b.slice(0), new Uint8Array(new Uint8Array(b))].length; })()",
    };
    for (const char* script : scripts) {
        auto context = ScriptContext::create();
        foundation::LogCapture log;
        const std::size_t before = webtest::resetPeak();
        EXPECT_EQ(context->evaluate(script), std::nullopt) << script;
        const std::size_t peak = webtest::peakBytes();
        EXPECT_LE(peak, before + 64 * MiB + ScriptContext::MemoryMargin)
            << script << ": " << (peak - before) / MiB << " MiB";
        EXPECT_EQ(context->evaluate("6 * 7"), "42") << script;
    }
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

// A page is charged what its own scripts hold: an idle page made first
// answers while later pages keep memory up to their own limits, and a page
// whose scripts let go of what they held answers again.
TEST(ScriptContextTest, APageIsChargedWhatItsOwnScriptsHold) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    ScriptContext::setMemoryLimit(64 * MiB);
    ScriptContext::setExecutionTimeLimit(60);
    const std::string keep48 = "var keep = new Uint8Array(48 * 1024 * 1024); keep.fill(1); 'kept'";
    auto idle = ScriptContext::create();
    EXPECT_EQ(idle->evaluate("1"), "1");
    auto first = ScriptContext::create();
    auto second = ScriptContext::create();
    EXPECT_EQ(first->evaluate(keep48), "kept");
    EXPECT_EQ(second->evaluate(keep48), "kept");
    // Held outside any page (the application's own memory).
    std::vector<char> application(48 * MiB, 1);
    EXPECT_EQ(idle->evaluate("6 * 7"), "42");

    // The first page would go past its own limit: stopped; it answers while
    // it holds what it kept, and once it lets go, it may take as much again.
    foundation::LogCapture log;
    EXPECT_EQ(first->evaluate("var more = new Uint8Array(48 * 1024 * 1024); more.fill(1); 'more'"), std::nullopt);
    EXPECT_EQ(first->evaluate("keep = null; 'let go'"), "let go");
    EXPECT_EQ(first->evaluate("var again = new Uint8Array(48 * 1024 * 1024); again.fill(1); 'again'"), std::nullopt);
    EXPECT_EQ(first->evaluate("var again = new Uint8Array(48 * 1024 * 1024); again.fill(1); 'again'"), "again");
    EXPECT_EQ(second->evaluate("6 * 7"), "42");
    EXPECT_EQ(log.systemLines(), std::vector<std::string>(2, "script stopped: the page's scripts hold more than 64 MiB"));
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

TEST(ScriptContextTest, EveryContextIsFresh) {
    auto first = ScriptContext::create();
    auto second = ScriptContext::create();
    first->evaluate("var shared = 1;");
    first->setObject("ROOTVC", std::make_shared<ScriptObject>());
    EXPECT_EQ(second->evaluate("typeof shared + ' ' + typeof ROOTVC"), "undefined undefined");
}

TEST(ScriptContextTest, BoundObjectOffersExactlyItsOperations) {
    auto context = ScriptContext::create();
    int logins = 0;
    std::vector<std::optional<std::string>> arguments;
    auto bridge = std::make_shared<ScriptObject>();
    bridge->addAction("webLogin", [&] { ++logins; });
    bridge->addTextFunction("checkApp", [&](const std::optional<std::string>& ids) -> std::optional<std::string> {
        arguments.push_back(ids);
        if (!ids || ids->empty()) return "";
        return "1,1";
    });
    context->setObject("ROOTVC", bridge);

    EXPECT_EQ(context->evaluate("ROOTVC.webLogin(); ROOTVC.webLogin('ignored'); typeof ROOTVC.webLogin"), "function");
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(context->evaluate("String(ROOTVC.webLogin())"), "undefined");
    EXPECT_EQ(logins, 3);

    struct Case {
        const char* call;
        std::optional<std::string> argument;
        const char* answer;
    } cases[] = {
        {"ROOTVC.checkApp('12,34')", "12,34", "1,1"},
        {"ROOTVC.checkApp()", std::nullopt, ""},
        {"ROOTVC.checkApp(null)", std::nullopt, ""},
        {"ROOTVC.checkApp(undefined)", std::nullopt, ""},
        {"ROOTVC.checkApp(12)", "12", "1,1"},
        {"ROOTVC.checkApp('')", "", ""},
    };
    for (const auto& c : cases) {
        arguments.clear();
        EXPECT_EQ(context->evaluate(c.call), std::optional<std::string>(c.answer)) << c.call;
        ASSERT_EQ(arguments.size(), 1u) << c.call;
        EXPECT_EQ(arguments[0], c.argument) << c.call;
    }
    // Nothing but the chosen operations; the functions behave like the page's own.
    EXPECT_EQ(context->evaluate("Object.keys(ROOTVC).sort().join(',')"), "checkApp,webLogin");
    EXPECT_EQ(context->evaluate("ROOTVC.checkApp.call(null, '5')"), "1,1");
}

TEST(ScriptContextTest, ArgumentWhoseConversionThrowsReachesThePageAsAnException) {
    auto context = ScriptContext::create();
    int calls = 0;
    auto object = std::make_shared<ScriptObject>();
    object->addTextFunction("echo", [&](const std::optional<std::string>& text) {
        ++calls;
        return text;
    });
    context->setObject("UserHtmlVC", object);
    EXPECT_EQ(context->evaluate("try { UserHtmlVC.echo({ toString() { throw 'no'; } }); 'went on' } catch (e) { e }"),
              "no");
    EXPECT_EQ(calls, 0);
}

TEST(ScriptContextTest, RebindingReplacesTheGlobalAndKeepsTheOldObjectUsable) {
    auto context = ScriptContext::create();
    std::vector<std::string> calls;
    auto first = std::make_shared<ScriptObject>();
    first->addAction("reLoadLogin", [&] { calls.push_back("first"); });
    auto second = std::make_shared<ScriptObject>();
    second->addAction("reLoadLogin", [&] { calls.push_back("second"); });

    context->setObject("UserHtmlVC", first);
    context->evaluate("var kept = UserHtmlVC.reLoadLogin;");
    context->setObject("UserHtmlVC", second);
    first.reset();
    context->evaluate("UserHtmlVC.reLoadLogin(); kept();");
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));

    context->setObject("UserHtmlVC", nullptr);
    EXPECT_EQ(context->evaluate("typeof UserHtmlVC"), "undefined");
}

// A native object the page holds weakly: once it has gone, its operations do
// nothing.
TEST(ScriptContextTest, WeaklyHeldNativeObjectThatHasGoneDoesNothing) {
    struct Screen {
        int alerts = 0;
    };
    auto screen = std::make_shared<Screen>();
    std::weak_ptr<Screen> weak = screen;
    auto object = std::make_shared<ScriptObject>();
    object->addTextFunction("showAlert", [weak](const std::optional<std::string>&) -> std::optional<std::string> {
        if (auto s = weak.lock()) ++s->alerts;
        return std::nullopt;
    });
    auto context = ScriptContext::create();
    context->setObject("UserHtmlVC", object);
    context->evaluate("UserHtmlVC.showAlert('a')");
    EXPECT_EQ(screen->alerts, 1);
    screen.reset();
    EXPECT_EQ(weak.use_count(), 0);  // the page did not keep it
    EXPECT_EQ(context->evaluate("String(UserHtmlVC.showAlert('b'))"), "undefined");
}

TEST(ScriptContextTest, NativeFailureBecomesAScriptException) {
    auto context = ScriptContext::create();
    auto object = std::make_shared<ScriptObject>();
    object->addAction("fail", [] { throw std::runtime_error("out of order"); });
    context->setObject("X", object);
    EXPECT_EQ(context->evaluate("try { X.fail(); 'no' } catch (e) { e.message }"),
              "native operation failed: out of order");
    foundation::LogCapture log;
    EXPECT_EQ(context->evaluate("X.fail()"), std::nullopt);
    EXPECT_TRUE(anyLineStartsWith(log.systemLines(), "JavaScript exception: Error: native operation failed"));
}

// An operation may drop the last outside holder of the context (a page that
// closes its own screen); the evaluation under way still ends safely.
TEST(ScriptContextTest, OperationMayReleaseTheContextItRunsIn) {
    auto holder = ScriptContext::create();
    ScriptContext* raw = holder.get();
    auto object = std::make_shared<ScriptObject>();
    object->addAction("close", [&holder] { holder.reset(); });
    raw->setObject("page", object);
    EXPECT_EQ(raw->evaluate("page.close(); 'still running'"), "still running");
    EXPECT_EQ(holder, nullptr);
}

// A user name written as an escaped script string reaches the page's function
// as exactly that text, and nothing in it runs as script.
TEST(ScriptContextTest, EscapedScriptStringArrivesUnchanged) {
    auto context = ScriptContext::create();
    std::optional<std::string> received;
    auto object = std::make_shared<ScriptObject>();
    object->addTextFunction("record", [&](const std::optional<std::string>& name) {
        received = name;
        return std::nullopt;
    });
    context->setObject("native", object);
    context->evaluate("function login(name) { native.record(name); }");

    const std::string names[] = {
        "plain",
        "o'brien",
        "say \"hi\"",
        "back\\slash",
        "two\nlines",
        "cr\rlf\r\n",
        "a'b\"c\\d\ne",
        "sep\xE2\x80\xA8par\xE2\x80\xA9",
        "tab\tbell\x07",
        "中文名字",
        "</script><script>hacked=1</script>",
        "'); hacked = 1; ('",
        "\\'); hacked = 1; //",
    };
    for (const auto& name : names) {
        received.reset();
        auto result = context->evaluate("javascript:login('" + web::escapeScriptString(name) + "')");
        EXPECT_TRUE(result.has_value()) << name;
        EXPECT_EQ(received, name);
        // The same text is safe inside double quotes too.
        received.reset();
        context->evaluate("login(\"" + web::escapeScriptString(name) + "\")");
        EXPECT_EQ(received, name);
    }
    EXPECT_EQ(context->evaluate("typeof hacked"), "undefined");
}

}  // namespace
