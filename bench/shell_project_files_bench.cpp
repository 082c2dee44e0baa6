// The main window's Save and the template export on survey-sized data, in the page cache
// (/dev/shm when there is one).
//
// Save: a project of 100,000 records with 1,024-channel spectra and 40 columns, saved with its
// backup (the command's path) and by the core's bare SaveAs, each first in every other iteration;
// save_over_SaveAs is the first time over the second (the aim: at most 1.2).
//
// Export: a table of 1,000,000 rows and 40 columns written as CSV through a template naming every
// column; MBps is the bytes of the file per second (the aim: at least 200).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/file_io.h"
#include "base/progress.h"
#include "core/project/gsf_project.h"
#include "shell/project_files.h"
#include "shell/template_export.h"

using namespace velkor;

namespace {

constexpr int kRecords = 100'000;
constexpr int kColumns = 40;
constexpr int kChannels = 1024;
constexpr int kExportRows = 1'000'000;

std::string benchFolder() { return directoryExists("/dev/shm") ? "/dev/shm" : "/tmp"; }

TStringList columnNames() {
    TStringList headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back("Quantity " + std::to_string(c));
    return headers;
}

// Survey-like values: record numbers, times, coordinates and counts of differing lengths.
void fillColumns(TNPA& table) {
    for (int c = 0; c < table.cols(); ++c) {
        const std::span<double> column = table.getColumn(c);
        for (std::size_t r = 0; r < column.size(); ++r) {
            const double x = static_cast<double>(r);
            column[r] = c == 0 ? x : c == 1 ? 45292.5 + x / 86400.0 : (c % 3 == 0 ? x * 0.25 : 52.0 + x * 1e-6 * c);
        }
    }
}

std::unique_ptr<TGSF> benchProject() {
    auto gsf = std::make_unique<TGSF>();
    gsf->Initialize(columnNames(), kRecords);
    fillColumns(*gsf);
    gsf->getSpectra().InitSpectra(kChannels, kRecords);
    for (int r = 0; r < kRecords; ++r) {
        TMCASpectrum& mca = gsf->spectrum(r).MCASpectrum();
        for (int c = 0; c < kChannels; ++c) mca[static_cast<std::size_t>(c)] = static_cast<float>((r + c) % 97);
    }
    return gsf;
}

double secondsOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveWithBackupAgainstSaveAs(benchmark::State& state) {
    const auto gsf = benchProject();
    const std::string file = benchFolder() + "/velkor_bench_save.gsf";
    const std::string bare = benchFolder() + "/velkor_bench_saveas.gsf";
    gsf->SaveAs(file);
    double withBackup = 0, saveAs = 0;
    bool backupFirst = true;
    for (auto _ : state) {
        // Each goes first every other time, so that neither pays for the other's freed pages.
        const auto save = [&] {
            gsf->setFileName(file);
            withBackup += secondsOf([&] { saveWithBackup(*gsf); });
        };
        if (backupFirst) save();
        saveAs += secondsOf([&] { gsf->SaveAs(bare); });
        if (!backupFirst) save();
        backupFirst = !backupFirst;
    }
    state.counters["save_over_SaveAs"] = withBackup / saveAs;
    state.counters["save_s"] = withBackup / static_cast<double>(state.iterations());
    state.counters["SaveAs_s"] = saveAs / static_cast<double>(state.iterations());
    for (const std::string& f : {file, bare, backupFileName(file)}) std::filesystem::remove(f);
}
BENCHMARK(BM_SaveWithBackupAgainstSaveAs)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

void BM_TemplateExportOfALargeTable(benchmark::State& state) {
    TNPA table;
    table.Initialize(columnNames(), kExportRows);
    fillColumns(table);
    const std::string file = benchFolder() + "/velkor_bench_export.csv";
    const TableExportRequest request{&table, columnNames()};
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        FilterAndExportNPA(request, file, silentProgress(), CancelToken::none());
        bytes += std::filesystem::file_size(file);
    }
    state.counters["MBps"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
    std::filesystem::remove(file);
}
BENCHMARK(BM_TemplateExportOfALargeTable)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
