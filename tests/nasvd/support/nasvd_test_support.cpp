#include "nasvd/support/nasvd_test_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "nasvd/nasvd_numerics.h"

namespace velkor::nasvd_test {

NasvdMatrix matrixFromRows(const std::vector<std::vector<float>>& rows) {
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
    const auto dir = std::filesystem::temp_directory_path() / ("velkor_nasvd_oracle_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto matrixPath = dir / "matrix.f32", factorsPath = dir / "factors.f32", outPath = dir / "out.f64";
    {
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
        std::ifstream in(outPath, std::ios::binary | std::ios::ate);
        result.resize(static_cast<std::size_t>(in.tellg()) / sizeof(double));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(result.data()), static_cast<std::streamsize>(result.size() * sizeof(double)));
    }
    std::filesystem::remove_all(dir);
    if (status != 0) throw std::runtime_error("the numpy oracle failed: " + command);
    return result;
}

}  // namespace velkor::nasvd_test
