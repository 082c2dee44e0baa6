#pragma once
// The random source of the synthetic spectra of a calibration: one generator, seeded once when the
// calibration is made (or by the caller, for repeatable runs), never per spectrum.

#include <cstdint>
#include <random>

namespace velkor {

class TSyntheticRandom {
public:
    // Seeded from the system's entropy source.
    TSyntheticRandom();
    explicit TSyntheticRandom(std::uint64_t seed) : engine_(seed) {}

    void seed(std::uint64_t value) { engine_.seed(value); }

    // Uniform in [0, 1).
    double uniform();
    // Uniform in [0, k), k > 0.
    std::int64_t uniformInt(std::int64_t k);
    // max(0, a normal value with mean m and standard deviation sqrt(m)), m > 0 (polar method).
    double countingNoise(double m);
    // Successes among `trials` trials of probability p (clamped to 0 .. 1).
    std::int64_t binomial(std::int64_t trials, double p);

private:
    std::mt19937_64 engine_;
};

// x raised to a whole number: floor(x), plus 1 when x had a fractional part.
double raiseToWhole(double x);

}  // namespace velkor
