/*
 * Builds a whole project in memory without reading a file. The calibration comes first, because
 * the project takes it over before its grid and spectra are sized. The 64 mixture spectra are then
 * computed once and copied to the records in turn, which keeps the setup of a large survey cheap.
 * Everything is derived from the record number, so two calls with the same arguments give the same
 * survey.
 */
#pragma once
// A survey for the batch processor's benchmarks: records of 1,024 channels at gains around 0.29
// elements per channel, made from 64 mixtures, with a calibration of three standard spectra or of
// six (the three and shifted copies of them).

#include <memory>
#include <vector>

#include "tests/core/support/survey_project.h"

namespace velkor::test {

inline std::unique_ptr<TGammaTools> batchCalibration(int nuclides, int channels) {
    // The name and code lists below hold six entries and three spectra are always present, so
    // nuclides has to be 3 to 6.
    std::vector<TEnergySpectrum> spectra = surveyStandardSpectra();
    for (int k = 0; k + 3 < nuclides; ++k) {
        TEnergySpectrum s{};
        // Copy k is moved up by 7 * (k + 1) elements at half height: 7, 14 and 21 for six
        // nuclides. The bound drops what would pass the last element.
        for (int e = 2; e + 7 * (k + 1) < kEnergyChannels; ++e) s[e + 7 * (k + 1)] = spectra[k][e] * 0.5f;
        spectra.push_back(s);
    }
    const TStringList names = {"K40", "U238", "Th232", "K40b", "U238b", "Th232b"};
    const TIntArray codes = {19040, 92238, 90232, 19041, 92239, 90233};
    const auto n = static_cast<std::size_t>(nuclides);
    auto tools = std::make_unique<TGammaTools>();
    tools->SetNCFdata("B", {}, channels, {0.0f, 0.29f, 0.0f}, {3, 280}, 45292.5,
                      TStringList(names.begin(), names.begin() + n), TIntArray(codes.begin(), codes.begin() + n),
                      TSingleArray(n, 100.0f), spectra, TSingleArray(n, 1.0f), {0.5f, 1.25f, 0.001f}, 1, 1234.5f, 89,
                      {0.45f, 0.75f});
    return tools;
}

inline std::unique_ptr<TGSF> makeBatchSurvey(int records, int nuclides, int channels = 1024) {
    auto p = std::make_unique<TGSF>();
    p->replaceGammatoolsObject(batchCalibration(nuclides, channels));
    p->Initialize({"Spectrum No", "Height"}, records);
    p->getSpectra().InitSpectra(channels, records);
    std::vector<TMCASpectrum> made;
    for (int k = 0; k < 64; ++k)
        made.push_back(mcaAtGain({40.0 + k % 5, 12.0 + k % 7, 20.0 + k % 3}, 3.0, 0.29, channels));
    for (int r = 0; r < records; ++r) {
        p->setValue(0, r, r);
        p->setValue(1, r, 50.0 + r % 100);
        TGammaSpectrum& s = p->spectrum(r);
        s.MCASpectrum() = made[static_cast<std::size_t>(r % 64)];
        s._liveTime = 1.0f;
        // The gain cycles through seven values from 0.29 to 0.293 while the mixtures cycle through
        // 64, so a pair of both returns only after 448 records.
        s.setStabilization(0.29f + 0.0005f * static_cast<float>(r % 7), true);
    }
    p->SetAllValid(true);
    return p;
}

}  // namespace velkor::test
