// The main run loop: posted tasks, timers and delayed calls on one clock,
// file-descriptor sources, and the ways to run it.
//
// Posting never runs a task inline and is safe from any thread. Timers and
// delayed calls are ordered by due time, then by the order they were made, so
// ties run as posted. The clock is real by default; a test switches the main
// loop to a manual clock and advances it, and the timers that fall due fire in
// order, at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace foundation {

// Which clock a timer follows. App timers follow the run loop's clock (manual
// in tests). Monotonic timers always follow real time: they serve transport
// internals (libcurl's own time-outs) that must run whatever a test does to
// the app clock.
enum class TimerClock { App, Monotonic };

class RunLoop;

// A handle to a scheduled timer or delayed call. Dropping the handle does not
// cancel; call cancel() (from any thread). A cancelled timer lets go of its task
// (and what the task captured) at once on the loop's thread, else on the loop's
// next turn. A repeating timer fires until cancelled. A timer must not outlive
// its run loop (the main loop lives until the process ends).
class Timer {
public:
    void cancel();
    bool isValid() const;
    double interval() const;

    struct State;  // opaque: the run loop's record of the timer

private:
    friend class RunLoop;
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

using TimerRef = std::shared_ptr<Timer>;

// File-descriptor events.
enum FdEvents : unsigned { FdRead = 1u, FdWrite = 2u, FdError = 4u };

class RunLoop {
public:
    // The process-wide main run loop, created on first use. Its thread is the
    // thread that first runs it (the main thread).
    static RunLoop& main();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // ---- clock -------------------------------------------------------------
    // Seconds on the loop's clock. Real: seconds since 1970 (wall time, so it
    // can serve as "now" for dates; delays themselves are measured on the
    // steady clock, so a step of the wall clock neither stalls nor hurries
    // them). Manual: the value the test set, kept in whole nanoseconds so that
    // advancing by 0.1 seven times is exactly advancing by 0.7. Any thread.
    double now() const;
    // Seconds since 1970 on the loop's clock (same as now(); named for clarity
    // where a date is meant).
    double timeIntervalSince1970() const { return now(); }
    // Switch to a manual clock starting at `start` seconds since 1970. Pending
    // app timers keep their remaining delays.
    void useManualClock(double start = 1700000000.0);
    void useRealClock();
    bool isManualClock() const;
    // Manual clock only: move time forward by `seconds`, running posted tasks
    // and firing every app timer that falls due, in due-time order, each with
    // the clock set to its due time. Ends with the clock at now + seconds.
    void advance(double seconds);

    // ---- posting (any thread) ------------------------------------------------
    void post(std::function<void()> task);

    // ---- timers and delayed calls (main thread) ------------------------------
    // A one-shot delayed call. `target` (may be null) groups delayed calls so
    // that cancelTarget(target) removes them all at once.
    TimerRef postDelayed(double seconds, std::function<void()> task,
                         const void* target = nullptr,
                         TimerClock clock = TimerClock::App);
    // A timer that fires every `interval` seconds (first after one interval)
    // until cancelled.
    TimerRef scheduleRepeating(double interval, std::function<void()> task,
                               const void* target = nullptr,
                               TimerClock clock = TimerClock::App);
    // Remove every pending delayed call and timer made with this target.
    void cancelTarget(const void* target);
    // Number of pending app timers (for tests).
    std::size_t pendingTimerCount() const;

    // ---- file-descriptor sources (main thread) -------------------------------
    // Watch `fd` for the given events; the callback gets the events seen. Returns
    // an id (never 0) for update and removal. The callback may remove its own
    // source.
    using FdCallback = std::function<void(int fd, unsigned events)>;
    int addFd(int fd, unsigned events, FdCallback callback);
    void updateFd(int id, unsigned events);
    void removeFd(int id);

    // ---- running (main thread) ------------------------------------------------
    // Run posted tasks and due timers until nothing is ready right now (does not
    // wait for fds or future timers).
    void runUntilIdle();
    // Run until `condition` holds, waiting on fds and timers, for at most
    // `timeoutSeconds` of real time. Returns whether the condition held.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Run for `seconds` of real time (real clock), or advance the manual clock
    // by `seconds`.
    void runFor(double seconds);
    // Run until quit() is called (a quit() that came first ends it at once).
    void run();
    void quit();

    // True when called on the thread that runs this loop (or before any thread
    // has run it).
    bool isCurrentThread() const;

private:
    friend class Timer;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool runOnce(double maxWaitSeconds);
};

// Post to the main run loop from any thread.
inline void postToMain(std::function<void()> task) { RunLoop::main().post(std::move(task)); }

}  // namespace foundation
