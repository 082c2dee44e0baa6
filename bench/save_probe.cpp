// A helper of scripts/kill-test-saves: saves or checks a project whose every cell holds one
// generation number, so that a file cut or mixed by a killed save shows.
//   save_probe write <file> <generation>   saves the project of that generation with its backup
//                                          (the file it replaces becomes "<name>.bak")
//   save_probe check <file>                prints the generation the file holds; exit code 1
//                                          with the reason when it does not load or is mixed

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/project/gsf_project.h"
#include "shell/project_files.h"

using namespace velkor;

namespace {

constexpr int kRecords = 20'000;
constexpr int kColumns = 20;
constexpr int kChannels = 1024;

void write(const std::string& file, int generation) {
    TGSF gsf;
    TStringList headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back("Column " + std::to_string(c));
    gsf.Initialize(headers, kRecords);
    gsf.SetAllValid(true);
    gsf.getSpectra().InitSpectra(kChannels, kRecords);
    const TMCASpectrum channels(kChannels, static_cast<float>(generation));
    for (int r = 0; r < kRecords; ++r) {
        for (int c = 0; c < kColumns; ++c) gsf.setValue(c, r, generation);
        gsf.setSpectrum(r, channels, 1.0f, 45292.5);
    }
    gsf.InitializeOutputGrid();
    gsf.setFileName(file);
    saveWithBackup(gsf);
}

int check(const std::string& file) {
    TGSF gsf;
    gsf.LoadFromFile(file);
    if (gsf.rows() != kRecords || gsf.cols() != kColumns) throw std::runtime_error("wrong size");
    const double generation = gsf.value(0, 0);
    for (int r = 0; r < kRecords; ++r) {
        for (int c = 0; c < kColumns; ++c)
            if (gsf.value(c, r) != generation) throw std::runtime_error("cells of two generations");
        for (float v : gsf.spectrum(r).MCASpectrum())
            if (v != static_cast<float>(generation)) throw std::runtime_error("spectra of two generations");
    }
    std::printf("%d\n", static_cast<int>(generation));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 2 ? argv[1] : "";
        if (mode == "write" && argc == 4) {
            write(argv[2], std::atoi(argv[3]));
            return 0;
        }
        if (mode == "check" && argc == 3) return check(argv[2]);
        std::fprintf(stderr, "usage: save_probe write <file> <generation> | check <file>\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
