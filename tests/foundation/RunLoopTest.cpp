/*
 * Drives the process-wide main run loop with a manual clock, so timers fire only when a test
 * advances time and no test sleeps for them. Work that crosses threads, such as posts, descriptors
 * and the global queue, is awaited with a bounded runUntil or by draining the queue. The dispatch
 * timer tests join the two: advancing the loop hands ticks to the pool, and draining waits until
 * their handlers have ended.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

using foundation::RunLoop;

namespace {

// The loop is shared by every test here, so tasks and timers must not outlive the test whose
// locals they capture by reference.
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting at 1000 lets tests name absolute times: a call delayed by 3 runs at 1003.
        loop.useManualClock(1000.0);
        loop.runUntilIdle();
    }
    void TearDown() override {
        loop.runUntilIdle();
        // Puts the global queue back on its own threads for whichever test follows.
        foundation::dispatch::setGlobalQueueRunsOnMain(false);
    }
    RunLoop& loop = RunLoop::main();
    std::vector<std::string> log;
};

TEST_F(RunLoopTest, ManualClockFiresTimersInDueOrderOnlyWhenDue) {
    // Posted out of order on purpose. While a task runs, now() gives that task's due time and not
    // the end of the advance, hence c@1003 although the last advance goes on to 1006.
    loop.postDelayed(3.0, [&] { log.push_back("c@" + std::to_string(int(loop.now()))); });
    loop.postDelayed(1.0, [&] { log.push_back("a@" + std::to_string(int(loop.now()))); });
    loop.postDelayed(2.0, [&] { log.push_back("b1"); });
    loop.postDelayed(2.0, [&] { log.push_back("b2"); });  // tie: runs as posted

    loop.advance(0.5);
    EXPECT_TRUE(log.empty());
    loop.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"a@1001"}));
    loop.advance(5.0);
    EXPECT_EQ(log, (std::vector<std::string>{"a@1001", "b1", "b2", "c@1003"}));
    EXPECT_DOUBLE_EQ(loop.now(), 1006.0);
}

TEST_F(RunLoopTest, TimerMadeByATimerFiresWithinTheSameAdvanceWhenDue) {
    // The inner delay counts from the time the outer timer fires, 1001, so it is due at 1002. That
    // is exactly where the advance ends, and the end is included.
    loop.postDelayed(1.0, [&] {
        log.push_back("first");
        loop.postDelayed(1.0, [&] { log.push_back("second"); });
    });
    loop.advance(2.0);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(RunLoopTest, RepeatingTimerFiresEveryIntervalUntilCancelled) {
    int ticks = 0;
    // The handler captures `timer` by reference and cancels through it. This works because nothing
    // fires before advance, by which time the variable has been assigned.
    foundation::TimerRef timer = loop.scheduleRepeating(1.0, [&] {
        if (++ticks == 3) timer->cancel();
    });
    loop.advance(10.0);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, CancelTargetRemovesExactlyThatTargetsCalls) {
    // Only the addresses of these two serve, as identities for the targets; their values are never
    // read.
    int a = 0, b = 0;
    loop.postDelayed(1.0, [&] { log.push_back("a1"); }, &a);
    loop.postDelayed(2.0, [&] { log.push_back("b"); }, &b);
    loop.postDelayed(3.0, [&] { log.push_back("a2"); }, &a);
    loop.postDelayed(3.0, [&] { log.push_back("untargeted"); });
    loop.cancelTarget(&a);
    // Both calls of `a` are gone before any time passes, leaving "b" and the untargeted one.
    EXPECT_EQ(loop.pendingTimerCount(), 2u);
    loop.advance(5.0);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "untargeted"}));
}

TEST_F(RunLoopTest, PostFromAnotherThreadRunsOnTheMainLoopNeverInline) {
    std::thread::id ranOn;
    bool ran = false;
    // Joining first proves that the task was queued and not run on the posting thread. `ran` needs
    // no atomic, as it is written and read on the main thread only.
    std::thread other([&] { loop.post([&] { ranOn = std::this_thread::get_id(); ran = true; }); });
    other.join();
    EXPECT_FALSE(ran);  // posting never runs the task inline
    ASSERT_TRUE(loop.runUntil([&] { return ran; }, 5.0));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(RunLoopTest, FdSourceReportsReadableDataAndCanRemoveItself) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string got;
    int id = 0;
    // `id` is captured by reference because its value is known only after addFd returns, which is
    // before the loop can call the handler.
    id = loop.addFd(fds[0], foundation::FdRead, [&](int fd, unsigned events) {
        ASSERT_TRUE(events & foundation::FdRead);
        char buf[16];
        auto n = ::read(fd, buf, sizeof buf);
        // A failed read gives -1; clamping it to 0 keeps the range valid and leaves `got` empty.
        got.assign(buf, buf + std::max<ssize_t>(n, 0));
        loop.removeFd(id);
    });
    ASSERT_EQ(::write(fds[1], "ping", 4), 4);
    EXPECT_TRUE(loop.runUntil([&] { return !got.empty(); }, 5.0));
    EXPECT_EQ(got, "ping");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(RunLoopTest, DispatchTimerFollowsTheManualClockAndStopsWhenCancelled) {
    // The handler runs on the pool; each step lets it finish before the next.
    std::atomic<int> ticks{0};
    // advance only hands the tick to the pool, so the count may be read only after the queue is
    // drained.
    auto step = [&](double seconds) {
        loop.advance(seconds);
        foundation::dispatch::drainGlobalQueue();
        return ticks.load();
    };
    {
        foundation::dispatch::DispatchTimer timer(1.0, [&] { ++ticks; });
        timer.resume();
        EXPECT_EQ(step(0.9), 0);
        EXPECT_EQ(step(0.1), 1);
        EXPECT_EQ(step(1.0), 2);
        EXPECT_EQ(step(1.0), 3);
    }  // destroyed: cancelled
    EXPECT_EQ(step(5.0), 3);
}

TEST_F(RunLoopTest, DispatchTimerCancelledWhileItsHandlerRunsOnThePool) {
    // The handler reads what it captured after the timer has been cancelled
    // (and destroyed) on the main thread; the running handler must stay whole.
    // Half the rounds cancel at once, without waiting for the handler to start.
    using Clock = std::chrono::steady_clock;
    // Odd rounds race cancel against the start of the handler, so many rounds are needed to hit
    // different timings.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> started{false}, cancelled{false};
        std::atomic<long> seen{0};
        auto timer = std::make_unique<foundation::dispatch::DispatchTimer>(
            0.1, [&, words = std::vector<long>(64, round)] {
                started = true;
                while (!cancelled) std::this_thread::yield();
                long sum = 0;
                for (long w : words) sum += w;
                seen = sum;
            });
        timer->resume();
        loop.advance(0.1);
        if (round % 2 == 0) {
            const auto bound = Clock::now() + std::chrono::seconds(10);
            while (!started && Clock::now() < bound) std::this_thread::yield();
            ASSERT_TRUE(started) << "the tick never reached the pool";
        }
        timer->cancel();
        timer.reset();
        // Set only after the timer is gone, so the sum is taken past its destruction. It must come
        // before the drain, which would otherwise wait forever on the spinning handler.
        cancelled = true;
        // The handler refers to this round's locals and has to end before they do.
        foundation::dispatch::drainGlobalQueue();
        loop.runUntilIdle();
        // In an odd round the cancel may win and the handler never run; then there is no sum to
        // check.
        if (started) {
            EXPECT_EQ(seen, 64L * round);
        }
    }
}

TEST_F(RunLoopTest, GlobalQueueWorkRunsOffTheMainThreadAndHopsBack) {
    std::thread::id workerId;
    bool back = false;
    foundation::dispatch::globalAsync([&] {
        // Written on the worker before it posts the hop back, and read here only after that hop
        // has run, so the two accesses are ordered.
        workerId = std::this_thread::get_id();
        foundation::dispatch::mainAsync([&] { back = true; });
    });
    ASSERT_TRUE(loop.runUntil([&] { return back; }, 5.0));
    EXPECT_NE(workerId, std::this_thread::get_id());
}

}  // namespace

namespace {

TEST_F(RunLoopTest, ManualClockSumsSmallStepsExactly) {
    // Far from zero (as a date is), a clock of doubles would drift: seven steps
    // of 0.1 must reach a call due in 0.7, and 0.2 ticks over 3 s are 15.
    loop.useManualClock(1.7e9);
    bool due = false;
    loop.postDelayed(0.7, [&] { due = true; });
    for (int i = 0; i < 7; ++i) loop.advance(0.1);
    EXPECT_TRUE(due);

    int ticks = 0;
    auto timer = loop.scheduleRepeating(0.2, [&] { ++ticks; });
    loop.advance(3.0);
    EXPECT_EQ(ticks, 15);
    // The handler refers to `ticks`, so the timer must not stay scheduled beyond this test.
    timer->cancel();
}

TEST_F(RunLoopTest, CancelLetsGoOfTheTaskAtOnceAndFromAnotherThread) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    auto here = loop.postDelayed(60.0, [held] {});
    auto there = loop.postDelayed(60.0, [held] {});
    // From here on only the two pending tasks keep the integer alive, so `watch` tells when both
    // have been destroyed.
    held.reset();
    here->cancel();
    std::thread([&] { there->cancel(); }).join();
    EXPECT_FALSE(watch.expired());  // the other thread's cancel lands on the loop's next turn
    // No time is advanced, so the task is dropped by the cancel and not because its 60 seconds ran
    // out.
    loop.runUntilIdle();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST_F(RunLoopTest, DispatchTimerHandlerNeverRunsTwiceAtOnce) {
    // Ticks that come while the handler is still busy on the pool merge into
    // it rather than run beside it.
    std::atomic<int> running{0}, overlap{0}, runs{0};
    std::atomic<bool> release{false};
    foundation::dispatch::DispatchTimer timer(0.1, [&] {
        // A count above zero on entry means another call is still inside the handler.
        if (running.fetch_add(1) > 0) ++overlap;
        while (!release) std::this_thread::yield();
        ++runs;
        running.fetch_sub(1);
    });
    timer.resume();
    loop.advance(1.0);  // ten ticks while the first handler is held
    // Must precede the drain, as the handler spins until it sees this.
    release = true;
    foundation::dispatch::drainGlobalQueue();
    timer.cancel();
    EXPECT_EQ(overlap, 0);
    // The nine ticks that came meanwhile are folded in and not made up for afterwards.
    EXPECT_EQ(runs, 1);
}

TEST_F(RunLoopTest, QuitBeforeRunEndsItAtOnce) {
    // The quit is remembered until run looks at it; if it were lost, run would have nothing to end
    // it.
    loop.quit();
    loop.run();  // returns: the quit came first
    SUCCEED();
}

}  // namespace
