/*
 * Exports a table as a CSV file, with columns picked and ordered by a template and, on request,
 * each record's spectrum behind them. FilterAndExportNPA checks the request and runs a
 * TableWriter, whose constructor settles the columns and the spectrum choice before the file is
 * opened. Its write step then puts out the header line, formats the rows in blocks and commits the
 * file last. The header counts its spectrum columns with exportSpectrumColumns while the values
 * come from appendSpectrum, so the two must change together. The other functions handle template
 * files, file names and the dialog's settings.
 */
#include "shell/template_export.h"

#include <algorithm>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/row_text_writer.h"
#include "core/project/gsf_project.h"

namespace velkor {
namespace {

// Rows formatted per block.
constexpr std::size_t kRowsPerBlock = 2048;
constexpr int kRawDecimals = 0;
constexpr int kEnergyDecimals = 2;
constexpr int kRebinnedChannels256 = 256;
constexpr int kRebinnedChannels512 = 512;

// A view, not a copy: the text must live until the bytes have been written.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Must name exactly the choices that get past the switch in appendSpectrum to Stabilize, because
// write uses it to decide whether rows have to be formatted in order.
bool needsCalibration(TExportSpectra choice) {
    return choice == TExportSpectra::Energy300 || choice == TExportSpectra::Energy256 ||
           choice == TExportSpectra::Energy512 || choice == TExportSpectra::Fitted300;
}

void appendValues(std::string& out, std::span<const float> values, int decimals) {
    // The comma comes first because the spectrum follows the table's own columns on the line.
    out.push_back(',');
    out += floatsToCommaText(values, static_cast<int>(values.size()), decimals);
}

void appendRebinned(std::string& out, std::span<const float> source, int channels, int decimals) {
    TMCASpectrum target(static_cast<std::size_t>(channels));
    rebinSpectrum(source, target);
    appendValues(out, target, decimals);
}

// The spectrum text of one record, after a comma.
void appendSpectrum(std::string& out, TGSF& project, int row, TExportSpectra choice) {
    const TGammaSpectrum& spectrum = project.spectrum(row);
    switch (choice) {
        case TExportSpectra::None: return;
        case TExportSpectra::Raw:
            out.push_back(',');
            out += spectrum.getSpectrumAsCSV();
            return;
        case TExportSpectra::Raw256:
            appendRebinned(out, spectrum.MCASpectrum(), kRebinnedChannels256, kRawDecimals);
            return;
        default: break;
    }
    TGammaTools& tools = project.gammaTools();
    // Only the calibrated choices get here; None, Raw and Raw256 have returned above.
    const TEnergySpectrum energy = tools.Stabilize(spectrum, 1.0f);
    if (choice == TExportSpectra::Energy300) {
        appendValues(out, energy, kEnergyDecimals);
    } else if (choice == TExportSpectra::Fitted300) {
        // The project's one result object is overwritten for each row, so the fitted spectrum must
        // be taken before the next row's fit.
        TFitresults& results = project.getFitresults();
        tools.ChiSqFit(energy, spectrum._liveTime, results);
        appendValues(out, tools.getFittedSpectrum(results), kEnergyDecimals);
    } else {
        appendRebinned(out, energy, choice == TExportSpectra::Energy256 ? kRebinnedChannels256 : kRebinnedChannels512,
                       kEnergyDecimals);
    }
}

// Holds references to the request and its table, and spans into the table's columns, so both must
// outlive the writer and the table must not change during the export.
class TableWriter {
public:
    TableWriter(const TableExportRequest& request, const std::string& fileName)
        : request_(request), table_(*request.table), fileName_(fileName) {
        TStringList headers = filterAndSortHeaders(table_, request.templateEntries);
        // A template that names none of this table's columns exports them all, just as an empty
        // template does.
        if (headers.empty()) headers = table_.getHeaders();
        for (const std::string& h : headers) {
            columns_.push_back(table_.getColumn(table_.IndexOfHeader(h)));
            headers_.push_back(h);
        }
        // Spectra are switched on only when a project is given, so code that finds spectra_ other
        // than None may use request_.spectraOf without a null check.
        if (request.spectraOf && request.spectra != TExportSpectra::None) spectra_ = request.spectra;
    }

    void write(ProgressSink& progress, const CancelToken& cancel) {
        AtomicFileWriter file(fileName_);
        file.write(bytesOf(headerLine()));
        // The stabilisation and the fit work on the project's one calibration: those rows in order.
        const RowBlockLayout layout{kRowsPerBlock, !needsCalibration(spectra_)};
        writeRowBlocks(
            file, static_cast<std::size_t>(table_.rows()),
            [this](std::size_t begin, std::size_t end, std::string& out) { formatRows(begin, end, out); }, layout,
            progress, cancel);
        // Reached only when every block was written; an exception or a cancel leaves before it.
        file.commit();
    }

private:
    std::string headerLine() const {
        std::string line;
        for (std::size_t c = 0; c < headers_.size(); ++c) {
            if (c) line.push_back(',');
            appendCsvField(line, headers_[c]);
        }
        // mcaChannels reads the project, which may be null when the choice is None, hence the 0 in
        // that case.
        const int n = exportSpectrumColumns(spectra_, spectra_ == TExportSpectra::None ? 0 : mcaChannels());
        for (int i = 1; i <= n; ++i) {
            line += ",Spec_";
            line += std::to_string(i);
        }
        line += "\r\n";
        return line;
    }

    int mcaChannels() const {
        const TGSF& project = *request_.spectraOf;
        // The first record's length stands for the whole table; a project without records gives
        // the channel count of its tools.
        return project.rows() > 0 ? project.spectrum(0).getLength() : project.gammaTools().getMCAchannels();
    }

    void formatRows(std::size_t begin, std::size_t end, std::string& out) const {
        out.clear();
        for (std::size_t r = begin; r < end; ++r) {
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                if (c) out.push_back(',');
                appendFloatToStr(out, columns_[c][r]);
            }
            if (spectra_ != TExportSpectra::None)
                appendSpectrum(out, *request_.spectraOf, static_cast<int>(r), spectra_);
            out += "\r\n";
        }
    }

    const TableExportRequest& request_;
    const TNPA& table_;
    std::string fileName_;
    TStringList headers_;
    std::vector<std::span<const double>> columns_;
    TExportSpectra spectra_ = TExportSpectra::None;
};

}  // namespace

std::string exportTemplateFileName(const std::string& folder, std::string_view name) {
    // The extension is added before the name is made safe, so the check covers the complete file
    // name.
    return includeTrailingPathDelimiter(folder) + safeFileName(std::string(name) + kExportTemplateExtension);
}

TStringList readExportTemplate(const std::string& fileName) {
    TStringList entries;
    for (std::string& line : textToList(readTextFile(fileName)))
        if (!line.empty()) entries.push_back(std::move(line));
    return entries;
}

void writeExportTemplate(const std::string& fileName, const TStringList& entries) {
    writeFileAtomic(fileName, listToText(entries));
}

TStringList filterAndSortHeaders(const TNPA& npa, const TStringList& templateEntries) {
    TStringList headers;
    // The order is the template's: entries B, X, A on a table with A, B, C give B, A. An entry
    // listed twice gives its column twice.
    for (const std::string& entry : templateEntries)
        if (const int c = npa.IndexOfHeader(entry); c >= 0)
            headers.push_back(npa.getHeaders()[static_cast<std::size_t>(c)]);
    return headers;
}

std::string exportFileName(const std::string& baseName, std::string_view item) {
    // Only the file name part is made safe, as the folder's separators have to survive.
    return extractFilePath(baseName) + safeFileName(extractFileName(baseName) + "_" + std::string(item) + ".csv");
}

void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        // Doubling the inner quote turns a"b into "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

int exportSpectrumColumns(TExportSpectra choice, int mcaChannels) {
    switch (choice) {
        case TExportSpectra::None: return 0;
        // Only Raw depends on the records: with 1024 channels it gives 1024 columns, while Raw256
        // still gives 256.
        case TExportSpectra::Raw: return mcaChannels;
        case TExportSpectra::Raw256:
        case TExportSpectra::Energy256: return kRebinnedChannels256;
        case TExportSpectra::Energy512: return kRebinnedChannels512;
        case TExportSpectra::Energy300:
        case TExportSpectra::Fitted300: return kEnergyChannels;
    }
    return 0;
}

void FilterAndExportNPA(const TableExportRequest& request, const std::string& fileName, ProgressSink& progress,
                        const CancelToken& cancel) {
    // Checked before the writer is built, since its constructor dereferences the table.
    if (!request.table) throw Error("No table to export to \"" + fileName + "\"");
    progress.start("Exporting: " + fileName);
    TableWriter(request, fileName).write(progress, cancel);
    progress.done();
}

const SettingTable<TExportTemplateSettings>& exportTemplateSettingTable() {
    using S = TExportTemplateSettings;
    // Built at the first call and kept for the process, so the returned reference stays valid.
    static const SettingTable<S> table{
        text<S, &S::templateName>("Label_TemplateName", "Caption", "file name of the template in use"),
        item<S, &S::spectra>("RG_ExportSpectra", "spectra exported with the raw data"),
    };
    return table;
}

}  // namespace velkor
