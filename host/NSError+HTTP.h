// Errors of the host's request layer: three error domains, factories that make
// an error with a code and an optional message, and the user-facing text of a
// URL-loading error code.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/net/Error.h"

// The request could not be built.
inline constexpr const char* RequestErrorDoman = "RequestErrorDoman";
// A failed answer.
inline constexpr const char* ResponseErrorDoman = "ResponseErrorDoman";
// A refusal by the server's business logic.
inline constexpr const char* BussinessErrorDoman = "BussinessErrorDoman";

// An error of the domain with `code`; the message, when given, is its
// description, else it has none.
net::Error reqeustError(long code, const std::optional<std::string>& message);
net::Error responseError(long code, const std::optional<std::string>& message);
net::Error bussinessError(long code, const std::optional<std::string>& message);

// The user-facing text of the error's code (a URL-loading error code) followed
// by the code in "【】": "请求超时【-1001】"; an unlisted code gives
// "网络无法连接【<code>】".
std::string errorMessage(const net::Error& error);

// Call `block`, when there is one, with a response error of the error's own
// code and the message "网络无法连接".
void forFailedBlock(const net::Error& error, const std::function<void(const net::Error&)>& block);
