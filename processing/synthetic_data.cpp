/*
 * Simulates a survey from a table of concentrations and writes it to disk. CSV text becomes a
 * table, whose K, U and Th columns are matched to the calibration's standard spectra; run then
 * draws one spectrum per row into a new project and, if asked, into CSV lines, and
 * saveSyntheticData stores both. broadenStandardSpectra affects the result only when called before
 * run, which draws from the standard spectra as they stand in tools.
 */
#include "processing/synthetic_data.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <span>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "core/spectra/nuclides.h"
#include "core/standard_spectra/nss_database.h"

namespace velkor {

namespace {

constexpr float kMinimumSlotProbability = 0.01f;

// Every field of one data line as a Single; line is the file's line number.
void storeFields(TNPA& table, int row, const TStringList& fields, int line, const std::string& fileName) {
    for (std::size_t c = 0; c < fields.size(); ++c) {
        double v = 0;
        if (!tryStrToFloat(fields[c], v)) {
            throw Error(fileName + ": line " + std::to_string(line) + ", column " + std::to_string(c + 1) + ": '" +
                        fields[c] + "' is not a number");
        }
        // Column 0 holds the row number, so field c goes to column c + 1. The cast rounds to
        // single precision: 0.1 is stored as about 0.1000000015.
        table.setValue(static_cast<int>(c) + 1, row, static_cast<float>(v));
    }
}

}  // namespace

// A setting of 0 gives 1 and one of 500 gives 300, which keeps the element loop in csvLine inside
// the spectrum.
int TSyntheticDataSettings::csvElements() const { return std::clamp(csvChannels, 1, kSpectrumElements); }

std::unique_ptr<TNPA> readConcentrationCSV(const std::string& fileName) {
    return concentrationTableFromText(readTextFile(fileName), fileName);
}

std::unique_ptr<TNPA> concentrationTableFromText(std::string_view text, const std::string& fileName) {
    const TStringList lines = textToList(text);
    auto table = std::make_unique<TNPA>();
    TStringList headers{"SpectrumNo"};
    // Empty text is no error: the result has the SpectrumNo column and no rows.
    if (lines.empty()) {
        table->Initialize(headers, 0);
        return table;
    }
    const TStringList names = commaTextToList(lines[0]);
    headers.insert(headers.end(), names.begin(), names.end());
    std::vector<std::pair<int, TStringList>> rows;  // file line number, fields
    for (std::size_t l = 1; l < lines.size(); ++l) {
        if (lines[l].empty()) continue;  // a blank line (often the last) holds no row
        TStringList fields = commaTextToList(lines[l]);
        const int line = static_cast<int>(l) + 1;
        if (fields.size() != names.size())
            throw Error(fileName + ": Column count mismatch at line " + std::to_string(line));
        rows.emplace_back(line, std::move(fields));
    }
    // The rows are gathered first because the table is created with its final row count. Each has
    // as many fields as the header line by now, so storeFields stays within the columns.
    table->Initialize(headers, static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        table->setValue(0, static_cast<int>(r), static_cast<double>(r));
        storeFields(*table, static_cast<int>(r), rows[r].second, rows[r].first, fileName);
    }
    return table;
}

TKUTColumns findKUTColumns(const TNPA& table) {
    return {table.HeaderToColumnIndex("40K"), table.HeaderToColumnIndex("238U"), table.HeaderToColumnIndex("232Th")};
}

std::array<int, 3> kutSpectrumIndexes(const TGammaTools& tools) {
    std::array<int, 3> indexes{};
    // The order K, U, Th must match concColumns in run, which pairs the two arrays by position.
    const int codes[] = {kNuclideK40, kNuclideU238, kNuclideTh232};
    for (std::size_t n = 0; n < indexes.size(); ++n) {
        indexes[n] = tools.nuclideCode2index(codes[n]);
        if (indexes[n] < 0)
            throw Error("The calibration has no standard spectrum of " + nuclideCode2name(codes[n], tools.profile()));
    }
    return indexes;
}

// Written as a negated comparison so that a NaN resolution also counts as none.
bool needsEnteredResolution(const TGammaTools& tools) { return !(tools.getResolutionAsPercent(662.0f) > 0.0f); }

void broadenStandardSpectra(TGammaTools& tools, double resolutionPercent) {
    // Width per sqrt(MeV) that gives the resolution at 0.662 MeV in the system's convention.
    const double b = resolutionPercent * std::sqrt(0.662) / 153.29;
    // For 8 percent, b is 8 * 0.8136 / 153.29, about 0.0425. Only this term is set; the other two
    // stay 0.
    const TResolution kernel{0.0f, static_cast<float>(b), 0.0f};
    // Each result replaces its source in tools, so a second call would broaden spectra that are
    // already broadened.
    for (int i = 0; i < tools.getNoOfSS(); ++i) tools.SetSS(i, broadenSpectrum(tools.getSS(i), kernel));
}

std::string SyntheticDataGenerator::csvLine(const TNPA& table, int row, const TEnergySpectrum& spectrum) const {
    std::string line = table.getRowAsCommaText(row, false) + "," + floatToStrF(settings_.liveTime, 2);
    // Only the elements are divided: 120 counts at a live time of 4 s are written as 30.00, while
    // the live time field stays 4.00.
    const double divisor = settings_.normalizeOnLiveTime ? settings_.liveTime : 1.0;
    for (int e = 0; e < settings_.csvElements(); ++e) line += "," + floatToStrF(spectrum[e] / divisor, 2);
    return line;
}

TSyntheticData SyntheticDataGenerator::run(TGammaTools& tools, const TNPA& table, const TKUTColumns& columns,
                                           bool asPPM, bool asOxides, ProgressSink& progress,
                                           const CancelToken& cancel) const {
    // This check and the search for the standard spectra come before the first change to tools, so
    // a failure in either leaves the calibration as it was.
    if (!columns.complete()) throw Error("No proper K, U, or Th column found - check your input data");
    const std::array<int, 3> spectra = kutSpectrumIndexes(tools);
    const int concColumns[] = {columns.K, columns.U, columns.Th};
    // A given seed is used as it is, even 0, since the test is whether one is present. Otherwise
    // two 32-bit draws form the upper and lower half of a 64-bit seed.
    tools.setRandomSeed(seed_ ? *seed_ : (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}());
    // The gain must be set before initializeForImport, because the project takes its copy of the
    // calibration there.
    for (int p = 0; p < 3; ++p) tools.setStabPar(p, p == 1 ? 1.0f : 0.0f);

    TSyntheticData out;
    if (settings_.saveAsCSV) {
        std::string header;
        for (const std::string& h : table.getHeaders()) header += (header.empty() ? "" : ",") + h;
        out.csvLines.push_back(header + ",livetime,#0,#1,etc...");
    }
    out.gsf = std::make_unique<TGSF>(tools.profile());
    TGSF& gsf = *out.gsf;
    const int rows = table.rows();
    gsf.initializeForImport(tools, table.getHeaders(), rows);
    for (int c = 0; c < table.cols(); ++c) std::ranges::copy(table.getColumn(c), gsf.getColumn(c).begin());

    progress.start("Generating spectra");
    // Indexed by standard spectrum, not by table column. The array is reused for every row: the
    // loop overwrites the same three entries each time and the others stay 0.
    TSingleArray conc(static_cast<std::size_t>(tools.getNoOfSS()), 0.0f);
    // Read once, so all spectra of a generation carry the same time.
    const TDateTime now = nowLocal();
    for (int r = 0; r < rows; ++r) {
        // A stop discards the unfinished project and CSV lines with out, but tools keeps its new
        // seed and gain.
        cancel.throwIfCancelled();
        for (int n = 0; n < 3; ++n)
            conc[static_cast<std::size_t>(spectra[n])] =
                std::max(0.0f, static_cast<float>(table.value(concColumns[n], r)));
        const TEnergySpectrum s =
            tools.generateTestSpectrum300FullyBinomial(conc, settings_.liveTime, kMinimumSlotProbability);
        gsf.spectrum(r).setData(now, settings_.liveTime, s, 1.0f, true);
        if (settings_.saveAsCSV) out.csvLines.push_back(csvLine(table, r, s));
        progress.setFraction(static_cast<double>(r + 1) / rows);
    }
    // The row index replaces column 0 in the project only. The CSV lines were made from table and
    // keep its own first column.
    if (gsf.cols() > 0)
        for (int r = 0; r < rows; ++r) gsf.setValue(0, r, r);
    gsf.InitializeOutputGrid();
    gsf.setConcUnits(asPPM, asOxides);
    progress.done();
    return out;
}

void saveSyntheticData(TSyntheticData& data, const std::string& gsfFileName, ProgressSink& progress,
                       const CancelToken& cancel) {
    progress.start("Saving " + gsfFileName);
    // The CSV file is written first and put in place once the project's file is complete, just
    // before that is: a stop or a failure of either leaves both names as they were.
    std::optional<AtomicFileWriter> csv;
    if (!data.csvLines.empty()) {
        const std::string text = listToText(data.csvLines);
        csv.emplace(changeFileExt(gsfFileName, ".csv"));
        csv->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    bool csvPlaced = false;  // once, also when both names are the same
    BeforeReplacing placeCsv(gsfFileName, [&] {
        // std::exchange sets the flag before commit runs, so a call that arrives during the commit
        // finds it set and does not commit again.
        if (csv && !std::exchange(csvPlaced, true)) csv->commit();
    });
    data.gsf->setFileName(gsfFileName);
    data.gsf->Save(progress, cancel);
    progress.done();
}

}  // namespace velkor
