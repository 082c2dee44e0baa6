#pragma once
// The LAPACK and BLAS side of the NASVD decomposition: the call of sgesdd (replaceable in tests),
// the BLAS thread count and the size limits of the 32-bit integer interface.

#include <cstddef>
#include <cstdint>

namespace velkor {

// The Fortran interface of sgesdd with 32-bit integers; the last argument is the hidden length
// of the JOBZ character that gfortran expects.
using SgesddFunction = void (*)(const char* jobz, const int* m, const int* n, float* a, const int* lda, float* s,
                                float* u, const int* ldu, float* vt, const int* ldvt, float* work, const int* lwork,
                                int* iwork, int* info, std::size_t jobzLength);

// The sgesdd the decomposition calls: OpenBLAS's unless a test replaced it.
SgesddFunction sgesddFunction();

// Replaces the sgesdd of the decomposition for the lifetime of the object (tests).
class ScopedSgesdd {
public:
    explicit ScopedSgesdd(SgesddFunction replacement);
    ~ScopedSgesdd();
    ScopedSgesdd(const ScopedSgesdd&) = delete;
    ScopedSgesdd& operator=(const ScopedSgesdd&) = delete;

private:
    SgesddFunction previous_;
};

// Workspace query of the economy-size decomposition of an m x n matrix (LWORK = -1). Touches
// no matrix, so it runs before anything is allocated. Returns INFO; on success workFloats is
// WORK[0] taken to the nearest integer (halves to even), at least 1.
int querySgesddWorkspace(int m, int n, std::int64_t& workFloats);

// The number of BLAS threads the decomposition of an m x n matrix runs on: the measured best for
// that size on this kind of machine, out of the threads of the process's pool (its size is the
// process's thread setting, ThreadPool::setSharedThreadCount or VELKOR_THREADS).
int nasvdThreadCount(int m, int n);
// Sets OpenBLAS's thread count (it is process-wide).
void applyBlasThreadCount(int threads);

// Physical memory of the machine in bytes (sysconf physical pages x page size).
std::uint64_t physicalMemoryBytes();

// The largest element count a 32-bit LAPACK integer addresses.
constexpr std::int64_t kMaxLapackElements = 2147483647;

// Bytes the economy-size decomposition of an m x n matrix holds at its peak: the matrix, U,
// VT, S, IWORK, the workspace, and the shape, totals and their scale factors.
std::uint64_t nasvdPeakBytes(std::int64_t m, std::int64_t n, std::int64_t workFloats);

// Refuses, with a velkor::Error saying why, a decomposition of m records x n channels that the
// 32-bit interface cannot address (the matrix, U or the workspace) or that needs more memory
// than availableBytes.
void checkNasvdCapacity(std::int64_t m, std::int64_t n, std::int64_t workFloats, std::uint64_t availableBytes);
// The same for this machine, running the workspace query first. Call before building the matrix.
void checkNasvdCapacity(std::int64_t m, std::int64_t n);

}  // namespace velkor
