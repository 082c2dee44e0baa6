#pragma once
// The generated surveys of the import benchmarks, one format each, in a scratch folder that goes
// with the survey object, beside the calibration file of the import tests' survey. The records
// are those of the import tests' generators; the writers add their files to the survey.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/support/sdf_survey_file.h"
#include "import/generic_spectra_import.h"
#include "import/ndl_tools_v2.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/ndl_stream_generator.h"
#include "tests/import/support/survey_files.h"
#include "tests/parser/support/survey_folder.h"

namespace velkor::bench {

struct ImportSurvey {
    NdlScratchFolder folder;
    std::string ncf = folder.file("detector.ncf");
    std::vector<std::string> files;
    double bytes = 0;  // of all the files

    ImportSurvey() { test::makeSurveyCalibration()->SaveAs(ncf); }
    ImportSurvey(const ImportSurvey&) = delete;
    ImportSurvey& operator=(const ImportSurvey&) = delete;

    void add(const std::string& path) {
        files.push_back(path);
        bytes += static_cast<double>(std::filesystem::file_size(path));
    }
};

// The SDF survey file of the SDF benchmarks, moved into the survey's folder.
inline void writeSdfSurvey(ImportSurvey& s, int records) {
    const SdfSurveyFile made(records);
    const std::string path = s.folder.file("survey.sdf");
    std::filesystem::rename(made.sdf, path);
    s.add(path);
}

// Terratec AGRS text: `flights` files of `records` one-second records each (256 channels in
// hexadecimal, about 1.2 KB a line), numbered on from one file to the next.
inline void writeTerratecSurvey(ImportSurvey& s, int flights, int records) {
    for (int f = 0; f < flights; ++f) {
        const std::string path = s.folder.file(fmt::format("flight_{}.txt", f));
        test::writeTerratecFlight(path, f * records, records);
        s.add(path);
    }
}

// One GRE logging run of the 500-channel probe (1,052 bytes a record).
inline void writeGreSurvey(ImportSurvey& s, int records) {
    const std::string path = s.folder.file("run.gre");
    test::writeGreRun(path, records);
    s.add(path);
}

// An NDL version-1 (NDF) stream of one-second spectra of 512 channels with a height and a
// temperature each second (about 2 KB a spectrum).
inline void writeNdfSurvey(ImportSurvey& s, int spectra) {
    const std::string path = s.folder.file("logger.ndl");
    test::writeNdfLogger(path, spectra);
    s.add(path);
}

// Generic text spectra: a header line, then per line a height, a live time and a time (decimal
// comma), then kTextSpectraChannels channel counts, semicolon-separated, CR LF (about 3.1 KB a
// line).
constexpr int kTextSpectraChannels = 1024;

inline void writeTextSpectraSurvey(ImportSurvey& s, int lines) {
    const std::string path = s.folder.file("spectra.csv");
    std::ofstream o(path, std::ios::binary);
    std::mt19937 random(34);
    std::poisson_distribution<int> counts(40);
    o << "Height;LT;Time";
    for (int c = 0; c < kTextSpectraChannels; ++c) o << ";Ch" << c;
    o << "\r\n";
    std::string line;
    for (int r = 0; r < lines; ++r) {
        line = fmt::format("{:.2f};0,998;{:.8f}", 60 + r % 50 * 0.25, 45000 + r / 86400.0);
        std::replace(line.begin(), line.end(), '.', ',');
        for (int c = 0; c < kTextSpectraChannels; ++c) fmt::format_to(std::back_inserter(line), ";{}", counts(random));
        o << line << "\r\n";
    }
    o.close();
    s.add(path);
}

// The settings that read that file: the height kept, then the live time, the time and the channels.
inline GenericSpectraSettings textSpectraSettings(const std::string& calibrationFile) {
    GenericSpectraSettings s;
    s.layout.separator = ';';
    s.layout.decimalComma = true;
    s.importColumns = {0};
    s.importNames = {"Height"};
    s.liveTimeColumn = 1;
    s.timeColumn = 2;
    s.firstChannelColumn = 3;
    s.channelCount = kTextSpectraChannels;
    s.calibrationFile = calibrationFile;
    return s;
}

// kDAQ JSON files of `seconds` seconds each: per second one 1,024-channel spectrum, five GPS fixes
// and now and then a temperature (about 14 MB a file of an hour); each file carries the
// calibration.
inline void writeKdaqSurvey(ImportSurvey& s, int fileCount, int seconds) {
    for (const std::string& path : test::writeSurveyFolder(s.folder.path(), fileCount, seconds)) s.add(path);
}

// An NDL version-2 stream of the shape's survey.
inline void writeNdlSurvey(ImportSurvey& s, const test::NdlSurveyShape& shape) {
    const std::string path = s.folder.file("survey.ndl");
    const std::vector<std::uint8_t> bytes = test::generateNdlSurvey(shape);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    s.add(path);
}

}  // namespace velkor::bench
