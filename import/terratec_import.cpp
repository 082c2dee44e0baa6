#include "import/terratec_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

#include "base/error.h"
#include "base/file_date.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/thread_pool.h"
#include "core/calibration/calibration_report.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"
#include "core/spectra/gamma_spectrum.h"
#include "base/step_progress.h"
#include "import/text_import.h"
#include "import/import_memory.h"

namespace velkor {

namespace {

constexpr int kRowsAdded = 4096;                // rows the project grows by when the records fill it
constexpr std::size_t kFirstChannelChar = 124;  // characters before it are not read
constexpr std::size_t kSpectrumFieldLength = kFirstChannelChar + 4 * (kTerratecChannels + 1);

// The value of each byte as a hexadecimal digit, -1 for a byte that is none.
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t[static_cast<std::size_t>('0' + c)] = static_cast<std::int8_t>(c);
    for (int c = 0; c < 6; ++c) {
        t[static_cast<std::size_t>('a' + c)] = static_cast<std::int8_t>(10 + c);
        t[static_cast<std::size_t>('A' + c)] = static_cast<std::int8_t>(10 + c);
    }
    return t;
}();

// The word of four digits low byte first at p; -1 when a digit is not hexadecimal.
int wordAt(const char* p) {
    const auto digit = [p](int i) { return int{kHexDigits[static_cast<unsigned char>(p[i])]}; };
    const int d0 = digit(0), d1 = digit(1), d2 = digit(2), d3 = digit(3);
    if ((d0 | d1 | d2 | d3) < 0) return -1;
    return (d2 * 16 + d3) * 256 + d0 * 16 + d1;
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

// A run of lines parsed on the pool's threads: per line whether it is a record, its values (the
// fields but the spectrum; -1 for one that is not a number), and its 256 channels.
class TerratecLineBlock {
public:
    static constexpr std::size_t kLines = 1024;
    static constexpr std::size_t kGrain = 32;

    struct Reading {
        bool record = false;
        bool sound = true;   // every value a number
        bool comma = false;  // a value that is not a number reads with a decimal comma
        float cosmics = 0;
    };

    explicit TerratecLineBlock(std::size_t fieldCount) : fieldCount_(fieldCount) {}

    bool read(TextLineReader& reader) { return lines_.read(reader, kLines); }
    std::size_t size() const { return lines_.size(); }

    void parse(const CancelToken& cancel) {
        readings_.assign(size(), Reading{});
        values_.resize(size() * (fieldCount_ - 1));
        channels_.resize(size());
        parallelFor(
            size(), kGrain, [this](std::size_t b, std::size_t e) { parseLines(b, e); }, &cancel);
    }

    const Reading& reading(std::size_t i) const { return readings_[i]; }
    const double* values(std::size_t i) const { return values_.data() + i * (fieldCount_ - 1); }
    const TerratecChannels& channels(std::size_t i) const { return channels_[i]; }

private:
    void parseLines(std::size_t begin, std::size_t end) {
        LineFields fields;
        for (std::size_t i = begin; i < end; ++i) {
            splitDelimited(lines_.line(i), ' ', fields);
            fields.removeEmpty();
            Reading& r = readings_[i];
            if (fields.size() != fieldCount_) continue;
            if (!decodeTerratecSpectrum(fields[fieldCount_ - 1], channels_[i], r.cosmics)) continue;
            r.record = true;
            double* v = values_.data() + i * (fieldCount_ - 1);
            for (std::size_t f = 0; f + 1 < fieldCount_; ++f) {
                if (tryStrToFloat(fields[f], v[f])) continue;
                v[f] = -1.0;
                r.sound = false;
                double ignored = 0;
                r.comma = r.comma || parseNumber(fields[f], true, ignored);
            }
        }
    }

    const std::size_t fieldCount_;
    TextLineBlock lines_;
    std::vector<Reading> readings_;
    std::vector<double> values_;
    std::vector<TerratecChannels> channels_;
};

// Reads the records of the files into the rows of the project, from row 0 on. The lines are
// parsed a block at a time on the pool's threads; each record takes the next row in line order.
class TerratecRecordReader {
public:
    TerratecRecordReader(TGSF& project, const std::string& firstFile)
        : project_(project),
          fieldCount_(static_cast<std::size_t>(project.cols() - 1)),
          liveColumn_(requiredColumn(project, "Slive", firstFile)),
          timeColumn_(requiredColumn(project, "Stime", firstFile)),
          block_(fieldCount_) {}

    // The file's share of the progress is the share of its bytes read.
    void readFile(const std::string& file, ProgressSink& progress, const CancelToken& cancel,
                  ImportWarnings& warnings) {
        progress.start("Processing " + extractFileName(file));
        TextLineReader reader(file);
        std::string_view line;
        if (!reader.next(line)) return;  // the header; only the first file's is used
        int notNumbers = 0, decimalCommas = 0;
        while (block_.read(reader)) {
            cancel.throwIfCancelled();
            block_.parse(cancel);
            rows_.clear();
            for (std::size_t i = 0; i < block_.size(); ++i) {
                const TerratecLineBlock::Reading& r = block_.reading(i);
                if (!r.record) {
                    ++skipped_;
                    continue;
                }
                if (!r.sound) ++notNumbers;
                if (r.comma) ++decimalCommas;
                rows_.push_back(i);
            }
            fill(cancel);
            const std::size_t size = reader.fileSize();
            progress.setFraction(size > 0 ? std::min(1.0, static_cast<double>(reader.position()) / size) : 1.0);
        }
        if (notNumbers > 0)
            warnings.add(extractFileName(file),
                         fmt::format("{} record{} with values that are not numbers (read as -1) marked invalid{}",
                                     notNumbers, notNumbers == 1 ? "" : "s",
                                     decimalCommas > 0 ? "; values with a decimal comma are not read" : ""));
    }

    int rowsFilled() const { return row_; }
    int linesSkipped() const { return skipped_; }

private:
    // The block's records into the next rows. Rows come with the records, a block of kRowsAdded at
    // a time (the open rows are cut at the end): the line count only estimates them.
    void fill(const CancelToken& cancel) {
        if (rows_.empty()) return;
        const int first = row_;
        row_ += static_cast<int>(rows_.size());
        while (project_.rows() < row_) project_.addRows(kRowsAdded);
        parallelFor(
            rows_.size(), TerratecLineBlock::kGrain,
            [&](std::size_t b, std::size_t e) {
                for (std::size_t k = b; k < e; ++k) fillRow(first + static_cast<int>(k), rows_[k]);
            },
            &cancel);
    }

    void fillRow(int row, std::size_t line) {
        const TerratecLineBlock::Reading& r = block_.reading(line);
        const double* v = block_.values(line);
        for (std::size_t i = 0; i + 1 < fieldCount_; ++i) project_.setValue(static_cast<int>(i) + 1, row, v[i]);
        project_.SetValid(row, r.sound);
        // Spread over the 512 channels straight into the row's own.
        TGammaSpectrum& s = project_.spectrum(row);
        expand256to512(block_.channels(line), s.MCASpectrum());
        s.TimeStamp = project_.value(timeColumn_, row) / kSecondsPerDay;
        s._liveTime = static_cast<float>(project_.value(liveColumn_, row));
        s.setStabilization(-1.0f, false);
        project_.setValue(project_.cols() - 1, row, r.cosmics);
        project_.setValue(0, row, row);
    }

    TGSF& project_;
    std::size_t fieldCount_;
    int liveColumn_, timeColumn_;
    TerratecLineBlock block_;
    std::vector<std::size_t> rows_;  // the block's lines that are records, in order
    int row_ = 0;
    int skipped_ = 0;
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
                                     ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) try {
    if (files.empty()) throw Error("No Terratec files given");
    const std::vector<std::string> order = terratecImportOrder(files);
    const TStringList headers = projectHeaders(order.front());
    auto project = std::make_unique<TGSF>();
    project->initializeForImport(calibrationFile, headers, 0);
    project->log(0, "Created GSF from Terratec files. Calibration data from " + getFileBaseName(calibrationFile));

    TerratecRecordReader reader(*project, order.front());
    for (const std::string& file : order) reader.readFile(file, progress, cancel, warnings);
    const int skipped = reader.linesSkipped();
    if (reader.rowsFilled() == 0)
        throw Error(
            fmt::format("The Terratec files hold no record that could be read ({} bad input lines skipped)", skipped));
    if (skipped > 0) warnings.add(fmt::format("{} bad input lines skipped", skipped));

    progress.start("Stabilizing spectra ");
    project->removeRow(reader.rowsFilled(), project->rows() - reader.rowsFilled());
    StepProgress step(progress);
    project->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                               step, cancel);
    project->setFileName(changeFileExt(order.front(), ".gsf"));
    progress.done();
    return project;
} catch (...) {
    rethrowNamingFiles(files);
}

}  // namespace velkor
