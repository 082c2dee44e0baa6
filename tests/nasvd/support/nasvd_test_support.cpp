/*
 * Gives the NASVD tests reference results to compare with, plus small matrix helpers. One
 * reference comes from LAPACK: the matrix is noise-adjusted, decomposed in float or double by one
 * shared template, and the adjustment is undone on the leading terms. The other comes from a
 * Python script run as a child process, which gets its input and leaves its doubles as raw binary
 * files in a temporary folder. Both throw when the outside code reports a failure.
 */
#include "nasvd/support/nasvd_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "nasvd/nasvd_numerics.h"

extern "C" void sgesdd_(const char* jobz, const int* m, const int* n, float* a, const int* lda, float* s, float* u,
                        const int* ldu, float* vt, const int* ldvt, float* work, const int* lwork, int* iwork,
                        int* info, std::size_t jobzLength);

extern "C" void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s, double* u,
                        const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* iwork,
                        int* info, std::size_t jobzLength);

namespace velkor::nasvd_test {

namespace {

// The two overloads let the template choose the LAPACK precision by its element type. Job "S" asks
// for the economy-size factors, u as m x p and vt as p x n with p = min(m, n), so the leading
// dimension of vt is p, not n. The trailing 1 is the length of the job string, which Fortran takes
// as a hidden argument.
void gesdd(int m, int n, float* a, float* s, float* u, float* vt, float* work, int lwork, int* iwork, int& info) {
    const int p = std::min(m, n);
    sgesdd_("S", &m, &n, a, &m, s, u, &m, vt, &p, work, &lwork, iwork, &info, 1);
}
void gesdd(int m, int n, double* a, double* s, double* u, double* vt, double* work, int lwork, int* iwork, int& info) {
    const int p = std::min(m, n);
    dgesdd_("S", &m, &n, a, &m, s, u, &m, vt, &p, work, &lwork, iwork, &info, 1);
}

template <class Real>
Terms gesddTerms(NasvdMatrix matrix, int k) {
    const int m = matrix.rows(), n = matrix.cols();
    std::vector<float> shape, totals;
    ComputeShapeAndTotals_ColMajor(matrix.data(), m, n, shape, totals);
    NoiseAdjust_ColMajor(matrix.data(), m, n, shape, totals);

    const int p = std::min(m, n);
    int info = 0;
    // Copied only after the adjustment, widened if Real is double; gesdd destroys its input, so it
    // works on this copy.
    std::vector<Real> a(matrix.values().begin(), matrix.values().end());
    std::vector<Real> s(p), u(static_cast<std::size_t>(m) * p), vt(static_cast<std::size_t>(p) * n), work(1);
    // LAPACK requires 8 * min(m, n) integers here.
    std::vector<int> iwork(8 * static_cast<std::size_t>(p));
    // With lwork = -1 nothing is decomposed: gesdd only writes the best workspace size to work[0],
    // which sizes the real call below.
    gesdd(m, n, a.data(), s.data(), u.data(), vt.data(), work.data(), -1, iwork.data(), info);
    if (info != 0) throw std::runtime_error("gesdd workspace query failed");
    work.resize(static_cast<std::size_t>(work[0]));
    gesdd(m, n, a.data(), s.data(), u.data(), vt.data(), work.data(), static_cast<int>(work.size()), iwork.data(),
          info);
    if (info != 0) throw std::runtime_error("gesdd failed");

    Terms out;
    // A 5 x 3 matrix has 3 terms at most, so k = 10 gives 3.
    const int kk = out.terms = std::min(k, p);
    out.scores.resize(static_cast<std::size_t>(m) * kk);
    out.eigenvectors.resize(static_cast<std::size_t>(kk) * n);
    out.singularValues.assign(s.begin(), s.begin() + kk);
    // Undoes the adjustment per record. The floor gives a record with a zero total the factor 1e-6
    // instead of 0.
    for (int e = 0; e < kk; ++e)
        for (int r = 0; r < m; ++r)
            out.scores[r + static_cast<std::size_t>(m) * e] =
                static_cast<float>(u[r + static_cast<std::size_t>(m) * e] * s[e]) *
                static_cast<float>(std::sqrt(std::max<double>(totals[r], 1e-12)));
    // The strides differ: vt has p rows, the output only kk. With p = 5 and kk = 2, term 1 of
    // channel 3 is read at 16 and written at 7.
    for (int c = 0; c < n; ++c)
        for (int e = 0; e < kk; ++e)
            out.eigenvectors[e + static_cast<std::size_t>(kk) * c] =
                static_cast<float>(vt[e + static_cast<std::size_t>(p) * c]) *
                static_cast<float>(std::sqrt(std::max<double>(shape[c], 1e-12)));
    return out;
}

}  // namespace

Terms sgesddTerms(NasvdMatrix matrix, int k) { return gesddTerms<float>(std::move(matrix), k); }
Terms dgesddTerms(NasvdMatrix matrix, int k) { return gesddTerms<double>(std::move(matrix), k); }

NasvdMatrix matrixFromRows(const std::vector<std::vector<float>>& rows) {
    // The first row sets the width; an empty list or a shorter later row throws through at().
    NasvdMatrix matrix(static_cast<int>(rows.size()), static_cast<int>(rows.at(0).size()));
    for (int r = 0; r < matrix.rows(); ++r)
        for (int c = 0; c < matrix.cols(); ++c) matrix.at(r, c) = rows[r].at(c);
    return matrix;
}

std::vector<float> reconstruction(const std::vector<float>& scores, const std::vector<float>& eigenvectors, int m,
                                  int n, int k, int terms) {
    std::vector<float> out(static_cast<std::size_t>(m) * n);
    reconstructFromScores(scores.data(), eigenvectors.data(), m, n, k, terms, nullptr, out.data());
    return out;
}

float maxAbs(const std::vector<float>& values) {
    float best = 0;
    for (float v : values) best = std::max(best, std::fabs(v));
    return best;
}

namespace {

template <typename T>
void writeRaw(std::ofstream& out, const T* data, std::size_t count) {
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
}

}  // namespace

std::vector<double> runNumpyOracle(const NasvdMatrix& matrix, const std::vector<float>& factors, int k) {
    if (!std::filesystem::exists("/usr/bin/python3")) return {};
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("velkor_nasvd_oracle_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto matrixPath = dir / "matrix.f32", factorsPath = dir / "factors.f32", outPath = dir / "out.f64";
    {
        // The inner scope closes both streams, and so flushes them, before the script reads the
        // files.
        std::ofstream out(matrixPath, std::ios::binary);
        const int dims[2] = {matrix.rows(), matrix.cols()};
        writeRaw(out, dims, 2);
        writeRaw(out, matrix.data(), matrix.values().size());
        std::ofstream f(factorsPath, std::ios::binary);
        writeRaw(f, factors.data(), factors.size());
    }
    const std::string command = "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/nasvd/nasvd_oracle.py' '" +
                                matrixPath.string() + "' '" + factorsPath.string() + "' " + std::to_string(k) + " '" +
                                outPath.string() + "'";
    const int status = std::system(command.c_str());
    std::vector<double> result;
    if (status == 0) {
        // Opened at the end so that tellg gives the file size, hence the number of doubles.
        std::ifstream in(outPath, std::ios::binary | std::ios::ate);
        result.resize(static_cast<std::size_t>(in.tellg()) / sizeof(double));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(result.data()), static_cast<std::streamsize>(result.size() * sizeof(double)));
    }
    // Removed before the throw, so a failed run leaves no folder behind.
    std::filesystem::remove_all(dir);
    if (status != 0) throw std::runtime_error("the numpy oracle failed: " + command);
    return result;
}

}  // namespace velkor::nasvd_test
