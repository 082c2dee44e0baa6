#pragma once
// Work measured in a fresh process: each call forks a child that runs the work once and reports
// its wall time, its page faults (getrusage, minor and major) and its peak resident size over the
// resident size before it, so that no measurement finds memory an earlier one mapped. The work may
// mark moments of itself (markFreshRun), for a figure of a part of it: the end of its first part,
// or the start of the part measured after a setup that is not.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/process_memory.h"

namespace velkor::bench {

// seconds < 0: the work failed (answered false or raised) or the child did not report.
struct FreshRun {
    double seconds = -1;
    double faults = 0;
    double peakBytes = 0;
    // The moments the work marked, in order: its seconds, resident size and peak resident size
    // then, in bytes (both over the resident size before it); later marks than kMarks are not kept.
    static constexpr int kMarks = 4;
    struct Mark {
        double seconds = 0;
        double resident = 0;
        double peak = 0;
    };
    int marks = 0;
    Mark mark[kMarks];
    // The bytes of what the work made, where it tells them (tellFreshProgramMade); else 0.
    double madeBytes = 0;
};

namespace detail {
struct FreshRunInChild {
    FreshRun* run = nullptr;
    std::chrono::steady_clock::time_point start;
    double residentBefore = 0;
};
inline FreshRunInChild& freshRunInChild() {
    static FreshRunInChild current;
    return current;
}
}  // namespace detail

namespace detail {
// Marks this moment of the run `c` reports to, its peak being `peakNow` (bytes).
inline void markRun(const FreshRunInChild& c, double peakNow) {
    if (!c.run || c.run->marks >= FreshRun::kMarks) return;
    FreshRun::Mark& m = c.run->mark[c.run->marks++];
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
    m.resident = residentBytes() - c.residentBefore;
    m.peak = peakNow - c.residentBefore;
}

// What the child (none when child < 0) wrote to the pipe's reading end fd before it ended: its
// run, or one that says it did not report (seconds < 0). Closes fd and waits for the child.
inline FreshRun collectRun(int fd, pid_t child) {
    FreshRun run;
    if (child < 0 || ::read(fd, &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run = {};
    ::close(fd);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return run;
}
}  // namespace detail

// Marks this moment of the work that inFreshProcess runs (nothing elsewhere).
inline void markFreshRun() { detail::markRun(detail::freshRunInChild(), peakResidentBytes()); }

inline double pageFaultsSoFar() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// The caller must not have started threads the work needs (the pool): a child has only the
// forking thread.
template <class F>
FreshRun inFreshProcess(F&& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const double residentBefore = residentBytes();
        const double faultsBefore = pageFaultsSoFar();
        const auto start = std::chrono::steady_clock::now();
        FreshRun run;
        detail::freshRunInChild() = {&run, start, residentBefore};
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.seconds = ok ? seconds : -1.0;
        run.faults = pageFaultsSoFar() - faultsBefore;
        run.peakBytes = peakResidentBytes() - residentBefore;
        const ssize_t written = ::write(fds[1], &run, sizeof run);
        ::_exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
    }
    ::close(fds[1]);
    return detail::collectRun(fds[0], child);
}

// The least and the median of the rounds, in milliseconds, as "<name>_min_ms" and "<name>_median_ms".
inline void reportRounds(benchmark::State& state, const std::string& name, std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    state.counters[name + "_min_ms"] = seconds.front() * 1e3;
    state.counters[name + "_median_ms"] = seconds[seconds.size() / 2] * 1e3;
}

inline double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace velkor::bench
