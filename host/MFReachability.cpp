/*
 * Passes the shared monitor's status changes to the caller's block as Chinese text, dropping a
 * status without text. The block is moved into the handler, which owns it from then on.
 */
#include "host/MFReachability.h"

void MFReachability::MFwithSuccessBlock(std::function<void(const std::string&)> block) {
    auto& monitor = net::Reachability::shared();
    monitor.start();
    monitor.setStatusChangeHandler([block = std::move(block)](net::Reachability::Status status) {
        auto text = textForStatus(status);
        if (text && block) block(*text);
    });
}

std::optional<std::string> MFReachability::textForStatus(int status) {
    switch (status) {
        case 0: return "无连接";
        case 1: return "3G/4G网络";
        case 2: return "wifi状态下";
        default: return std::nullopt;
    }
}
