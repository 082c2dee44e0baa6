/*
 * Turns typed keV limits into pairs of element numbers in one pass over the rows and hands them to
 * the fit engine in a second, so the parsing, which can throw, is over before the engine is
 * touched.
 */
#include "processing/multiple_windows.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/number_text.h"
#include "core/spectra/spectrum_types.h"

namespace velkor {

namespace {

constexpr int kLastElement = kEnergyChannels - 1;

int wholeNumber(const std::string& cell) {
    std::string_view text(cell);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return 0;
    double v = 0;
    // The 1e9 bound keeps the cast to int in range.
    if (!tryStrToFloat(text, v) || !std::isfinite(v) || std::fabs(v) > 1e9)
        throw Error("Cell does not contain integer value");
    return static_cast<int>(roundHalfEven(v));
}

}  // namespace

std::vector<std::pair<int, int>> windowElements(const std::vector<TWindowRow>& rows) {
    std::vector<std::pair<int, int>> windows;
    for (const TWindowRow& row : rows) {
        const int upper = std::min(wholeNumber(row.uld) / 10, kLastElement);
        // The cap at upper - 1 makes a kept window span at least two elements: LLD 500 with ULD
        // 300 gives upper 30 and lower 29.
        const int lower = std::min(std::max(wholeNumber(row.lld) / 10, 0), upper - 1);
        if (upper < 1 || lower > upper) continue;
        windows.emplace_back(lower, upper);
    }
    return windows;
}

void applyWindows(TFitEngine& engine, const std::vector<TWindowRow>& rows) {
    const std::vector<std::pair<int, int>> windows = windowElements(rows);
    engine.clearAnalysisWindows();
    for (const auto& [lower, upper] : windows)
        engine.addAnalysisWindow(static_cast<std::uint16_t>(lower), static_cast<std::uint16_t>(upper));
}

}  // namespace velkor
