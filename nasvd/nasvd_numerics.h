#pragma once
// Noise-adjusted singular value decomposition (NASVD) of a block of spectra and the estimate of
// its effective order. Flat column-major Single arrays: element (r, c) of an m x n matrix sits
// at r + m*c; r is the record, c the energy channel. No knowledge of projects, files or windows.

#include <vector>

namespace velkor {

// totals[r] = sum of record r (Single running sum); shape[c] = mean of channel c over the records
// normalised to sum 1 (double sums). Both are sized to m and n values, all 0, first; an absent
// matrix or m, n <= 0 stops there. Raises velkor::Error "no counts in the chosen energy window"
// when the channel means sum to 0 (shape and totals then stay 0). Runs on the process's pool of
// threads, with the same results on any number of them (as the noise adjustment does).
void ComputeShapeAndTotals_ColMajor(const float* matrix, int m, int n, std::vector<float>& shape,
                                    std::vector<float>& totals);

// matrix[r, c] /= sqrt(max(totals[r], 1e-12) * max(shape[c], 1e-12)), in place.
void NoiseAdjust_ColMajor(float* matrix, int m, int n, const std::vector<float>& shape,
                          const std::vector<float>& totals);

// The whole decomposition of the m x n matrix (counts per unit live time), which it consumes:
// shape and totals, noise adjustment, the singular value decomposition of the adjusted matrix X
// (the eigenvectors of X^T X summed in double, by dsyevd, on the process's pool of threads; the
// same results on any number of threads), and the first k' = min(k, m, n) terms with the noise
// adjustment undone: scores (m x k', column-major), eigenvectors (k' x n, column-major; each
// term's largest element of the adjusted eigenvector positive) and singular values (k'). Any
// output may be null. Returns 0, or the INFO that dsyevd reported, or -4 (LAPACK's refusal of its
// matrix argument) when the matrix holds values that are not numbers or infinite; then no output
// is written. Raises velkor::Error "NASVD_Hovgaard_SVDRecon_ColMajor: invalid arguments" for a
// null matrix or m, n, k <= 0, and a velkor::Error naming the limit for a matrix a 32-bit
// integer or the memory cannot hold.
int NASVD_Hovgaard_SVDRecon_ColMajor(float* matrix, int m, int n, int k, float* scores, float* eigenvectors,
                                     float* singularValues);

// Smallest order i in 2..k whose reconstruction correlates with that of order i-1 by at least
// the threshold (|Pearson rho|); 0 when none does. work holds m*n Singles; distances (k values,
// may be null) receive NaN at 0 and rho of each order tried at i-1; later ones keep their value.
void DetermineEffectiveOrder_ColMajor(const float* scores, const float* eigenvectors, int m, int n, int k,
                                      float threshold, float* work, float* distances, int& order);
// The same search with the channels shared among `threads` threads (0: the process's pool of
// threads); order, distances and work come out bit for bit as from DetermineEffectiveOrder_ColMajor.
// work may be null: the search then holds its own and fills it only when it goes past order 2.
void determineEffectiveOrderOnCores(const float* scores, const float* eigenvectors, int m, int n, int k,
                                    float threshold, float* work, float* distances, int& order, unsigned threads = 0);

// The reconstruction of order `terms` (at most k) of every record, one row of n values per
// record (record-major: r*n + c): sum over e < terms of scores[r, e] x eigenvectors[e, c], each
// product in double and the running sum a Single, then times recordFactors[r] when given.
void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                           const float* recordFactors, float* out);
// The same for records firstRecord .. firstRecord+recordCount-1 only (out and recordFactors still
// indexed by the record), so that parts of the records can be reconstructed on several threads.
void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                           const float* recordFactors, float* out, int firstRecord, int recordCount);
// The same with record r's n values at rows[r] (rows indexed by the record), so that they can go
// straight into the records' own spectra.
void reconstructFromScores(const float* scores, const float* eigenvectors, int m, int n, int k, int terms,
                           const float* recordFactors, float* const* rows, int firstRecord, int recordCount);

}  // namespace velkor
