#pragma once
// Helpers shared by the NASVD tests: small matrices, sentinel-filled outputs and the numpy oracle.

#include <string>
#include <vector>

#include "nasvd/nasvd_matrix.h"

namespace velkor::nasvd_test {

constexpr float kSentinel = -12345.0f;

// m x n column-major values from a record-major initializer (easier to read in a test).
NasvdMatrix matrixFromRows(const std::vector<std::vector<float>>& rows);

// The reconstruction of `terms` terms, record-major, from the routine's raw outputs.
std::vector<float> reconstruction(const std::vector<float>& scores, const std::vector<float>& eigenvectors, int m,
                                  int n, int k, int terms);

float maxAbs(const std::vector<float>& values);

// The terms of a decomposition: scores m x k', eigenvectors k' x n, singular values k'.
struct Terms {
    int terms = 0;
    std::vector<float> scores, eigenvectors, singularValues;
};

// The decomposition as LAPACK's float sgesdd gives it for the noise-adjusted matrix (the way the
// routine decomposed before it summed the cross product): the same shape, totals and noise
// adjustment, the economy-size sgesdd, and the first min(k, m, n) terms restored.
Terms sgesddTerms(NasvdMatrix matrix, int k);
// The same with the noise-adjusted matrix widened to double and LAPACK's dgesdd: the exact
// decomposition of the float matrix, to the float results' precision.
Terms dgesddTerms(NasvdMatrix matrix, int k);

// Runs tests/nasvd/nasvd_oracle.py on the matrix with Debian's python3 and returns its doubles;
// empty when /usr/bin/python3 is missing.
std::vector<double> runNumpyOracle(const NasvdMatrix& matrix, const std::vector<float>& factors, int k);

}  // namespace velkor::nasvd_test
