/*
 * Turns a project into CSV files. exportCSV checks the settings, lets csvExportFiles fix the names
 * and the order, then sends each entry to writeSpectra or writeTable. Both write a header line,
 * let writeRowBlocks call back for the text of a range of lines, and commit last. A spectrum line
 * goes through appendSpectrumLine to appendSpectrumText, which for the forms other than raw works
 * on the project's one calibration and one set of fit results.
 */
#include "processing/csv_export.h"

#include <cstdint>
#include <memory>
#include <span>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/row_text_writer.h"
#include "base/string_list.h"
#include "core/spectra/nuclides.h"

namespace velkor {
namespace {

constexpr int kNotification = 0;
constexpr int kSpectrumDecimals = 2;
constexpr std::size_t kTableRowsPerBlock = 2048;
// The stabilised and fitted forms go line by line on the calling thread: small blocks keep the
// progress moving.
constexpr std::size_t kSpectrumLinesPerBlock = 64;
constexpr const char* kLineEnd = "\r\n";

// A view of the string's own bytes, not a copy, so the string must outlive its use. The header
// strings built inside the file.write calls are temporaries that last until the end of that
// statement.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void appendValues(std::string& out, std::span<const float> values) {
    out += floatsToCommaText(values, static_cast<int>(values.size()), kSpectrumDecimals);
}

// The spectrum text of one block in the chosen form. The stabilised and fitted forms use the
// project's calibration and, for the fit, its fit results.
void appendSpectrumText(std::string& out, TGSF& gsf, const TGammaSpectrum& spectrum, TSpectrumExportForm form) {
    // Raw text returns before gammaTools is touched. The calibration and the fit results are
    // shared by all lines, which is why writeSpectra gives only the raw form the other layout.
    if (form == TSpectrumExportForm::Raw) {
        out += spectrum.getSpectrumAsCSV();
        return;
    }
    TGammaTools& tools = gsf.gammaTools();
    const TEnergySpectrum energy = tools.Stabilize(spectrum, 1.0f);
    switch (form) {
        case TSpectrumExportForm::Stabilized256:
            appendValues(out, rebinEnergySpectrum(energy, 256, kEnergyChannels));
            return;
        case TSpectrumExportForm::Stabilized512:
            appendValues(out, rebinEnergySpectrum(energy, 512, kEnergyChannels));
            return;
        case TSpectrumExportForm::Fitted: {
            // A reference to the project's own results, not a local copy: the fit of each line
            // overwrites that of the line before, and getFittedSpectrum must read it before the
            // next line is begun.
            TFitresults& results = gsf.getFitresults();
            tools.ChiSqFit(energy, spectrum._liveTime, results);
            appendValues(out, tools.getFittedSpectrum(results));
            return;
        }
        // Raw has returned above, so this is Stabilized300: the energy spectrum as it is, without
        // re-binning.
        default: appendValues(out, energy);
    }
}

// Line `line` of the spectra file: the averaged grid values of its block, each followed by a
// comma, then the block's spectrum (the record's own, or the sum of the block's records).
void appendSpectrumLine(std::string& out, TGSF& gsf, std::size_t line, const CsvExportSettings& settings) {
    const int first = static_cast<int>(line) * settings.sum;
    for (const double v : gsf.getRowsAsAverage(first, settings.sum)) {
        appendFloatToStr(out, v);
        out.push_back(',');
    }
    std::unique_ptr<TGammaSpectrum> summed;
    // A summed copy is made only for blocks of two or more records. For a sum of 1 the pointer
    // stays null and the project's own record is used without copying.
    if (settings.sum > 1) summed = gsf.getSpectra().copySpectrum(first, settings.sum);
    appendSpectrumText(out, gsf, summed ? *summed : gsf.spectrum(first), settings.form);
    out += kLineEnd;
}

// One line per whole block: 1005 records with a sum of 10 give 100 lines and leave out the last 5
// records. The division relies on checkSettings having refused a sum below 1.
void writeSpectra(TGSF& gsf, const std::string& path, const CsvExportSettings& settings, ProgressSink& progress,
                  const CancelToken& cancel) {
    AtomicFileWriter file(path);
    file.write(bytesOf(gsf.getHeadersAsCommaText() + ",\"Spectrumdata\"" + kLineEnd));
    // Records after the last whole block are not written.
    const auto lines = static_cast<std::size_t>(gsf.rows() / settings.sum);
    const bool raw = settings.form == TSpectrumExportForm::Raw;
    // Raw lines go in blocks of 2048 / 8 = 256, the other forms in blocks of 64. The second value
    // is true only for raw, whose lines merely read the project.
    const RowBlockLayout layout{raw ? kTableRowsPerBlock / 8 : kSpectrumLinesPerBlock, raw};
    writeRowBlocks(
        file, lines,
        [&](std::size_t begin, std::size_t end, std::string& out) {
            out.clear();
            for (std::size_t line = begin; line < end; ++line) appendSpectrumLine(out, gsf, line, settings);
        },
        layout, progress, cancel);
    // An exception from a block or a cancel skips this line, so only a file with all its lines
    // replaces an earlier one.
    file.commit();
}

// A table: its column names + ",TAGS", then one line per row with its values and ",TAGGED" after
// those of a tagged row; tagged rows are left out when asked.
void writeTable(const TNPA& table, const std::string& path, bool excludeTagged, ProgressSink& progress,
                const CancelToken& cancel) {
    AtomicFileWriter file(path);
    file.write(bytesOf(table.getHeadersAsCommaText() + ",TAGS" + kLineEnd));
    // The table is held by column but written by row, so the column views are fetched once here
    // instead of for every value. They only borrow the table's data, which must not change while
    // the blocks are written.
    std::vector<std::span<const double>> columns;
    for (int c = 0; c < table.cols(); ++c) columns.push_back(table.getColumn(c));
    writeRowBlocks(
        file, static_cast<std::size_t>(table.rows()),
        [&](std::size_t begin, std::size_t end, std::string& out) {
            out.clear();
            for (std::size_t r = begin; r < end; ++r) {
                const bool tagged = table.IsTagged(static_cast<int>(r));
                // Skipped rows leave no blank line, so the file can have fewer lines than the
                // table has rows, and a block of tagged rows alone yields empty text.
                if (tagged && excludeTagged) continue;
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    if (c) out.push_back(',');
                    appendFloatToStr(out, columns[c][r]);
                }
                if (tagged) out += ",TAGGED";
                out += kLineEnd;
            }
        },
        RowBlockLayout{kTableRowsPerBlock, true}, progress, cancel);
    file.commit();
}

// The input table is the project itself, seen as its base TNPA. Result tables are looked up by
// name, and a name that is not found raises an error instead of giving a null reference. Spectra
// entries do not come here, as exportCSV sends them to writeSpectra.
const TNPA& tableOf(const TGSF& gsf, const CsvExportFile& file) {
    if (file.kind == CsvExportFile::Input) return gsf;
    if (file.kind == CsvExportFile::Output) return gsf.getOutput();
    const TNPA* table = gsf.getOutputEX(file.tableName);
    if (!table) throw Error("The project holds no table named " + file.tableName);
    return *table;
}

std::string statusOf(const CsvExportFile& file) {
    switch (file.kind) {
        case CsvExportFile::Spectra: return "Retrieving and translating spectra...";
        case CsvExportFile::Input: return "Storing input data...";
        case CsvExportFile::Output: return "Storing output data...";
        case CsvExportFile::ResultTable: break;
    }
    return "Storing data from " + file.tableName;
}

// Runs before the first file is opened. The lower limit of the sum also protects the division in
// writeSpectra; the sum is checked even when no spectra are asked for.
void checkSettings(const CsvExportSettings& settings) {
    if (!directoryExists(settings.folder)) throw Error("The output folder " + settings.folder + " does not exist.");
    if (settings.sum < kMinExportSum || settings.sum > kMaxExportSum)
        throw Error("\"Sum #\" must be from " + std::to_string(kMinExportSum) + " to " + std::to_string(kMaxExportSum) +
                    ", not " + std::to_string(settings.sum));
}

// The output step's one log entry, naming the last file it wrote.
void logOutputStep(TGSF& gsf, const std::string& lastFile) {
    if (!lastFile.empty()) gsf.log(kNotification, "Exported output data to " + lastFile);
}

}  // namespace

CsvExportSettings TExportWindowSettings::run(const std::string& commonName) const {
    // Copies just the CsvExportSettings part of this object. The dialog edits formIndex and not
    // form, so form has to be set from it here. The cast does no checking: formIndex must lie
    // within 0 to 4, the limits given in exportSettingTable.
    CsvExportSettings s = *this;
    s.name = commonName;
    s.form = static_cast<TSpectrumExportForm>(formIndex);
    return s;
}

const SettingTable<TExportWindowSettings>& exportSettingTable() {
    using S = TExportWindowSettings;
    static const SettingTable<S> table{
        item<S, &S::formIndex>("RG_ExportSpectra", static_cast<int>(TSpectrumExportForm::Raw),
                               static_cast<int>(TSpectrumExportForm::Fitted), "the spectra's format"),
        text<S, &S::folder>("AdvDirectoryEdit1", "Text", "the output folder"),
        checked<S, &S::inputData>("CB_InputData", "the input table"),
        checked<S, &S::processedData>("CB_ProcessedData", "the output and result tables"),
        checked<S, &S::spectra>("CB_Spectra", "the spectra"),
        checked<S, &S::excludeTagged>("CB_ExcludeTagged", "tagged records left out of the tables").shownOnly(),
        whole<S, &S::sum>("Edit_Sum", kMinExportSum, kMaxExportSum, "records per spectrum line").shownOnly(),
    };
    return table;
}

std::vector<CsvExportFile> csvExportFiles(const TGSF& gsf, const CsvExportSettings& settings) {
    const std::string folder = includeTrailingPathDelimiter(settings.folder);
    std::vector<CsvExportFile> files;
    TStringList used;
    const auto add = [&](CsvExportFile::Kind kind, const std::string& item, const std::string& table) {
        const std::string base = safeFileName(settings.name + "_" + item);
        std::string name = base + ".csv";
        // Counts up until the name is free. With the common name "Survey", the output table takes
        // "Survey_output.csv", and a result table called "Output" differs from it by case alone,
        // so it becomes "Survey_Output (2).csv". The test comes after safeFileName because two
        // different table names may turn into the same file name.
        for (int n = 2; indexOfText(used, name) >= 0; ++n) name = base + " (" + std::to_string(n) + ").csv";
        used.push_back(name);
        files.push_back({kind, folder + name, table});
    };
    if (settings.spectra) add(CsvExportFile::Spectra, "spectra", {});
    if (settings.inputData) add(CsvExportFile::Input, "input", {});
    if (settings.processedData) {
        add(CsvExportFile::Output, "output", {});
        for (const std::string& table : gsf.getOutputEXdescriptors()) add(CsvExportFile::ResultTable, table, table);
    }
    return files;
}

std::string proposedExportName(const std::string& projectFileName) {
    const std::string name = extractFileName(projectFileName);
    // "line7.gsf" gives "line7". A name of four characters or fewer gives an empty proposal, which
    // also keeps the subtraction from wrapping below zero.
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::vector<std::string> exportCSV(TGSF& gsf, const CsvExportSettings& settings, ProgressSink& progress,
                                   const CancelToken& cancel) {
    checkSettings(settings);
    std::vector<std::string> written;
    // Declared outside the try block so that the handler can still log the output files finished
    // before a failure.
    std::string lastOutputFile;
    try {
        for (const CsvExportFile& file : csvExportFiles(gsf, settings)) {
            progress.start(statusOf(file));
            if (file.kind == CsvExportFile::Spectra) writeSpectra(gsf, file.path, settings, progress, cancel);
            else writeTable(tableOf(gsf, file), file.path, settings.excludeTagged, progress, cancel);
            // Reached only after the writer has committed, so the list, the log and lastOutputFile
            // name finished files alone.
            written.push_back(file.path);
            if (file.kind == CsvExportFile::Spectra) gsf.log(kNotification, "Exported spectra to " + file.path);
            if (file.kind == CsvExportFile::Input) gsf.log(kNotification, "Exported input data to " + file.path);
            if (file.kind == CsvExportFile::Output || file.kind == CsvExportFile::ResultTable)
                lastOutputFile = file.path;
        }
    } catch (...) {
        // Catches cancelling as well as errors: the finished output is logged, the progress is
        // closed, and the same exception goes on to the caller, who then gets no list of files.
        logOutputStep(gsf, lastOutputFile);
        progress.done();
        throw;
    }
    logOutputStep(gsf, lastOutputFile);
    progress.done();
    return written;
}

}  // namespace velkor
