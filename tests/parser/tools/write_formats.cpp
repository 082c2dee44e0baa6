// Writes the parser's four file formats from a generated survey folder, for comparing what two
// builds of the engine (64-bit and 32-bit) write for the same input:
//   parser_write_formats generate <folder>     writes the kDAQ files of a small survey
//   parser_write_formats export <folder> <out> reads them and writes out.csv, .gsf, .ngp, .gpx
// Exit status 0 when everything was written and no step reported an error.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "parser/kdaq_parser.h"
#include "parser/support/survey_folder.h"

namespace {

using namespace velkor;

int generate(const std::string& folder) {
    std::filesystem::create_directories(folder);
    test::writeSurveyFolder(folder, 3, 30);
    return 0;
}

std::vector<std::string> surveyFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

int exportAll(const std::string& folder, const std::string& out) {
    const std::vector<std::string> files = surveyFiles(folder);
    if (files.empty()) {
        std::fprintf(stderr, "parser_write_formats: no kDAQ files in %s\n", folder.c_str());
        return 1;
    }
    int errors = 0;
    const auto report = [&errors](const void*, const std::string& message) {
        ++errors;
        std::fprintf(stderr, "%s\n", message.c_str());
    };
    TKDAQParser probe;  // the default template from the first file, as the dialog makes it
    probe.waitForThreads = true;
    probe.onError = report;
    probe.addFile(files.front());
    probe.importFiles();

    TKDAQParser parser;
    parser.waitForThreads = true;
    parser.onError = report;
    parser.setImportTemplate(probe.createDefaultTemplate());
    for (const auto& f : files) parser.addFile(f);
    parser.importFiles();
    parser.synchronize();
    std::filesystem::create_directories(out);
    parser.exportToCSV(out + "/out.csv", ";", ",", -1, false);
    parser.exportToGSF(out + "/out.gsf");
    parser.exportToNGP(out + "/out.ngp");
    parser.exportToGPX(out + "/out.gpx");
    return errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "generate" && argc == 3) return generate(argv[2]);
        if (mode == "export" && argc == 4) return exportAll(argv[2], argv[3]);
        std::fprintf(stderr, "usage: parser_write_formats generate <folder> | export <folder> <out>\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "parser_write_formats: %s\n", e.what());
        return 1;
    }
}
