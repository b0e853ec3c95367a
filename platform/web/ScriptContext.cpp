#include "platform/web/ScriptContext.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "platform/foundation/Log.h"
#include "platform/web/JsString.h"

// The engine's execution time limit: part of the C interface that the library
// exports without shipping its header (JSContextRefPrivate.h).
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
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

// One group, and so one script engine instance, for every context of the
// process, as a browser keeps one per process: a page gets a fresh global
// object without the cost of a new engine. The group lives until the process
// ends.
std::atomic<double>& executionTimeLimitSeconds() {
    static std::atomic<double> limit{ScriptContext::DefaultExecutionTimeLimit};
    return limit;
}

// Set when the engine stops a script for running too long; read and cleared by
// the evaluation that ran it, on the same thread.
std::atomic<bool>& scriptStopped() {
    static std::atomic<bool> stopped{false};
    return stopped;
}

bool stopScript(JSContextRef, void*) {
    scriptStopped() = true;
    return true;
}

JSContextGroupRef processContextGroup() {
    static JSContextGroupRef group = [] {
        JSContextGroupRef made = JSContextGroupCreate();
        JSContextGroupSetExecutionTimeLimit(made, executionTimeLimitSeconds(), stopScript, nullptr);
        return made;
    }();
    return group;
}

JSValueRef property(JSContextRef ctx, JSObjectRef object, const char* name) {
    JsString key(name);
    return JSObjectGetProperty(ctx, object, key.get(), nullptr);
}

}  // namespace

std::shared_ptr<ScriptContext> ScriptContext::create() { return std::make_shared<ScriptContext>(Passkey{}); }

ScriptContext::ScriptContext(Passkey) {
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

std::optional<std::string> ScriptContext::evaluate(const std::string& script, const std::string& sourceURL,
                                                   int startingLine) {
    auto self = shared_from_this();  // a native operation may drop the last other holder
    JSValueRef value = evaluateValue(script, sourceURL, startingLine);
    if (!value) return std::nullopt;
    std::string text;
    JSValueRef exception = nullptr;
    if (!JsString::valueToUtf8(context_, value, text, &exception)) {
        logException(exception);
        return std::nullopt;
    }
    return text;
}

JSValueRef ScriptContext::evaluateValue(const std::string& script, const std::string& sourceURL,
                                        int startingLine) {
    auto self = shared_from_this();
    JsString source(script);
    JSValueRef exception = nullptr;
    JSValueRef value;
    if (sourceURL.empty()) {
        value = JSEvaluateScript(context_, source.get(), nullptr, nullptr, startingLine, &exception);
    } else {
        JsString url(sourceURL);
        value = JSEvaluateScript(context_, source.get(), nullptr, url.get(), startingLine, &exception);
    }
    if (exception || !value) {
        reportFailure(exception, sourceURL);
        return nullptr;
    }
    return value;
}

JSValueRef ScriptContext::callFunction(JSObjectRef function, JSObjectRef thisObject) {
    auto self = shared_from_this();
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectCallAsFunction(context_, function, thisObject, 0, nullptr, &exception);
    if (exception || !value) {
        reportFailure(exception, {});
        return nullptr;
    }
    return value;
}

void ScriptContext::setExecutionTimeLimit(double seconds) {
    executionTimeLimitSeconds() = seconds;
    JSContextGroupSetExecutionTimeLimit(processContextGroup(), seconds, stopScript, nullptr);
}

double ScriptContext::executionTimeLimit() {
    return executionTimeLimitSeconds();
}

void ScriptContext::reportFailure(JSValueRef exception, const std::string& sourceURL) const {
    if (scriptStopped().exchange(false)) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", executionTimeLimit());
        foundation::systemLog(std::string("script stopped: it ran longer than ") + seconds + " s" +
                              (sourceURL.empty() ? std::string() : " (" + sourceURL + ")"));
        return;
    }
    logException(exception);
}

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
