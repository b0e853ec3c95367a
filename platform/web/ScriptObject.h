// A native object's face in a page: the operations it offers to the page's
// scripts, each under its script name. Bound into a page's script context as a
// global (ScriptContext::setObject), it appears to the page as an object whose
// properties are those functions; nothing else of the native object is offered.
//
// An operation holds what its function captures. Capture a shared pointer
// where the page keeps the native object alive, a weak pointer where the object
// is held weakly (an operation whose object has gone then does nothing).
//
// Example, the portal's bridge:
//   auto bridge = std::make_shared<web::ScriptObject>();
//   bridge->addAction("webLogin", [weak] { if (auto vc = weak.lock()) vc->webLogin(); });
//   bridge->addTextFunction("checkApp", [weak](const std::optional<std::string>& ids) { ... });
//   context->setObject("ROOTVC", bridge);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace web {

class ScriptObject {
public:
    // A function of no argument; what the page passes is ignored and the call
    // answers undefined.
    using Action = std::function<void()>;
    // A function of one text argument returning a text. The argument is the
    // script's string conversion of the first value passed, absent when none
    // was passed or it is undefined or null; an absent result answers
    // undefined.
    using TextFunction = std::function<std::optional<std::string>(const std::optional<std::string>&)>;

    ScriptObject() = default;
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Offer an operation under `scriptName`, replacing one of that name. The
    // set of operations is read when the object is bound; change it before.
    ScriptObject& addAction(const std::string& scriptName, Action action);
    ScriptObject& addTextFunction(const std::string& scriptName, TextFunction function);

    struct Operation {
        Action action;              // set for an action
        TextFunction textFunction;  // set for a text function
    };
    const std::map<std::string, Operation>& operations() const { return operations_; }

private:
    std::map<std::string, Operation> operations_;
};

}  // namespace web
