// What the login view tells its host (the login panel) about each attempt.
#pragma once

#include <optional>
#include <string>

class KVLoginViewDelegate {
public:
    enum class Operation { LoginSuccess, LoginFailed };

    virtual ~KVLoginViewDelegate() = default;

    // Whether the delegate answers `operation`; the view calls an operation
    // only when it does.
    virtual bool respondsTo(Operation) const { return true; }

    // A login succeeded and its finishing step ran: the login answer's time,
    // user name and sign.
    virtual void kvLoginViewLoginSuccessLogintime(const std::optional<std::string>& logintime,
                                                  const std::optional<std::string>& userName,
                                                  const std::optional<std::string>& sign) = 0;
    // A registration or login attempt failed (message, code text); the view
    // stays open for another try.
    virtual void kvLoginViewLoginFaildeMessage(const std::optional<std::string>& message,
                                               const std::optional<std::string>& code) = 0;
};
