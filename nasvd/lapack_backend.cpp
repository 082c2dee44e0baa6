/*
 * Holds the single function pointer through which the decomposition reaches dsyevd, and decides
 * whether a matrix can be decomposed before its memory is taken. The capacity check for this
 * machine runs in two passes: first with the dimensions alone, then with the workspace size that
 * dsyevd itself reports. Both passes compare the estimated peak with physical memory. The pointer
 * is shared by the whole process, so a replacement also reaches calls made from other threads.
 */
#include "nasvd/lapack_backend.h"

#include <cblas.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/number_text.h"

extern "C" void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                        double* work, const int* lwork, int* iwork, const int* liwork, int* info,
                        std::size_t jobzLength, std::size_t uploLength);

namespace velkor {

namespace {

DsyevdFunction currentDsyevd = &dsyevd_;

}  // namespace

DsyevdFunction dsyevdFunction() { return currentDsyevd; }

// The constructor saves the pointer in force and the destructor puts it back, so nested
// replacements must end in the reverse order of their creation.
ScopedDsyevd::ScopedDsyevd(DsyevdFunction replacement) : previous_(currentDsyevd) { currentDsyevd = replacement; }

ScopedDsyevd::~ScopedDsyevd() { currentDsyevd = previous_; }

int queryDsyevdWorkspace(int n, DsyevdWorkspace& workspace) {
    // The query reads only the dimensions; one-element stand-ins take the place of the arrays.
    double matrix = 0, w = 0, work = 0;
    int iwork = 0, info = 0;
    const int lwork = -1, liwork = -1;
    // LAPACK requires a leading dimension of at least 1, even for n = 0.
    const int lda = std::max(n, 1);
    dsyevdFunction()("V", "U", &n, &matrix, &lda, &w, &work, &lwork, &iwork, &liwork, &info, 1, 1);
    if (info != 0) return info;
    workspace.doubles = std::max<std::int64_t>(1, roundHalfEven(work));
    workspace.ints = std::max(1, iwork);
    return 0;
}

void applyBlasThreadCount(int threads) { openblas_set_num_threads(std::max(1, threads)); }

std::uint64_t physicalMemoryBytes() {
    // sysconf returns -1 when it cannot tell. The result is then the largest 64-bit value, which
    // no estimate exceeds, so the memory check passes.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;  // unknown: let the allocation decide
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t nasvdPeakBytes(std::int64_t m, std::int64_t n, std::int64_t workDoubles) {
    const auto um = static_cast<std::uint64_t>(m), un = static_cast<std::uint64_t>(n);
    const std::uint64_t floats = um * un + 2 * (um + un);
    const std::uint64_t blockRows = std::min<std::uint64_t>(um, kRowsPerWidenedBlock);
    // One full n x n cross product plus up to 32 partial ones, the widened blocks, the eigenvalues
    // and the workspace. For m = 1000, n = 200 that is 33 * 40000 + 32 * 256 * 200 + 200 = 2958600
    // doubles before the workspace.
    const std::uint64_t doubles =
        (1 + kPartsInFlight) * un * un + kPartsInFlight * blockRows * un + un + static_cast<std::uint64_t>(workDoubles);
    const std::uint64_t ints = 3 + 5 * un;
    return floats * sizeof(float) + doubles * sizeof(double) + ints * sizeof(int);
}

void checkNasvdCapacity(std::int64_t m, std::int64_t n, std::int64_t workDoubles, std::uint64_t availableBytes) {
    if (m <= 0 || n <= 0) return;  // the routines refuse these with their own texts
    // Dividing avoids forming a product that could overflow. With n = 300 the limit is 7158278
    // records; one more is refused.
    if (m > kMaxLapackElements / n)
        throw Error(
            fmt::format("The matrix of {} records x {} channels holds {} values, more than the {} the "
                        "decomposition can address",
                        m, n, m * n, kMaxLapackElements));
    if (workDoubles > kMaxLapackElements)
        throw Error(
            fmt::format("The decomposition of {} records x {} channels needs a workspace of {} values, more "
                        "than the {} it can address",
                        m, n, workDoubles, kMaxLapackElements));
    const std::uint64_t needed = nasvdPeakBytes(m, n, workDoubles);
    if (needed > availableBytes) {
        constexpr double mb = 1024.0 * 1024.0;
        // Rounding the need up and the memory down keeps the two figures apart: 100.2 MB against
        // 100.1 MB reads as 101 and 100.
        throw Error(fmt::format(
            "The decomposition of {} records x {} channels needs {:.0f} MB of memory, more than "
            "the {:.0f} MB of this machine",
            m, n, std::ceil(static_cast<double>(needed) / mb), std::floor(static_cast<double>(availableBytes) / mb)));
    }
}

void checkNasvdCapacity(std::int64_t m, std::int64_t n) {
    if (m <= 0 || n <= 0) return;
    checkNasvdCapacity(m, n, 1, physicalMemoryBytes());  // dimensions first: they must fit an int
    DsyevdWorkspace workspace;
    // The first pass has bounded m * n by 2147483647 with m at least 1, so n fits the cast.
    const int info = queryDsyevdWorkspace(static_cast<int>(n), workspace);
    if (info != 0) throw Error(fmt::format("SVD failed (INFO = {}) in the workspace query", info));
    checkNasvdCapacity(m, n, workspace.doubles, physicalMemoryBytes());
}

}  // namespace velkor
