/*
 * Turns records, fit values and log entries into what the charts and the log grid show. The
 * functions keep no state between calls apart from the settings table, so they can be called in
 * any order. Both y-range functions end in positiveRange, which keeps the two bounds above 0 so
 * that a logarithmic axis can take them.
 */
#include "processing/spectrum_display.h"

#include <algorithm>
#include <cmath>

#include "base/date_time.h"

namespace velkor {

std::string activeSpectrumTitle(int index, int count, const std::string& caption) {
    if (!caption.empty()) return caption;
    if (count == 1) return "Spectrum number " + std::to_string(index);
    return "Spectra summed from " + std::to_string(index) + " to " + std::to_string(index + count);
}

namespace {

// The negated test also catches a NaN maximum, which a plain max <= 0 would let through.
AxisRange positiveRange(double max, double divisor) {
    if (!(max > 0) || !std::isfinite(max)) return {0.1, 1.0};
    return {max / divisor, max};
}

}  // namespace

const SettingTable<TSpectrumViewerSettings>& spectrumViewerSettingTable() {
    using S = TSpectrumViewerSettings;
    static const SettingTable<S> table{
        checked<S, &S::includeBackground>("CB_IncludeBG", "the fitted background drawn"),
        item<S, &S::scalingFactor>("CB_ScalingFactor", "the y axis's span"),
        item<S, &S::ymaxScale>("CB_YmaxScale", "the y-axis maximum"),
    };
    return table;
}

AxisRange viewerYRange(int ymaxIndex, int scalingIndex, double dataMax) {
    // Index -1 (nothing chosen) counts as automatic too. With ymaxIndex 3 and scalingIndex 2 the
    // axis runs from 1000 / 10^4 = 0.1 to 1000.
    const double max = ymaxIndex <= 0 ? dataMax : std::pow(10.0, ymaxIndex);
    return positiveRange(max, std::pow(10.0, std::max(0, scalingIndex) + 2));
}

AxisRange simpleViewYRange(std::span<const double> values, double range) {
    // Starting at -1 sends an empty span to the fixed range.
    double aMax = -1;
    for (double v : values) aMax = std::max(aMax, v);
    return positiveRange(aMax, range > 0 ? range : 1.0);
}

std::vector<ChartPoint> simpleViewPoints(std::span<const float> values, double x0, double step, bool logAxis) {
    std::vector<ChartPoint> points;
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double y = values[i];
        // A skipped value leaves a gap; later points keep their x because it comes from i.
        if (!std::isfinite(y) || (logAxis && !(y > 0))) continue;
        points.push_back({x0 + static_cast<double>(i) * step, y});
    }
    return points;
}

std::string firstCharacters(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls
        // before a character's first byte.
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation && chars++ == maxChars) break;
    }
    return text.substr(0, i);
}

std::vector<LogRow> projectLogRows(const TProjectLog& log) {
    const TLog& entries = log.getLog();
    std::vector<LogRow> rows;
    rows.reserve(entries.size());
    for (std::size_t k = entries.size(); k-- > 0;) {
        const TLogRecord& e = entries[k];
        rows.push_back({dateTimeToText(e._eventDT), log.eventID_asText(static_cast<int>(k)), e._user, e._sender,
                        firstCharacters(e._event, 100)});
    }
    return rows;
}

}  // namespace velkor
