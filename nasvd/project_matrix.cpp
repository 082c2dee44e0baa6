/*
 * Builds the decomposition's input from a project's spectra and refuses what cannot be decomposed
 * before the matrix is allocated. buildProjectMatrix tests the window and the calibration, lets
 * checkRecords walk the spectra, and then shares the rows out to a thread pool. Each piece of pool
 * work owns a RowBuilder, which sums, normalises and stabilises records into a row-wise tile and
 * then transposes the tile into the column-major matrix. The pieces write to disjoint rows and
 * share only the matrix, the progress sink and one atomic counter, so the matrix itself needs no
 * lock.
 */
#include "nasvd/project_matrix.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/progress.h"
#include "base/thread_pool.h"
#include "core/calibration/stabilization.h"
#include "nasvd/lapack_backend.h"

namespace velkor {

namespace {

// Records per piece of work: a tile of this many rows is written column by column, so each column
// of the matrix receives one contiguous run instead of scattered single values.
constexpr int kBlockRecords = 256;

struct RecordCheck {
    int record = -1;
    std::string problem;
};

// The refusals that depend on the spectra, first record first.
void checkRecords(const TGammaSpectra& spectra, const TGammaTools& calibration, const ProjectMatrixWindow& window) {
    const int m = spectra.count();
    const int listChannels = spectra.MCAchannels;
    // One past the last element of the window. Levels of 200 and 2850 keV give first element 20
    // and 265 elements, so a record needs 285 channels.
    const int needed = window.firstElement + window.elementCount;
    if (listChannels < calibration.FMCAChannels)
        throw Error(fmt::format("The project's spectra hold {} channels, its calibration needs {}", listChannels,
                                calibration.FMCAChannels));
    for (int r = 0; r < m; ++r) {
        const TGammaSpectrum& spectrum = spectra.Spectrum(r);
        if (spectrum.getLength() < needed || spectrum.getLength() < calibration.FMCAChannels)
            throw Error(fmt::format("Record {} holds {} channels: the upper level needs {} and the calibration {}", r,
                                    spectrum.getLength(), needed, calibration.FMCAChannels));
        const int s = std::min(window.spectraToSum, m - r);
        // Added up in the same order and in the same float type as in buildRow, so the value
        // tested here is exactly the one buildRow divides by.
        float liveTime = spectrum._liveTime;
        for (int i = r + 1; i < r + s; ++i) liveTime += spectra.Spectrum(i)._liveTime;
        // The negated comparison also refuses a NaN, which a test for <= 0 would let through.
        if (!(liveTime > 0.0f))
            throw Error(
                fmt::format("Record {} has a summed live time of {}: its spectrum cannot be normalised", r, liveTime));
    }
}

// Turns records into matrix rows with scratch buffers that every row overwrites, so one builder
// must stay on one thread. It keeps a reference to the spectra, which have to outlive it.
class RowBuilder {
public:
    RowBuilder(const TGammaSpectra& spectra, const TGammaTools& calibration, const ProjectMatrixWindow& window)
        : spectra_(spectra),
          window_(window),
          a0_(calibration.FStabPar[0]),
          a2_(calibration.FStabPar[2]),
          mcaChannels_(calibration.FMCAChannels),
          sum_(static_cast<std::size_t>(spectra.MCAchannels)),
          tile_(static_cast<std::size_t>(kBlockRecords) * window.elementCount) {}

    // Rows first .. first+count-1 into the column-major matrix of m rows.
    void buildBlock(int first, int count, float* matrix, int m) {
        const int w = window_.elementCount;
        for (int i = 0; i < count; ++i) {
            buildRow(first + i);
            std::copy_n(elements_.begin() + window_.firstElement, w,
                        tile_.begin() + static_cast<std::ptrdiff_t>(i) * w);
        }
        for (int c = 0; c < w; ++c) {
            // The cast comes before the product so that large matrices do not overflow int:
            // 10,000,000 records times column 264 is already 2.64 billion.
            float* column = matrix + static_cast<std::size_t>(m) * c + first;
            for (int i = 0; i < count; ++i) column[i] = tile_[static_cast<std::size_t>(i) * w + c];
        }
    }

private:
    // The sum as TGammaSpectra.copySpectrum forms it, normalised as TGammaSpectrum.normalize does,
    // stabilised as TGammaTools.Stabilize does, with live time 1 and scaler 1 in elements 0 and 1.
    void buildRow(int r) {
        const int m = spectra_.count();
        // The sum shrinks at the end of the project: with 10 records and 4 spectra to sum, record
        // 8 adds up only records 8 and 9.
        const int s = std::min(window_.spectraToSum, m - r);
        const TGammaSpectrum& own = spectra_.Spectrum(r);
        const std::size_t n = sum_.size();
        const std::size_t first = std::min(n, own._histogram.size());
        std::copy_n(own._histogram.begin(), first, sum_.begin());
        // sum_ still holds the previous row, so the channels a shorter spectrum lacks must be
        // cleared before anything is added.
        std::fill(sum_.begin() + static_cast<std::ptrdiff_t>(first), sum_.end(), 0.0f);
        float liveTime = own._liveTime;
        for (int i = r + 1; i < r + s; ++i) {
            const TGammaSpectrum& next = spectra_.Spectrum(i);
            liveTime += next._liveTime;
            const std::size_t len = std::min(n, next._histogram.size());
            for (std::size_t c = 0; c < len; ++c) sum_[c] += next._histogram[c];
        }
        for (float& v : sum_) v /= liveTime;
        workspace_.loadChannels(sum_, mcaChannels_);
        // elements_ receives the whole energy scale; buildBlock cuts the window out of it. The
        // header values are set afterwards, so that they stand whatever the stabilisation wrote
        // there.
        workspace_.stabilize({a0_, own.A1, a2_}, elements_);
        setFitHeader(elements_, 1.0f, 1.0f, mcaChannels_);
    }

    const TGammaSpectra& spectra_;
    ProjectMatrixWindow window_;
    float a0_, a2_;
    int mcaChannels_;
    StabilizationWorkspace workspace_;
    TMCASpectrum sum_;
    TEnergySpectrum elements_{};
    std::vector<float> tile_;
};

}  // namespace

// The checks run from cheap to dear, and the later ones rely on the earlier: checkRecords needs a
// valid window, a positive sum count and a usable channel count.
NasvdMatrix buildProjectMatrix(const TGammaSpectra& spectra, const TGammaTools& calibration,
                               const ProjectMatrixWindow& window, ProgressSink& progress, const CancelToken& cancel,
                               unsigned threads) {
    const int m = spectra.count();
    if (window.elementCount <= 0)
        throw Error("The lower level must lie below the upper level: the energy window is empty");
    if (window.firstElement < 0 || window.firstElement + window.elementCount > kEnergyChannels)
        throw Error(
            fmt::format("The energy window of elements {} to {} lies outside the {} elements of the energy "
                        "scale",
                        window.firstElement, window.firstElement + window.elementCount - 1, kEnergyChannels));
    if (window.spectraToSum < 1) throw Error(fmt::format("Invalid number of spectra to sum: {}", window.spectraToSum));
    if (m <= 0) throw Error("The project holds no records to decompose");
    if (calibration.FMCAChannels < 2)
        throw Error(fmt::format("The project's calibration has {} MCA channels: its spectra cannot be stabilised",
                                calibration.FMCAChannels));
    checkRecords(spectra, calibration, window);
    checkNasvdCapacity(m, window.elementCount);

    NasvdMatrix matrix(m, window.elementCount);
    // Each block of the pool builds a few tiles with a row builder of its own; a cancel ends the
    // blocks not yet begun.
    constexpr std::size_t kRecordsPerBlock = 4 * kBlockRecords;
    std::atomic<int> recordsDone{0};
    withThreads(threads, [&](ThreadPool& pool) {
        pool.parallelFor(
            static_cast<std::size_t>(m), kRecordsPerBlock,
            [&](std::size_t begin, std::size_t end) {
                RowBuilder builder(spectra, calibration, window);
                for (auto first = static_cast<int>(begin); first < static_cast<int>(end); first += kBlockRecords) {
                    // The last tile of a block may be short: from 2048 to 2500 the tiles hold 256
                    // and 196 records.
                    const int count = std::min(kBlockRecords, static_cast<int>(end) - first);
                    builder.buildBlock(first, count, matrix.data(), m);
                    // The += yields the new total, so a report includes the tile just built and
                    // the last one counted reports 1.
                    progress.setFraction(static_cast<double>(recordsDone += count) / m);
                }
            },
            &cancel);
    });
    // After a cancel some rows were never filled; raising here keeps such a matrix from reaching
    // the caller.
    cancel.throwIfCancelled();
    return matrix;
}

}  // namespace velkor
