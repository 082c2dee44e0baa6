// The modelled cosmic and carrier background on sums made of known amounts of the database's
// spectra plus a known continuum: the amounts, both backgrounds and the refusals.

#include "processing/cosmic_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/cosmic_surveys.h"

namespace velkor {
namespace {

using test::makeCosmicModelDatabase;
using test::makeModelledSum;
using test::ModelTruth;

TEST(CosmicModel, RecoversAmountsAndBothBackgrounds) {
    auto tools = test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels);
    auto nss = makeCosmicModelDatabase();
    ModelTruth t;
    double scaler = 0;
    const TGammaSpectrum sum = makeModelledSum(*tools, *nss, t, scaler);
    // The fit is given the power and count the sum was made with, so the four amounts can be
    // checked against the truth.
    const TCosmicModelFit fit = fitCosmicModel(sum, 1.0f, *tools, *nss, {t.power, scaler, t.count});
    // The continuum follows the power law: 0.5^-1.3 and 0.1^-1.3 times its value at 3000 keV.
    const double e = fit.continuum[299] / std::pow(299 / 300.0, -t.power);
    EXPECT_NEAR(fit.continuum[150] / e, 2.46229, 1e-4);
    EXPECT_NEAR(fit.continuum[30] / e, 19.9526, 1e-3);
    EXPECT_NEAR(fit.cK, t.cK, 1e-3 * t.cK);
    EXPECT_NEAR(fit.cU, t.cU, 1e-3 * t.cU);
    EXPECT_NEAR(fit.cTh, t.cTh, 1e-3 * t.cTh);
    EXPECT_NEAR(fit.cC, t.cC, 1e-3 * t.cC);
    // The rate is the cosmic count per second of live time; the cosmic spectrum below is scaled by
    // it.
    EXPECT_NEAR(fit.rate, t.count / t.liveTime, 1e-9);
    EXPECT_EQ(fit.carrier[0], 0.0f);
    EXPECT_EQ(fit.cosmic[0], 0.0f);
    // Every seventh element from 10 to 283 is sampled, which leaves out both ends of the spectrum.
    for (int i = 10; i < 288; i += 7) {
        SCOPED_TRACE(i);
        const float measured = sum.MCASpectrum()[i] / static_cast<float>(t.liveTime);
        EXPECT_NEAR(fit.fitted[i], measured, 1e-3 * measured + 1e-7);
        // The carrier is a fixed background per second, while the cosmic part is stored per unit
        // of cosmic rate. It has to be multiplied by the rate before the two add up to the
        // measured spectrum.
        EXPECT_NEAR(fit.carrier[i] + fit.cosmic[i] * fit.rate, measured, 1e-3 * measured + 1e-7);
    }

    TGSF gsf;
    test::RecordedProjectEdits edits(gsf);
    storeCosmicModel(edits, fit);
    // Asking the project for the background at the fitted rate must undo the scaling, giving back
    // the fitted spectrum less the carrier.
    const TEnergySpectrum back = gsf.getCosmicBG(static_cast<float>(fit.rate));
    // Starts at 1 because element 0 is not part of the counts.
    for (int i = 1; i < kEnergyChannels; ++i)
        EXPECT_NEAR(back[i], fit.fitted[i] - fit.carrier[i], 1e-4 * std::abs(back[i]) + 1e-7) << i;
    EXPECT_EQ(gsf.getCarrierBG(), fit.carrier);
}

TEST(CosmicModel, RefusesWhatCannotBeFitted) {
    auto tools = test::makeSurveyCalibration(CoreProfile::Main, kEnergyChannels);
    auto full = makeCosmicModelDatabase();
    ModelTruth t;
    double scaler = 0;
    TGammaSpectrum sum = makeModelledSum(*tools, *full, t, scaler);
    auto noLines = makeCosmicModelDatabase(false);
    // Caught by hand because the message matters: it has to name the entry 99001.
    try {
        fitCosmicModel(sum, 1.0f, *tools, *noLines, {});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("99001"), std::string::npos) << e.what();
    }
    // Counts cannot be turned into a rate over 0 seconds, so the complete database does not help
    // here.
    sum._liveTime = 0;
    EXPECT_THROW(fitCosmicModel(sum, 1.0f, *tools, *full, {}), Error);
}

TEST(CosmicModel, CosmicCountOfARange) {
    TGSF gsf;
    gsf.Initialize({"No", "Cosmic"}, 12);
    gsf.getSpectra().InitSpectra(kEnergyChannels, 12);
    for (int r = 0; r < 12; ++r) {
        // The two sources hold different numbers, so a mix-up shows: column 1 has 2.5 in ten rows
        // and then 0, the last channel has the row number. Ten rows of the column give 25.
        gsf.setValue(1, r, r < 10 ? 2.5 : 0.0);
        gsf.spectrum(r).MCASpectrum()[kEnergyChannels - 1] = static_cast<float>(r);
    }
    EXPECT_DOUBLE_EQ(cosmicCountOfRange(gsf, 0, 10, false, 1), 25.0);
    EXPECT_DOUBLE_EQ(cosmicCountOfRange(gsf, 2, 6, true, 0), 2 + 3 + 4 + 5);  // four records summed
    EXPECT_DOUBLE_EQ(cosmicCountOfRange(gsf, 10, 12, false, 1), 1.0);         // 0 raised to 1
    // A bottom of 13 passes the 12 rows, and column 9 does not exist in a table of two.
    EXPECT_THROW(cosmicCountOfRange(gsf, 5, 13, true, 0), Error);
    EXPECT_THROW(cosmicCountOfRange(gsf, 0, 5, false, 9), Error);
}

}  // namespace
}  // namespace velkor
