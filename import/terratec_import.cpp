#include "import/terratec_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The 257 words of the groups at p (1028 characters) as floats; false when a character is not a
// hexadecimal digit.
bool decodeGroups(const char* p, float* words) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen characters at a time: their digits' values, the pairs of digits as bytes in 16-bit
    // lanes, each two bytes as a word, low byte first, in a 32-bit lane.
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5);
    const __m128i lower = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a'), ten = _mm_set1_epi8(10);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF), lowWords = _mm_set1_epi32(0x0000FFFF);
    for (; i + 4 <= kTerratecChannels; i += 4, p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i d = _mm_sub_epi8(v, zero);
        const __m128i l = _mm_sub_epi8(_mm_or_si128(v, lower), a);
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, five), l);
        if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
        const __m128i nibbles = _mm_or_si128(_mm_and_si128(isDigit, d), _mm_and_si128(isLetter, _mm_add_epi8(l, ten)));
        const __m128i bytes =
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, lowBytes), 4), _mm_srli_epi16(nibbles, 8));
        const __m128i w = _mm_and_si128(_mm_or_si128(bytes, _mm_srli_epi32(bytes, 8)), lowWords);
        _mm_storeu_ps(words + i, _mm_cvtepi32_ps(w));
    }
#endif
    for (; i <= kTerratecChannels; ++i, p += 4) {
        const int w = wordAt(p);
        if (w < 0) return false;
        words[i] = static_cast<float>(w);
    }
    return true;
}

// The 256 channels spread over the 512 of the row, as expand256to512 spreads them: every value
// is a whole number below 65536, so each sum of quarters is exact whichever way it is formed.
void spreadOver512(const TerratecChannels& v, float* out) {
    out[0] = v[0];
    std::size_t i = 1;
#if defined(__SSE2__)
    // Four pairs (2i - 1, 2i) at a time, by the same operations.
    const __m128 quarter = _mm_set1_ps(0.25f), half = _mm_set1_ps(0.5f);
    for (; i + 4 <= kTerratecChannels; i += 4) {
        const __m128 before = _mm_loadu_ps(v.data() + i - 1), at = _mm_loadu_ps(v.data() + i);
        const __m128 odd = _mm_add_ps(_mm_mul_ps(quarter, before), _mm_mul_ps(quarter, at));
        const __m128 even = _mm_mul_ps(half, at);
        _mm_storeu_ps(out + 2 * i - 1, _mm_unpacklo_ps(odd, even));
        _mm_storeu_ps(out + 2 * i + 3, _mm_unpackhi_ps(odd, even));
    }
#endif
    for (; i < kTerratecChannels; ++i) {
        out[2 * i - 1] = 0.25f * v[i - 1] + 0.25f * v[i];
        out[2 * i] = 0.5f * v[i];
    }
    out[1] = 0.5f;
    out[511] = 0.0f;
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
    // A line that is a record, read in one pass: the fields are the runs of bytes above the blank,
    // the last the spectrum field, whose groups are decoded where they stand. False for any other
    // line, which is then cut into fields as splitDelimited cuts it for its verdict.
    bool readRecord(std::string_view line, std::vector<std::string_view>& fields, std::size_t i) {
        const char* p = line.data();
        const char* const end = p + line.size();
        const auto field = [](char c) { return static_cast<unsigned char>(c) > ' '; };
        for (std::size_t f = 0; f + 1 < fieldCount_; ++f) {
            while (p < end && !field(*p)) ++p;
            const char* start = p;
            while (p < end && field(*p)) ++p;
            if (p == start) return false;
            fields[f] = std::string_view(start, static_cast<std::size_t>(p - start));
        }
        while (p < end && !field(*p)) ++p;
        if (static_cast<std::size_t>(end - p) < kSpectrumFieldLength) return false;
        if (!std::all_of(p, p + kFirstChannelChar, field)) return false;
        float words[kTerratecChannels + 1];
        if (!decodeGroups(p + kFirstChannelChar, words)) return false;
        p += kSpectrumFieldLength;
        while (p < end && field(*p)) ++p;
        if (!std::all_of(p, end, [&field](char c) { return !field(c); })) return false;
        std::copy(words, words + kTerratecChannels, channels_[i].begin());
        readings_[i].cosmics = words[kTerratecChannels];
        return true;
    }

    void readValues(const std::vector<std::string_view>& fields, std::size_t i) {
        Reading& r = readings_[i];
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

    void parseLines(std::size_t begin, std::size_t end) {
        LineFields fields;
        std::vector<std::string_view> recordFields(fieldCount_);
        for (std::size_t i = begin; i < end; ++i) {
            if (readRecord(lines_.line(i), recordFields, i)) {
                readValues(recordFields, i);
                continue;
            }
            splitDelimited(lines_.line(i), ' ', fields);
            fields.removeEmpty();
            Reading& r = readings_[i];
            if (fields.size() != fieldCount_) continue;
            if (!decodeTerratecSpectrum(fields[fieldCount_ - 1], channels_[i], r.cosmics)) continue;
            readValues(fields.fields(), i);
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
    // rowMade is told of each row once it is filled, in order.
    TerratecRecordReader(TGSF& project, const std::string& firstFile, std::function<void(int row)> rowMade)
        : project_(project),
          rowMade_(std::move(rowMade)),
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
        if (rowMade_)
            for (int row = first; row < row_; ++row) rowMade_(row);
    }

    void fillRow(int row, std::size_t line) {
        const TerratecLineBlock::Reading& r = block_.reading(line);
        const double* v = block_.values(line);
        for (std::size_t i = 0; i + 1 < fieldCount_; ++i) project_.setValue(static_cast<int>(i) + 1, row, v[i]);
        project_.SetValid(row, r.sound);
        // Spread over the 512 channels straight into the row's own.
        TGammaSpectrum& s = project_.spectrum(row);
        TMCASpectrum& channels = s.MCASpectrum();
        if (channels.size() != 512) channels.assign(512, 0.0f);
        spreadOver512(block_.channels(line), channels.data());
        s.TimeStamp = project_.value(timeColumn_, row) / kSecondsPerDay;
        s._liveTime = static_cast<float>(project_.value(liveColumn_, row));
        s.setStabilization(-1.0f, false);
        project_.setValue(project_.cols() - 1, row, r.cosmics);
        project_.setValue(0, row, row);
    }

    TGSF& project_;
    std::function<void(int row)> rowMade_;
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
    float words[kTerratecChannels + 1];
    if (!decodeGroups(s.data() + kFirstChannelChar, words)) return false;
    std::copy(words, words + kTerratecChannels, channels.begin());
    cosmics = words[kTerratecChannels];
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

    // Room for the most records the files can hold, each at least a spectrum field long, so that
    // the columns never move as the records fill them (room not filled is never touched).
    std::uintmax_t bytes = 0;
    for (const std::string& file : order) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        if (!ec) bytes += size;
    }
    project->reserveRows(static_cast<int>(std::min<std::uintmax_t>(bytes / kSpectrumFieldLength, INT_MAX)));
    withThreads(0, [&](ThreadPool& team) {
        // The rows are re-stabilised while the next are read.
        std::optional<ImportStabilization> stabilisation;
        TerratecRecordReader reader(*project, order.front(), [&](int row) {
            if (!stabilisation) stabilisation.emplace(*project, team, cancel, ImportRows::OnItsThread);
            stabilisation->rowMade(row);
        });
        for (const std::string& file : order) reader.readFile(file, progress, cancel, warnings);
        const int skipped = reader.linesSkipped();
        if (reader.rowsFilled() == 0)
            throw Error(fmt::format("The Terratec files hold no record that could be read ({} bad input lines skipped)",
                                    skipped));
        if (skipped > 0) warnings.add(fmt::format("{} bad input lines skipped", skipped));

        progress.start("Stabilizing spectra ");
        project->removeRow(reader.rowsFilled(), project->rows() - reader.rowsFilled());
        StepProgress step(progress);
        stabilisation->finish(step);
    });
    project->setFileName(changeFileExt(order.front(), ".gsf"));
    progress.done();
    return project;
} catch (...) {
    rethrowNamingFiles(files);
}

}  // namespace velkor
