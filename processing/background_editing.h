#pragma once
// The project's three background spectra as the background editor shows and edits them: tab 0
// the generic background, tab 1 the carrier background, tab 2 the cosmic background.

#include <array>
#include <string>

#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"

namespace velkor {

enum class BackgroundTab { Generic = 0, Carrier = 1, Cosmic = 2 };

struct TBackgroundPlot {
    std::string title;
    std::array<double, kEnergyChannels> y{};  // each value at least 0.0001 (a logarithmic axis)
    double axisMin = 0, axisMax = 0;          // M / 10000 .. M, M the largest value (at least -1)
};

// The stored spectrum of a tab (the cosmic one per unit of cosmic value, as exported).
TEnergySpectrum backgroundOf(const TGSF& gsf, BackgroundTab tab);
// A tab's spectrum set or cleared through the project's edits.
void setBackgroundOf(ProjectEdits& edits, BackgroundTab tab, const TEnergySpectrum& spectrum);
void clearBackgroundOf(ProjectEdits& edits, BackgroundTab tab);
// What the chart shows for a tab: the cosmic background times 1000.
TBackgroundPlot backgroundPlot(const TGSF& gsf, BackgroundTab tab);

}  // namespace velkor
