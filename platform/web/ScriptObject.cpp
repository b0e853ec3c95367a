/*
 * Keeps a map from script name to operation, filling one of its two functions and leaving the
 * other empty; calls chain.
 */
#include "platform/web/ScriptObject.h"

namespace web {

ScriptObject& ScriptObject::addAction(const std::string& scriptName, Action action) {
    operations_[scriptName] = Operation{std::move(action), {}};
    return *this;
}

ScriptObject& ScriptObject::addTextFunction(const std::string& scriptName, TextFunction function) {
    operations_[scriptName] = Operation{{}, std::move(function)};
    return *this;
}

}  // namespace web
