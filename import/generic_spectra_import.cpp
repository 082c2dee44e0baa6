#include "import/generic_spectra_import.h"

#include <fmt/format.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <map>

#include "base/environment.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/thread_pool.h"
#include "base/number_text.h"
#include "core/calibration/calibration_report.h"
#include "core/project/gsf_project.h"
#include "core/spectra/gamma_spectrum.h"
#include "import/import_memory.h"

namespace velkor {

namespace {

constexpr int kPreviewRows = 99;
constexpr const char* kSpectrumNo = "Spectrum No";
constexpr int kProjectChannels = 512;
constexpr float kFixedGain = 0.59f;

void checkSettings(const GenericSpectraSettings& s) {
    if (s.liveTimeColumn < 0) throw Error("No live-time column chosen");
    if (s.timeColumn < 0) throw Error("No time column chosen");
    if (s.firstChannelColumn < 0) throw Error("No first spectrum channel column chosen");
    if (s.channelCount < 1) throw Error(fmt::format("Invalid number of spectrum channels: {}", s.channelCount));
    if (s.importColumns.size() != s.importNames.size()) throw Error("Every imported column needs its name");
    if (std::any_of(s.importColumns.begin(), s.importColumns.end(), [](int c) { return c < 0; }))
        throw Error("Invalid column to import");
    if (s.calibrationFile.empty()) throw Error("No calibration file chosen");
    if (s.rowsToSkip < 0) throw Error(fmt::format("Invalid number of rows to skip: {}", s.rowsToSkip));
}

// The highest field index a data line must hold.
std::size_t lastFieldNeeded(const GenericSpectraSettings& s) {
    int last = std::max({s.liveTimeColumn, s.timeColumn, s.firstChannelColumn + s.channelCount - 1});
    for (int c : s.importColumns) last = std::max(last, c);
    return static_cast<std::size_t>(last);
}

// Passes over `count` lines; false when the file ended first.
bool passOver(TextLineReader& reader, long long count) {
    std::string_view line;
    for (long long i = 0; i < count; ++i)
        if (!reader.next(line)) return false;
    return true;
}

// A column as messages name it: its name in the header row, or its number when the row has none.
std::string columnLabel(const TStringList& names, std::size_t field) {
    return field < names.size() ? "\"" + names[field] + "\"" : fmt::format("{}", field + 1);
}

// The header row's names, or none when it cannot be read (the message then numbers the columns).
TStringList namesForMessages(const std::string& fileName, const TextLayout& layout) {
    try {
        return genericSpectraColumnNames(fileName, layout);
    } catch (const Error&) {
        return {};
    }
}

// Whether no value column (kept, live time, time) is one of the channels, so that a line can be
// read with the channels taken as they come and the other fields kept aside.
bool valuesBesideChannels(const GenericSpectraSettings& s) {
    const auto inChannels = [&s](int c) {
        return c >= s.firstChannelColumn && c < s.firstChannelColumn + s.channelCount;
    };
    return !inChannels(s.liveTimeColumn) && !inChannels(s.timeColumn) &&
           std::none_of(s.importColumns.begin(), s.importColumns.end(), inChannels);
}

// One data line read into the row's buffers.
struct LineReading {
    static constexpr int kRead = -1;

    const GenericSpectraSettings& settings;
    std::vector<double> values;
    std::vector<float> channels;
    double liveTime = 0, time = 0;
    bool wholeChannels = false;  // every channel a whole number of digits, so none is negative

    explicit LineReading(const GenericSpectraSettings& s)
        : settings(s), values(s.importColumns.size()), channels(static_cast<std::size_t>(s.channelCount)) {}

    // kRead, or the index of the first field that is not a number.
    int read(const LineFields& f) {
        const bool comma = settings.layout.decimalComma;
        for (std::size_t j = 0; j < values.size(); ++j) {
            const int c = settings.importColumns[j];
            if (!parseNumber(f[static_cast<std::size_t>(c)], comma, values[j])) return c;
        }
        if (!parseNumber(f[static_cast<std::size_t>(settings.liveTimeColumn)], comma, liveTime))
            return settings.liveTimeColumn;
        if (!parseNumber(f[static_cast<std::size_t>(settings.timeColumn)], comma, time)) return settings.timeColumn;
        const auto first = static_cast<std::size_t>(settings.firstChannelColumn);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            double v;
            if (!parseNumber(f[first + c], comma, v)) return static_cast<int>(first + c);
            channels[c] = static_cast<float>(v);
        }
        return kRead;
    }
};

std::string countOfLines(long long n) { return fmt::format("{} line{}", n, n == 1 ? "" : "s"); }

// Why lines gave no row: the counts of the warnings, and for the error of an import that read
// none, the columns whose fields were not numbers and whether they were numbers with the other
// decimal sign.
struct RejectedLines {
    long long tooFewFields = 0, notANumber = 0, unsound = 0;
    std::map<int, long long> notANumberIn;  // by the field that was not a number, the first of its line
    long long otherDecimalSign = 0;         // of notANumber: the field is a number with the other sign

    void report(const std::string& fileName, ImportWarnings& warnings) const {
        if (unsound > 0)
            warnings.add(fileName, fmt::format("{} with a live time of 0 or less or a negative channel imported "
                                               "as invalid rows",
                                               countOfLines(unsound)));
        if (tooFewFields > 0)
            warnings.add(fileName, fmt::format("{} with too few fields skipped", countOfLines(tooFewFields)));
        if (notANumber > 0)
            warnings.add(fileName,
                         fmt::format("{} with a field that is not a number skipped", countOfLines(notANumber)));
    }

    // The error of an import in which no line gave a row.
    Error nothingRead(const std::string& fileName, const GenericSpectraSettings& s) const {
        std::string text = "No spectrum could be read from \"" + fileName + "\"";
        if (tooFewFields == 0 && notANumber == 0) return Error(text + ": the file holds no data lines");
        const TStringList names = namesForMessages(fileName, s.layout);
        const auto columnName = [&](std::size_t field) { return columnLabel(names, field); };
        std::vector<std::string> reasons;
        if (notANumber > 0) {
            std::vector<std::pair<int, long long>> columns(notANumberIn.begin(), notANumberIn.end());
            std::stable_sort(columns.begin(), columns.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            constexpr std::size_t kNamed = 3;
            std::vector<std::string> named;
            for (std::size_t i = 0; i < columns.size() && i < kNamed; ++i)
                named.push_back(fmt::format("{} in column {}", countOfLines(columns[i].second),
                                            columnName(static_cast<std::size_t>(columns[i].first))));
            if (columns.size() > kNamed) named.push_back(fmt::format("{} more columns", columns.size() - kNamed));
            reasons.push_back(fmt::format("{} skipped with a field that is not a number ({})", countOfLines(notANumber),
                                          commaList(named)));
        }
        if (tooFewFields > 0) {
            const std::size_t last = lastFieldNeeded(s);
            reasons.push_back(fmt::format("{} skipped with fewer than the {} fields that column {} needs",
                                          countOfLines(tooFewFields), last + 1, columnName(last)));
        }
        text += ": " + commaList(reasons) + ".";
        if (otherDecimalSign > 0)
            text += fmt::format(" The fields of {} are numbers with a decimal {}: choose \"{}\" as the decimal sign.",
                                countOfLines(otherDecimalSign), s.layout.decimalComma ? "point" : "comma",
                                s.layout.decimalComma ? "Point" : "Comma");
        return Error(text);
    }

private:
    static std::string commaList(const std::vector<std::string>& items) {
        std::string text;
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
        return text;
    }
};

// A run of data lines read into memory and parsed on the pool's threads: per line its verdict,
// its values (the kept columns, then live time and time) and its spectrum over 512 channels.
class LineBlock {
public:
    enum Verdict : unsigned char { Accepted, TooFewFields, NotANumber, Blank };
    static constexpr std::size_t kLines = 512;
    static constexpr std::size_t kGrain = 16;

    explicit LineBlock(const GenericSpectraSettings& s)
        : settings_(s),
          stride_(s.importColumns.size() + 2),
          needed_(lastFieldNeeded(s)),
          onePass_(valuesBesideChannels(s)) {}

    // Reads up to kLines lines; false when the file had none left.
    bool read(TextLineReader& reader) { return lines_.read(reader, kLines); }
    std::size_t size() const { return lines_.size(); }

    void parse(const CancelToken& cancel) {
        verdicts_.resize(size());
        unsound_.assign(size(), 0);
        failedFields_.assign(size(), LineReading::kRead);
        otherSign_.assign(size(), 0);
        values_.resize(size() * stride_);
        spectra_.resize(size() * kProjectChannels);
        parallelFor(
            size(), kGrain, [this](std::size_t b, std::size_t e) { parseLines(b, e); }, &cancel);
    }

    Verdict verdict(std::size_t i) const { return verdicts_[i]; }
    // Of a NotANumber line: the first field that is not a number, and whether it is one with
    // the other decimal sign.
    int failedField(std::size_t i) const { return failedFields_[i]; }
    bool otherDecimalSign(std::size_t i) const { return otherSign_[i] != 0; }
    // An accepted line whose live time is not above 0 or that holds a negative channel: no
    // sound measurement, kept as an invalid row.
    bool unsound(std::size_t i) const { return unsound_[i] != 0; }
    const double* values(std::size_t i) const { return values_.data() + i * stride_; }
    std::span<const float> spectrum(std::size_t i) const {
        return {spectra_.data() + i * kProjectChannels, kProjectChannels};
    }

private:
    std::string_view line(std::size_t i) const { return lines_.line(i); }

    // Reads a line that gives a row in one pass over it, its channels as they are met; false
    // for any other line, which is then cut into fields for its verdict. Both give the same
    // values (the fields of the delimited rule, each read by parseNumber).
    bool readInOnePass(std::string_view text, LineReading& reading, std::vector<std::string_view>& kept) const {
        const bool comma = settings_.layout.decimalComma;
        const auto first = static_cast<std::size_t>(settings_.firstChannelColumn);
        const std::size_t count = reading.channels.size();
        float* channels = reading.channels.data();
        DelimitedFieldReader fields(text, settings_.layout.separator);
        std::string_view field;
        for (std::size_t k = 0; k <= needed_;) {
            if (k != first) {
                if (!fields.next(field)) return false;
                kept[k++] = field;
                continue;
            }
            reading.wholeChannels = true;
            for (std::size_t c = fields.nextWholeNumbers(channels, count); c < count;
                 c += fields.nextWholeNumbers(channels + c, count - c)) {
                double v;
                if (!fields.next(field) || !parseNumber(field, comma, v)) return false;
                channels[c++] = static_cast<float>(v);
                reading.wholeChannels = false;
            }
            k += count;
        }
        for (std::size_t j = 0; j < reading.values.size(); ++j)
            if (!parseNumber(kept[static_cast<std::size_t>(settings_.importColumns[j])], comma, reading.values[j]))
                return false;
        return parseNumber(kept[static_cast<std::size_t>(settings_.liveTimeColumn)], comma, reading.liveTime) &&
               parseNumber(kept[static_cast<std::size_t>(settings_.timeColumn)], comma, reading.time);
    }

    void parseLines(std::size_t begin, std::size_t end) {
        LineReading reading(settings_);
        LineFields fields;
        std::vector<std::string_view> kept(needed_ + 1);
        for (std::size_t i = begin; i < end; ++i) {
            if (onePass_ && readInOnePass(line(i), reading, kept)) {
                accept(i, reading);
                continue;
            }
            splitDelimited(line(i), settings_.layout.separator, fields);
            if (fields.size() <= needed_) {
                verdicts_[i] = isBlankLine(line(i)) ? Blank : TooFewFields;
                continue;
            }
            reading.wholeChannels = false;
            if (const int failed = reading.read(fields); failed != LineReading::kRead) {
                verdicts_[i] = NotANumber;
                failedFields_[i] = failed;
                double v;
                otherSign_[i] =
                    parseNumber(fields[static_cast<std::size_t>(failed)], !settings_.layout.decimalComma, v);
                continue;
            }
            accept(i, reading);
        }
    }

    void accept(std::size_t i, const LineReading& reading) {
        verdicts_[i] = Accepted;
        unsound_[i] = !(reading.liveTime > 0) ||
                      (!reading.wholeChannels && std::any_of(reading.channels.begin(), reading.channels.end(),
                                                             [](float c) { return !(c >= 0); }));
        double* v = values_.data() + i * stride_;
        std::copy(reading.values.begin(), reading.values.end(), v);
        v[stride_ - 2] = reading.liveTime;
        v[stride_ - 1] = reading.time;
        float* target = spectra_.data() + i * kProjectChannels;
        if (reading.wholeChannels && reading.channels.size() == 2 * kProjectChannels) {
            addPairs(reading.channels.data(), target);
            return;
        }
        TMCASpectrum spectrum = TMCASpectrum::viewOf(target, kProjectChannels);
        rebinSpectrum(reading.channels, spectrum);
    }

    // rebinSpectrum of twice the channels for counts of whole numbers: each channel is the sum of
    // its two (the zero share of the next one adds +0, which changes no count).
    static void addPairs(const float* channels, float* target) {
#if defined(__SSE2__)
        // Four sums at a time: the even and the odd channels of eight taken apart and added.
        static_assert(kProjectChannels % 4 == 0);
        for (std::size_t e = 0; e < kProjectChannels; e += 4) {
            const __m128 a = _mm_loadu_ps(channels + 2 * e), b = _mm_loadu_ps(channels + 2 * e + 4);
            _mm_storeu_ps(target + e, _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                                 _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        }
#else
        for (std::size_t e = 0; e < kProjectChannels; ++e) target[e] = channels[2 * e] + channels[2 * e + 1];
#endif
    }

    const GenericSpectraSettings& settings_;
    const std::size_t stride_, needed_;
    const bool onePass_;  // lines can be read in one pass (valuesBesideChannels)
    TextLineBlock lines_;
    std::vector<Verdict> verdicts_;
    std::vector<unsigned char> unsound_;
    std::vector<int> failedFields_;
    std::vector<unsigned char> otherSign_;
    std::vector<double> values_;
    std::vector<float> spectra_;
};

// Reads the data lines into the project's rows; returns the number of rows filled. Each accepted
// line takes the next row and the next rowsToSkip lines are passed over; a rejected line takes
// none and passes nothing over. The project grows by the rows each block brings, never past
// rowCount, so that lines that give no row (blank ones) cost no memory.
int readDataLines(const std::string& fileName, const GenericSpectraSettings& s, TGSF& gsf, int rowCount,
                  int spectrumNoColumn, int firstValueColumn, RejectedLines& rejected, ProgressSink& progress,
                  const CancelToken& cancel) {
    TextLineReader reader(fileName);
    if (!passOver(reader, s.layout.startRow)) return 0;
    const std::size_t kept = s.importColumns.size();
    std::vector<std::size_t> taken;  // the block's lines that become rows, in order
    LineBlock block(s);
    int r = 0, toPassOver = 0;
    while (r < rowCount && block.read(reader)) {
        cancel.throwIfCancelled();
        block.parse(cancel);
        taken.clear();
        for (std::size_t i = 0; i < block.size() && r + static_cast<int>(taken.size()) < rowCount; ++i) {
            if (toPassOver > 0) {
                --toPassOver;
                continue;
            }
            switch (block.verdict(i)) {
                case LineBlock::Blank: continue;
                case LineBlock::TooFewFields: ++rejected.tooFewFields; continue;
                case LineBlock::NotANumber:
                    ++rejected.notANumber;
                    ++rejected.notANumberIn[block.failedField(i)];
                    if (block.otherDecimalSign(i)) ++rejected.otherDecimalSign;
                    continue;
                case LineBlock::Accepted: break;
            }
            taken.push_back(i);
            toPassOver = s.rowsToSkip;
        }
        if (!taken.empty()) {
            gsf.addRows(static_cast<int>(taken.size()));
            std::vector<std::span<double>> valueColumns;
            for (std::size_t j = 0; j < kept; ++j)
                valueColumns.push_back(gsf.getColumn(firstValueColumn + static_cast<int>(j)));
            const std::span<double> numbers = gsf.getColumn(spectrumNoColumn);
            for (std::size_t i : taken) {
                const double* v = block.values(i);
                const auto row = static_cast<std::size_t>(r);
                for (std::size_t j = 0; j < kept; ++j) valueColumns[j][row] = v[j];
                gsf.setSpectrum(r, block.spectrum(i), static_cast<float>(v[kept]), v[kept + 1]);
                gsf.SetValid(r, !block.unsound(i));
                if (block.unsound(i)) ++rejected.unsound;
                numbers[row] = r;
                ++r;
            }
        }
        progress.setFraction(static_cast<double>(r) / rowCount);
    }
    return r;
}

double median(std::vector<double>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The rows' live times are taken as seconds and their times as days since 30 December 1899, as
// the columns give them; a file in other units (microseconds, a Unix time in seconds) imports
// without an error but measures nothing sound, so it is told once per column.
void warnOfTimeUnits(const TGSF& gsf, int rows, const std::string& fileName, const GenericSpectraSettings& s,
                     ImportWarnings& warnings) {
    constexpr double kLiveTimesPerSpacing = 10;                     // live times this many times the spacing and more
    constexpr TDateTime kFirstDate = -693593, kLastDate = 2958465;  // 1 January 1, 31 December 9999
    std::vector<double> liveTimes, spacings;
    long long outsideDates = 0;
    for (int r = 0; r < rows; ++r) {
        const TGammaSpectrum& spectrum = gsf.spectrum(r);
        if (spectrum._liveTime > 0) liveTimes.push_back(spectrum._liveTime);
        const TDateTime t = spectrum.TimeStamp;
        if (!(t >= kFirstDate && t <= kLastDate)) ++outsideDates;
        if (r > 0) {
            const double spacing = (t - gsf.spectrum(r - 1).TimeStamp) * kSecondsPerDay;
            if (spacing > 0 && std::isfinite(spacing)) spacings.push_back(spacing);
        }
    }
    const TStringList names = namesForMessages(fileName, s.layout);
    const std::string file = extractFileName(fileName);
    if (outsideDates > 0)
        warnings.add(
            file, fmt::format("{} with a time in column {} outside the years 1 to 9999: times are read as "
                              "days since 30 December 1899",
                              countOfLines(outsideDates), columnLabel(names, static_cast<std::size_t>(s.timeColumn))));
    if (liveTimes.empty() || spacings.empty() || outsideDates > 0) return;
    const double liveTime = median(liveTimes), spacing = median(spacings);
    if (liveTime > kLiveTimesPerSpacing * spacing)
        warnings.add(file,
                     fmt::format("The live times in column {} are many times the records' spacing (typically "
                                 "{:g} s, records {:g} s apart): live times are read in seconds",
                                 columnLabel(names, static_cast<std::size_t>(s.liveTimeColumn)), liveTime, spacing));
}

}  // namespace

TStringList genericSpectraColumnNames(const std::string& fileName, const TextLayout& layout) {
    return columnNamesWithPlaceholders(readTextLine(fileName, layout.headerRow), layout);
}

std::vector<TStringList> genericSpectraPreview(const std::string& fileName, const TextLayout& layout, int rowsToSkip) {
    std::vector<TStringList> rows;
    TextLineReader reader(fileName);
    if (!passOver(reader, layout.startRow)) return rows;
    LineFields fields;
    std::string_view line;
    while (static_cast<int>(rows.size()) < kPreviewRows && reader.next(line)) {
        const std::string text = decodeTextLine(line);
        splitDelimited(text, layout.separator, fields);
        rows.emplace_back(fields.fields().begin(), fields.fields().end());
        if (!passOver(reader, rowsToSkip)) break;
    }
    return rows;
}

namespace {

// A column given by its position; a negative one is no choice (-1).
int columnAt(const std::string& position, const TStringList& names, const std::string& fileName) {
    const int column = strToIntDef(position, -2);
    if (column < 0 && column != -2) return -1;
    if (column < 0 || column >= static_cast<int>(names.size()))
        throw Error("\"" + fileName + "\" has no column at position " + position);
    return column;
}

// The column of option `positionKey` or, without it, of `nameKey`.
int optionColumn(const TStringList& options, std::string_view positionKey, std::string_view nameKey,
                 const TStringList& names, const std::string& fileName) {
    const std::string position = optionValue(options, positionKey);
    if (position.empty()) return columnOfName(names, optionValue(options, nameKey), fileName);
    return columnAt(position, names, fileName);
}

}  // namespace

GenericSpectraSettings genericSpectraSettingsFromOptions(const std::string& fileName, const TStringList& options,
                                                         const std::string& calibrationFile) {
    GenericSpectraSettings s;
    s.layout = layoutFromOptions(options);
    s.rowsToSkip = strToIntDef(optionValue(options, "RowsToSkip"), 0);
    s.channelCount = strToIntDef(optionValue(options, "SpectrumChannels"), s.channelCount);
    s.calibrationFile = calibrationFile;
    const TStringList names = genericSpectraColumnNames(fileName, s.layout);
    const std::string positions = optionValue(options, "ColumnPositions");
    if (!positions.empty()) {
        for (const std::string& position : commaTextToList(positions)) {
            const int column = columnAt(position, names, fileName);
            if (column < 0) throw Error("\"" + fileName + "\" has no column at position " + position);
            s.importColumns.push_back(column);
        }
    } else {
        for (const std::string& name : commaTextToList(optionValue(options, "Columns")))
            s.importColumns.push_back(columnOfName(names, name, fileName));
    }
    for (int column : s.importColumns) s.importNames.push_back(names[static_cast<std::size_t>(column)]);
    s.liveTimeColumn = optionColumn(options, "LivetimePosition", "Livetime", names, fileName);
    s.timeColumn = optionColumn(options, "RealTimePosition", "RealTime", names, fileName);
    s.firstChannelColumn = optionColumn(options, "SpectrumStartPosition", "SpectrumStart", names, fileName);
    return s;
}

TStringList genericSpectraOptions(const GenericSpectraSettings& settings) {
    TStringList options = layoutOptions(settings.layout);
    TStringList positions;
    for (int column : settings.importColumns) positions.push_back(std::to_string(column));
    options.push_back("RowsToSkip=" + std::to_string(settings.rowsToSkip));
    options.push_back("SpectrumChannels=" + std::to_string(settings.channelCount));
    options.push_back("ColumnPositions=" + listToCommaText(positions));
    options.push_back("LivetimePosition=" + std::to_string(settings.liveTimeColumn));
    options.push_back("RealTimePosition=" + std::to_string(settings.timeColumn));
    options.push_back("SpectrumStartPosition=" + std::to_string(settings.firstChannelColumn));
    return options;
}

std::string genericSpectraLogText(const std::string& calibrationFile) {
    return "Created GSF from generic spectra and used calibration data from " + getFileBaseName(calibrationFile);
}

std::unique_ptr<TGSF> importGenericSpectra(const std::string& fileName, const GenericSpectraSettings& settings,
                                           ImportWarnings& warnings, ProgressSink& progress,
                                           const CancelToken& cancel) try {
    checkSettings(settings);
    progress.start("counting records...");
    const int skipCycle = settings.rowsToSkip + 1;
    const int rowCount = std::max(0, countTextFileLines(fileName) - settings.layout.startRow / skipCycle);
    progress.start(fmt::format("#records: {}", rowCount));

    auto gsf = std::make_unique<TGSF>();
    // "Spectrum No" comes first unless the file brings a column of that name (a grid without
    // columns holds no rows, so it is part of the initial headers).
    TStringList headers = settings.importNames;
    const bool ownNumberColumn = indexOfText(headers, kSpectrumNo) >= 0;
    if (!ownNumberColumn) headers.insert(headers.begin(), kSpectrumNo);
    // The rows come as the lines are read: the line count only bounds them. Their room is taken
    // for that many at once, so that their columns never move and their spectra's blocks end
    // about where the rows do.
    gsf->initializeForImport(settings.calibrationFile, headers, 0);
    gsf->reserveRows(rowCount);
    const int spectrumNoColumn = gsf->IndexOfHeader(kSpectrumNo);
    const int firstValueColumn = ownNumberColumn ? 0 : 1;

    RejectedLines rejected;
    const int rows = readDataLines(fileName, settings, *gsf, rowCount, spectrumNoColumn, firstValueColumn, rejected,
                                   progress, cancel);
    if (rows == 0) throw rejected.nothingRead(fileName, settings);
    progress.start("Done. Now clearing import buffers");

    progress.start("stabilizing spectra");
    for (int r = 0; r < rows; ++r) gsf->spectrum(r).setStabilization(kFixedGain, true);
    gsf->setFileName(changeFileExt(fileName, ".gsf"));
    gsf->log(0, genericSpectraLogText(settings.calibrationFile));
    rejected.report(extractFileName(fileName), warnings);
    warnOfTimeUnits(*gsf, rows, fileName, settings, warnings);
    warnings.logTo(*gsf);
    progress.done();
    return gsf;
} catch (...) {
    rethrowNamingFiles({fileName});
}

}  // namespace velkor
