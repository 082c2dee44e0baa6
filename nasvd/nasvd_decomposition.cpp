/*
 * Wraps the pointer-based NASVD routines in owned arrays. decomposeNasvd sizes and fills a
 * NasvdResult, which effectiveOrder and the two reconstruction functions then only read.
 * Reconstruction checks its arguments on the calling thread, then hands separate ranges of records
 * to the thread pool through forEachRecordShare.
 */
#include "nasvd/nasvd_decomposition.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "base/error.h"
#include "base/thread_pool.h"
#include "nasvd/nasvd_numerics.h"

namespace velkor {

namespace {

std::string failureText(int info) {
    // The decomposition refuses its matrix argument (the fourth) when it holds NaN or infinity.
    if (info == -4) return fmt::format("SVD failed (INFO = {}): the spectra hold values that are not numbers", info);
    // LAPACK reports a refused argument i as -i, so INFO = -6 names argument 6. A positive value
    // means the eigenvalue iteration failed.
    if (info < 0) return fmt::format("SVD failed (INFO = {}): argument {} was refused", info, -info);
    return fmt::format("SVD failed (INFO = {}): the decomposition did not converge", info);
}

}  // namespace

NasvdResult decomposeNasvd(NasvdMatrix& matrix, int eigenvectorCount) {
    const int m = matrix.rows(), n = matrix.cols();
    if (matrix.empty() || eigenvectorCount <= 0) throw Error("NASVD_Hovgaard_SVDRecon_ColMajor: invalid arguments");
    // Asking for 8 eigenvectors of a 5 x 200 matrix gives 5 terms. The arrays below are sized by
    // this clamped count while the routine receives the unclamped one, so its own limit must agree
    // with this one or it would write past their ends.
    const int kk = std::min({eigenvectorCount, m, n});
    NasvdResult result;
    result.records = m;
    result.channels = n;
    result.terms = kk;
    // The cast comes first so that the product is formed in size_t and cannot overflow an int.
    result.scores.assign(static_cast<std::size_t>(m) * kk, 0.0f);
    result.eigenvectors.assign(static_cast<std::size_t>(kk) * n, 0.0f);
    result.singularValues.assign(kk, 0.0f);
    const int info = NASVD_Hovgaard_SVDRecon_ColMajor(matrix.data(), m, n, eigenvectorCount, result.scores.data(),
                                                      result.eigenvectors.data(), result.singularValues.data());
    if (info != 0) throw Error(failureText(info));
    return result;
}

NasvdEffectiveOrder effectiveOrder(const NasvdResult& result, float threshold) {
    NasvdEffectiveOrder found;
    found.distances.assign(result.terms, 0.0f);
    determineEffectiveOrderOnCores(result.scores.data(), result.eigenvectors.data(), result.records, result.channels,
                                   result.terms, threshold, nullptr, found.distances.data(), found.order);
    return found;
}

void forEachRecordShare(int records, const std::function<void(int first, int count)>& part) {
    // Returning here also keeps a negative count from becoming a huge size_t in the cast below.
    if (records <= 0) return;
    constexpr std::size_t kRecordsPerBlock = 1024;
    // The pool hands out half-open ranges: begin 1024 and end 2048 become first 1024 and count
    // 1024.
    parallelFor(static_cast<std::size_t>(records), kRecordsPerBlock, [&](std::size_t begin, std::size_t end) {
        part(static_cast<int>(begin), static_cast<int>(end - begin));
    });
}

namespace {

// Both reconstruction functions call this before any worker starts, so a bad argument throws
// before output is written or prepare runs. An empty factor span means no scaling; any other must
// hold one factor per record, as it is passed on as a bare pointer without its length.
void checkReconstruction(const NasvdResult& result, int terms, std::span<const float> recordFactors) {
    if (!recordFactors.empty() && recordFactors.size() != static_cast<std::size_t>(result.records))
        throw Error(
            fmt::format("reconstructSpectra: {} record factors for {} records", recordFactors.size(), result.records));
    if (result.records <= 0 || result.channels <= 0 || result.terms <= 0 || terms <= 0)
        throw Error("reconstructFromScores: invalid arguments");
}

}  // namespace

std::vector<float> reconstructSpectra(const NasvdResult& result, int terms, std::span<const float> recordFactors) {
    checkReconstruction(result, terms, recordFactors);
    std::vector<float> spectra(static_cast<std::size_t>(result.records) * result.channels);
    forEachRecordShare(result.records, [&](int first, int count) {
        // Both term counts are needed: eigenvectors holds result.terms values per channel, so that
        // stays the stride when fewer terms are summed. With 8 terms held and 3 used, channel 2
        // still starts at entry 16.
        reconstructFromScores(result.scores.data(), result.eigenvectors.data(), result.records, result.channels,
                              result.terms, terms, recordFactors.empty() ? nullptr : recordFactors.data(),
                              spectra.data(), first, count);
    });
    return spectra;
}

void reconstructSpectraInto(const NasvdResult& result, int terms, std::span<const float> recordFactors,
                            std::span<float* const> rows, const std::function<void(int first, int count)>& prepare) {
    checkReconstruction(result, terms, recordFactors);
    // Only the number of row pointers can be checked. The caller must make sure that each row has
    // room for result.channels floats.
    if (rows.size() != static_cast<std::size_t>(result.records))
        throw Error(fmt::format("reconstructSpectra: {} rows for {} records", rows.size(), result.records));
    forEachRecordShare(result.records, [&](int first, int count) {
        // Blocks may run at the same time, so prepare must confine its writes to its own records
        // or do its own locking.
        if (prepare) prepare(first, count);
        reconstructFromScores(result.scores.data(), result.eigenvectors.data(), result.records, result.channels,
                              result.terms, terms, recordFactors.empty() ? nullptr : recordFactors.data(), rows.data(),
                              first, count);
    });
}

}  // namespace velkor
