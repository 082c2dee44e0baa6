#pragma once
// The calibration's text report as each build writes it: the NASVD tool's build adds the
// instrument details, the resolution at 662 keV and the typical count rate to the main report,
// and any build can append lines of the caller's after the background line.

#include <string>

#include "core/calibration_report.h"
#include "core/string_list.h"

namespace velkor {

class TGammaTools;

// calibrationReportLines, with the NASVD tool's lines when the calibration is of that build and
// extraLines after "Background concentrations (unused therefore unsaved)".
TStringList calibrationReportLines(const TGammaTools& calibration, float PHI, const TStringList& extraLines);

// SaveAsText with the report of calibrationReportLines above.
void SaveAsText(const TGammaTools& calibration, const std::string& filename, bool StoreSpectraToo, float PHI,
                const TStringList& extraLines);

}  // namespace velkor
