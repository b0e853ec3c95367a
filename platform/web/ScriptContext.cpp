#include "platform/web/ScriptContext.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <exception>

#include <dlfcn.h>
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
}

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
    std::size_t baseline = 0;          // its resident memory when it was made
    int depth = 0;
    double startCpu = 0;
    Stop stop = Stop::None;
    bool refused = false;     // stopped before it started
    int looseChecks = 0;      // checks of a script that runs outside any run
    unsigned queuedJobs = 0;  // jobs its scripts queued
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

bool onTimeLimit(JSContextRef, void*);

// One group, and so one script engine instance, for every context of the
// process, as a browser keeps one per process: a page gets a fresh global
// object without the cost of a new engine. The group lives until the process
// ends.
JSContextGroupRef processContextGroup() {
    static JSContextGroupRef group = [] {
        // Compiled script code notices the time limit by polling for it at
        // loop heads and calls; the engine's default (a signal that patches
        // the running code) was seen to miss a loop of queued jobs for
        // seconds. Engine options are read from the environment when the
        // engine starts, which is here, for the application and the tests.
        setenv("JSC_usePollingTraps", "true", 1);
        JSContextGroupRef made = JSContextGroupCreate();
        JSContextGroupSetExecutionTimeLimit(made, std::min(CheckInterval, executionTimeLimitSeconds().load()),
                                            onTimeLimit, nullptr);
        return made;
    }();
    return group;
}

void armLimit(double seconds) {
    JSContextGroupSetExecutionTimeLimit(processContextGroup(), seconds, onTimeLimit, nullptr);
}

// The time to the next check of the current run.
double nextCheck() {
    const RunState& state = runState();
    const double limit = executionTimeLimitSeconds();
    if (!state.context) return std::min(CheckInterval, limit);
    const double left = limit - (threadCpuSeconds() - state.startCpu);
    return std::max(0.001, std::min(CheckInterval, left));
}

bool pastMemoryLimit(std::size_t baseline) {
    return residentBytes() > baseline + memoryLimitBytes();
}

// Why the current run must stop, if it must.
Stop checkLimits() {
    const RunState& state = runState();
    if (threadCpuSeconds() - state.startCpu >= executionTimeLimitSeconds()) return Stop::Time;
    if (pastMemoryLimit(state.baseline)) return Stop::Memory;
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
        } else if (state.queuedJobs % MemoryCheckJobs == 0 && pastMemoryLimit(state.baseline)) {
            state.stop = Stop::Memory;
        }
    }
    return state.stop == Stop::None;
}

// Whether the current run may take a block of `bytes` more (the contents of
// a typed array or an array buffer, up to 4 GiB, or of a string, up to 2 GiB,
// which the engine allocates in one step before any check could run): false,
// and the run is stopped, when it would take the page past its memory limit.
// Small blocks are left to the periodic checks.
constexpr std::size_t BlockCheckBytes = std::size_t{1} << 20;

bool admitBlock(std::size_t bytes) {
    if (!insideRun || bytes < BlockCheckBytes) return true;
    RunState& state = runState();
    if (state.stop == Stop::None && residentBytes() + bytes > state.baseline + memoryLimitBytes()) {
        state.stop = Stop::Memory;
    }
    return state.stop == Stop::None;
}

bool onTimeLimit(JSContextRef, void*) {
    RunState& state = runState();
    if (!state.context) {
        // Script that runs outside any run: bounded by the limit all the same.
        const double limit = executionTimeLimitSeconds();
        const bool stop = ++state.looseChecks * std::min(CheckInterval, limit) >= limit;
        if (!stop) armLimit(nextCheck());
        return stop;
    }
    if (state.stop == Stop::None) state.stop = checkLimits();
    if (state.stop != Stop::None) return true;
    armLimit(nextCheck());
    return false;
}

JSValueRef property(JSContextRef ctx, JSObjectRef object, const char* name) {
    JsString key(name);
    return JSObjectGetProperty(ctx, object, key.get(), nullptr);
}

}  // namespace

std::shared_ptr<ScriptContext> ScriptContext::create() { return std::make_shared<ScriptContext>(Passkey{}); }

ScriptContext::ScriptContext(Passkey) {
    baselineResident_ = residentBytes();
    context_ = JSGlobalContextCreateInGroup(processContextGroup(), windowClass());
    JSObjectRef global = JSContextGetGlobalObject(context_);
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
    state.baseline = baselineResident_;
    state.startCpu = threadCpuSeconds();
    state.stop = Stop::None;
    state.looseChecks = 0;
    armLimit(nextCheck());
    if (pastMemoryLimit(baselineResident_)) {
        // Past the limit: what the page no longer holds may not have been
        // collected yet.
        JSSynchronousGarbageCollectForDebugging(context_);
        if (pastMemoryLimit(baselineResident_)) {
            state.stop = Stop::Memory;
            state.refused = true;
        }
    }
    return state.stop == Stop::None;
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
    if (state.stop == Stop::None && pastMemoryLimit(baselineResident_)) state.stop = Stop::Memory;
    armLimit(state.stop == Stop::None ? nextCheck() : 0);
    JSUnlock(context_);
    if (state.stop == Stop::None && pastMemoryLimit(baselineResident_)) state.stop = Stop::Memory;
    if (state.stop != Stop::None) {
        // A stop while the engine ran the queue stays pending for its next
        // entry: it is taken here, not by the page's next script.
        JsString nothing("0");
        JSEvaluateScript(context_, nothing.get(), nullptr, nullptr, 1, nullptr);
    }
    const Stop stop = state.stop;
    const bool refused = state.refused;
    state = RunState{};
    insideRun = false;
    armLimit(nextCheck());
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
    if (refused) return false;
    // Give back at once what the stopped script held only for itself, so that
    // the page's next script finds the page within its memory: the collector
    // frees it, and the allocator returns it to the system shortly after.
    JSSynchronousGarbageCollectForDebugging(context_);
    for (int wait = 0; wait < 100 && pastMemoryLimit(baselineResident_); ++wait) usleep(10000);
    return false;
}

std::optional<std::string> ScriptContext::evaluate(const std::string& script, const std::string& sourceURL,
                                                   int startingLine) {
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
    if (!run.end(sourceURL)) return std::nullopt;
    return text;
}

JSValueRef ScriptContext::evaluateValue(const std::string& script, const std::string& sourceURL,
                                        int startingLine) {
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
    if (!run.end(sourceURL)) return nullptr;
    return value;
}

JSValueRef ScriptContext::callFunction(JSObjectRef function, JSObjectRef thisObject) {
    Run run(*this);
    JSValueRef value = nullptr;
    if (run.admitted()) {
        JSValueRef exception = nullptr;
        value = JSObjectCallAsFunction(context_, function, thisObject, 0, nullptr, &exception);
        if (!value && !Run::stopped()) logException(exception);
    }
    if (!run.end({})) return nullptr;
    return value;
}

void ScriptContext::setExecutionTimeLimit(double seconds) {
    executionTimeLimitSeconds() = seconds;
    armLimit(nextCheck());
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
    static const auto engines = reinterpret_cast<QueueMicrotask>(
        dlsym(RTLD_NEXT, "_ZN3JSC14JSGlobalObject14queueMicrotaskEPNS_10JSFunctionENS_7JSValueES3_S3_S3_"));
    if (!engines || !web::admitJob()) return;
    engines(globalObject, job, first, second, third, fourth);
}

// Gigacage::tryZeroedMalloc(Kind, size_t): where the engine allocates the
// contents of typed arrays and array buffers. A buffer that would take the
// page past its memory limit is refused (the script sees the engine's "out of
// memory" error, and the run is stopped).
extern "C" void* _ZN8Gigacage15tryZeroedMallocENS_4KindEm(int kind, std::size_t bytes) {
    using TryZeroedMalloc = void* (*)(int, std::size_t);
    static const auto engines =
        reinterpret_cast<TryZeroedMalloc>(dlsym(RTLD_NEXT, "_ZN8Gigacage15tryZeroedMallocENS_4KindEm"));
    if (!engines || !web::admitBlock(bytes)) return nullptr;
    return engines(kind, bytes);
}

// WTF::tryFastCompactMalloc(size_t): where the engine allocates the contents
// of strings it makes (repeat, join, concatenation, JSON text...). Its result,
// an object holding the pointer, is returned through the address the caller
// gives, which the function hands back. A block that would take the page past
// its memory limit is refused: the script sees "out of memory" and the run is
// stopped.
extern "C" void** _ZN3WTF20tryFastCompactMallocEm(void** result, std::size_t bytes) {
    using TryFastCompactMalloc = void** (*)(void**, std::size_t);
    static const auto engines =
        reinterpret_cast<TryFastCompactMalloc>(dlsym(RTLD_NEXT, "_ZN3WTF20tryFastCompactMallocEm"));
    if (!engines || !web::admitBlock(bytes)) {
        *result = nullptr;
        return result;
    }
    return engines(result, bytes);
}
