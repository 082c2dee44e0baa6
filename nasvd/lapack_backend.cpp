#include "nasvd/lapack_backend.h"

#include <cblas.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/number_text.h"
#include "base/thread_pool.h"

extern "C" void sgesdd_(const char* jobz, const int* m, const int* n, float* a, const int* lda, float* s, float* u,
                        const int* ldu, float* vt, const int* ldvt, float* work, const int* lwork, int* iwork,
                        int* info, std::size_t jobzLength);

namespace velkor {

namespace {

SgesddFunction currentSgesdd = &sgesdd_;

}  // namespace

SgesddFunction sgesddFunction() { return currentSgesdd; }

ScopedSgesdd::ScopedSgesdd(SgesddFunction replacement) : previous_(currentSgesdd) { currentSgesdd = replacement; }

ScopedSgesdd::~ScopedSgesdd() { currentSgesdd = previous_; }

int querySgesddWorkspace(int m, int n, std::int64_t& workFloats) {
    const int p = std::min(m, n);
    // The query reads only the dimensions; one-element stand-ins take the place of the arrays.
    float matrix = 0, s = 0, u = 0, vt = 0, work = 0;
    int iwork = 0, info = 0;
    const int lwork = -1;
    const int lda = std::max(m, 1), ldvt = std::max(p, 1);
    sgesddFunction()("S", &m, &n, &matrix, &lda, &s, &u, &lda, &vt, &ldvt, &work, &lwork, &iwork, &info, 1);
    if (info != 0) return info;
    workFloats = std::max<std::int64_t>(1, roundHalfEven(work));
    return 0;
}

int nasvdThreadCount(int m, int n) {
    // Measured at 300 channels on 8 cores: one thread is fastest up to a few thousand records,
    // where starting threads costs more than it gains. For large matrices all cores beat half
    // of them by a fifth on an idle machine, but take several times as long as soon as another
    // process competes for the cores, so half of them it is. The cores are those the process's
    // thread setting gives it.
    const std::int64_t elements = static_cast<std::int64_t>(m) * n;
    const int cores = ThreadPool::shared().threadCount();
    if (elements < 1000000) return 1;
    if (elements < 4000000) return std::min(2, cores);
    return std::clamp(cores / 2, 1, 8);
}

void applyBlasThreadCount(int threads) { openblas_set_num_threads(std::max(1, threads)); }

std::uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;  // unknown: let the allocation decide
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t nasvdPeakBytes(std::int64_t m, std::int64_t n, std::int64_t workFloats) {
    const auto um = static_cast<std::uint64_t>(m), un = static_cast<std::uint64_t>(n);
    const std::uint64_t p = std::min(um, un);
    const std::uint64_t floats = um * un + um * p + p * un + p + static_cast<std::uint64_t>(workFloats) + 2 * (um + un);
    const std::uint64_t ints = 8 * p;
    return floats * sizeof(float) + ints * sizeof(int);
}

void checkNasvdCapacity(std::int64_t m, std::int64_t n, std::int64_t workFloats, std::uint64_t availableBytes) {
    if (m <= 0 || n <= 0) return;  // the routines refuse these with their own texts
    if (m > kMaxLapackElements / n)
        throw Error(
            fmt::format("The matrix of {} records x {} channels holds {} values, more than the {} the "
                        "decomposition can address",
                        m, n, m * n, kMaxLapackElements));
    if (workFloats > kMaxLapackElements)
        throw Error(
            fmt::format("The decomposition of {} records x {} channels needs a workspace of {} values, more "
                        "than the {} it can address",
                        m, n, workFloats, kMaxLapackElements));
    const std::uint64_t needed = nasvdPeakBytes(m, n, workFloats);
    if (needed > availableBytes) {
        constexpr double mb = 1024.0 * 1024.0;
        throw Error(fmt::format(
            "The decomposition of {} records x {} channels needs {:.0f} MB of memory, more than "
            "the {:.0f} MB of this machine",
            m, n, std::ceil(static_cast<double>(needed) / mb), std::floor(static_cast<double>(availableBytes) / mb)));
    }
}

void checkNasvdCapacity(std::int64_t m, std::int64_t n) {
    if (m <= 0 || n <= 0) return;
    checkNasvdCapacity(m, n, 1, physicalMemoryBytes());  // dimensions first: they must fit an int
    std::int64_t workFloats = 1;
    const int info = querySgesddWorkspace(static_cast<int>(m), static_cast<int>(n), workFloats);
    if (info != 0) throw Error(fmt::format("SVD failed (INFO = {}) in the workspace query", info));
    checkNasvdCapacity(m, n, workFloats, physicalMemoryBytes());
}

}  // namespace velkor
