#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace foundation {
namespace {

// Time inside the loop is whole nanoseconds, so that sums of delays are exact.
using Nanos = std::int64_t;

Nanos toNanos(double seconds) {
    constexpr double limit = 4.0e18;  // far beyond any delay, well inside int64
    double ns = std::clamp(seconds * 1e9, -limit, limit);
    return std::isnan(ns) ? 0 : static_cast<Nanos>(std::llround(ns));
}

Nanos steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct Timer::State {
    RunLoop* loop = nullptr;
    Nanos due = 0;         // on the loop's app clock or the steady clock, by `clock`
    Nanos interval = 0;    // > 0 for a repeating timer
    std::uint64_t seq = 0; // tie-breaker: the order of making (and of re-arming)
    std::function<void()> task;
    const void* target = nullptr;
    TimerClock clock = TimerClock::App;
    std::atomic<bool> cancelled{false};  // may be set from any thread
    std::atomic<bool> fired{false};      // a one-shot timer that has run
};

namespace {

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

    // Clock: read from any thread, changed on the loop's thread.
    std::atomic<bool> manual{false};
    std::atomic<Nanos> manualNow{0};

    // Timers and fd sources: the loop's thread only.
    TimerSet appTimers;
    TimerSet monotonicTimers;
    std::uint64_t nextSeq = 1;
    std::map<int, FdSource> sources;
    int nextSourceId = 1;
    std::vector<pollfd> pollFds;  // the outermost poll's lists, kept between passes
    std::vector<int> pollIds;
    int pollDepth = 0;

    std::atomic<bool> quitRequested{false};
    std::atomic<std::thread::id> owner{};

    // The app clock that delays are measured on: the manual value, else the
    // steady clock.
    Nanos appClock() const { return manual ? manualNow.load() : steadyNanos(); }
    Nanos clockNow(TimerClock c) const { return c == TimerClock::App ? appClock() : steadyNanos(); }
    TimerSet& setFor(TimerClock c) { return c == TimerClock::App ? appTimers : monotonicTimers; }

    void claimThread() {
        std::thread::id none{};
        owner.compare_exchange_strong(none, std::this_thread::get_id());
    }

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

    // Takes a cancelled timer out of its set and lets go of its task.
    void discard(const std::shared_ptr<Timer::State>& state) {
        setFor(state->clock).erase(state);
        state->task = nullptr;
    }

    // Timers cancelled from another thread wait here until their posted
    // discard runs; they never fire.
    void dropCancelledFront(TimerSet& set) {
        while (!set.empty() && (*set.begin())->cancelled) {
            auto state = *set.begin();
            discard(state);
        }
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
        // Run a copy: the task may cancel its own timer, which drops the original.
        auto task = state->task;
        if (state->interval > 0) {
            state->due += state->interval;
            // A repeating timer that fell far behind fires once, then keeps its
            // rhythm from now.
            Nanos now = clockNow(state->clock);
            if (state->due <= now) state->due = now + state->interval;
            state->seq = nextSeq++;
            setFor(state->clock).insert(state);
        } else {
            state->fired = true;
            state->task = nullptr;
        }
        if (task) task();
    }

    // Seconds until the next timer that the real passage of time can make due.
    double nextWait(double cap) {
        Nanos now = steadyNanos();
        double wait = cap;
        dropCancelledFront(monotonicTimers);
        if (!monotonicTimers.empty()) wait = std::min(wait, ((*monotonicTimers.begin())->due - now) / 1e9);
        if (!manual) {
            dropCancelledFront(appTimers);
            if (!appTimers.empty()) wait = std::min(wait, ((*appTimers.begin())->due - now) / 1e9);
        }
        return std::max(0.0, wait);
    }

    // Polls the fd sources and the wake-up fd for at most `wait` seconds and
    // dispatches what is ready. Returns whether any source had events.
    bool pollSources(double wait) {
        // The outermost pass reuses its lists from pass to pass; a pass run
        // from inside a callback (a nested loop) has lists of its own.
        std::vector<pollfd> nestedFds;
        std::vector<int> nestedIds;
        const bool outermost = pollDepth == 0;
        std::vector<pollfd>& fds = outermost ? pollFds : nestedFds;
        std::vector<int>& ids = outermost ? pollIds : nestedIds;
        fds.clear();
        ids.clear();
        ++pollDepth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{pollDepth};
        fds.push_back({wakeFd, POLLIN, 0});
        ids.push_back(0);
        for (auto& [id, src] : sources) {
            short ev = 0;
            if (src.events & FdRead) ev |= POLLIN;
            if (src.events & FdWrite) ev |= POLLOUT;
            fds.push_back({src.fd, ev, 0});
            ids.push_back(id);
        }
        int timeoutMs = static_cast<int>(std::ceil(std::min(wait, 3600.0) * 1000.0));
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
            auto callback = it->second.callback;  // the callback may remove its source
            callback(fds[i].fd, events);
            any = true;
        }
        return any;
    }

    // Moves every app timer to a new clock, keeping its remaining delay.
    void rebaseAppTimers(Nanos oldNow, Nanos newNow) {
        TimerSet rebased;
        for (auto& state : appTimers) {
            if (state->cancelled) continue;
            state->due = newNow + (state->due - oldNow);
            rebased.insert(state);
        }
        appTimers.swap(rebased);
    }

    TimerRef schedule(RunLoop* loop, double delay, Nanos interval, std::function<void()> task,
                      const void* target, TimerClock clock) {
        auto state = std::make_shared<Timer::State>();
        state->loop = loop;
        state->due = clockNow(clock) + std::max<Nanos>(0, toNanos(delay));
        state->interval = interval;
        state->task = std::move(task);
        state->target = target;
        state->clock = clock;
        state->seq = nextSeq++;
        setFor(clock).insert(state);
        return TimerRef(new Timer(state));
    }
};

void Timer::cancel() {
    if (state_->cancelled.exchange(true)) return;
    RunLoop* loop = state_->loop;
    if (loop->isCurrentThread()) {
        loop->impl_->discard(state_);
    } else {
        loop->post([state = state_, loop] { loop->impl_->discard(state); });
    }
}

bool Timer::isValid() const {
    return !state_->cancelled && !state_->fired;
}

double Timer::interval() const {
    return state_->interval / 1e9;
}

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
    return impl_->manual ? impl_->manualNow.load() / 1e9 : wallSeconds();
}

void RunLoop::useManualClock(double start) {
    Nanos old = impl_->appClock();
    Nanos fresh = toNanos(start);
    impl_->manualNow = fresh;
    impl_->manual = true;
    impl_->rebaseAppTimers(old, fresh);
}

void RunLoop::useRealClock() {
    if (!impl_->manual) return;
    Nanos old = impl_->manualNow;
    impl_->manual = false;
    impl_->rebaseAppTimers(old, steadyNanos());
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
    const Nanos target = impl_->manualNow + std::max<Nanos>(0, toNanos(seconds));
    for (;;) {
        runUntilIdle();
        impl_->dropCancelledFront(impl_->appTimers);
        if (impl_->appTimers.empty()) break;
        auto next = *impl_->appTimers.begin();
        if (next->due > target) break;
        impl_->manualNow = std::max(impl_->manualNow.load(), next->due);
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
    // The loop's own thread needs no wake-up: it looks for posted tasks
    // before it waits. (Checked after the task is in: a thread that claims
    // the loop meanwhile either sees the task or is no longer this one.)
    if (impl_->owner.load() == std::this_thread::get_id()) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(impl_->wakeFd, &one, sizeof one);
}

TimerRef RunLoop::postDelayed(double seconds, std::function<void()> task, const void* target, TimerClock clock) {
    return impl_->schedule(this, seconds, 0, std::move(task), target, clock);
}

TimerRef RunLoop::scheduleRepeating(double interval, std::function<void()> task, const void* target,
                                    TimerClock clock) {
    // A zero interval would spin; such timers are clamped to a tiny one.
    Nanos step = std::max<Nanos>(toNanos(interval), 100000);
    return impl_->schedule(this, step / 1e9, step, std::move(task), target, clock);
}

void RunLoop::cancelTarget(const void* target) {
    if (!target) return;
    std::vector<std::shared_ptr<Timer::State>> matches;
    for (auto* set : {&impl_->appTimers, &impl_->monotonicTimers})
        for (auto& state : *set)
            if (state->target == target) matches.push_back(state);
    for (auto& state : matches) {
        state->cancelled = true;
        impl_->discard(state);
    }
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
    const Nanos deadline = steadyNanos() + toNanos(timeoutSeconds);
    while (!condition()) {
        Nanos left = deadline - steadyNanos();
        if (left <= 0) return condition();
        runOnce(left / 1e9);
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
    while (!impl_->quitRequested) runOnce(3600.0);
    impl_->quitRequested = false;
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
