#pragma once
// The modelled cosmic and carrier background: the summed spectrum of a record range less a
// cosmic continuum that falls off as a power of the energy, fitted with K, U and Th (the
// carrier's own radioactivity) and a spectrum of cosmic-ray induced lines.

#include "base/setting_table.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "core/spectra/gamma_spectrum.h"
#include "core/standard_spectra/nss_database.h"
#include "processing/cosmic_carrier_classic.h"

namespace velkor {

inline constexpr int kCosmicLinesCode = 99001;

struct TCosmicModelParams {
    double power = 1.3;      // the continuum falls off as E^-power
    double bgScaler = 0.5;   // the continuum at 3000 keV, relative to the mean of 2890 .. 2980 keV
    double cosmicCount = 1;  // counts of the cosmic channel (or column) over the range
};

// What the modelled estimator's window shows and keeps (section "Form_CosmicBGmodel" of the
// project's settings file): the model's parameters (the cosmic count is the range's), the cosmic
// source and the gain the sum is fitted with.
struct TCosmicModelWindowSettings : TCosmicModelParams {
    TCosmicCarrierClassicSettings source;
    double a1 = 1.0;  // the sum's gain (keV per channel) for the fit; the range's own at each binding
    // Kept for the settings file only: the model is always fitted non-negatively and takes the
    // calibration's resolution.
    bool useNNLS = true;
    double c1 = 0.005;
};
// Its settings in the order of their keys.
const SettingTable<TCosmicModelWindowSettings>& cosmicModelSettingTable();

struct TCosmicModelFit {
    TEnergySpectrum summed{};     // the normalised, stabilised sum (element 0 the live time 1)
    TEnergySpectrum fitted{};     // K, U, Th, cosmic lines and continuum; element 0 as summed
    TEnergySpectrum continuum{};  // the modelled cosmic continuum
    TEnergySpectrum carrier{};    // counts per second, elements 1 .. 299
    TEnergySpectrum cosmic{};     // counts per second per unit of cosmic rate, elements 1 .. 299
    float cK = 0, cU = 0, cTh = 0, cC = 0;
    float chi2 = 0;
    double rate = 0;  // cosmic count per second of live time
};

// The cosmic count of records top .. bottom - 1: the last channel of their sum, or (bottom - top)
// times the column's mean over them; at least 1.
double cosmicCountOfRange(const TGSF& gsf, int top, int bottom, bool inLastChannel, int column);
// The same with the sum of those records made already.
double cosmicCountOfRange(const TGSF& gsf, const TGammaSpectrum& sum, int top, int bottom, bool inLastChannel,
                          int column);

// Fits the summed spectrum (its gain set to a1 first) with the database's spectra at elevation 0,
// broadened to the calibration's resolution, over the calibration's lower bound to element 287
// (non-negative). Raises velkor::Error for a sum without live time, a database that lacks one of
// the four spectra, or a fit without a solution.
TCosmicModelFit fitCosmicModel(const TGammaSpectrum& sum, float a1, TGammaTools& tools, TNSS& nss,
                               const TCosmicModelParams& params);

// Replaces the project's cosmic and carrier backgrounds by the fit's and notes it in the log, all
// through the project's edits.
void storeCosmicModel(ProjectEdits& edits, const TCosmicModelFit& fit);

}  // namespace velkor
