#pragma once
// Stabilisation of MCA spectra onto the 300-element energy scale: the channel-to-energy relation
// B(n) = n * (n * a2 + A1) + a0 (in 10 keV elements), each channel's counts shared out over the
// elements it overlaps, element 299 taking everything from 2990 keV up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/spectra/spectrum_types.h"

namespace velkor {

// The three coefficients of the channel-to-energy relation of one spectrum: a0 and a2 belong to
// the calibration, A1 (the gain) to the spectrum.
struct StabilizationGeometry {
    float a0 = 0;
    float A1 = 0;
    float a2 = 0;
};

// Scratch of the stabilisation of one spectrum at a time. loadChannels keeps the running sums of
// the channels, so the gain search stabilises the same spectrum at hundreds of gains without
// re-reading it; buffers grow to the largest channel count seen and are never freed between
// spectra, so a steady run allocates nothing. One workspace per thread.
class StabilizationWorkspace {
public:
    // Takes the first mcaChannels channels of the spectrum; channels missing from a shorter array
    // count as 0. Refuses fewer than 2 channels.
    void loadChannels(std::span<const float> channels, int mcaChannels);
    int mcaChannels() const { return channelCount_; }

    // The counts of the loaded spectrum on the energy scale at the given geometry. Elements 0 and 1
    // hold the counts below 20 keV; the caller puts live time and scaler there.
    // Raises velkor::Error when the boundaries do not rise from channel to channel over the MCA
    // range, or when the range ends below energy element 1.
    void stabilize(const StabilizationGeometry& geometry, TEnergySpectrum& elements);

    // Runs the portable kernel even where the processor offers AVX2 and FMA (the two agree up to
    // the order of the additions of the running sums; tests compare them). Set before loadChannels.
    void usePortableKernel(bool portable) { portable_ = portable; }

    // Sum of the loaded channels.
    double totalCounts() const { return prefix_[static_cast<std::size_t>(channelCount_)]; }

private:
    // What the located edges were found for: a geometry (by its bits), the channel count and the kernel.
    struct EdgeKey {
        std::uint32_t a0 = 0, A1 = 0, a2 = 0;
        int channels = 0;
        bool portable = false;
        bool operator==(const EdgeKey&) const = default;
    };
    // owner_ and share_ for the geometry, kept for the next spectrum at the same geometry (a survey
    // stabilised at one gain locates its edges once).
    void locateEdges(const StabilizationGeometry& g, int topEdge);

    int channelCount_ = 0;
    bool portable_ = false;
    bool edgesLocated_ = false;
    EdgeKey edgesKey_;
    std::vector<double> prefix_;       // prefix_[n] = counts of channels 0 .. n-1
    std::array<int, 312> owner_{};     // channel holding energy edge m, -1 below channel 0
    std::array<double, 312> share_{};  // share of that channel below the edge (a Single)
};

// The fit input of a stabilised spectrum: element 0 the live time, element 1 chiScaler * 300 / C.
void setFitHeader(TEnergySpectrum& elements, float liveTime, float chiScaler, int mcaChannels);

// Every element less liveTime times the background rate, elements 0 and 1 included.
void subtractBackground(TEnergySpectrum& elements, float liveTime, const TEnergySpectrum& background);

}  // namespace velkor
