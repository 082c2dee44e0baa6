#include "nasvd/nasvd_decomposition.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "core/error.h"
#include "nasvd/nasvd_numerics.h"

namespace velkor {

namespace {

std::string failureText(int info) {
    // sgesdd refuses its matrix argument (the fourth) when it holds NaN or infinity.
    if (info == -4)
        return fmt::format("SVD failed (INFO = {}): the spectra hold values that are not numbers",
                           info);
    if (info < 0) return fmt::format("SVD failed (INFO = {}): argument {} was refused", info, -info);
    return fmt::format("SVD failed (INFO = {}): the decomposition did not converge", info);
}

}  // namespace

NasvdResult decomposeNasvd(NasvdMatrix& matrix, int eigenvectorCount) {
    const int m = matrix.rows(), n = matrix.cols();
    if (matrix.empty() || eigenvectorCount <= 0)
        throw Error("NASVD_Hovgaard_SVDRecon_ColMajor: invalid arguments");
    const int kk = std::min({eigenvectorCount, m, n});
    NasvdResult result;
    result.records = m;
    result.channels = n;
    result.terms = kk;
    result.scores.assign(static_cast<std::size_t>(m) * kk, 0.0f);
    result.eigenvectors.assign(static_cast<std::size_t>(kk) * n, 0.0f);
    result.singularValues.assign(kk, 0.0f);
    const int info = NASVD_Hovgaard_SVDRecon_ColMajor(
        matrix.data(), m, n, eigenvectorCount, result.scores.data(), result.eigenvectors.data(),
        result.singularValues.data());
    if (info != 0) throw Error(failureText(info));
    return result;
}

NasvdEffectiveOrder effectiveOrder(const NasvdResult& result, float threshold) {
    NasvdEffectiveOrder found;
    found.distances.assign(result.terms, 0.0f);
    std::vector<float> work(static_cast<std::size_t>(result.records) * result.channels);
    DetermineEffectiveOrder_ColMajor(result.scores.data(), result.eigenvectors.data(),
                                     result.records, result.channels, result.terms, threshold,
                                     work.data(), found.distances.data(), found.order);
    return found;
}

std::vector<float> reconstructSpectra(const NasvdResult& result, int terms,
                                      std::span<const float> recordFactors) {
    if (!recordFactors.empty() && recordFactors.size() != static_cast<std::size_t>(result.records))
        throw Error(fmt::format("reconstructSpectra: {} record factors for {} records",
                                recordFactors.size(), result.records));
    if (result.records <= 0 || result.channels <= 0 || result.terms <= 0 || terms <= 0)
        throw Error("reconstructFromScores: invalid arguments");
    std::vector<float> spectra(static_cast<std::size_t>(result.records) * result.channels);
    // Records are independent: large blocks go to one thread each.
    constexpr int kRecordsPerThread = 8192;
    const int m = result.records;
    const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u,
                                                  static_cast<unsigned>((m + kRecordsPerThread - 1) / kRecordsPerThread));
    const int share = static_cast<int>((m + threads - 1) / threads);
    auto part = [&](unsigned t) {
        const int first = static_cast<int>(t) * share;
        reconstructFromScores(result.scores.data(), result.eigenvectors.data(), m, result.channels,
                              result.terms, terms,
                              recordFactors.empty() ? nullptr : recordFactors.data(), spectra.data(),
                              std::min(first, m), std::clamp(m - first, 0, share));
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(part, t);
        part(0);
    }
    return spectra;
}

}  // namespace velkor
