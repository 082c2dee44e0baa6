#pragma once
// Text forms of a detector calibration for people: the short listing of the calibration dialogs,
// the ".asc" text report with its optional spectrum files, and the stripping matrix of the window
// method.

#include <string>

#include "core/core_profile.h"
#include "base/string_list.h"

namespace velkor {

class TGammaTools;

// "NCF file information", the detector ID, the metadata lines, the number of standard spectra and
// one "Nuclide<i> = <name>" line per spectrum.
TStringList getNCFinfoAsStrings(const TGammaTools& calibration);
// The listing of a calibration file; errors of loading pass to the caller.
TStringList getNCFfileInfo(const std::string& fileName, CoreProfile profile = CoreProfile::Main);

// The lines of the text report: 26 in the main program's build; a calibration of the NASVD tool's
// build adds its instrument details, the resolution at 662 keV and the typical count rate, each
// after the line it belongs to. extraLines (any build) follow the last line, "Background
// concentrations (unused therefore unsaved)".
TStringList calibrationReportLines(const TGammaTools& calibration, float PHI, const TStringList& extraLines = {});
// Writes the report to filename (UTF-8, CR LF) and, when StoreSpectraToo, one file of 300 values per
// standard spectrum beside it: "<name less its last 4 characters>_<nuclide name>.asc". Raises
// velkor::Error naming the file that cannot be written; files written before it stay.
void SaveAsText(const TGammaTools& calibration, const std::string& filename, bool StoreSpectraToo, float PHI,
                const TStringList& extraLines = {});

// The stripping ratios of the window method as text; the nuclide windows must have been set.
TStringList getStrippingData(const TGammaTools& calibration);

// The file name of the path without its folder and its last four characters ("" when shorter).
std::string getFileBaseName(const std::string& path);

}  // namespace velkor
