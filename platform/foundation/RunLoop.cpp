#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace foundation {

struct Timer::State {
    double due = 0;          // on the clock named by `clock`
    double interval = 0;     // > 0 for a repeating timer
    std::uint64_t seq = 0;   // tie-breaker: order of making (and of re-arming)
    std::function<void()> task;
    const void* target = nullptr;
    TimerClock clock = TimerClock::App;
    std::atomic<bool> cancelled{false};  // may be set from a dispatch timer's queue
    bool fired = false;                  // a one-shot timer that has run
};

void Timer::cancel() {
    state_->cancelled = true;
}

bool Timer::isValid() const {
    return !state_->cancelled && !state_->fired;
}

double Timer::interval() const {
    return state_->interval;
}

namespace {

using Clock = std::chrono::steady_clock;

double steadySeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct DueOrder {
    bool operator()(const std::shared_ptr<Timer::State>& a, const std::shared_ptr<Timer::State>& b) const {
        if (a->due != b->due) return a->due < b->due;
        return a->seq < b->seq;
    }
};

using TimerSet = std::set<std::shared_ptr<Timer::State>, DueOrder>;

struct FdSource {
    int fd;
    unsigned events;
    RunLoop::FdCallback callback;
};

}  // namespace

struct RunLoop::Impl {
    // Posting (any thread).
    std::mutex postMutex;
    std::vector<std::function<void()>> posted;
    int wakeFd = -1;

    // Clock.
    bool manual = false;
    double manualNow = 0;

    // Timers (main thread). Cancelled timers are dropped lazily.
    TimerSet appTimers;
    TimerSet monotonicTimers;
    std::uint64_t nextSeq = 1;

    // Fd sources (main thread).
    std::map<int, FdSource> sources;
    int nextSourceId = 1;

    std::atomic<bool> quitRequested{false};
    std::atomic<std::thread::id> owner{};

    double appNow() const { return manual ? manualNow : wallSeconds(); }

    TimerSet& setFor(TimerClock c) { return c == TimerClock::App ? appTimers : monotonicTimers; }

    double clockNow(TimerClock c) const { return c == TimerClock::App ? appNow() : steadySeconds(); }

    void claimThread() {
        std::thread::id none{};
        owner.compare_exchange_strong(none, std::this_thread::get_id());
    }

    // Runs the tasks posted so far; returns whether any ran.
    bool runPosted() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(postMutex);
            batch.swap(posted);
        }
        for (auto& task : batch) task();
        return !batch.empty();
    }

    bool hasPosted() {
        std::lock_guard<std::mutex> lock(postMutex);
        return !posted.empty();
    }

    void dropCancelledFront(TimerSet& set) {
        while (!set.empty() && (*set.begin())->cancelled) set.erase(set.begin());
    }

    // Fires the timers of one clock that are due now and were made before this
    // pass began, in due order. Returns whether any fired.
    bool fireDue(TimerClock c) {
        TimerSet& set = setFor(c);
        const std::uint64_t passLimit = nextSeq;
        bool any = false;
        for (;;) {
            dropCancelledFront(set);
            if (set.empty()) break;
            auto state = *set.begin();
            if (state->due > clockNow(c) || state->seq >= passLimit) break;
            set.erase(set.begin());
            fire(state);
            any = true;
        }
        return any;
    }

    void fire(const std::shared_ptr<Timer::State>& state) {
        if (state->interval > 0) {
            state->due += state->interval;
            // A repeating timer that fell far behind fires once, then keeps its
            // rhythm from now.
            double now = clockNow(state->clock);
            if (state->due <= now) state->due = now + state->interval;
            state->seq = nextSeq++;
            setFor(state->clock).insert(state);
        } else {
            state->fired = true;
        }
        auto task = state->task;  // the task may cancel or drop its own timer
        if (task) task();
        if (state->interval <= 0) state->task = nullptr;
    }

    // Seconds until the next timer that the real passage of time can make due.
    double nextWait(double cap) {
        double wait = cap;
        dropCancelledFront(monotonicTimers);
        if (!monotonicTimers.empty())
            wait = std::min(wait, (*monotonicTimers.begin())->due - steadySeconds());
        if (!manual) {
            dropCancelledFront(appTimers);
            if (!appTimers.empty()) wait = std::min(wait, (*appTimers.begin())->due - wallSeconds());
        }
        return std::max(0.0, wait);
    }

    // Polls the fd sources and the wake-up fd for at most `wait` seconds and
    // dispatches what is ready. Returns whether any source had events.
    bool pollSources(double wait) {
        std::vector<pollfd> fds;
        std::vector<int> ids;
        fds.push_back({wakeFd, POLLIN, 0});
        ids.push_back(0);
        for (auto& [id, src] : sources) {
            short ev = 0;
            if (src.events & FdRead) ev |= POLLIN;
            if (src.events & FdWrite) ev |= POLLOUT;
            fds.push_back({src.fd, ev, 0});
            ids.push_back(id);
        }
        int timeoutMs = static_cast<int>(std::min(wait, 3600.0) * 1000.0 + 0.999);
        int n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (n <= 0) return false;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value;
            while (::read(wakeFd, &value, sizeof value) > 0) {
            }
        }
        bool any = false;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto it = sources.find(ids[i]);
            if (it == sources.end()) continue;  // removed by an earlier callback
            unsigned events = 0;
            if (fds[i].revents & POLLIN) events |= FdRead;
            if (fds[i].revents & POLLOUT) events |= FdWrite;
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) events |= FdError;
            auto callback = it->second.callback;
            callback(fds[i].fd, events);
            any = true;
        }
        return any;
    }

    void rebaseAppTimers(double oldNow, double newNow) {
        TimerSet rebased;
        for (auto& state : appTimers) {
            if (state->cancelled) continue;
            state->due = newNow + (state->due - oldNow);
            rebased.insert(state);
        }
        appTimers.swap(rebased);
    }
};

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop();  // lives until the process ends
    return *loop;
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {
    impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RunLoop::~RunLoop() {
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

double RunLoop::now() const {
    return impl_->appNow();
}

void RunLoop::useManualClock(double start) {
    double old = impl_->appNow();
    impl_->manual = true;
    impl_->manualNow = start;
    impl_->rebaseAppTimers(old, start);
}

void RunLoop::useRealClock() {
    if (!impl_->manual) return;
    double old = impl_->manualNow;
    impl_->manual = false;
    impl_->rebaseAppTimers(old, wallSeconds());
}

bool RunLoop::isManualClock() const {
    return impl_->manual;
}

void RunLoop::advance(double seconds) {
    if (!impl_->manual) {
        runFor(seconds);
        return;
    }
    impl_->claimThread();
    const double target = impl_->manualNow + std::max(0.0, seconds);
    for (;;) {
        runUntilIdle();
        impl_->dropCancelledFront(impl_->appTimers);
        if (impl_->appTimers.empty()) break;
        auto next = *impl_->appTimers.begin();
        if (next->due > target) break;
        impl_->manualNow = std::max(impl_->manualNow, next->due);
        impl_->fireDue(TimerClock::App);
    }
    impl_->manualNow = target;
    runUntilIdle();
}

void RunLoop::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(impl_->postMutex);
        impl_->posted.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(impl_->wakeFd, &one, sizeof one);
}

TimerRef RunLoop::postDelayed(double seconds, std::function<void()> task, const void* target, TimerClock clock) {
    auto state = std::make_shared<Timer::State>();
    state->due = impl_->clockNow(clock) + std::max(0.0, seconds);
    state->task = std::move(task);
    state->target = target;
    state->clock = clock;
    state->seq = impl_->nextSeq++;
    impl_->setFor(clock).insert(state);
    return TimerRef(new Timer(state));
}

TimerRef RunLoop::scheduleRepeating(double interval, std::function<void()> task, const void* target,
                                    TimerClock clock) {
    // A zero interval would spin; the platform clamps such timers to a tiny one.
    double step = std::max(interval, 0.0001);
    auto timer = postDelayed(step, std::move(task), target, clock);
    timer->state_->interval = step;
    return timer;
}

void RunLoop::cancelTarget(const void* target) {
    if (!target) return;
    for (auto* set : {&impl_->appTimers, &impl_->monotonicTimers})
        for (auto& state : *set)
            if (state->target == target) state->cancelled = true;
}

std::size_t RunLoop::pendingTimerCount() const {
    return static_cast<std::size_t>(std::count_if(impl_->appTimers.begin(), impl_->appTimers.end(),
                                                  [](const auto& s) { return !s->cancelled; }));
}

int RunLoop::addFd(int fd, unsigned events, FdCallback callback) {
    int id = impl_->nextSourceId++;
    impl_->sources[id] = FdSource{fd, events, std::move(callback)};
    return id;
}

void RunLoop::updateFd(int id, unsigned events) {
    auto it = impl_->sources.find(id);
    if (it != impl_->sources.end()) it->second.events = events;
}

void RunLoop::removeFd(int id) {
    impl_->sources.erase(id);
}

bool RunLoop::runOnce(double maxWaitSeconds) {
    impl_->claimThread();
    bool any = impl_->runPosted();
    any |= impl_->fireDue(TimerClock::Monotonic);
    any |= impl_->fireDue(TimerClock::App);
    double wait = (any || impl_->hasPosted()) ? 0.0 : impl_->nextWait(maxWaitSeconds);
    any |= impl_->pollSources(wait);
    return any;
}

void RunLoop::runUntilIdle() {
    // A task that keeps re-posting itself would never let the loop go idle; the
    // bound keeps a test from hanging on it.
    for (int i = 0; i < 100000; ++i) {
        if (!runOnce(0.0)) return;
    }
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const double deadline = steadySeconds() + timeoutSeconds;
    while (!condition()) {
        double left = deadline - steadySeconds();
        if (left <= 0) return condition();
        runOnce(left);
    }
    return true;
}

void RunLoop::runFor(double seconds) {
    if (impl_->manual) {
        advance(seconds);
        return;
    }
    runUntil([] { return false; }, seconds);
}

void RunLoop::run() {
    impl_->quitRequested = false;
    while (!impl_->quitRequested) runOnce(3600.0);
}

void RunLoop::quit() {
    impl_->quitRequested = true;
    post([] {});
}

bool RunLoop::isCurrentThread() const {
    auto id = impl_->owner.load();
    return id == std::thread::id{} || id == std::this_thread::get_id();
}

}  // namespace foundation
