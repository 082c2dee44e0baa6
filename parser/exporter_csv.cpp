#include "parser/exporter_csv.h"

#include <algorithm>
#include <memory>

#include "base/error.h"
#include "base/file_io.h"
#include "base/thread_pool.h"
#include "core/spectra/gamma_spectrum.h"
#include "parser/value_format.h"

namespace velkor {
namespace {

// The longest spectrum delimiter written through the channel block.
constexpr std::size_t kBlockDelimiter = 16;
// Measurements formatted as one block of rows: some 100 KB of spectrum lines, which stay in the
// cache until they are written.
constexpr std::size_t kRowBlock = 32;

}  // namespace

std::string TExporterCSV::fieldName(const TRecordQuantity& quantity) {
    std::string name = quantity.qLabel;
    if (quantity.qUnit && !quantity.qUnit->uLabel.empty()) name += " (" + quantity.qUnit->uLabel + ")";
    return name;
}

void TExporterCSV::appendField(std::string& line, std::string_view field) const {
    const bool quote = (!valuesDelimiter.empty() && field.find(valuesDelimiter) != std::string_view::npos) ||
                       field.find_first_of("\"\r\n") != std::string_view::npos;
    if (!quote) {
        line += field;
        return;
    }
    line.push_back('"');
    for (char c : field) {
        if (c == '"') line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

void TExporterCSV::appendValue(std::string& line, const TRecordData& value, Scratch& scratch) const {
    const auto* array = dynamic_cast<const TRecordDataArray*>(&value);
    if (!array) {
        if (numbersNeedQuotes_) appendField(line, formatFloatPattern(value.value, value.quantity->floatFormat()));
        else appendFloatPattern(line, value.value, value.quantity->floatFormat());
        return;
    }
    std::string pattern = roundSpectrumChannels ? "0" : value.quantity->floatFormat();
    std::span<const float> channels = array->elements();
    if (spectrumlength > 0) {
        const std::size_t m = channels.size(), k = static_cast<std::size_t>(spectrumlength);
        scratch.rebinned.assign(k, 0.0f);
        rebinSpectrum(channels, scratch.rebinned);
        channels = scratch.rebinned;
        // Shares of split channels are no longer whole counts.
        if (!roundSpectrumChannels && m % k != 0) pattern = "0.000";
    }
    // Number texts and the spectrum delimiter go straight into the line when no quoting can be
    // needed, which is the case for every delimiter the dialog offers.
    std::string& target = numbersNeedQuotes_ ? scratch.field : line;
    if (numbersNeedQuotes_) scratch.field.clear();
    const int decimals = patternDecimalCount(pattern);
    if (pattern.empty() || decimals > kMaxWholeDecimals || spectrumDelimiter.size() > kBlockDelimiter) {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (i) target += spectrumDelimiter;
            appendFloatPattern(target, static_cast<double>(channels[i]), pattern, decimals);
        }
    } else {
        // Whole channels (the usual case) with their delimiters go through a block on the stack,
        // appended to the line when it is nearly full; any other value is appended as it is.
        char block[4096];
        char* p = block;
        const auto flush = [&] {
            target.append(block, static_cast<std::size_t>(p - block));
            p = block;
        };
        const bool oneCharacter = spectrumDelimiter.size() == 1;
        const char delimiter = oneCharacter ? spectrumDelimiter[0] : '\0';
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (static_cast<std::size_t>(block + sizeof block - p) < kBlockDelimiter + kWholePatternRoom) flush();
            if (i == 0) {
            } else if (oneCharacter) {
                *p++ = delimiter;
            } else {
                p = std::copy(spectrumDelimiter.begin(), spectrumDelimiter.end(), p);
            }
            const double v = static_cast<double>(channels[i]);
            if (isPlainWhole(v)) {
                p = writeWholePattern(p, v, decimals);
            } else {
                flush();
                target += formatFloatPattern(v, pattern);
            }
        }
        flush();
    }
    if (numbersNeedQuotes_) appendField(line, scratch.field);
}

bool TExporterCSV::appendRow(std::string& out, const TRecordMeasurement& m, Scratch& scratch) const {
    if (!acceptMeasurement(m)) return false;
    appendFloatPattern(out, m.timestamp, "0.00000000");
    out += valuesDelimiter;
    for (const TRecordQuantity* q : exportedQuantities) {
        for (const auto& d : m.data)
            if (d->quantity == q && isExportedSet(d->dSet)) {
                appendValue(out, *d, scratch);
                break;
            }
        out += valuesDelimiter;
    }
    out += newLine;
    return true;
}

void TExporterCSV::Execute() {
    const std::unique_ptr<AtomicFileWriter> file = openOutput();
    if (!file) return;
    // Number texts hold digits, a point, a sign, "E" and the letters of "NAN" and "INF".
    numbersNeedQuotes_ = valuesDelimiter.empty() ||
                         valuesDelimiter.find_first_of("0123456789.-+EINAF") != std::string::npos ||
                         spectrumDelimiter.find(valuesDelimiter) != std::string::npos ||
                         spectrumDelimiter.find_first_of("\"\r\n") != std::string::npos;
    ExportBuffer out;
    out.text = "Timestamp";
    for (const TRecordQuantity* q : exportedQuantities) {
        out.text += valuesDelimiter;
        appendField(out.text, fieldName(*q));
    }
    out.text += newLine;

    out.flush(*file);

    // The rows are formatted in blocks on the pool and written in block order while later
    // blocks are formatted, each block into a text of its own slot.
    const auto& measurements = velkorProject->measurements;
    const std::size_t n = measurements.size();
    std::int64_t lineCount = 0;
    bool stopped = false;
    withThreads(threads, [&](ThreadPool& pool) {
        const std::size_t window = 4 * (pool.helperCount() + 1);
        struct Slot {
            std::string text;
            std::int64_t lines = 0;
            Scratch scratch;
        };
        std::vector<Slot> slots(window);
        pool.parallelForOrdered(
            n, kRowBlock, window,
            [&](std::size_t begin, std::size_t end) {
                Slot& slot = slots[begin / kRowBlock % window];
                slot.text.clear();
                slot.lines = 0;
                if (terminated()) return;
                for (std::size_t i = begin; i < end; ++i)
                    if (appendRow(slot.text, *measurements[i], slot.scratch)) ++slot.lines;
            },
            [&](std::size_t begin, std::size_t end) {
                if (stopped || (stopped = terminated())) return;
                Slot& slot = slots[begin / kRowBlock % window];
                out.text.swap(slot.text);
                out.flush(*file);
                lineCount += slot.lines;
                reportProgress(static_cast<float>(static_cast<double>(end) / static_cast<double>(n)));
            });
    });
    if (stopped) return;
    file->commit();
    reportProgress(1.0f);
    reportInfo(std::to_string(lineCount) + " lines written to CSV.");
}

}  // namespace velkor
