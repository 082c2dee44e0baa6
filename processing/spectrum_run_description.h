#pragma once
// The texts of a spectrum processor run that do not depend on its window: the captions of the fit
// schemes, the description of a run (kept with the project beside its result table) and the
// naming of the new table of a whole-project run.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "processing/spectrum_batch.h"

namespace velkor {

// The scheme's caption, as the processor's pages name it.
const char* fitSchemeCaption(TFitScheme scheme);

// A run's settings as the user typed them; the grid columns and rows hold their cells' texts.
struct TSpectrumRunTexts {
    TFitScheme scheme = fsFitEach;
    int smartFit = 1;
    int runningAverage = 5;
    TStringList nuclides;                 // the nuclides of the uncertainty grid, its header first
    TStringList uncertainties;            // their uncertainties, the header first
    TStringList windowHeader;             // the headers of the energy window grid
    std::vector<TStringList> windowRows;  // nuclide, lower and upper level of each window
};

// The description lines of a run whose rows went to the table tableName.
TStringList spectrumRunDescription(const TSpectrumRunTexts& run, const std::string& tableName);

// The name the new table of a whole-project run is stored under: askName is asked (nullopt:
// Cancel) until its answer, trimmed, is a name the project file can store (checkStoredName,
// base/stored_name.h). A name the file cannot store is told through tellProblem (the reason) and
// asked again; after no name or Cancel confirmDiscard is asked whether the rows go, and yes gives
// nullopt.
std::optional<std::string> newTableName(const std::function<std::optional<std::string>()>& askName,
                                        const std::function<bool()>& confirmDiscard,
                                        const std::function<void(const std::string&)>& tellProblem = {});

}  // namespace velkor
