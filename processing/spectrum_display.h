#pragma once
// What the spectrum charts show, apart from the drawing: titles, y-axis ranges that a logarithmic
// axis can take, and the rows of the project-log grid.

#include <span>
#include <string>
#include <vector>

#include "base/setting_table.h"
#include "core/project/project_log.h"

namespace velkor {

struct AxisRange {
    double min = 0;
    double max = 0;
};

// "Spectrum number <i>" for one record, "Spectra summed from <i> to <i + count>" otherwise; the
// caption when it is not empty.
std::string activeSpectrumTitle(int index, int count, const std::string& caption);

// What the spectrum viewer keeps (section "Form_SpectrumViewer" of the project's settings file):
// its chart settings, each list's item index (-1 for none).
struct TSpectrumViewerSettings {
    bool includeBackground = false;  // the fitted background drawn
    int scalingFactor = 2;           // the y axis spans 10^(index + 2): "10,000"
    int ymaxScale = 0;               // the y-axis maximum: "Auto" (the data's), else 10^index
};
// Its settings in the order of their keys.
const SettingTable<TSpectrumViewerSettings>& spectrumViewerSettingTable();

// The y axis of the spectrum viewer: the maximum is dataMax for the "Auto" item (index 0), else
// 10^ymaxIndex; the minimum is the maximum / 10^(scalingIndex + 2). A maximum that is not above
// 0 gives the fixed range 0.1 .. 1.
AxisRange viewerYRange(int ymaxIndex, int scalingIndex, double dataMax);

// The y axis of the simple spectrum view: the largest of -1 and the values, divided by range for
// the minimum; when that largest value is not above 0 the fixed range 0.1 .. 1.
AxisRange simpleViewYRange(std::span<const double> values, double range);

// One point of a chart, in its axes' values.
struct ChartPoint {
    double x = 0;
    double y = 0;
};

// The points (x0 + i * step, values[i]) the simple spectrum view draws: on a logarithmic axis
// those of values not above 0 (and those not finite) are left out rather than drawn at a value
// the spectrum does not hold.
std::vector<ChartPoint> simpleViewPoints(std::span<const float> values, double x0, double step, bool logAxis);

// One row of the project-log grid.
struct LogRow {
    std::string time, kind, user, sender, text;  // text: the first 100 characters
};

// Newest entry first.
std::vector<LogRow> projectLogRows(const TProjectLog& log);

// The first maxChars characters of a UTF-8 text, never splitting a character.
std::string firstCharacters(const std::string& text, std::size_t maxChars);

}  // namespace velkor
