// Side-by-side timing for the benchmarks: the code under test and its floor
// (the work that cannot be avoided) run alternately in short rounds, so that
// the load of a shared machine, which changes from second to second, falls on
// both alike; the ratio of each round is kept and the median is reported.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

enum class Clock { ThreadCpu, Wall };

inline double seconds(Clock clock) {
    timespec now{};
    clock_gettime(clock == Clock::ThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double timeOf(const std::function<void()>& work, long iterations, Clock clock) {
    const double start = seconds(clock);
    for (long i = 0; i < iterations; ++i) work();
    return (seconds(clock) - start) / static_cast<double>(iterations);
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct Comparison {
    double subject = 0;  // median seconds per run of the code under test
    double floor = 0;    // median seconds per run of the floor
    double ratio = 0;    // median of the rounds' subject / floor
};

// Runs `subject` and `floor` alternately (subject first in even rounds, floor
// first in odd ones) for `rounds` rounds of about `roundSeconds` each.
inline Comparison compare(const std::function<void()>& subject, const std::function<void()>& floor, int rounds = 15,
                          double roundSeconds = 0.1, Clock clock = Clock::ThreadCpu) {
    subject();
    floor();
    // Enough iterations for half a round of the floor.
    long iterations = 1;
    while (timeOf(floor, iterations, clock) * static_cast<double>(iterations) < roundSeconds / 2 && iterations < (1L << 30))
        iterations *= 2;
    std::vector<double> subjects, floors, ratios;
    for (int round = 0; round < rounds; ++round) {
        double s = 0, f = 0;
        if (round % 2 == 0) {
            s = timeOf(subject, iterations, clock);
            f = timeOf(floor, iterations, clock);
        } else {
            f = timeOf(floor, iterations, clock);
            s = timeOf(subject, iterations, clock);
        }
        subjects.push_back(s);
        floors.push_back(f);
        ratios.push_back(s / f);
    }
    return {median(subjects), median(floors), median(ratios)};
}

// One line: the label, both times, the ratio and its goal (0: no goal).
// Answers whether the goal was met.
inline bool report(const std::string& label, const Comparison& c, double goal, const char* unit = "us",
                   double scale = 1e6) {
    const bool met = goal <= 0 || c.ratio <= goal;
    std::printf("  %-34s %10.2f %s vs floor %10.2f %s   ratio %6.3f", label.c_str(), c.subject * scale, unit,
                c.floor * scale, unit, c.ratio);
    if (goal > 0) std::printf("  (goal <= %.2f) %s", goal, met ? "met" : "NOT MET");
    std::printf("\n");
    return met;
}

}  // namespace bench
