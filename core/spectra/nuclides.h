#pragma once
// Fixed tables shared across the suite: nuclide display names, the factors between Bq/kg and mass
// units, the borehole tool diameter of known probes, detector type names, and the re-binning of
// an energy spectrum to an MCA-like channel count.

#include <string>

#include "core/core_profile.h"
#include "core/spectra/spectrum_types.h"

namespace velkor {

// Nuclide codes are Z * 1000 + A, except radon-222 and the pseudo-nuclides 99001 to 99003.
constexpr int kNuclideBe7 = 4007;
constexpr int kNuclideK40 = 19040;
constexpr int kNuclideCo60 = 27060;
constexpr int kNuclideI131 = 53131;
constexpr int kNuclideCs134 = 55134;
constexpr int kNuclideCs137 = 55137;
constexpr int kNuclidePb212 = 82212;
constexpr int kNuclidePb214 = 82214;
constexpr int kNuclideBi214 = 83214;
constexpr int kNuclideRn222 = 88222;
constexpr int kNuclideTh232 = 90232;
constexpr int kNuclideU238 = 92238;
constexpr int kNuclideCosmics = 99001;
constexpr int kNuclideCosmicsOuter = 99002;
constexpr int kNuclideRn609 = 99003;

// "40-K", "232-Th", ...; "unknown code" for a code the deliverable's table lacks (the parser
// library knows fewer codes than the program).
std::string nuclideCode2name(int code, CoreProfile profile = CoreProfile::Main);

// Bq/kg to the mass unit (percent K, ppm Th and U; as element or oxide), and back. 1 for every
// other code. The stored constants are used as they are, never computed as reciprocals.
float Bq2PPM(int code, bool oxide);
float PPM2Bq(int code, bool oxide);

// Tool diameter in mm of a known logging probe (exact, case-sensitive match), else -1.
int getToolDiameter(const std::string& detectorID);

// "NaI", "CsI", "BGO" (and in the NASVD tool "CeBr3", "EJ200"), else "Unknown".
std::string detectorTypeName(int type, CoreProfile profile = CoreProfile::Main);

// Shares the first oldCount elements out over newCount channels in proportion to their overlap
// (counts preserved); channel 0 then takes element 0, the live time. Raises velkor::Error when
// newCount <= 0 or oldCount is outside 0..300.
TMCASpectrum rebinEnergySpectrum(const TEnergySpectrum& spectrum, int newCount, int oldCount);

}  // namespace velkor
