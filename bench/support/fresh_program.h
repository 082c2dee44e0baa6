#pragma once
// Work measured as the first work of a freshly started program: each round forks and executes the
// benchmark's own program again (/proc/self/exe) with arguments that name the work, and the
// program's main hands them to runFreshProgramWork before the benchmark library starts. Nothing
// the benchmark's process made (its surveys, the memory it freed) is in the child: the child's
// heap, page faults and resident size are those of the work alone.
//
// The child reports its wall time, its page faults (getrusage, minor and major) and its peak
// resident size over the resident size at the work's start: the kernel's high-water mark of the
// new program's memory (VmHWM, which getrusage's figure is not: that one keeps the largest
// resident size of the process before the exec), reset to the resident size at the start of the
// work (clear_refs) so that what the program's start-up mapped and gave back does not count. The
// work may mark moments of itself (markFreshProgram), as the work of inFreshProcess does.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/fresh_process.h"
#include "bench/support/process_memory.h"

namespace velkor::bench {

// The highest resident size of this program's memory since it started (or since the last reset),
// in bytes; 0 when the kernel does not tell.
inline double residentHighWaterBytes() {
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) {
                kb = std::strtod(line + 6, nullptr);
                break;
            }
        std::fclose(f);
    }
    return kb * 1024.0;
}

// Sets the high-water mark back to the resident size now; false where the kernel refuses.
inline bool resetResidentHighWater() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool reset = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return reset;
}

namespace detail {
inline constexpr std::string_view kFreshProgramArgument = "--velkor-fresh-run";
inline FreshRunInChild& freshProgramRun() {
    static FreshRunInChild current;
    return current;
}
}  // namespace detail

// Marks this moment of the work that runFreshProgramWork runs (nothing elsewhere).
inline void markFreshProgram() { detail::markRun(detail::freshProgramRun(), residentHighWaterBytes()); }
// Tells the bytes of what the work that runFreshProgramWork runs made (nothing elsewhere).
inline void tellFreshProgramMade(double bytes) {
    if (FreshRun* run = detail::freshProgramRun().run) run->madeBytes = bytes;
}

// Runs the benchmark's program again with `args` (the work's own arguments) and answers what the
// child reported; seconds < 0 when the work failed or the child did not report. The caller's
// threads do not matter: the child starts from the program's image.
inline FreshRun inFreshProgram(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const std::string fd = std::to_string(fds[1]);
    std::vector<char*> argv;
    static char program[] = "/proc/self/exe";
    argv.push_back(program);
    std::string marker(detail::kFreshProgramArgument);
    argv.push_back(marker.data());
    argv.push_back(const_cast<char*>(fd.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return detail::collectRun(fds[0], child);
}

// Call first in the program's main. When the program was started by inFreshProgram, runs
// `work(args)` (a callable taking the work's arguments, answering false for a failure), reports
// to the parent and ends the program there, without freeing what the work made; else does
// nothing.
template <class Work>
void runFreshProgramWork(int argc, char** argv, Work&& work) {
    if (argc < 3 || argv[1] != detail::kFreshProgramArgument) return;
    const int fd = std::atoi(argv[2]);
    const std::vector<std::string> args(argv + 3, argv + argc);
    resetResidentHighWater();
    const double residentBefore = residentBytes();
    const double faultsBefore = pageFaultsSoFar();
    const auto start = std::chrono::steady_clock::now();
    FreshRun run;
    detail::freshProgramRun() = {&run, start, residentBefore};
    bool ok = false;
    try {
        ok = work(std::span<const std::string>(args));
    } catch (...) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.seconds = ok ? seconds : -1.0;
    run.faults = pageFaultsSoFar() - faultsBefore;
    run.peakBytes = residentHighWaterBytes() - residentBefore;
    detail::freshProgramRun() = {};
    const ssize_t written = ::write(fd, &run, sizeof run);
    ::_exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
}

}  // namespace velkor::bench
