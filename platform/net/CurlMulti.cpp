#include "platform/net/CurlMulti.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/net/CurlTransfer.h"

namespace net {

using foundation::RunLoop;

namespace {

CurlMulti::Nanos steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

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
        transfers_[easy] = Transfer{std::move(activity)};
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

void CurlMulti::markActive(CURL* easy) {
    auto found = transfers_.find(easy);
    if (found == transfers_.end() || found->second.marked) return;
    found->second.marked = true;
    marked_.push_back(easy);
}

void CurlMulti::remove(CURL* easy) {
    if (transfers_.erase(easy)) curl_multi_remove_handle(multi_, easy);
    refused_.erase(easy);
}

int CurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void* socketData) {
    auto* multi = static_cast<CurlMulti*>(self);
    auto& loop = RunLoop::main();
    // libcurl keeps the run-loop source of a socket it watches with the
    // socket (curl_multi_assign) and forgets it when it stops watching it.
    const int known = static_cast<int>(reinterpret_cast<std::intptr_t>(socketData));  // 0: none
    if (what == CURL_POLL_REMOVE) {
        if (known) loop.removeFd(known);
        return 0;
    }
    unsigned events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= foundation::FdRead;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= foundation::FdWrite;
    if (known) {
        loop.updateFd(known, events);
    } else {
        const int source = loop.addFd(socket, events, [multi](int fd, unsigned seen) {
            int flags = 0;
            if (seen & foundation::FdRead) flags |= CURL_CSELECT_IN;
            if (seen & foundation::FdWrite) flags |= CURL_CSELECT_OUT;
            if (seen & foundation::FdError) flags |= CURL_CSELECT_ERR;
            multi->act(fd, flags);
        });
        curl_multi_assign(multi->multi_, socket, reinterpret_cast<void*>(static_cast<std::intptr_t>(source)));
    }
    return 0;
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* self) {
    auto* multi = static_cast<CurlMulti*>(self);
    if (timeoutMs < 0) {
        // The run-loop timer may stay armed: when it fires with no deadline
        // set it does nothing.
        multi->deadline_.reset();
        return 0;
    }
    // libcurl moves its deadline on nearly every step of every transfer. One
    // run-loop timer serves them all: it is re-armed only when the deadline
    // comes before the time it is armed for, and a timer that fires early
    // waits again for what is left.
    const Nanos due = steadyNanos() + static_cast<Nanos>(timeoutMs) * 1000000;
    multi->deadline_ = due;
    if (multi->timer_ && multi->timerDue_ <= due) return 0;
    multi->arm(due);
    return 0;
}

void CurlMulti::arm(Nanos due) {
    if (timer_) timer_->cancel();
    timerDue_ = due;
    // libcurl's own timer (connect phases, name resolution, its internal
    // deadlines) follows real time whatever a test does to the app clock.
    const double delay = static_cast<double>(std::max<Nanos>(0, due - steadyNanos())) / 1e9;
    timer_ = RunLoop::main().postDelayed(
        delay,
        [this] {
            timer_.reset();
            if (!deadline_) return;
            if (*deadline_ > steadyNanos()) {
                arm(*deadline_);
                return;
            }
            deadline_.reset();
            act(CURL_SOCKET_TIMEOUT, 0);
        },
        nullptr, foundation::TimerClock::Monotonic);
}

void CurlMulti::act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    if (reportPosted_) return;
    reportPosted_ = true;
    RunLoop::main().post([this] {
        reportPosted_ = false;
        report();
    });
}

void CurlMulti::report() {
    // Gather everything first: a report may start, cancel or end any transfer.
    std::vector<std::pair<Activity, std::optional<CURLcode>>> reports;
    reports.swap(spareReports_);  // a report run from inside this one starts afresh
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto found = transfers_.find(easy);
        if (found == transfers_.end()) continue;
        reports.emplace_back(std::move(found->second.activity), result);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, easy);  // invalidates `message`
    }
    // A handle may stand in the list more than once, or for a transfer that
    // has ended or left since: only a transfer still marked is reported.
    for (CURL* easy : marked_) {
        auto found = transfers_.find(easy);
        if (found == transfers_.end() || !found->second.marked) continue;
        found->second.marked = false;
        reports.emplace_back(found->second.activity, std::nullopt);
    }
    marked_.clear();
    for (auto& [activity, result] : reports) activity(result);
    reports.clear();
    if (reports.capacity() > spareReports_.capacity()) reports.swap(spareReports_);
}

}  // namespace net
