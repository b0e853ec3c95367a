// A page's script context over JavaScriptCore: one fresh global context per
// loaded page, whose global object is the page's `window`. Native code binds
// objects into it under global names and evaluates scripts in it. A script
// that throws never stops the program: its exception goes to the system log
// and the evaluation answers nothing.
//
// A context is reference-counted (create() gives a shared pointer); it stays
// usable as long as someone holds it, also after its web view has moved on to
// another page.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <JavaScriptCore/JavaScript.h>

#include "platform/web/ScriptObject.h"

namespace web {

class ScriptContext : public std::enable_shared_from_this<ScriptContext> {
    struct Passkey {};

public:
    // A fresh context with the script language's built-ins and `window`.
    static std::shared_ptr<ScriptContext> create();

    // Scripts run on the main thread, so one that never ends would stop the
    // application. Each run of a script (a page's script, a handler, a native
    // call's script) is stopped once it has used this many seconds of
    // processor time: it fails, and a line saying so is logged. The jobs the
    // run queues (promise reactions, async function steps) run before it ends
    // and count towards its time, one that runs long as much as the script.
    static constexpr double DefaultExecutionTimeLimit = 2.0;
    // Change the limit for every context (tests make it short).
    static void setExecutionTimeLimit(double seconds);
    static double executionTimeLimit();

    // A page's scripts may hold this many bytes. Each page has a script
    // engine instance (heap and collector) of its own. A page is charged what
    // the process's resident memory grows by while its own scripts run; a
    // run that was stopped, or grew the process by 16 MiB or more, first
    // gives back to the system what the allocators hold free, so that what
    // its scripts took and let go within the run (a built-in's working copy)
    // is not charged. The page is credited what a collection of its own
    // engine instance gives back (made after a stop for memory, or when a run
    // ends or starts past the limit), measured before anything is given
    // back, so that what the page let go is credited whichever came first;
    // memory taken elsewhere (another page, an image, the application) is not
    // its. What this cannot see: memory other threads take while the page's
    // scripts run is charged to the page; garbage the page no longer holds is
    // charged until such a collection; memory its scripts free and reuse is
    // not counted twice; a page run from inside another page's run is charged
    // to the outer page; what another page freed and the allocator held may
    // be credited to the page a collection is made for. A run that takes the
    // page past its limit is stopped like one past its time (its queued jobs
    // dropped, a line logged). Once a collection made for the page shows it
    // within its limit, its next script runs; while the page stays past it,
    // its later runs are stopped before they start.
    //
    // How a run is stopped: the engine polls for the limits at loop heads
    // and calls, and the hooks on its large blocks (typed arrays, buffers and
    // their copies, strings) check them before each block is taken. A block
    // is refused only where the engine turns the refusal into a script
    // exception: buffers, and the strings of the built-ins the start-up check
    // learns (repeat, concatenation, join, encodeURI..., escape,
    // JSON.stringify, replace, padding). Elsewhere (the regular expression
    // compiler, the JSON parser, any other user of the engine's string
    // builder), a refusal would abort the process: the block is let through
    // and the run is stopped at the engine's next poll, once the step ends.
    //
    // The bound: while a script runs, the process stays within what it was
    // when the run started plus what the page may still take plus
    // MemoryMargin, whatever the script does, except for one step of a
    // built-in that the engine runs without polling and whose blocks cannot
    // be refused. The margin covers what one step of the engine takes
    // between two checks: parsing a script of MaxSourceBytes, a check
    // interval of small allocations. The steps past it, measured at the
    // default limits (release build; peak resident size above where the
    // step started; the page's next script answers after each):
    //
    //   step                                      peak       time
    //   Object.keys of a 10 M element array       +807 MiB   23 s
    //   String(array) of 30 M numbers             +915 MiB    8 s
    //   [...s] of 30 M units                      +229 MiB    2 s
    //   Date.parse of 200 M / 370 M characters    +381 / +705 MiB
    //   toWellFormed of 200 M units               +381 MiB    3 s
    //   toLowerCase of 200 M / 370 M characters   +190 / +352 MiB
    //   toLocaleUpperCase('tr') of 200 M          +802 MiB   13 s
    //   JSON.parse of 10 M unicode escapes        +98 MiB     1 s
    //
    // (bench/script_limits_bench.cpp, `steps`). The page is stopped as such a
    // step ends, and its next script answers.
    static constexpr std::size_t DefaultMemoryLimit = std::size_t{384} << 20;
    static constexpr std::size_t MemoryMargin = std::size_t{128} << 20;
    static void setMemoryLimit(std::size_t bytes);
    static std::size_t memoryLimit();

    // The largest script source the engine is given in one piece: a page's
    // inline or external script, a script a native runs, an onclick
    // attribute. Parsing takes some 40 times the source in memory at once;
    // the pages' own scripts are a few tens of kilobytes. A longer source is
    // not run (a line is logged). eval and the Function constructor, which
    // the pages do not use, are turned off (they throw an EvalError).
    static constexpr std::size_t MaxSourceBytes = std::size_t{2} << 20;

    // What the start-up check of the engine found wrong: each entry says
    // which hook on the engine does not hold (the version it was written for,
    // a name the engine no longer calls, a feature that should be off, no
    // place found where a string block may be refused). Empty when every
    // hook holds. The check runs once, when the first context is made, and
    // learns where string blocks may be refused; what it finds is also
    // logged.
    static const std::vector<std::string>& engineCheck();

    explicit ScriptContext(Passkey);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // Run `script`. Answers the text of its result by the script's own string
    // conversion ("undefined" for no value), or nothing when the script threw;
    // the exception is written to the system log with `sourceURL` and its line.
    std::optional<std::string> evaluate(const std::string& script, const std::string& sourceURL = {},
                                        int startingLine = 1);

    // Bind `object` as the global value `name`, replacing any earlier value of
    // that name. The context keeps the object (and so what its operations
    // capture) until the context itself goes. A null object sets the global to
    // undefined.
    void setObject(const std::string& name, std::shared_ptr<ScriptObject> object);

    // ---- for the web layer (the page's document and the web view) -----------
    JSGlobalContextRef jsContext() const { return context_; }

    // A native function of the page. Answers the value to return (null for
    // undefined); sets *exception to throw.
    using NativeCall = std::function<JSValueRef(JSContextRef ctx, JSObjectRef thisObject, std::size_t argc,
                                                const JSValueRef argv[], JSValueRef* exception)>;
    // A function of the page made from source the page gave (an element's
    // handler attribute): `name(parameter) { body }`. Null when the body does
    // not compile (*exception is set) or is longer than MaxSourceBytes
    // (logged).
    JSObjectRef compileFunction(const std::string& name, const std::string& parameter, const std::string& body,
                                const std::string& sourceURL, int startingLine, JSValueRef* exception);
    // A script function object that runs `call`, owned by this context.
    JSObjectRef makeFunction(NativeCall call);
    // Keep `object` alive as long as this context lives.
    void keepAlive(std::shared_ptr<void> object);
    // Keep a script object from being collected while this context lives.
    JSObjectRef retain(JSObjectRef object);

    // Run `script` and answer its value, or null when it threw (logged).
    JSValueRef evaluateValue(const std::string& script, const std::string& sourceURL = {},
                             int startingLine = 1);
    // Call a script function with `thisObject`; null when it threw (logged).
    JSValueRef callFunction(JSObjectRef function, JSObjectRef thisObject);
    // Write a thrown value to the system log.
    void logException(JSValueRef exception) const;
    // An error object carrying `message`, to be thrown from a native function.
    JSValueRef makeError(const std::string& message) const;

private:
    class Run;
    friend class Run;

    // Enter a run; false when the run is refused (the page is past its memory).
    bool beginRun();
    // Collect the garbage of this page's engine instance and give it back to
    // the system; what the process gives back is credited to this page.
    void collectForPage();
    // Collect for this page when it was stopped for memory or is past its
    // limit, outside any run; called by each entry at its own frame.
    void collectWhenDue();
    // Whether the current run is past its page's limit, after a collection.
    bool pastMemoryLimitAfterCollecting();
    // Leave a run. Leaving the outermost one runs the jobs it queued, within
    // its limits; answers whether the outermost run was stopped.
    bool endRun(const std::string& sourceURL);

    JSContextGroupRef group_ = nullptr;  // its own engine instance
    JSGlobalContextRef context_ = nullptr;
    // What the page's scripts hold, as charged by its runs (see memoryLimit).
    std::size_t charged_ = 0;
    // Whether a script of the page ran since a collection made on its behalf.
    bool ranSinceCollection_ = true;
    // Whether a run was stopped for memory and nothing was collected since.
    bool collectDue_ = false;
    std::vector<std::unique_ptr<NativeCall>> natives_;
    std::vector<std::shared_ptr<void>> kept_;
    std::vector<JSObjectRef> retained_;
    JSObjectRef functionPrototype_ = nullptr;
};

}  // namespace web
