#pragma once
// Airborne radon along a flight line. The record range is cut into blocks of N consecutive
// records; each block's spectra are summed, stripped of cosmic and carrier background and fitted
// with the database's standard spectra at the block's flight height, which gives one radon value
// per block (fitted amount per second of live time) at the block's centre record. A natural cubic
// spline through the values gives every record of the range its value.
//
// Blocks lie inside the range: block l sums records index + l·N .. index + l·N + 2·(N div 2) - 1
// and is centred on index + l·N + N div 2. Records of the range before the first centre take the
// first block's value, those after the last centre the last block's; records outside the range
// keep their start values (the project's "Radon" column, else -1).

#include <string>
#include <vector>

#include "base/progress.h"
#include "base/setting_table.h"
#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "core/standard_spectra/nss_database.h"
#include "processing/height_engine_bank.h"

namespace velkor {

enum TRadonMethod : int { rmFullFSA = 0, rmWindowedFSA = 1, rmSpectralRatio = 2 };

struct TRadonSettings {
    TRadonMethod method = rmFullFSA;
    int radonTime = 30;  // N, spectra per block
    TFlightHeightSettings height;
    int cosmicType = 0;   // 0 cosmic channel scaling, 1 no cosmic (and no carrier) background
    int cosmic = -1;      // the cosmic column
    int cosmicTime = 30;  // records over which the cosmic column is averaged
    bool subtractCarrier = true;
    // Windows of the windowed fit and the spectral ratio, in elements (10 keV each), both included.
    int lowLLD = 20, lowULD = 20, upLLD = 146, upULD = 166;
    bool subtractWindowBackground = false;  // spectral ratio: window counts above a straight flank line
    bool includeCs = false;                 // full fit: 137Cs too, when the database holds it
    std::string databaseInfo;               // the database's description, for the description lines
};

// What the radon finder's window shows and keeps (section "Form_ARF" of the project's settings
// file): the run's settings as the window edits them, and its map's choices and texts.
struct TRadonFinderWindowSettings : TRadonSettings {
    int methodIndex = method;  // the method's button; -1 for none
    // The windows in keV, steps of 10.
    int lowLLDkeV = 10 * lowLLD, lowULDkeV = 10 * lowULD, upLLDkeV = 10 * upLLD, upULDkeV = 10 * upULD;
    bool subtractWindowBV = subtractWindowBackground;  // the check box, whatever the method
    int X = -1, Y = -1;                                // the map's columns
    double zmin = -1000, zmax = 0;
    int pointSize = 1;
    bool plotAll = false;
    std::string nssText = "<select Elevation Corrections Database>";
    std::string nssInitialDir;  // where the database dialog opens

    // The run's settings: the method and the cosmic type (the first for none), the windows in elements (a tenth of
    // the keV, rounded down), the window background for the spectral ratio only.
    TRadonSettings run() const;
};
// Its settings in the order of their keys.
const SettingTable<TRadonFinderWindowSettings>& radonFinderSettingTable();

struct TRadonResult {
    std::vector<float> radonConcs;  // one per project row
    TEnergySpectrum radonSpec{};    // the radon standard spectrum used
    std::vector<float> positions;   // centre record of each block
    std::vector<float> samples;     // each block's radon value
    TStringList metaData;           // the run's description lines
};

// Sum over elements lo .. hi of the spectrum less, when asked, the straight line fitted through
// the flank elements lo-7 .. lo-3 and hi+3 .. hi+7 (the bounds are first kept within 7 .. 292,
// or 0 .. 299 without the line); 0 when hi < lo.
double windowCount(int lo, int hi, const TEnergySpectrum& spectrum, bool subtractBackground);

class RadonEstimation {
public:
    explicit RadonEstimation(TRadonSettings settings) : settings_(std::move(settings)) {}

    // The start values: the project's column headed "Radon" (case ignored, not the first column),
    // else -1 in every row.
    static std::vector<float> startValues(const TGSF& gsf);

    // Records index .. index + count - 1. Raises velkor::Error, changing nothing, without a
    // database or radon spectra in it, for a range shorter than N or outside the project, or a
    // needed column not chosen; a fit or database failure ends the run with its message;
    // Cancelled when cancelled.
    TRadonResult run(TGSF& gsf, int index, int count, TNSS* nss, ProgressSink& progress,
                     const CancelToken& cancel) const;
    // The refusals of run, without running: raises the same velkor::Error run would.
    void validate(const TGSF& gsf, int index, int count, const TNSS* nss) const;

private:
    TStringList metaLines(const TGSF& gsf, int index, int count) const;

    TRadonSettings settings_;
};

}  // namespace velkor
