#pragma once
// Survey projects for the processing tests: the three-nuclide survey calibration on a detector of
// 300 channels at gain 1, so that a record's stabilised spectrum is its channels, and records that
// are noise-free mixtures of the standard spectra with amounts that change from record to record.

#include <memory>
#include <vector>

#include "tests/core/support/survey_project.h"

namespace velkor::test {

inline std::vector<double> recordAmounts(int r) {
    return {40.0 + 3.0 * (r % 5), 12.0 + 0.5 * (r % 7), r % 4 == 0 ? 0.0 : 20.0 + r % 3};
}

inline float recordLiveTime(int r) { return 1.0f + 0.25f * static_cast<float>(r % 3); }

// rows records of `channels` channels, each the mixture recordAmounts(r) seen for recordLiveTime(r)
// seconds at the given gain; a grid of record number and a height column.
inline std::unique_ptr<TGSF> makeMixtureProject(int rows, int channels = 300, double gain = 1.0) {
    auto gsf = std::make_unique<TGSF>();
    gsf->replaceGammatoolsObject(makeSurveyCalibration(CoreProfile::Main, channels));
    gsf->Initialize({"Spectrum No", "Height"}, rows);
    gsf->getSpectra().InitSpectra(channels, rows);
    for (int r = 0; r < rows; ++r) {
        gsf->setValue(0, r, r);
        gsf->setValue(1, r, 50.0 + r);
        TGammaSpectrum& s = gsf->spectrum(r);
        s.MCASpectrum() = mcaAtGain(recordAmounts(r), recordLiveTime(r), gain, channels);
        s._liveTime = recordLiveTime(r);
        s.setStabilization(static_cast<float>(gain), true);
    }
    gsf->SetAllValid(true);
    return gsf;
}

}  // namespace velkor::test
