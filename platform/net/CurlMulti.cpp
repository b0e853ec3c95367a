#include "platform/net/CurlMulti.h"

#include <utility>
#include <vector>

#include "platform/net/CurlTransfer.h"

namespace net {

using foundation::RunLoop;

CurlMulti& CurlMulti::shared() {
    static CurlMulti* multi = new CurlMulti();  // lives until the process ends
    return *multi;
}

CurlMulti::CurlMulti() {
    CurlTransfer::initialiseLibrary();
    multi_ = curl_multi_init();
    // Requests beyond these connection limits wait their turn for a
    // connection instead of each opening a socket of its own (which, with
    // thousands overlapping, runs out of file descriptors).
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, MaxHostConnections);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, MaxTotalConnections);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

void CurlMulti::add(CURL* easy, Activity activity) {
    CURLMcode added = curl_multi_add_handle(multi_, easy);
    if (added == CURLM_OK) {
        transfers_[easy] = std::move(activity);
        return;
    }
    // libcurl refused the transfer: it ends with a failure on a later turn of
    // the loop, never inside add(), whose caller is still starting it.
    refused_[easy] = std::move(activity);
    CURLcode result = added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    RunLoop::main().post([this, easy, result] {
        auto found = refused_.find(easy);
        if (found == refused_.end()) return;  // removed meanwhile
        Activity ended = std::move(found->second);
        refused_.erase(found);
        ended(result);
    });
}

void CurlMulti::remove(CURL* easy) {
    if (transfers_.erase(easy)) curl_multi_remove_handle(multi_, easy);
    refused_.erase(easy);
    marked_.erase(easy);
}

int CurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* multi = static_cast<CurlMulti*>(self);
    auto& loop = RunLoop::main();
    auto known = multi->sources_.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (known != multi->sources_.end()) {
            loop.removeFd(known->second);
            multi->sources_.erase(known);
        }
        return 0;
    }
    unsigned events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= foundation::FdRead;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= foundation::FdWrite;
    if (known != multi->sources_.end()) {
        loop.updateFd(known->second, events);
    } else {
        multi->sources_[socket] = loop.addFd(socket, events, [multi](int fd, unsigned seen) {
            int flags = 0;
            if (seen & foundation::FdRead) flags |= CURL_CSELECT_IN;
            if (seen & foundation::FdWrite) flags |= CURL_CSELECT_OUT;
            if (seen & foundation::FdError) flags |= CURL_CSELECT_ERR;
            multi->act(fd, flags);
        });
    }
    return 0;
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* self) {
    auto* multi = static_cast<CurlMulti*>(self);
    if (multi->timer_) multi->timer_->cancel();
    multi->timer_.reset();
    if (timeoutMs < 0) return 0;
    // libcurl's own timer (connect phases, name resolution, its internal
    // deadlines) follows real time whatever a test does to the app clock.
    multi->timer_ = RunLoop::main().postDelayed(
        static_cast<double>(timeoutMs) / 1000.0,
        [multi] {
            multi->timer_.reset();
            multi->act(CURL_SOCKET_TIMEOUT, 0);
        },
        nullptr, foundation::TimerClock::Monotonic);
    return 0;
}

void CurlMulti::act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    report();
}

void CurlMulti::report() {
    // Gather everything first: a report may start, cancel or end any transfer.
    std::vector<std::pair<Activity, std::optional<CURLcode>>> reports;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto found = transfers_.find(easy);
        if (found == transfers_.end()) continue;
        reports.emplace_back(std::move(found->second), result);
        transfers_.erase(found);
        marked_.erase(easy);
        curl_multi_remove_handle(multi_, easy);  // invalidates `message`
    }
    for (CURL* easy : marked_) {
        auto found = transfers_.find(easy);
        if (found != transfers_.end()) reports.emplace_back(found->second, std::nullopt);
    }
    marked_.clear();
    for (auto& [activity, result] : reports) activity(result);
}

}  // namespace net
