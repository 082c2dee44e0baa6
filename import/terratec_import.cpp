#include "import/terratec_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_date.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "core/calibration/calibration_report.h"
#include "core/project/gsf_project.h"
#include "core/spectra/gamma_spectrum.h"
#include "base/step_progress.h"
#include "import/text_import.h"

namespace velkor {

namespace {

constexpr int kRowsAdded = 4096;                // rows the project grows by when the records fill it
constexpr std::size_t kFirstChannelChar = 124;  // characters before it are not read
constexpr std::size_t kSpectrumFieldLength = kFirstChannelChar + 4 * (kTerratecChannels + 1);

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The word of four digits low byte first at p; -1 when a digit is not hexadecimal.
int wordAt(const char* p) {
    const int d[4] = {hexDigit(p[0]), hexDigit(p[1]), hexDigit(p[2]), hexDigit(p[3])};
    if (std::min({d[0], d[1], d[2], d[3]}) < 0) return -1;
    return (d[2] * 16 + d[3]) * 256 + d[0] * 16 + d[1];
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

TStringList namesOf(const LineFields& fields) {
    TStringList names;
    for (std::string_view f : fields.fields()) names.emplace_back(f);
    return names;
}

// The column the header names, found by a part of its name; refused when there is none.
int requiredColumn(const TGSF& project, std::string_view part, const std::string& file) {
    const int column = project.HeaderToColumnIndex(part);
    if (column < 0) throw Error(fmt::format("The header of {} has no \"{}\" column", file, part));
    return column;
}

// The data lines of each file, the header line not counted.
std::vector<int> recordLineCounts(const std::vector<std::string>& files) {
    std::vector<int> counts;
    for (const std::string& f : files) counts.push_back(std::max(0, countTextFileLines(f) - 1));
    return counts;
}

// Reads the records of the files into the rows of the project, from row 0 on.
class TerratecRecordReader {
public:
    TerratecRecordReader(TGSF& project, const std::string& firstFile)
        : project_(project),
          fieldCount_(static_cast<std::size_t>(project.cols() - 1)),
          liveColumn_(requiredColumn(project, "Slive", firstFile)),
          timeColumn_(requiredColumn(project, "Stime", firstFile)) {}

    void readFile(const std::string& file, int lines, ProgressSink& progress, const CancelToken& cancel,
                  ImportWarnings& warnings) {
        progress.start("Processing " + extractFileName(file));
        TextLineReader reader(file);
        std::string_view line;
        if (!reader.next(line)) return;  // the header; only the first file's is used
        notNumbers_ = decimalCommas_ = 0;
        for (int k = 1; reader.next(line); ++k) {
            if ((k & 1023) == 0) cancel.throwIfCancelled();
            progress.setFraction(lines > 0 ? std::min(1.0, static_cast<double>(k) / lines) : 1.0);
            if (!take(line)) ++skipped_;
        }
        if (notNumbers_ > 0)
            warnings.add(extractFileName(file),
                         fmt::format("{} record{} with values that are not numbers (read as -1) marked invalid{}",
                                     notNumbers_, notNumbers_ == 1 ? "" : "s",
                                     decimalCommas_ > 0 ? "; values with a decimal comma are not read" : ""));
    }

    int rowsFilled() const { return row_; }
    int linesSkipped() const { return skipped_; }

private:
    bool take(std::string_view line) {
        splitDelimited(line, ' ', fields_);
        fields_.removeEmpty();
        if (fields_.size() != fieldCount_) return false;
        float cosmics = 0;
        if (!decodeTerratecSpectrum(fields_[fieldCount_ - 1], channels_, cosmics)) return false;
        // Rows come with the records, a block at a time (the open rows are cut at the end): the
        // line count only estimates them.
        if (row_ == project_.rows()) project_.addRows(kRowsAdded);
        bool sound = true, comma = false;
        for (std::size_t i = 0; i + 1 < fieldCount_; ++i) {
            double v = 0;
            if (!tryStrToFloat(fields_[i], v)) {
                v = -1.0;
                sound = false;
                double ignored = 0;
                comma = comma || parseNumber(fields_[i], true, ignored);
            }
            project_.setValue(static_cast<int>(i) + 1, row_, v);
        }
        project_.SetValid(row_, sound);
        if (!sound) ++notNumbers_;
        if (comma) ++decimalCommas_;
        expand256to512(channels_, spectrum_);
        project_.setSpectrum(row_, spectrum_, static_cast<float>(project_.value(liveColumn_, row_)),
                             project_.value(timeColumn_, row_) / kSecondsPerDay);
        project_.setValue(project_.cols() - 1, row_, cosmics);
        project_.setValue(0, row_, row_);
        ++row_;
        return true;
    }

    TGSF& project_;
    std::size_t fieldCount_;
    int liveColumn_, timeColumn_;
    LineFields fields_;
    TerratecChannels channels_{};
    TMCASpectrum spectrum_;
    int row_ = 0;
    int skipped_ = 0;
    int notNumbers_ = 0, decimalCommas_ = 0;  // records of the current file
};

// The project's headers from the first file's header line.
TStringList projectHeaders(const std::string& firstFile) {
    TextLineReader reader(firstFile);
    std::string_view line;
    if (!reader.next(line) || isBlankLine(line)) throw Error(firstFile + " is empty: it has no header line");
    TStringList names = terratecHeaderNames(decodeTextLine(line));
    if (names.size() < 2) throw Error(fmt::format("The header of {} names no value fields", firstFile));
    names.pop_back();
    names.insert(names.begin(), "Spectrum no");
    names.push_back("Cosmics");
    return names;
}

}  // namespace

TStringList terratecHeaderNames(std::string_view line) {
    std::string text(line);
    std::replace(text.begin(), text.end(), '_', ',');
    LineFields fields;
    splitCommaText(text, ',', false, fields);
    fields.removeEmpty();
    if (fields.size() > 1) return namesOf(fields);
    splitDelimited(line, ' ', fields);
    fields.removeEmpty();
    return namesOf(fields);
}

bool decodeTerratecSpectrum(std::string_view field, TerratecChannels& channels, float& cosmics) {
    const std::string_view s = trimmed(field);
    if (s.size() < kSpectrumFieldLength) return false;
    const char* p = s.data() + kFirstChannelChar;
    for (std::size_t i = 0; i < channels.size(); ++i, p += 4) {
        const int w = wordAt(p);
        if (w < 0) return false;
        channels[i] = static_cast<float>(w);
    }
    const int w = wordAt(p);
    if (w < 0) return false;
    cosmics = static_cast<float>(w);
    return true;
}

std::vector<std::string> terratecImportOrder(const std::vector<std::string>& files) {
    std::vector<TDateTime> dates;
    for (const std::string& f : files) dates.push_back(fileModifiedLocal(f));
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dates[a] < dates[b]; });
    std::vector<std::string> sorted;
    for (std::size_t i : order) sorted.push_back(files[i]);
    return sorted;
}

std::unique_ptr<TGSF> importTerratec(const std::vector<std::string>& files, const std::string& calibrationFile,
                                     ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) {
    if (files.empty()) throw Error("No Terratec files given");
    const std::vector<std::string> order = terratecImportOrder(files);
    const TStringList headers = projectHeaders(order.front());
    const std::vector<int> lines = recordLineCounts(order);
    auto project = std::make_unique<TGSF>();
    project->initializeForImport(calibrationFile, headers, 0);
    project->log(0, "Created GSF from Terratec files. Calibration data from " + getFileBaseName(calibrationFile));

    TerratecRecordReader reader(*project, order.front());
    for (std::size_t i = 0; i < order.size(); ++i) reader.readFile(order[i], lines[i], progress, cancel, warnings);
    const int skipped = reader.linesSkipped();
    if (reader.rowsFilled() == 0)
        throw Error(
            fmt::format("The Terratec files hold no record that could be read ({} bad input lines skipped)", skipped));
    if (skipped > 0) warnings.add(fmt::format("{} bad input lines skipped", skipped));

    progress.start("Stabilizing spectra ");
    project->removeRow(reader.rowsFilled(), project->rows() - reader.rowsFilled());
    StepProgress step(progress);
    project->RedoStabilization(10000, 50, 3.0f, 60.0f, false, step, cancel);
    project->setFileName(changeFileExt(order.front(), ".gsf"));
    progress.done();
    return project;
}

}  // namespace velkor
