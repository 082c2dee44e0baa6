/*
 * Turns one spectrum per record into the matrix to decompose, checking window, record count and
 * capacity before allocating. The overload for a span wraps its spectra as a row source, so both
 * share one filling loop.
 */
#include "nasvd/nasvd_matrix.h"

#include <fmt/format.h>

#include "base/error.h"
#include "nasvd/lapack_backend.h"

namespace velkor {

NasvdMatrix::NasvdMatrix(int rows, int cols)
    : rows_(rows), cols_(cols), values_(static_cast<std::size_t>(rows) * cols, 0.0f) {}

NasvdMatrix buildNasvdMatrix(int records, int firstElement, int elementCount, const NasvdRowSource& source) {
    if (elementCount <= 0) throw Error("The lower level must lie below the upper level: the energy window is empty");
    if (firstElement < 0 || firstElement + elementCount > kEnergyChannels)
        throw Error(
            fmt::format("The energy window of elements {} to {} lies outside the {} "
                        "elements of the energy scale",
                        firstElement, firstElement + elementCount - 1, kEnergyChannels));
    if (records <= 0) throw Error("The project holds no records to decompose");
    checkNasvdCapacity(records, elementCount);

    NasvdMatrix matrix(records, elementCount);
    TEnergySpectrum spectrum{};
    float* values = matrix.data();
    const std::size_t stride = static_cast<std::size_t>(records);
    for (int r = 0; r < records; ++r) {
        // The buffer is reused, so elements the source leaves unset read as 0 and not as the
        // previous record's values.
        spectrum.fill(0.0f);
        source(r, spectrum);
        // Neighbouring channels of a record lie `records` entries apart: with 1000 records, record
        // 5 has its channel 2 at entry 2005.
        for (int c = 0; c < elementCount; ++c) values[r + stride * c] = spectrum[firstElement + c];
    }
    return matrix;
}

NasvdMatrix buildNasvdMatrix(std::span<const TEnergySpectrum> spectra, int firstElement, int elementCount) {
    // Refuses a count that the cast to int below could not hold. An empty window passes this check
    // but is the first thing the other overload refuses.
    if (spectra.size() > static_cast<std::size_t>(kMaxLapackElements))
        checkNasvdCapacity(static_cast<std::int64_t>(spectra.size()), elementCount);
    return buildNasvdMatrix(static_cast<int>(spectra.size()), firstElement, elementCount,
                            [&](int r, TEnergySpectrum& spectrum) { spectrum = spectra[r]; });
}

}  // namespace velkor
