#pragma once
// Survey projects for the project tests: a three-nuclide calibration with physically shaped
// standard spectra, MCA spectra made at a known gain, and a project that fills every section of
// the project file.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/project/gsf_project.h"
#include "core/spectra/nuclides.h"
#include "tests/core/support/physical_spectra.h"

namespace velkor::test {

// K-40, U-238 and Th-232 of the physical standard spectra.
inline std::vector<TEnergySpectrum> surveyStandardSpectra() {
    return {physicalStandardSpectrum(0), physicalStandardSpectrum(1), physicalStandardSpectrum(2)};
}

inline std::unique_ptr<TGammaTools> makeSurveyCalibration(CoreProfile profile = CoreProfile::Main,
                                                          int mcaChannels = 512,
                                                          const std::string& detectorID = "RG10345") {
    auto tools = std::make_unique<TGammaTools>(profile);
    tools->SetNCFdata(detectorID, {"pads 2024", "operator \"A\""}, mcaChannels, {0.0f, 0.6f, 0.0f}, {3, 280}, 45292.5,
                      {"K40", "U238", "Th232"}, {kNuclideK40, kNuclideU238, kNuclideTh232}, {100.0f, 200.0f, 300.0f},
                      surveyStandardSpectra(), {1.0f, 1.0f, 1.0f}, {0.5f, 1.25f, 0.001f}, 1, 1234.5f, 89,
                      {0.45f, 0.75f});
    tools->FNcfGUID = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    return tools;
}

// The channels of a detector with gain `gain` (energy elements per channel, a0 = a2 = 0) that saw
// liveTime seconds of the mixture amounts x standard spectra (counts per second per element).
inline TMCASpectrum mcaAtGain(const std::vector<double>& amounts, double liveTime, double gain, int channels) {
    const std::vector<TEnergySpectrum> standards = surveyStandardSpectra();
    std::vector<double> rate(kEnergyChannels, 0.0);
    for (int e = 2; e < kEnergyChannels; ++e)
        for (std::size_t j = 0; j < standards.size(); ++j) rate[e] += amounts[j] * standards[j][e];
    TMCASpectrum mca(static_cast<std::size_t>(channels), 0.0f);
    for (int n = 0; n < channels; ++n) {
        const double lo = n * gain, hi = (n + 1) * gain;
        double counts = 0.0;
        for (int e = static_cast<int>(std::floor(lo)); e < kEnergyChannels && e < hi; ++e) {
            const double overlap = std::min(hi, e + 1.0) - std::max(lo, static_cast<double>(e));
            if (overlap > 0) counts += overlap * rate[static_cast<std::size_t>(e)];
        }
        mca[static_cast<std::size_t>(n)] = static_cast<float>(counts * liveTime);
    }
    return mca;
}

// A ramp of distinct values per element, so that misplaced elements show.
inline TEnergySpectrum rampSpectrum(float start, float step) {
    TEnergySpectrum s{};
    for (int e = 0; e < kEnergyChannels; ++e) s[e] = start + step * static_cast<float>(e);
    return s;
}

// A project of `rows` records with every section filled: grid values and tags, units, the three
// backgrounds, spectra, output rows, log entries, two result tables and the calibration.
inline std::unique_ptr<TGSF> makeFullProject(CoreProfile profile = CoreProfile::Main, int rows = 6,
                                             int channels = 512) {
    auto gsf = std::make_unique<TGSF>(profile);
    gsf->replaceGammatoolsObject(makeSurveyCalibration(profile, channels));
    gsf->Initialize({"Spectrum No", "Time", "Height \xc3\xa9t\xc3\xa9", "Cosmics"}, rows);
    gsf->getSpectra().InitSpectra(channels, rows);
    for (int r = 0; r < rows; ++r) {
        gsf->setValue(0, r, r);
        gsf->setValue(1, r, 45292.5 + r / 86400.0);
        gsf->setValue(2, r, 0.1 * r - 3.25);
        gsf->setValue(3, r, 1e-300 * r);
        TGammaSpectrum& s = gsf->spectrum(r);
        for (int c = 0; c < channels; ++c)
            s.MCASpectrum()[static_cast<std::size_t>(c)] = static_cast<float>(r * 1000 + c);
        s.TimeStamp = 45292.5 + r / 86400.0;
        s._liveTime = 1.0f + 0.5f * static_cast<float>(r);
        s.setStabilization(0.6f + 0.001f * static_cast<float>(r), r % 2 == 0);
    }
    gsf->SetAllValid(true);
    gsf->SetValid(1, false);
    if (rows > 2) gsf->SetTag(2, true, 4 | 1);
    gsf->setBGSpectrum(rampSpectrum(0.5f, 0.25f));
    gsf->setCosmicBG(rampSpectrum(-1.0f, 0.125f));
    gsf->setCarrierBG(rampSpectrum(3.0f, -0.0625f));
    gsf->InitializeOutputGrid();
    for (int k = 0; k < 3; ++k) {
        TNPA_Row row(static_cast<std::size_t>(gsf->getOutput().cols()));
        for (std::size_t j = 0; j < row.size(); ++j) row[j] = 10.0 * k + 0.5 * static_cast<double>(j);
        gsf->getOutput().appendRow(row);
    }
    // Entries without a sender are stored as their text alone, which must then hold no ';'.
    gsf->log(0, profile == CoreProfile::Main ? "Imported something; with a semicolon" : "Imported something");
    gsf->log(1, "A warning");
    TNPA& batch = gsf->createOutputEX("Batch \xe2\x82\xac 1", gsf->getheadersIncludingFitResults());
    batch.appendRow(TNPA_Row(static_cast<std::size_t>(batch.cols()), 7.5));
    auto other = std::make_unique<TNPA>();
    other->Initialize({"A", "B"}, 2);
    other->setValue(1, 1, -2.5);
    gsf->addOutputEX(std::move(other), "Other");
    return gsf;
}

}  // namespace velkor::test
