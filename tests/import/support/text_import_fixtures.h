#pragma once
// The column-text fixtures written by Python's csv module (tests/tools/text_import_fixtures.py)
// and the reference values it writes beside them.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velkor::test {

// Runs the fixture script for "spectra" or "aux" into the folder; false when it failed.
inline bool writeTextImportFixtures(const std::string& kind, const std::string& folder) {
    const std::string command =
        "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/text_import_fixtures.py' " + kind + " '" + folder + "'";
    return std::system(command.c_str()) == 0;
}

// One row per line of the file: its leading words (up to `words` of them) and then its numbers
// ("nan" read as NaN).
struct ReferenceLine {
    std::vector<std::string> words;
    std::vector<double> numbers;
};

inline std::vector<ReferenceLine> readReferenceLines(const std::string& path, int words = 0) {
    std::vector<ReferenceLine> lines;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        ReferenceLine r;
        std::string w;
        for (int k = 0; k < words && in >> w; ++k) r.words.push_back(w);
        while (in >> w) r.numbers.push_back(std::stod(w));
        lines.push_back(std::move(r));
    }
    return lines;
}

}  // namespace velkor::test
