#include "processing/height_engine_bank.h"

#include <cmath>

namespace velkor {

HeightEngineBank::HeightEngineBank(TNSS& nss, const std::vector<int>& codes, const TResolution& resolution, int lld,
                                   int uld, const CancelToken& cancel)
    : codes_(codes) {
    engines_.reserve(kMaxHeight + 1);
    for (int h = 0; h <= kMaxHeight; ++h) {
        cancel.throwIfCancelled();
        TFitEngine& engine = engines_.emplace_back(static_cast<std::uint16_t>(codes.size()), kEnergyChannels);
        engine.setAnalysisWindow(static_cast<std::uint16_t>(lld), static_cast<std::uint16_t>(uld));
        for (std::size_t j = 0; j < codes.size(); ++j) {
            const TEnergySpectrum s = nss.getSpectrum(static_cast<float>(h), codes[j], resolution, true);
            engine.setStandardSpectrum(static_cast<std::uint16_t>(j), codes[j], s);
        }
    }
}

int heightEngineIndex(double height, bool& offScale) {
    offScale = !(height >= 0 && height <= HeightEngineBank::kMaxHeight);
    if (height < 0) return 0;
    if (offScale) return HeightEngineBank::kMaxHeight;
    return static_cast<int>(std::nearbyint(height));
}

}  // namespace velkor
