#include "platform/web/ScriptContext.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/foundation/Log.h"
#include "platform/web/JsString.h"

// Parts of the engine's C interface that the library exports without shipping
// their header (JSContextRefPrivate.h, JSLockRefPrivate.h, JSBasePrivate.h).
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
JS_EXPORT void JSLock(JSContextRef ctx);
JS_EXPORT void JSUnlock(JSContextRef ctx);
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);
JS_EXPORT void JSGlobalContextSetEvalEnabled(JSGlobalContextRef ctx, bool enabled, JSStringRef message);
// The version of the library (its GLib interface).
unsigned jsc_get_major_version(void);
unsigned jsc_get_minor_version(void);
unsigned jsc_get_micro_version(void);
}

// The engine's allocator: returns the memory it no longer uses to the system
// now rather than on its own timer.
namespace bmalloc::api {
void scavenge();
}

// Built with the address sanitizer, the process's allocator (which the
// engine then uses for everything) returns what it holds free this way.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace web {

namespace {

JSValueRef callNative(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, std::size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
    auto* call = static_cast<ScriptContext::NativeCall*>(JSObjectGetPrivate(function));
    if (!call || !*call) return JSValueMakeUndefined(ctx);
    // A native failure must never unwind through the script engine's frames:
    // it becomes a script exception instead.
    try {
        JSValueRef result = (*call)(ctx, thisObject, argc, argv, exception);
        return result ? result : JSValueMakeUndefined(ctx);
    } catch (const std::exception& e) {
        JsString message(std::string("native operation failed: ") + e.what());
        JSValueRef args[] = {JSValueMakeString(ctx, message.get())};
        *exception = JSObjectMakeError(ctx, 1, args, nullptr);
    } catch (...) {
        JsString message("native operation failed");
        JSValueRef args[] = {JSValueMakeString(ctx, message.get())};
        *exception = JSObjectMakeError(ctx, 1, args, nullptr);
    }
    return JSValueMakeUndefined(ctx);
}

// The class of native functions: callable objects whose private data is the
// NativeCall they run. Made once, lives as long as the process.
JSClassRef nativeFunctionClass() {
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "Function";
        def.callAsFunction = callNative;
        return JSClassCreate(&def);
    }();
    return cls;
}

JSClassRef windowClass() {
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "Window";
        return JSClassCreate(&def);
    }();
    return cls;
}

// How the limits are kept. The engine stops a script when its time-limit
// callback answers true; it calls the callback once a single entry into the
// engine has run for the armed time, and the callback checks the run's limits
// and arms it again. A run (an evaluation or a handler call, with everything
// they run) holds the engine's lock from start to end, so the jobs its scripts
// queue do not run when an evaluation returns but when the run lets go of the
// lock: they run within the run, and its processor time counts from the start
// of the run. Memory is checked at the start and the end of each run and at
// each callback, every CheckInterval seconds of processor time that one entry
// runs. Each callback costs the engine a timer wake-up, so they are kept few.
constexpr double CheckInterval = 0.25;

enum class Stop { None, Time, Memory };

struct RunState {
    ScriptContext* context = nullptr;  // the outermost run's context
    std::size_t startResident = 0;     // the process's resident memory when it started
    std::size_t charged = 0;           // what its page was charged when it started
    int depth = 0;
    double startCpu = 0;
    Stop stop = Stop::None;
    bool refused = false;     // stopped before it started
    int looseChecks = 0;      // checks of a script that runs outside any run
    unsigned queuedJobs = 0;  // jobs its scripts queued
    std::size_t smallBytes = 0;  // bytes of small blocks since the last check
};

// Only the main thread runs scripts. The engine's other threads (its
// compilers, its collector) reach the hooks below too: only the thread inside
// a run is held to its limits.
thread_local bool insideRun = false;

RunState& runState() {
    static RunState state;
    return state;
}

std::atomic<double>& executionTimeLimitSeconds() {
    static std::atomic<double> limit{ScriptContext::DefaultExecutionTimeLimit};
    return limit;
}

std::atomic<std::size_t>& memoryLimitBytes() {
    static std::atomic<std::size_t> limit{ScriptContext::DefaultMemoryLimit};
    return limit;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::size_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    if (read != 2) return 0;
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The engine reads its options from the environment once, when it is first
// used (making a string is enough), so they are set as the program starts.
// Compiled script code notices the time limit by polling for it at loop heads
// and calls; the engine's default (a signal that patches the running code)
// was seen to miss a loop of queued jobs for seconds. WebAssembly is turned
// off: the pages do not use it, its code does not poll for the time limit,
// and its memories grow outside the hooks below. The start-up check tells
// when the engine was started before these were set.
bool setEngineOptions() {
    setenv("JSC_usePollingTraps", "true", 1);
    setenv("JSC_useWasm", "false", 1);
    return true;
}
[[maybe_unused]] const bool engineOptionsSet = setEngineOptions();

bool onTimeLimit(JSContextRef, void*);
std::vector<std::string> checkEngine(JSContextGroupRef group);
std::vector<std::string>& engineProblems();

// A group of its own, and so a script engine instance (a heap, a collector)
// of its own, for each live page: what a page's garbage gives back is known
// to be its own when a collection is made for it (see
// ScriptContext::collectForPage), and a collection for one page does not walk
// the others. An engine instance costs a few milliseconds and a few megabytes
// to make; one whose page has gone is kept for the next page (the engine's
// teardown is never run), so the process has as many as it ever had pages at
// once.
std::vector<JSContextGroupRef>& freeGroups() {
    static std::vector<JSContextGroupRef> groups;
    return groups;
}

JSContextGroupRef takeGroup() {
    auto& groups = freeGroups();
    JSContextGroupRef group = nullptr;
    if (groups.empty()) {
        group = JSContextGroupCreate();
    } else {
        group = groups.back();
        groups.pop_back();
    }
    JSContextGroupSetExecutionTimeLimit(group, std::min(CheckInterval, executionTimeLimitSeconds().load()),
                                        onTimeLimit, nullptr);
    return group;
}

void giveBackGroup(JSContextGroupRef group) { freeGroups().push_back(group); }

// The engine's hooks are checked once, before the first page's engine is
// made (its options were set as the program started).
void startEngine() {
    static const bool started = [] {
        JSContextGroupRef group = takeGroup();
        engineProblems() = checkEngine(group);
        giveBackGroup(group);
        return true;
    }();
    (void)started;
}

void armLimit(JSContextGroupRef group, double seconds) {
    JSContextGroupSetExecutionTimeLimit(group, seconds, onTimeLimit, nullptr);
}

// The time to the next check of the current run.
double nextCheck() {
    const RunState& state = runState();
    const double limit = executionTimeLimitSeconds();
    if (!state.context) return std::min(CheckInterval, limit);
    const double left = limit - (threadCpuSeconds() - state.startCpu);
    return std::max(0.001, std::min(CheckInterval, left));
}

// What the current run's page holds: what it was charged when the run
// started, and what the process has grown by since. What the process gives
// back while the run goes on is not credited to it: the allocator is the
// process's, so it may be another page's garbage that it returns. Only a
// collection made on the page's behalf is (see ScriptContext::collectForPage).
std::size_t pageCharge() {
    const RunState& state = runState();
    const std::size_t now = residentBytes();
    return state.charged + (now > state.startResident ? now - state.startResident : 0);
}

// Return to the system what the allocators hold free: the engine's, and the
// process's (which the engine's parts outside its own allocator, such as
// its regular expression compiler's working memory and ICU, use).
void giveBackFree() {
    bmalloc::api::scavenge();
    if (__sanitizer_purge_allocator) {
        __sanitizer_purge_allocator();
    } else {
        malloc_trim(0);
    }
}

// Collect the engine's garbage and return what is free to the system; answers
// what the process gave back. It is measured before anything is given back:
// what the page's scripts freed but the allocator still held counts as given
// back too, whichever came first. (What other pages freed and the allocator
// still holds would count as well; a run that grew the process by
// GiveBackBytes or more gives back what is free as it ends, so that little is
// ever held that way.)
std::size_t collectAndGiveBack(JSContextRef context) {
    const std::size_t before = residentBytes();
    JSSynchronousGarbageCollectForDebugging(context);
    giveBackFree();
    const std::size_t after = residentBytes();
    return before > after ? before - after : 0;
}

// A run that grew the process by this much, or was stopped, gives back what
// is free before it is charged: memory its scripts took and let go within the
// run (a built-in's working copy, a collection made while it ran) is not the
// page's.
constexpr std::size_t GiveBackBytes = std::size_t{16} << 20;

// The collector takes every word of the native stack that looks like a
// pointer to an object as a reference to it. A collection made below the
// frame that ran the page's scripts would find in its own frames what the
// scripts left there, and keep it: the area below the caller is cleared first.
[[gnu::noinline]] void clearStackBelow() {
    volatile char area[256 * 1024];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

bool pastMemoryLimit() { return pageCharge() > memoryLimitBytes(); }

// Why the current run must stop, if it must.
Stop checkLimits() {
    const RunState& state = runState();
    if (threadCpuSeconds() - state.startCpu >= executionTimeLimitSeconds()) return Stop::Time;
    if (pastMemoryLimit()) return Stop::Memory;
    return Stop::None;
}

// The engine's time limit restarts at every job it takes from its queue, so
// an endless chain of short jobs (a promise callback that queues itself, an
// async loop of awaits) never reaches the callback. Every job a script queues
// goes through the engine's queueMicrotask, which is looked up by name, so the
// run checks its limits there too: once a run is past them, the jobs it would
// queue are dropped and the chain ends. The check reads the processor time
// every TimeCheckJobs jobs and the memory every MemoryCheckJobs, which keeps
// it far below the cost of the jobs themselves.
constexpr unsigned TimeCheckJobs = 64;
constexpr unsigned MemoryCheckJobs = 4096;

// Whether a job queued now may run: false once the current run is stopped.
bool admitJob() {
    if (!insideRun) return true;
    RunState& state = runState();
    if (state.stop == Stop::None) {
        ++state.queuedJobs;
        if (state.queuedJobs % TimeCheckJobs == 0 &&
            threadCpuSeconds() - state.startCpu >= executionTimeLimitSeconds()) {
            state.stop = Stop::Time;
        } else if (state.queuedJobs % MemoryCheckJobs == 0 && pastMemoryLimit()) {
            state.stop = Stop::Memory;
        }
    }
    return state.stop == Stop::None;
}

// Whether the current run may take a block of `bytes` more (the contents of
// a typed array or an array buffer, up to 4 GiB, or of a string, up to 2 GiB,
// a copy of either, a string grown in place, which the engine allocates in
// one step before any check could run): false, and the run is stopped, when
// it would take the page past its memory limit. Small blocks are counted and
// the page's memory is read every SmallCheckBytes of them.
constexpr std::size_t BlockCheckBytes = std::size_t{1} << 20;
constexpr std::size_t SmallCheckBytes = std::size_t{16} << 20;

// A built-in that builds a large string (encodeURIComponent, join over a long
// array) runs as one step of the engine, which does not poll for the time
// limit: the run's time is read at each large block too, so that such a step
// ends within one growth of its string past the limit.
bool admitBlock(std::size_t bytes) {
    if (!insideRun) return true;
    RunState& state = runState();
    if (bytes < BlockCheckBytes) {
        state.smallBytes += bytes;
        if (state.smallBytes < SmallCheckBytes) return true;
        state.smallBytes = 0;
        if (state.stop == Stop::None) state.stop = checkLimits();
        // A small block is never refused: the engine does not expect it to
        // fail; the stop is taken at its next check.
        return true;
    }
    if (state.stop == Stop::None && threadCpuSeconds() - state.startCpu >= executionTimeLimitSeconds()) {
        state.stop = Stop::Time;
    }
    if (state.stop == Stop::None && pageCharge() + bytes > memoryLimitBytes()) state.stop = Stop::Memory;
    if (state.stop == Stop::None) return true;
    // A block that is not refused is let through: the run is stopped at the
    // engine's next check, which is made due now.
    if (state.context) armLimit(JSContextGetGroup(state.context->jsContext()), 0);
    return false;
}

// ---- the hooks on the engine, and their check ------------------------------

// How often each hook was reached with a large block (or, for the job queue,
// at all): the start-up check reads them.
enum Hook { QueueJob, ZeroedBuffer, BufferCopy, ReservedBuffer, StringBlock, StringGrowth, HookCount };
std::atomic<unsigned> hookCalls[HookCount];

void reached(Hook hook, std::size_t bytes = BlockCheckBytes) {
    if (bytes >= BlockCheckBytes) hookCalls[hook].fetch_add(1, std::memory_order_relaxed);
}

// Each hook: the engine's symbol it takes over, and what it means.
struct HookName {
    const char* symbol;
    const char* what;
};
constexpr HookName hookNames[HookCount] = {
    {"_ZN3JSC14JSGlobalObject14queueMicrotaskEPNS_10JSFunctionENS_7JSValueES3_S3_S3_",
     "JSC::JSGlobalObject::queueMicrotask (a short job chain)"},
    {"_ZN8Gigacage15tryZeroedMallocENS_4KindEm", "Gigacage::tryZeroedMalloc (a new typed array)"},
    {"_ZN8Gigacage9tryMallocENS_4KindEm", "Gigacage::tryMalloc (a copied buffer)"},
    {"_ZN8Gigacage29tryAllocateZeroedVirtualPagesENS_4KindEm",
     "Gigacage::tryAllocateZeroedVirtualPages (a buffer with a maximum length)"},
    {"_ZN3WTF20tryFastCompactMallocEm", "WTF::tryFastCompactMalloc (a large string)"},
    {"_ZN3WTF21tryFastCompactReallocEPvm", "WTF::tryFastCompactRealloc (a string grown by a built-in)"},
};

void* engineFunction(Hook hook) { return dlsym(RTLD_NEXT, hookNames[hook].symbol); }

// A Gigacage block (Kind, size_t) by the engine's own function of `hook`,
// when the page may take it; null (the engine's "out of memory") otherwise.
template <Hook hook>
void* cagedBlock(int kind, std::size_t bytes) {
    using Allocate = void* (*)(int, std::size_t);
    static const auto engines = reinterpret_cast<Allocate>(engineFunction(hook));
    reached(hook, bytes);
    if (!engines || !admitBlock(bytes)) return nullptr;
    return engines(kind, bytes);
}

// Where a large string block may be refused. The engine's string blocks are
// asked for by hundreds of its functions, and only some of them turn a
// refused block into a script exception ("out of memory"): others take a
// refusal as a fatal overflow and abort the process (the regular expression
// compiler and the JSON parser, through the string builder). A block is
// refused only when the function that receives the refusal is one the
// start-up check saw turn it into an exception: the check runs the built-ins
// that do (see RefusalCheckScript, and the test that drives each of them to
// a refusal), and learns where in the engine their blocks are asked for.
// Every other block is let through, and the run is stopped at its next check.
//
// The function that receives the refusal is the engine's first frame on the
// stack that is not the string builder's own: the builder only marks itself
// overflowed, and its user decides.
thread_local bool learningCallers = false;  // on the thread that runs the check
std::vector<const void*>& refusableCallers() {
    static std::vector<const void*> callers;  // sorted
    return callers;
}

const void* engineBase() {
    static const void* base = [] {
        Dl_info info{};
        void* function = dlsym(RTLD_NEXT, hookNames[StringBlock].symbol);
        return function && dladdr(function, &info) ? info.dli_fbase : nullptr;
    }();
    return base;
}

bool inEngine(const void* address) {
    Dl_info info{};
    return address && dladdr(address, &info) && info.dli_fbase == engineBase();
}

// Whether a return address lies in one of the string builder's functions.
bool inStringBuilder(const void* address) {
    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    const auto* at = static_cast<const char*>(address) - 1;  // the call, not the return
    if (!dladdr1(at, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) || !info.dli_sname || !symbol) {
        return false;
    }
    const auto* start = static_cast<const char*>(info.dli_saddr);
    return std::strncmp(info.dli_sname, "_ZN3WTF13StringBuilder", 22) == 0 && at >= start &&
           at < start + symbol->st_size;
}

// The engine's function that receives the block being asked for now.
[[gnu::noinline]] const void* blockReceiver() {
    void* frames[32];
    const int count = backtrace(frames, 32);
    int first = 0;
    while (first < count && !inEngine(frames[first])) ++first;
    if (first == count) return nullptr;
    int receiver = first;
    for (int i = first; i < count && i < first + 8; ++i) {
        if (inStringBuilder(frames[i])) receiver = i + 1;
    }
    return receiver < count ? frames[receiver] : nullptr;
}

// Called for each large string block: learns where it is asked for while the
// start-up check runs the built-ins that turn a refusal into an exception;
// otherwise answers whether a refusal is safe here.
bool refusableHere(bool learn) {
    const void* receiver = blockReceiver();
    if (!receiver) return false;
    auto& callers = refusableCallers();
    auto at = std::lower_bound(callers.begin(), callers.end(), receiver);
    const bool known = at != callers.end() && *at == receiver;
    if (learn && !known) callers.insert(at, receiver);
    return known;
}

// Whether a string block of `bytes` may be taken: false only where it may
// be refused (see refusableCallers).
bool admitStringBlock(std::size_t bytes) {
    if (bytes >= BlockCheckBytes && learningCallers && !insideRun) {
        refusableHere(true);
        return true;
    }
    if (admitBlock(bytes)) return true;
    return !refusableHere(false);
}

// The engine version the hooks were written for and checked against (the
// configure step says so when another is installed).
constexpr unsigned HookedMajor = QX_JSC_VERIFIED_MAJOR;
constexpr unsigned HookedMinor = QX_JSC_VERIFIED_MINOR;

// A script that reaches every hook once with a large block, and the features
// that must be off. Run in a scratch context of the process's group.
constexpr const char* HookCheckScript =
    "var found = [];"
    "Promise.resolve().then(function () {}).then(function () {});"
    "var bytes = new Uint8Array(2 * 1024 * 1024);"
    "var copy = bytes.buffer.slice(0);"
    "try { new ArrayBuffer(0, { maxByteLength: 2 * 1024 * 1024 }); } catch (e) {}"
    "var text = 'a'.repeat(2 * 1024 * 1024);"
    "var grown = encodeURIComponent('\u00e9'.repeat(512 * 1024));"
    "if (typeof WebAssembly !== 'undefined') found.push('WebAssembly is on');"
    "found.join('; ')";

// The built-ins that turn a refused string block into a script exception,
// each made to ask for large blocks of both widths (one byte and two bytes a
// character), as they grow and as they end: run while the hooks learn where
// their blocks are asked for (see refusableCallers).
constexpr const char* RefusalCheckScript =
    "var out = [];"
    "[['a', 3 << 19], ['\u4e00', 3 << 18]].forEach(function (c) {"  // 1.5 MiB of either width
    "  var unit = c[0], size = c[1];"
    "  var r = unit.repeat(size);"                                           // repeat
    "  out.push((r + unit.repeat(size)).charCodeAt(1));"                     // concatenation
    "  var parts = new Array(size >> 3).fill(unit.repeat(8));"
    "  out.push(parts.join('').length, parts.join(unit).length, String(parts).length);"  // join
    "  var quarter = unit.repeat(size >> 2);"
    "  out.push(encodeURIComponent(quarter).length, encodeURI(quarter).length);"  // encodeURI...
    "  out.push(escape(quarter).length);"
    "  out.push(JSON.stringify(r).length, JSON.stringify(parts).length);"   // JSON text
    "  out.push((r + 'b').replace(/b/, 'cc').length);"                      // replace
    "  out.push((r + 'b').replaceAll('b', 'cc').length);"
    "  out.push(r.padEnd(size * 2, unit).length);"                           // padding
    "});"
    "out.length";

bool checkingEngine = false;

std::vector<std::string> checkEngine(JSContextGroupRef group) {
    checkingEngine = true;
    // Loads what the stack walk of the string hooks needs before it is used.
    void* frames[4];
    (void)backtrace(frames, 4);
    std::vector<std::string> found;
    const unsigned major = jsc_get_major_version();
    const unsigned minor = jsc_get_minor_version();
    if (major != HookedMajor || minor != HookedMinor) {
        found.push_back("JavaScriptCore " + std::to_string(major) + "." + std::to_string(minor) + "." +
                        std::to_string(jsc_get_micro_version()) + " is installed; the hooks were written for " +
                        std::to_string(HookedMajor) + "." + std::to_string(HookedMinor));
    }
    unsigned before[HookCount];
    for (int hook = 0; hook < HookCount; ++hook) before[hook] = hookCalls[hook].load();
    JSGlobalContextRef scratch = JSGlobalContextCreateInGroup(group, nullptr);
    JsString script(HookCheckScript);
    JSValueRef value = JSEvaluateScript(scratch, script.get(), nullptr, nullptr, 1, nullptr);
    std::string features;
    if (!value || !JsString::valueToUtf8(scratch, value, features, nullptr)) features = "the check script failed";
    // Where the built-ins that turn a refusal into an exception ask for their
    // string blocks.
    learningCallers = true;
    JsString refusals(RefusalCheckScript);
    JSValueRef learned = JSEvaluateScript(scratch, refusals.get(), nullptr, nullptr, 1, nullptr);
    learningCallers = false;
    JSGlobalContextRelease(scratch);
    if (!features.empty()) found.push_back(features);
    if (!learned) found.push_back("the check of the built-ins that may be refused a string failed");
    if (refusableCallers().empty()) {
        found.push_back("no function of the engine was seen to turn a refused string into an exception");
    }
    for (int hook = 0; hook < HookCount; ++hook) {
        const std::string what = hookNames[hook].what;
        if (!engineFunction(static_cast<Hook>(hook))) {
            found.push_back("the engine has no " + what);
        } else if (hookCalls[hook].load() == before[hook]) {
            found.push_back("the engine no longer calls " + what);
        }
    }
    checkingEngine = false;
    for (const auto& problem : found) {
        foundation::systemLog("script engine check: " + problem + "; the page's limits do not hold there");
    }
    return found;
}

std::vector<std::string>& engineProblems() {
    static std::vector<std::string> problems;
    return problems;
}

bool onTimeLimit(JSContextRef ctx, void*) {
    RunState& state = runState();
    if (!state.context) {
        // Script that runs outside any run: bounded by the limit all the same,
        // but for the start-up check's own.
        const double limit = executionTimeLimitSeconds();
        if (checkingEngine) {
            armLimit(JSContextGetGroup(ctx), CheckInterval);
            return false;
        }
        const bool stop = ++state.looseChecks * std::min(CheckInterval, limit) >= limit;
        if (!stop) armLimit(JSContextGetGroup(ctx), nextCheck());
        return stop;
    }
    if (state.stop == Stop::None) state.stop = checkLimits();
    if (state.stop != Stop::None) return true;
    armLimit(JSContextGetGroup(ctx), nextCheck());
    return false;
}

JSValueRef property(JSContextRef ctx, JSObjectRef object, const char* name) {
    JsString key(name);
    return JSObjectGetProperty(ctx, object, key.get(), nullptr);
}

}  // namespace

std::shared_ptr<ScriptContext> ScriptContext::create() { return std::make_shared<ScriptContext>(Passkey{}); }

namespace {

const char* const EvalOffMessage = "eval and the Function constructor are turned off in this page";

std::string tooLong(const char* what, std::size_t bytes, const std::string& sourceURL) {
    return std::string(what) + ": its source of " + std::to_string(bytes) + " bytes is longer than " +
           std::to_string(ScriptContext::MaxSourceBytes >> 20) + " MiB" +
           (sourceURL.empty() ? std::string() : " (" + sourceURL + ")");
}

}  // namespace

const std::vector<std::string>& ScriptContext::engineCheck() {
    startEngine();
    return engineProblems();
}

ScriptContext::ScriptContext(Passkey) {
    startEngine();
    group_ = takeGroup();
    context_ = JSGlobalContextCreateInGroup(group_, windowClass());
    // What an earlier page of this engine left is collected before this page
    // is charged anything.
    collectAndGiveBack(context_);
    // Source text made by a script is turned off: a text of any length would
    // go to the parser in one piece.
    JsString evalOff(EvalOffMessage);
    JSGlobalContextSetEvalEnabled(context_, false, evalOff.get());
    JSObjectRef global = JSContextGetGlobalObject(context_);
    // Buffers cannot be resized: a resizable buffer grows without a new block.
    JSValueRef arrayBuffer = property(context_, global, "ArrayBuffer");
    if (JSValueIsObject(context_, arrayBuffer)) {
        JSValueRef prototype = property(context_, JSValueToObject(context_, arrayBuffer, nullptr), "prototype");
        if (JSValueIsObject(context_, prototype)) {
            JsString resize("resize");
            JSObjectDeleteProperty(context_, JSValueToObject(context_, prototype, nullptr), resize.get(), nullptr);
        }
    }
    JsString window("window");
    JSObjectSetProperty(context_, global, window.get(), global,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
    // Native functions inherit from Function.prototype, so that they look and
    // behave like the page's own functions (call, apply, bind).
    JSValueRef function = property(context_, global, "Function");
    if (JSValueIsObject(context_, function)) {
        JSValueRef prototype = property(context_, JSValueToObject(context_, function, nullptr), "prototype");
        if (JSValueIsObject(context_, prototype)) {
            functionPrototype_ = JSValueToObject(context_, prototype, nullptr);
        }
    }
}

ScriptContext::~ScriptContext() {
    for (JSObjectRef object : retained_) JSValueUnprotect(context_, object);
    JSGlobalContextRelease(context_);
    giveBackGroup(group_);
    // natives_ and kept_ go after the script engine has let go of the context.
}

// A run of scripts of one context: holds the engine's lock, keeps the context
// alive, and at its end runs the jobs the scripts queued within the limits.
class ScriptContext::Run {
public:
    explicit Run(ScriptContext& context) : context_(context), keep_(context.shared_from_this()) {
        admitted_ = context_.beginRun();
    }
    ~Run() {
        if (!ended_) context_.endRun({});
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    bool admitted() const { return admitted_; }
    // Whether the scripts of the run are stopped (for running too long or
    // holding too much memory), so far.
    static bool stopped() { return runState().stop != Stop::None; }
    // End the run; false when the outermost run was stopped (logged).
    bool end(const std::string& sourceURL) {
        ended_ = true;
        return context_.endRun(sourceURL);
    }

private:
    ScriptContext& context_;
    std::shared_ptr<ScriptContext> keep_;
    bool admitted_ = false;
    bool ended_ = false;
};

bool ScriptContext::beginRun() {
    RunState& state = runState();
    JSLock(context_);
    if (state.depth++ > 0) return state.stop == Stop::None;
    state.context = this;
    insideRun = true;
    state.startCpu = threadCpuSeconds();
    state.stop = Stop::None;
    state.looseChecks = 0;
    armLimit(JSContextGetGroup(context_), nextCheck());
    state.startResident = residentBytes();
    state.charged = charged_;
    if (charged_ > memoryLimitBytes()) {
        state.stop = Stop::Memory;
        state.refused = true;
        return false;
    }
    ranSinceCollection_ = true;
    return true;
}

bool ScriptContext::pastMemoryLimitAfterCollecting() {
    const std::size_t charge = pageCharge();
    if (charge <= memoryLimitBytes()) return false;
    // Scripts that ended past the limit: what the page held only for a while
    // may not have been collected yet. Rare, as it costs a collection.
    clearStackBelow();
    const std::size_t given = collectAndGiveBack(context_);
    RunState& state = runState();
    state.charged = charge > given ? charge - given : 0;
    state.startResident = residentBytes();
    return state.charged > memoryLimitBytes();
}

void ScriptContext::collectWhenDue() {
    if (runState().depth > 0) return;
    // After a stop for memory, or for a page past its limit: what the page no
    // longer holds may not have been collected yet. Once collected, the page
    // is not collected for again until one of its scripts has run.
    if (!collectDue_ && !(charged_ > memoryLimitBytes() && ranSinceCollection_)) return;
    collectDue_ = false;
    clearStackBelow();
    collectForPage();
}

void ScriptContext::collectForPage() {
    const std::size_t given = collectAndGiveBack(context_);
    charged_ = charged_ > given ? charged_ - given : 0;
    ranSinceCollection_ = false;
}

bool ScriptContext::endRun(const std::string& sourceURL) {
    RunState& state = runState();
    if (state.depth > 1) {
        --state.depth;
        JSUnlock(context_);
        return state.stop == Stop::None;
    }
    // The outermost run: the engine runs the queued jobs when the lock is let
    // go. A stopped run's jobs are dropped: the first of them is stopped at
    // once, and a stopped job empties the engine's queue.
    if (state.stop == Stop::None && pastMemoryLimitAfterCollecting()) state.stop = Stop::Memory;
    armLimit(JSContextGetGroup(context_), state.stop == Stop::None ? nextCheck() : 0);
    JSUnlock(context_);
    if (state.stop == Stop::None && pastMemoryLimitAfterCollecting()) state.stop = Stop::Memory;
    if (state.stop != Stop::None) {
        // A stop while the engine ran the queue stays pending for its next
        // entry: it is taken here, not by the page's next script.
        JsString nothing("0");
        JSEvaluateScript(context_, nothing.get(), nullptr, nullptr, 1, nullptr);
    }
    const Stop stop = state.stop;
    const bool refused = state.refused;
    if (!refused && (stop != Stop::None || residentBytes() >= state.startResident + GiveBackBytes)) {
        giveBackFree();
    }
    if (!refused) charged_ = pageCharge();
    state = RunState{};
    insideRun = false;
    armLimit(JSContextGetGroup(context_), nextCheck());
    if (stop == Stop::None) return true;
    std::string where = sourceURL.empty() ? std::string() : " (" + sourceURL + ")";
    if (stop == Stop::Time) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", executionTimeLimit());
        foundation::systemLog(std::string("script stopped: it ran longer than ") + seconds + " s" + where);
        return false;
    }
    foundation::systemLog("script stopped: the page's scripts hold more than " +
                          std::to_string(memoryLimit() >> 20) + " MiB" + where);
    // Give back at once what the stopped script held only for itself, so that
    // the page's next script finds the page within its memory: one collection,
    // and the allocator returns what it freed to the system. It is made by
    // the caller of the run, above the frames the scripts ran in.
    if (stop == Stop::Memory && !refused) collectDue_ = true;
    return false;
}

std::optional<std::string> ScriptContext::evaluate(const std::string& script, const std::string& sourceURL,
                                                   int startingLine) {
    collectWhenDue();
    Run run(*this);  // also covers the conversion of the result, which may run page code
    JSValueRef value = evaluateValue(script, sourceURL, startingLine);
    std::optional<std::string> text;
    if (value) {
        std::string converted;
        JSValueRef exception = nullptr;
        if (JsString::valueToUtf8(context_, value, converted, &exception)) {
            text = std::move(converted);
        } else if (!Run::stopped()) {
            logException(exception);
        }
    }
    const bool ended = run.end(sourceURL);
    collectWhenDue();
    if (!ended) return std::nullopt;
    return text;
}

JSValueRef ScriptContext::evaluateValue(const std::string& script, const std::string& sourceURL,
                                        int startingLine) {
    if (script.size() > MaxSourceBytes) {
        foundation::systemLog(tooLong("script not run", script.size(), sourceURL));
        return nullptr;
    }
    collectWhenDue();
    Run run(*this);
    JSValueRef exception = nullptr;
    JSValueRef value = nullptr;
    if (run.admitted()) {
        JsString source(script);
        if (sourceURL.empty()) {
            value = JSEvaluateScript(context_, source.get(), nullptr, nullptr, startingLine, &exception);
        } else {
            JsString url(sourceURL);
            value = JSEvaluateScript(context_, source.get(), nullptr, url.get(), startingLine, &exception);
        }
        if (!value && !Run::stopped()) logException(exception);
    }
    const bool ended = run.end(sourceURL);
    collectWhenDue();
    if (!ended) return nullptr;
    return value;
}

JSValueRef ScriptContext::callFunction(JSObjectRef function, JSObjectRef thisObject) {
    collectWhenDue();
    Run run(*this);
    JSValueRef value = nullptr;
    if (run.admitted()) {
        JSValueRef exception = nullptr;
        value = JSObjectCallAsFunction(context_, function, thisObject, 0, nullptr, &exception);
        if (!value && !Run::stopped()) logException(exception);
    }
    const bool ended = run.end({});
    collectWhenDue();
    if (!ended) return nullptr;
    return value;
}

void ScriptContext::setExecutionTimeLimit(double seconds) {
    // Each page's engine takes the new limit at its next run.
    executionTimeLimitSeconds() = seconds;
}

double ScriptContext::executionTimeLimit() {
    return executionTimeLimitSeconds();
}

void ScriptContext::setMemoryLimit(std::size_t bytes) { memoryLimitBytes() = bytes; }

std::size_t ScriptContext::memoryLimit() { return memoryLimitBytes(); }

void ScriptContext::setObject(const std::string& name, std::shared_ptr<ScriptObject> object) {
    JSObjectRef global = JSContextGetGlobalObject(context_);
    JsString key(name);
    if (!object) {
        JSObjectSetProperty(context_, global, key.get(), JSValueMakeUndefined(context_), kJSPropertyAttributeNone,
                            nullptr);
        return;
    }
    JSObjectRef face = JSObjectMake(context_, nullptr, nullptr);
    for (const auto& [scriptName, operation] : object->operations()) {
        NativeCall call;
        if (operation.textFunction) {
            auto function = operation.textFunction;
            call = [function](JSContextRef ctx, JSObjectRef, std::size_t argc, const JSValueRef argv[],
                              JSValueRef* exception) -> JSValueRef {
                std::optional<std::string> argument;
                if (argc > 0 && !JSValueIsUndefined(ctx, argv[0]) && !JSValueIsNull(ctx, argv[0])) {
                    std::string text;
                    if (!JsString::valueToUtf8(ctx, argv[0], text, exception)) return nullptr;
                    argument = std::move(text);
                }
                std::optional<std::string> result = function(argument);
                if (!result) return nullptr;
                if (result->size() > JsString::MaxBridgeUnits) {
                    // Longer than any string the page may pass back: not handed in.
                    JsString message("the application's answer of " + std::to_string(result->size()) +
                                     " bytes is too long to pass to the page");
                    JSValueRef args[] = {JSValueMakeString(ctx, message.get())};
                    *exception = JSObjectMakeError(ctx, 1, args, nullptr);
                    return nullptr;
                }
                JsString value(*result);
                return JSValueMakeString(ctx, value.get());
            };
        } else {
            auto action = operation.action;
            call = [action](JSContextRef, JSObjectRef, std::size_t, const JSValueRef[], JSValueRef*) -> JSValueRef {
                if (action) action();
                return nullptr;
            };
        }
        JsString propertyName(scriptName);
        JSObjectSetProperty(context_, face, propertyName.get(), makeFunction(std::move(call)),
                            kJSPropertyAttributeDontDelete, nullptr);
    }
    kept_.push_back(std::move(object));
    JSObjectSetProperty(context_, global, key.get(), face, kJSPropertyAttributeNone, nullptr);
}

JSObjectRef ScriptContext::compileFunction(const std::string& name, const std::string& parameter,
                                           const std::string& body, const std::string& sourceURL, int startingLine,
                                           JSValueRef* exception) {
    if (body.size() > MaxSourceBytes) {
        foundation::systemLog(tooLong((name + " handler not made").c_str(), body.size(), sourceURL));
        return nullptr;
    }
    JsString functionName(name);
    JsString parameterName(parameter);
    JSStringRef parameters[] = {parameterName.get()};
    JsString source(body);
    JsString url(sourceURL);
    // The engine makes a function from source through the same road as the
    // Function constructor, which is off for the page's own scripts.
    JSGlobalContextSetEvalEnabled(context_, true, nullptr);
    JSObjectRef function = JSObjectMakeFunction(context_, functionName.get(), 1, parameters, source.get(), url.get(),
                                                startingLine, exception);
    JsString evalOff(EvalOffMessage);
    JSGlobalContextSetEvalEnabled(context_, false, evalOff.get());
    return function;
}

JSObjectRef ScriptContext::makeFunction(NativeCall call) {
    natives_.push_back(std::make_unique<NativeCall>(std::move(call)));
    JSObjectRef function = JSObjectMake(context_, nativeFunctionClass(), natives_.back().get());
    if (functionPrototype_) JSObjectSetPrototype(context_, function, functionPrototype_);
    return function;
}

void ScriptContext::keepAlive(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }

JSObjectRef ScriptContext::retain(JSObjectRef object) {
    JSValueProtect(context_, object);
    retained_.push_back(object);
    return object;
}

void ScriptContext::logException(JSValueRef exception) const {
    if (!exception) {
        foundation::systemLog("JavaScript exception: (no value)");
        return;
    }
    std::string message;
    JSValueRef nested = nullptr;
    if (!JsString::valueToUtf8(context_, exception, message, &nested)) message = "(unprintable value)";
    std::string where;
    if (JSValueIsObject(context_, exception)) {
        JSObjectRef object = JSValueToObject(context_, exception, nullptr);
        JSValueRef url = property(context_, object, "sourceURL");
        JSValueRef line = property(context_, object, "line");
        std::string urlText;
        if (JSValueIsString(context_, url)) JsString::valueToUtf8(context_, url, urlText, nullptr);
        if (JSValueIsNumber(context_, line)) {
            long number = static_cast<long>(JSValueToNumber(context_, line, nullptr));
            where = " at " + (urlText.empty() ? std::string("line ") : urlText + ":") + std::to_string(number);
        }
    }
    foundation::systemLog("JavaScript exception: " + message + where);
}

JSValueRef ScriptContext::makeError(const std::string& message) const {
    JsString text(message);
    JSValueRef args[] = {JSValueMakeString(context_, text.get())};
    return JSObjectMakeError(context_, 1, args, nullptr);
}

}  // namespace web

// JSC::JSGlobalObject::queueMicrotask(JSFunction*, JSValue, JSValue, JSValue,
// JSValue): the engine queues every promise job through it, and calls it
// through its symbol table, so this definition is the one it calls. The job
// goes on to the engine's own unless the run that queues it is stopped. The
// values are the engine's 64-bit encoded values, passed as they come.
extern "C" void _ZN3JSC14JSGlobalObject14queueMicrotaskEPNS_10JSFunctionENS_7JSValueES3_S3_S3_(
    void* globalObject, void* job, std::int64_t first, std::int64_t second, std::int64_t third,
    std::int64_t fourth) {
    using QueueMicrotask = void (*)(void*, void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    static const auto engines = reinterpret_cast<QueueMicrotask>(web::engineFunction(web::QueueJob));
    web::reached(web::QueueJob);
    if (!engines || !web::admitJob()) return;
    engines(globalObject, job, first, second, third, fourth);
}

// Gigacage::tryZeroedMalloc(Kind, size_t): where the engine allocates the
// contents of typed arrays and array buffers. A buffer that would take the
// page past its memory limit is refused (the script sees the engine's "out of
// memory" error, and the run is stopped).
extern "C" void* _ZN8Gigacage15tryZeroedMallocENS_4KindEm(int kind, std::size_t bytes) {
    return web::cagedBlock<web::ZeroedBuffer>(kind, bytes);
}

// Gigacage::tryMalloc(Kind, size_t): where the engine allocates a copy of a
// buffer's contents (slice, a typed array made from a buffer or another
// array). Held to the same check.
extern "C" void* _ZN8Gigacage9tryMallocENS_4KindEm(int kind, std::size_t bytes) {
    return web::cagedBlock<web::BufferCopy>(kind, bytes);
}

// Gigacage::tryAllocateZeroedVirtualPages(Kind, size_t): where the engine
// reserves a buffer that has a maximum length, whose pages are taken as they
// are written. The whole maximum is charged when it is reserved.
extern "C" void* _ZN8Gigacage29tryAllocateZeroedVirtualPagesENS_4KindEm(int kind, std::size_t bytes) {
    return web::cagedBlock<web::ReservedBuffer>(kind, bytes);
}

// WTF::tryFastCompactMalloc(size_t): where the engine allocates the contents
// of strings it makes (repeat, join, concatenation, JSON text...). Its result,
// an object holding the pointer, is returned through the address the caller
// gives, which the function hands back. A block that would take the page past
// its limits is refused where the engine turns that into "out of memory" for
// the script (see refusableCallers), and let through elsewhere; either way the
// run is stopped.
extern "C" void** _ZN3WTF20tryFastCompactMallocEm(void** result, std::size_t bytes) {
    using TryFastCompactMalloc = void** (*)(void**, std::size_t);
    static const auto engines = reinterpret_cast<TryFastCompactMalloc>(web::engineFunction(web::StringBlock));
    web::reached(web::StringBlock, bytes);
    if (!engines || !web::admitStringBlock(bytes)) {
        *result = nullptr;
        return result;
    }
    return engines(result, bytes);
}

// WTF::tryFastCompactRealloc(void*, size_t): where the engine grows the
// string a built-in builds (encodeURIComponent, escape, join...). Held to the
// same check and rule; a refused growth leaves the block as it was.
extern "C" void** _ZN3WTF21tryFastCompactReallocEPvm(void** result, void* block, std::size_t bytes) {
    using TryFastCompactRealloc = void** (*)(void**, void*, std::size_t);
    static const auto engines = reinterpret_cast<TryFastCompactRealloc>(web::engineFunction(web::StringGrowth));
    web::reached(web::StringGrowth, bytes);
    if (!engines || !web::admitStringBlock(bytes)) {
        *result = nullptr;
        return result;
    }
    return engines(result, block, bytes);
}
