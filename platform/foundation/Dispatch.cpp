#include "platform/foundation/Dispatch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace foundation::dispatch {
namespace {

// The global queues' shared pool: a few workers taking work in order.
class ThreadPool {
public:
    explicit ThreadPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }

    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void add(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(task));
            ++unfinished_;
        }
        ready_.notify_one();
    }

    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return unfinished_ == 0; });
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
            std::lock_guard<std::mutex> lock(mutex_);
            if (--unfinished_ == 0) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t unfinished_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Lives until the process ends, like the main loop: work still queued at exit
// must not run while other statics are being torn down.
ThreadPool& pool() {
    static ThreadPool* p = new ThreadPool(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
    return *p;
}

std::atomic<bool>& globalOnMain() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

void mainAsync(std::function<void()> work) {
    RunLoop::main().post(std::move(work));
}

void globalAsync(std::function<void()> work) {
    if (globalOnMain()) {
        RunLoop::main().post(std::move(work));
        return;
    }
    pool().add(std::move(work));
}

void setGlobalQueueRunsOnMain(bool onMain) {
    globalOnMain() = onMain;
}

void drainGlobalQueue() {
    pool().drain();
}

struct DispatchTimer::State {
    using Handler = std::shared_ptr<const std::function<void()>>;

    double interval;
    TimerRef timer;                      // the main loop's thread only
    std::atomic<bool> cancelled{false};
    std::atomic<bool> tickQueued{false}; // a tick waits for or runs its handler

    // A running tick holds its own reference to the handler, so cancelling on
    // one thread while the handler runs on another never destroys it mid-run.
    Handler takeHandler() {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled ? nullptr : handler;
    }
    // Let go of the handler; it is destroyed here, outside the lock (its
    // captures may own this very timer), or by the tick still running it.
    void dropHandler() {
        Handler dropped;
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(handler);
    }

    std::mutex mutex;
    Handler handler;  // guarded by mutex
};

DispatchTimer::DispatchTimer(double interval, std::function<void()> handler)
    : state_(std::make_shared<State>()) {
    state_->interval = interval;
    if (handler) state_->handler = std::make_shared<const std::function<void()>>(std::move(handler));
}

DispatchTimer::~DispatchTimer() {
    cancel();
}

void DispatchTimer::resume() {
    // The timer lives on the main loop; resuming from a queue hops there.
    std::weak_ptr<State> weak = state_;
    auto start = [weak] {
        auto state = weak.lock();
        if (!state || state->cancelled || state->timer) return;
        state->timer = RunLoop::main().scheduleRepeating(state->interval, [weak] {
            auto s = weak.lock();
            if (!s || s->cancelled) return;
            // The handler runs serially: a tick that comes while the previous
            // one is still queued or running is merged into it.
            if (s->tickQueued.exchange(true)) return;
            globalAsync([weak] {
                auto t = weak.lock();
                if (!t) return;
                if (auto handler = t->takeHandler()) (*handler)();
                t->tickQueued = false;
            });
        });
    };
    if (RunLoop::main().isCurrentThread()) {
        start();
    } else {
        mainAsync(start);
    }
}

void DispatchTimer::cancel() {
    if (state_->cancelled.exchange(true)) return;
    // No tick starts the handler any more; one already running finishes with
    // its own reference.
    state_->dropHandler();
    // The handle is read on the main loop only; the state stays alive until
    // the loop has stopped its timer, even when this object goes first.
    auto stop = [s = state_] {
        if (s->timer) s->timer->cancel();
    };
    if (RunLoop::main().isCurrentThread()) {
        stop();
    } else {
        mainAsync(stop);
    }
}

bool DispatchTimer::isCancelled() const {
    return state_->cancelled;
}

}  // namespace foundation::dispatch
