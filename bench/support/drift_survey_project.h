/*
 * Builds the whole survey in memory from fixed formulas, so that a given record count describes
 * the same input each time. driftSurveyProject hands the calibration over to a new project, sizes
 * its table and spectra, fills them row by row and makes the output grid last; the caller owns the
 * result. Calibration and spectra take their channel count from one constant and have to agree on
 * it.
 */
#pragma once
// The survey project the load and save benchmarks share: 40 quantities, 1,024-channel records of
// 6 s whose gain drifts slowly around 0.3 (sixteen shapes, 500 records each in turn), under a
// 1,024-channel calibration.

#include <memory>
#include <string>
#include <vector>

#include "core/project/gsf_project.h"
#include "tests/core/support/survey_project.h"

namespace velkor::bench {

inline constexpr int kDriftSurveyColumns = 40;
inline constexpr int kDriftSurveyChannels = 1024;

inline std::unique_ptr<TGammaTools> driftSurveyCalibration() {
    auto tools = std::make_unique<TGammaTools>();
    tools->SetNCFdata("BENCH1024", {}, kDriftSurveyChannels, {0.0f, 0.3f, 0.0f}, {3, 280}, 45292.5,
                      {"K40", "U238", "Th232"}, {kNuclideK40, kNuclideU238, kNuclideTh232}, {100.0f, 200.0f, 300.0f},
                      test::surveyStandardSpectra(), {1.0f, 1.0f, 1.0f}, {0.5f, 1.25f, 0.001f}, 1, 1234.5f, 89,
                      {0.26f, 0.34f});
    return tools;
}

inline std::unique_ptr<TGSF> driftSurveyProject(int records) {
    auto gsf = std::make_unique<TGSF>();
    TStringList headers;
    for (int c = 0; c < kDriftSurveyColumns; ++c) headers.push_back("Quantity " + std::to_string(c));
    gsf->replaceGammatoolsObject(driftSurveyCalibration());
    gsf->Initialize(headers, records);
    gsf->SetAllValid(true);
    gsf->getSpectra().InitSpectra(kDriftSurveyChannels, records);
    std::vector<TMCASpectrum> shapes;
    // Gains run from 0.29 to 0.3095 in steps of 0.0013.
    for (int k = 0; k < 16; ++k)
        shapes.push_back(test::mcaAtGain({40, 25, 30}, 6.0, 0.29 + 0.0013 * k, kDriftSurveyChannels));
    for (int r = 0; r < records; ++r) {
        // Column 2 of record 500 holds 2000.5; below 1,000,000 records no two cells share a value.
        for (int c = 0; c < kDriftSurveyColumns; ++c) gsf->setValue(c, r, c * 1000.0 + r * 0.001);
        // Records 0 to 499 take shape 0 and 7,500 to 7,999 shape 15; record 8,000 starts again at
        // shape 0.
        gsf->setSpectrum(r, shapes[static_cast<std::size_t>((r / 500) % 16)], 6.0f, 45292.5 + r / 86400.0);
    }
    gsf->InitializeOutputGrid();
    return gsf;
}

}  // namespace velkor::bench
