#pragma once
// Imports kDAQ files into a project the way the engine chains its importers, for tests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kdaq_generator.h"
#include "parser/importer_json.h"

namespace velkor::test {

struct ReportedError {
    std::uint32_t lineNr;
    std::string message;
};

struct ImportOptions {
    const TImportTemplate* importTemplate = nullptr;
    bool skipPaused = true;
    bool ignoreErrors = false;
    bool fixLegacyIssues = true;
};

// A fresh project holding the one set every importer fills.
void prepareProject(TVelkorProject& project);
// Imports the files in order (fileNr = position) and returns every error reported.
std::vector<ReportedError> importFiles(TVelkorProject& project, const std::vector<std::string>& files,
                                       const ImportOptions& options = {});
// The project's measurements, from position first on, match the expected ones exactly.
void expectMeasurements(const TVelkorProject& project, const std::vector<ExpectedMeasurement>& expected,
                        std::size_t first = 0);
// The line messages of the faulty lines of one file, as the importer words them.
std::vector<std::string> lineMessages(const std::vector<ExpectedLineError>& errors, const std::string& fileName);

}  // namespace velkor::test
