#pragma once
// The records x channels matrix the decomposition works on: one row per record, one column per
// energy element of the chosen window, column-major Singles as LAPACK takes them.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/spectra/spectrum_types.h"

namespace velkor {

class NasvdMatrix {
public:
    NasvdMatrix() = default;
    // Zero-filled. Sizes are not checked here: buildNasvdMatrix refuses what cannot be decomposed.
    NasvdMatrix(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool empty() const { return values_.empty(); }
    float& at(int r, int c) { return values_[index(r, c)]; }
    float at(int r, int c) const { return values_[index(r, c)]; }
    float* data() { return values_.data(); }
    const float* data() const { return values_.data(); }
    std::vector<float>& values() { return values_; }
    const std::vector<float>& values() const { return values_; }

private:
    std::size_t index(int r, int c) const { return static_cast<std::size_t>(r) + static_cast<std::size_t>(rows_) * c; }
    int rows_ = 0;
    int cols_ = 0;
    std::vector<float> values_;
};

// Fills `spectrum` with the stabilised energy spectrum of record r (counts per unit live time).
using NasvdRowSource = std::function<void(int record, TEnergySpectrum& spectrum)>;

// The matrix of `records` rows whose row r holds elements firstElement .. firstElement+count-1
// of the spectrum the source gives for record r. Refuses, before allocating, an empty window, a
// window outside the 300 energy elements and a size the decomposition cannot hold on this
// machine (velkor::Error).
NasvdMatrix buildNasvdMatrix(int records, int firstElement, int elementCount, const NasvdRowSource& source);
NasvdMatrix buildNasvdMatrix(std::span<const TEnergySpectrum> spectra, int firstElement, int elementCount);

}  // namespace velkor
