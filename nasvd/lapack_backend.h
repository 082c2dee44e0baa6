#pragma once
// The LAPACK and BLAS side of the NASVD decomposition: the call of dsyevd (replaceable in tests),
// the BLAS thread count and the size limits of the decomposition.

#include <cstddef>
#include <cstdint>

namespace velkor {

// The Fortran interface of dsyevd with 32-bit integers; the last two arguments are the hidden
// lengths of the JOBZ and UPLO characters that gfortran expects.
using DsyevdFunction = void (*)(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                                double* work, const int* lwork, int* iwork, const int* liwork, int* info,
                                std::size_t jobzLength, std::size_t uploLength);

// The dsyevd the decomposition calls: OpenBLAS's unless a test replaced it.
DsyevdFunction dsyevdFunction();

// Replaces the dsyevd of the decomposition for the lifetime of the object (tests).
class ScopedDsyevd {
public:
    explicit ScopedDsyevd(DsyevdFunction replacement);
    ~ScopedDsyevd();
    ScopedDsyevd(const ScopedDsyevd&) = delete;
    ScopedDsyevd& operator=(const ScopedDsyevd&) = delete;

private:
    DsyevdFunction previous_;
};

// The workspace of the eigen-decomposition, with eigenvectors, of a symmetric n x n matrix.
struct DsyevdWorkspace {
    std::int64_t doubles = 1;  // LWORK
    std::int64_t ints = 1;     // LIWORK
};

// Workspace query (LWORK = LIWORK = -1). Touches no matrix, so it runs before anything is
// allocated. Returns INFO; on success the sizes are WORK[0] taken to the nearest integer (halves
// to even) and IWORK[0], each at least 1.
int queryDsyevdWorkspace(int n, DsyevdWorkspace& workspace);

// Sets OpenBLAS's thread count (it is process-wide). The decomposition runs its BLAS calls on
// the threads of the process's pool, one OpenBLAS thread each, so that no OpenBLAS thread waits
// spinning beside the pool's.
void applyBlasThreadCount(int threads);

// Physical memory of the machine in bytes (sysconf physical pages x page size).
std::uint64_t physicalMemoryBytes();

// The largest element count of a matrix the decomposition takes (a 32-bit integer).
constexpr std::int64_t kMaxLapackElements = 2147483647;

// The cross product is summed over parts of this many records, each part's sum a block of its own
// and the parts' sums added in part order, so that it does not depend on the thread count. At most
// kPartsInFlight parts are summed at a time, each in blocks of kRowsPerWidenedBlock records
// widened to double.
constexpr int kCrossProductRowsPerPart = 2048;
constexpr int kRowsPerWidenedBlock = 256;
constexpr int kPartsInFlight = 32;

// Bytes the decomposition of an m x n matrix holds at its peak: the matrix, the n x n cross
// product, the partial cross products and widened blocks of rows in flight, the eigenvalues, the
// workspace of workDoubles doubles and its integers, and the shape, totals and their scale factors.
std::uint64_t nasvdPeakBytes(std::int64_t m, std::int64_t n, std::int64_t workDoubles);

// Refuses, with a velkor::Error saying why, a decomposition of m records x n channels whose
// matrix or eigen-decomposition workspace a 32-bit integer cannot count, or that needs more
// memory than availableBytes.
void checkNasvdCapacity(std::int64_t m, std::int64_t n, std::int64_t workDoubles, std::uint64_t availableBytes);
// The same for this machine, running the workspace query first. Call before building the matrix.
void checkNasvdCapacity(std::int64_t m, std::int64_t n);

}  // namespace velkor
