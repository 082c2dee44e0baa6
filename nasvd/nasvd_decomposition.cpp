#include "nasvd/nasvd_decomposition.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "base/error.h"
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
    determineEffectiveOrderOnCores(result.scores.data(), result.eigenvectors.data(),
                                   result.records, result.channels, result.terms, threshold,
                                   nullptr, found.distances.data(), found.order);
    return found;
}

void forEachRecordShare(int records, const std::function<void(int first, int count)>& part) {
    if (records <= 0) return;
    constexpr int kRecordsPerThread = 8192;
    const unsigned threads =
        std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u,
                             static_cast<unsigned>((records + kRecordsPerThread - 1) / kRecordsPerThread));
    const int share = static_cast<int>((records + threads - 1) / threads);
    auto run = [&](unsigned t) {
        const int first = std::min(static_cast<int>(t) * share, records);
        part(first, std::clamp(records - first, 0, share));
    };
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(run, t);
        } catch (const std::system_error&) {
            run(t);  // no thread to be had: this one does the share
        }
    }
    run(0);
}

namespace {

void checkReconstruction(const NasvdResult& result, int terms, std::span<const float> recordFactors) {
    if (!recordFactors.empty() && recordFactors.size() != static_cast<std::size_t>(result.records))
        throw Error(fmt::format("reconstructSpectra: {} record factors for {} records",
                                recordFactors.size(), result.records));
    if (result.records <= 0 || result.channels <= 0 || result.terms <= 0 || terms <= 0)
        throw Error("reconstructFromScores: invalid arguments");
}

}  // namespace

std::vector<float> reconstructSpectra(const NasvdResult& result, int terms,
                                      std::span<const float> recordFactors) {
    checkReconstruction(result, terms, recordFactors);
    std::vector<float> spectra(static_cast<std::size_t>(result.records) * result.channels);
    forEachRecordShare(result.records, [&](int first, int count) {
        reconstructFromScores(result.scores.data(), result.eigenvectors.data(), result.records,
                              result.channels, result.terms, terms,
                              recordFactors.empty() ? nullptr : recordFactors.data(), spectra.data(),
                              first, count);
    });
    return spectra;
}

void reconstructSpectraInto(const NasvdResult& result, int terms, std::span<const float> recordFactors,
                            std::span<float* const> rows, const std::function<void(int first, int count)>& prepare) {
    checkReconstruction(result, terms, recordFactors);
    if (rows.size() != static_cast<std::size_t>(result.records))
        throw Error(fmt::format("reconstructSpectra: {} rows for {} records", rows.size(), result.records));
    forEachRecordShare(result.records, [&](int first, int count) {
        if (prepare) prepare(first, count);
        reconstructFromScores(result.scores.data(), result.eigenvectors.data(), result.records,
                              result.channels, result.terms, terms,
                              recordFactors.empty() ? nullptr : recordFactors.data(), rows.data(), first,
                              count);
    });
}

}  // namespace velkor
