// The host's reachability monitor: reports each change of the network's
// reachability as a text.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/net/Reachability.h"

class MFReachability : public net::Reachability {
public:
    // Start the shared monitor and install a status-change handler that calls
    // `block` (when there is one) with the text of each new status: 0 "无连接",
    // 1 "3G/4G网络", 2 "wifi状态下"; an unknown status calls nothing.
    static void MFwithSuccessBlock(std::function<void(const std::string&)> block);

    // The text of a status, nothing for an unknown one.
    static std::optional<std::string> textForStatus(int status);
};
