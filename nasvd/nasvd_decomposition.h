#pragma once
// The NASVD steps as a session calls them: decompose a matrix, find the effective order and
// reconstruct the spectra, with the results held in owned arrays and failures raised as
// velkor::Error.

#include <functional>
#include <span>
#include <vector>

#include "nasvd/nasvd_matrix.h"

namespace velkor {

// The first `terms` terms of a decomposition, on the scale of the input matrix.
struct NasvdResult {
    int records = 0;                    // m
    int channels = 0;                   // n
    int terms = 0;                      // k' = min(k, m, n)
    std::vector<float> scores;          // m x k', column-major (r + m*e)
    std::vector<float> eigenvectors;    // k' x n, column-major (e + k'*c)
    std::vector<float> singularValues;  // k', largest first
};

// Decomposes the matrix, which it consumes (its content is undefined afterwards). Raises
// velkor::Error "SVD failed (INFO = n)" with the reason when LAPACK reports a failure, and the
// errors of NASVD_Hovgaard_SVDRecon_ColMajor for bad arguments and sizes.
NasvdResult decomposeNasvd(NasvdMatrix& matrix, int eigenvectorCount);

struct NasvdEffectiveOrder {
    int order = 0;                 // 0: no order reached the threshold
    std::vector<float> distances;  // k values; [i] correlates orders i and i+1, 0 where not reached
};

NasvdEffectiveOrder effectiveOrder(const NasvdResult& result, float threshold);

// Every record reconstructed from the first `terms` eigenvectors (at most the result's), times
// its factor (the live time of its spectrum, for counts) when factors are given: records x
// channels, record-major (r*channels + c).
std::vector<float> reconstructSpectra(const NasvdResult& result, int terms, std::span<const float> recordFactors = {});
// The same with record r's channels written to rows[r]; prepare(first, count), when given, runs on
// the thread that then reconstructs those records, before it does.
void reconstructSpectraInto(const NasvdResult& result, int terms, std::span<const float> recordFactors,
                            std::span<float* const> rows,
                            const std::function<void(int first, int count)>& prepare = {});

// Calls part(first, count) for consecutive blocks of the records, shared out over the process's
// thread pool.
void forEachRecordShare(int records, const std::function<void(int first, int count)>& part);

}  // namespace velkor
