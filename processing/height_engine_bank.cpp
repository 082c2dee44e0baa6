/*
 * Builds a ladder of fit engines, one per metre, and works out the height at which a block of
 * table rows was flown. The constructors fill the engines; afterwards flightHeight turns rows into
 * metres and heightEngineIndex turns metres into an index inside the bank. appendFlightHeightLines
 * describes the sources from the same settings.
 */
#include "processing/height_engine_bank.h"

#include <cmath>

namespace velkor {

namespace {

std::vector<BankSpectrum> fromDatabase(const std::vector<int>& codes) {
    std::vector<BankSpectrum> spectra;
    for (int code : codes) spectra.push_back({code, std::nullopt});
    return spectra;
}

}  // namespace

HeightEngineBank::HeightEngineBank(TNSS& nss, const std::vector<int>& codes, const TResolution& resolution, int lld,
                                   int uld, const CancelToken& cancel)
    : HeightEngineBank(nss, fromDatabase(codes), resolution, {{lld, uld}}, cancel) {}

HeightEngineBank::HeightEngineBank(TNSS& nss, const std::vector<BankSpectrum>& spectra, const TResolution& resolution,
                                   const std::vector<std::pair<int, int>>& windows, const CancelToken& cancel) {
    for (const BankSpectrum& s : spectra) codes_.push_back(s.code);
    // Room for all 161 engines up front, so emplace_back never has to move those already filled.
    engines_.reserve(kMaxHeight + 1);
    for (int h = 0; h <= kMaxHeight; ++h) {
        cancel.throwIfCancelled();
        TFitEngine& engine = engines_.emplace_back(static_cast<std::uint16_t>(spectra.size()), kEnergyChannels);
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const auto lo = static_cast<std::uint16_t>(windows[w].first);
            const auto hi = static_cast<std::uint16_t>(windows[w].second);
            if (w == 0) engine.setAnalysisWindow(lo, hi);
            else engine.addAnalysisWindow(lo, hi);
        }
        for (std::size_t j = 0; j < spectra.size(); ++j) {
            const TEnergySpectrum s = spectra[j].fixed
                                          ? *spectra[j].fixed
                                          : nss.getSpectrum(static_cast<float>(h), spectra[j].code, resolution, true);
            engine.setStandardSpectrum(static_cast<std::uint16_t>(j), spectra[j].code, s);
        }
    }
}

int heightEngineIndex(double height, bool& offScale) {
    // Written as a negation so that NaN, which fails both comparisons, counts as off scale; it is
    // not below 0 either, so it ends at kMaxHeight.
    offScale = !(height >= 0 && height <= HeightEngineBank::kMaxHeight);
    if (height < 0) return 0;
    if (offScale) return HeightEngineBank::kMaxHeight;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4; 160.3 has already returned as off
    // scale.
    return static_cast<int>(std::nearbyint(height));
}

double flightHeight(const TNPA& table, const TFlightHeightSettings& s, int first, int count) {
    // elevBase is subtracted only from the column's mean; a fixed elevation is used as it stands.
    const double h = s.useFixedElev ? s.elevFixed : table.getAve(s.height, first, count) - s.elevBase;
    const auto missing = [&](int column) { return column < 0 || column >= table.cols(); };
    if (!s.equivHeight || missing(s.pressure) || missing(s.temperature)) return h;
    const double p = table.getAve(s.pressure, first, count);
    const double t = table.getAve(s.temperature, first, count);
    // The height scales with the ratio of kelvin temperatures and of pressures: h = 100, TCal =
    // 20, t = 0 and p = PCal give 100 * 293.15 / 273.15, about 107.3.
    const double divisor = (t + 273.15) * s.calibrationPoint.PCal;
    const double equivalent = h * (s.calibrationPoint.TCal + 273.15) * p / divisor;
    // A zero divisor or a NaN mean falls back to the uncorrected height.
    return divisor != 0 && std::isfinite(equivalent) ? equivalent : h;
}

void appendFlightHeightLines(const TNPA& table, const TFlightHeightSettings& s, TStringList& lines) {
    const auto header = [&](int column) {
        // An unchosen column (-1) gives an empty name; without the test the cast would make it a
        // huge index.
        return column >= 0 && column < table.cols() ? table.getHeaders()[static_cast<std::size_t>(column)]
                                                    : std::string();
    };
    if (s.useFixedElev) {
        lines.push_back("Used fixed elevation at (m):" + std::to_string(s.elevFixed));
    } else {
        lines.push_back("Used elevation data from: " + header(s.height));
        lines.push_back("Used ground level (in meters): " + std::to_string(s.elevBase));
    }
    if (s.equivHeight) {
        lines.push_back("Used pressure and temp corrected height ");
        lines.push_back("Temperature data from " + header(s.temperature) +
                        ", calibration: " + std::to_string(s.calibrationPoint.TCal));
        lines.push_back("Pressure data from " + header(s.pressure) +
                        ", calibration: " + std::to_string(s.calibrationPoint.PCal));
    }
}

}  // namespace velkor
