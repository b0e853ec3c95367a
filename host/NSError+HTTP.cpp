/*
 * Builds network errors through one helper, with the factories differing only in the domain they
 * pass, and turns error codes into Chinese text for the user.
 */
#include "host/NSError+HTTP.h"

namespace {

// The code is narrowed from long to int, so callers must pass values that fit an int.
net::Error make(const char* domain, long code, const std::optional<std::string>& message) {
    return net::Error(domain, static_cast<int>(code), message);
}

const char* textForCode(int code) {
    switch (code) {
        case -1017: return "不能解析响应数据";
        case -1016: return "不能解码响应数据";
        case -1011: return "服务器响应出错";
        case -1005: return "网络连接丢失";
        case -1004: return "未能连接到服务器";
        case -1003: return "服务器未找到";
        case -1001: return "请求超时";
        case -1000: return "地址出错";
        case -999: return "请求取消";
        default: return "网络无法连接";
    }
}

}  // namespace

net::Error reqeustError(long code, const std::optional<std::string>& message) {
    return make(RequestErrorDoman, code, message);
}

net::Error responseError(long code, const std::optional<std::string>& message) {
    return make(ResponseErrorDoman, code, message);
}

net::Error bussinessError(long code, const std::optional<std::string>& message) {
    return make(BussinessErrorDoman, code, message);
}

// The number is appended so that codes sharing the fallback text can still be told apart: -1009
// has no case and gives "网络无法连接【-1009】".
std::string errorMessage(const net::Error& error) {
    return std::string(textForCode(error.code())) + "【" + std::to_string(error.code()) + "】";
}

// Only the code survives from the given error; its domain and message are replaced.
void forFailedBlock(const net::Error& error, const std::function<void(const net::Error&)>& block) {
    if (block) block(responseError(error.code(), std::string("网络无法连接")));
}
