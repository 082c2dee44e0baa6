/*
 * Draws uniform, near-normal and binomial values from one shared 64-bit Mersenne Twister. Every
 * draw advances the same engine, so a seeded run repeats only if the calls come in the same order.
 */
#include "core/calibration/synthetic_random.h"

#include <algorithm>
#include <cmath>

namespace velkor {

TSyntheticRandom::TSyntheticRandom() {
    std::random_device entropy;
    // One entropy() call gives 32 bits, so two fill the 64-bit seed.
    engine_.seed((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
}

double TSyntheticRandom::uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

std::int64_t TSyntheticRandom::uniformInt(std::int64_t k) {
    return std::uniform_int_distribution<std::int64_t>(0, k - 1)(engine_);
}

double TSyntheticRandom::countingNoise(double m) {
    // libstdc++'s normal distribution is the Marsaglia polar method.
    return std::max(0.0, std::normal_distribution<double>(m, std::sqrt(m))(engine_));
}

std::int64_t TSyntheticRandom::binomial(std::int64_t trials, double p) {
    // The negated test also sends a NaN p to 0.
    if (trials <= 0 || !(p > 0.0)) return 0;
    if (p >= 1.0) return trials;
    return std::binomial_distribution<std::int64_t>(trials, p)(engine_);
}

double raiseToWhole(double x) {
    const double whole = std::floor(x);
    return whole == x ? whole : whole + 1.0;
}

}  // namespace velkor
