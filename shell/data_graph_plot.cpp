/*
 * Does the calculations behind a scatter plot of table rows: default columns, colour range,
 * thinned point sets, polygon selection, tagging and axis helpers. samplePoints splits the rows
 * into two PlotPoints, whose rows vector links each point back to its table row. rowsInsidePolygon
 * returns such row numbers, and setTags accepts a list of them. Column scans and sampling run in
 * blocks on the thread pool, with results placed by block number so that the outcome does not
 * depend on thread timing.
 */
#include "shell/data_graph_plot.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/bulk_memory.h"
#include "base/file_io.h"
#include "base/text_match.h"
#include "base/thread_pool.h"

namespace velkor {
namespace {

constexpr std::size_t kRowBlock = 65536;     // rows of a column looked at per block of the pool
constexpr std::size_t kSampleBlock = 32768;  // sampled rows per block of the pool

// The least and the greatest value of the column as TNPA::getMin and getMax find them (the first
// of equal values; values that are not numbers skipped), in blocks on the pool's threads.
ZRange columnMinMax(std::span<const double> column) {
    // Rounds up, so a part block gets an entry too: 65537 rows make two blocks.
    const std::size_t blocks = (column.size() + kRowBlock - 1) / kRowBlock;
    // A NaN fails both comparisons and so is skipped. A column with no numbers keeps these start
    // values, which leaves low above high.
    std::vector<ZRange> ofBlock(blocks, {1e38, -std::numeric_limits<double>::infinity()});
    parallelFor(column.size(), kRowBlock, [&](std::size_t begin, std::size_t end) {
        ZRange r{1e38, -std::numeric_limits<double>::infinity()};
        for (std::size_t i = begin; i < end; ++i) {
            if (column[i] < r.low) r.low = column[i];
            if (column[i] > r.high) r.high = column[i];
        }
        // Each block writes only its own entry, found from its first row, so no lock is needed.
        // This relies on blocks starting at multiples of kRowBlock.
        ofBlock[begin / kRowBlock] = r;
    });
    ZRange range{1e38, -std::numeric_limits<double>::infinity()};
    // Merged in row order with strict comparisons, so the first of equal values wins, just as
    // within a block.
    for (const ZRange& r : ofBlock) {
        if (r.low < range.low) range.low = r.low;
        if (r.high > range.high) range.high = r.high;
    }
    return range;
}

void resizePoints(PlotPoints& points, std::size_t n) {
    resizeLarge(points.x, n);
    resizeLarge(points.y, n);
    resizeLarge(points.z, n);
    resizeLarge(points.rows, n);
}

}  // namespace

ZRange zRangeOf(const TNPA& table, int zColumn, int method) {
    if (zColumn < 0 || zColumn >= table.cols() || table.rows() == 0) return {};
    // A method number outside 1 to 4 falls back to the minimum and maximum, so a stray stored
    // number still gives a range.
    if (method <= static_cast<int>(ZRangeMethod::MinMax) || method > static_cast<int>(ZRangeMethod::Sigma4))
        return columnMinMax(table.getColumn(zColumn));
    // Mean and deviation are rounded to single precision before use. With method 2, mean 10 and
    // deviation 1.5 the range is 7 to 13.
    const double mean = static_cast<float>(table.getAve(zColumn, 0, -1));
    const double sdv = static_cast<float>(table.getSdv(zColumn, 0, -1));
    return {mean - method * sdv, mean + method * sdv};
}

// The added 1 keeps the step above rows / maxPoints, so the sample count cannot exceed maxPoints.
// For 10000 rows and 3000 points the step is 3 + 1 = 4, which draws 2500 rows. A maxPoints below 1
// counts as 1.
int samplingStep(int rows, int maxPoints) { return rows / std::max(1, maxPoints) + 1; }

AxisColumns preselectedColumns(const TStringList& headers) {
    static const std::array<std::string, 2> xWords{"lon", "X"};
    static const std::array<std::string, 2> yWords{"lat", "Y"};
    static const std::array<std::string, 4> zWords{"total", "cps", "counts", "rate"};
    int distance = 0;
    return {bestMatchingIndex(headers, xWords, distance), bestMatchingIndex(headers, yWords, distance),
            bestMatchingIndex(headers, zWords, distance)};
}

void PlotPoints::clear() {
    x.clear();
    y.clear();
    z.clear();
    rows.clear();
}

void PlotPoints::reserve(std::size_t n) {
    x.reserve(n);
    y.reserve(n);
    z.reserve(n);
    rows.reserve(n);
}

void PlotPoints::add(double px, double py, float pz, int row) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
    rows.push_back(row);
}

// The sampled rows are taken in blocks on the pool's threads: each block counts its tagged rows
// first, then writes its points where the blocks before it end, so both sets keep the rows' order.
DataGraphPoints samplePoints(const TNPA& table, int xColumn, int yColumn, int zColumn, int maxPoints) {
    DataGraphPoints points;
    const int rows = table.rows();
    const int step = samplingStep(rows, maxPoints);
    const auto rowOf = [step](std::size_t sample) { return static_cast<int>(sample) * step; };
    // Row 0 is included, hence the + 1: 10 rows with step 4 give 9 / 4 + 1 = 3 samples, the rows
    // 0, 4 and 8.
    const std::size_t samples = rows > 0 ? static_cast<std::size_t>((rows - 1) / step + 1) : 0;
    const auto xs = table.getColumn(xColumn), ys = table.getColumn(yColumn), zs = table.getColumn(zColumn);
    const std::size_t blocks = (samples + kSampleBlock - 1) / kSampleBlock;
    // One entry longer than the number of blocks. Each count goes one place to the right, so after
    // the running sum entry b holds the tagged samples before block b and the last entry the
    // total. Counts of 5 and 3 become 0, 5, 8.
    std::vector<std::size_t> taggedAt(blocks + 1, 0);
    parallelFor(samples, kSampleBlock, [&](std::size_t begin, std::size_t end) {
        std::size_t tagged = 0;
        for (std::size_t k = begin; k < end; ++k) tagged += table.IsTagged(rowOf(k)) ? 1 : 0;
        taggedAt[begin / kSampleBlock + 1] = tagged;
    });
    for (std::size_t b = 0; b < blocks; ++b) taggedAt[b + 1] += taggedAt[b];
    // Both sets get their final size before the second pass, because the threads then write by
    // index and a growing vector would move under them. The tags must not change between the
    // passes, or the positions would no longer match the counts.
    resizePoints(points.normal, samples - taggedAt[blocks]);
    resizePoints(points.tagged, taggedAt[blocks]);
    parallelFor(samples, kSampleBlock, [&](std::size_t begin, std::size_t end) {
        std::size_t tagged = taggedAt[begin / kSampleBlock];
        // Of the begin samples before this block, those not tagged are normal, so one running sum
        // serves both sets.
        std::size_t normal = begin - tagged;
        for (std::size_t k = begin; k < end; ++k) {
            const int r = rowOf(k);
            const auto i = static_cast<std::size_t>(r);
            PlotPoints& target = table.IsTagged(r) ? points.tagged : points.normal;
            std::size_t& at = &target == &points.tagged ? tagged : normal;
            target.x[at] = xs[i];
            target.y[at] = ys[i];
            target.z[at] = static_cast<float>(zs[i]);
            target.rows[at] = r;
            ++at;
        }
    });
    return points;
}

std::vector<TColor> rampColors(std::span<const float> values, double low, double high) {
    std::vector<TColor> colors(values.size());
    const auto lo = static_cast<float>(low), hi = static_cast<float>(high);
    for (std::size_t i = 0; i < values.size(); ++i) colors[i] = colorRamp(values[i], lo, hi);
    return colors;
}

std::vector<int> rowsInsidePolygon(const PlotPoints& points, std::span<const TFloatPoint> polygon) {
    std::vector<int> inside;
    if (polygon.size() < 3) return inside;
    // Points outside the polygon's bounding box cannot be inside; most of a survey is skipped so.
    double xmin = polygon[0].X, xmax = xmin, ymin = polygon[0].Y, ymax = ymin;
    for (const TFloatPoint& v : polygon) {
        xmin = std::min(xmin, v.X), xmax = std::max(xmax, v.X);
        ymin = std::min(ymin, v.Y), ymax = std::max(ymax, v.Y);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TFloatPoint p{points.x[i], points.y[i]};
        // Written as a negated test so that a point with a NaN coordinate is skipped as well.
        if (!(p.X >= xmin && p.X <= xmax && p.Y >= ymin && p.Y <= ymax)) continue;
        if (pointInPolygon(p, polygon)) inside.push_back(points.rows[i]);
    }
    return inside;
}

int setTags(TNPA& table, std::span<const int> rows, bool tagged) {
    int changed = 0;
    for (const int row : rows) {
        // Rows outside the table and rows already in the wanted state are passed over, so a row
        // listed twice counts once.
        if (row < 0 || row >= table.rows() || table.IsTagged(row) == tagged) continue;
        if (tagged) table.SetTag(row, true, 0);
        else table.ClearTag(row);
        ++changed;
    }
    return changed;
}

std::string plotTitle(bool isProject, const std::string& tableFileName, const std::string& zHeader) {
    return std::string(isProject ? "Input data: " : "Processed data ") + extractFileName(tableFileName) +
           " colours from [" + zHeader + "]";
}

int axisLabelDecimals(double range) {
    // The logarithm is rounded, so the switch lies near 3.16 and not at 10: a range of 3 gives 2
    // decimals, 4 gives none, and 0.05 gives 3. A zero or negative range has no finite logarithm
    // and gets 2.
    const double l = std::log10(range);
    const int i = std::isfinite(l) ? static_cast<int>(std::nearbyint(l)) : 0;
    return i > 0 ? 0 : 2 - i;
}

ViewRange zoomedRange(const ViewRange& range, double percent) {
    // At 200 percent the factor is 0.5, so an axis from 0 to 10 keeps its centre 5 and shows 2.5
    // to 7.5.
    const double f = 100.0 / percent;
    const double cx = (range.xmin + range.xmax) / 2, cy = (range.ymin + range.ymax) / 2;
    const double hx = (range.xmax - range.xmin) / 2 * f, hy = (range.ymax - range.ymin) / 2 * f;
    return {cx - hx, cx + hx, cy - hy, cy + hy};
}

const SettingTable<TDataGraphSettings>& dataGraphSettingTable() {
    using S = TDataGraphSettings;
    static const SettingTable<S> table{
        // Kept from the range the graph holds, not from the edits (Edit_zMIn, Edit_zMax) that
        // show it rounded; read as stored.
        number<S, &S::zRange, &ZRange::low>("Edit_zMin", "floatValue", 0, 0, 2, "lower end of the colour range")
            .keptOnly(),
        number<S, &S::zRange, &ZRange::high>("Edit_zMax", "floatValue", 0, 0, 2, "upper end of the colour range")
            .keptOnly(),
        item<S, &S::y>("YCombo", "column of the vertical axis").ignoringUnlisted(),
        item<S, &S::z>("ZCombo", "column of the colours").ignoringUnlisted(),
        checked<S, &S::normal>("CB_normal", "untagged records plotted"),
        checked<S, &S::tagged>("CB_tagged", "tagged records plotted"),
        item<S, &S::x>("XCombo", "column of the horizontal axis").ignoringUnlisted(),
        checked<S, &S::highlight>("CB_Highlight", "the selection highlighted"),
        item<S, &S::colorMethod>("RG_Color", "method of the colour range"),
        whole<S, &S::pointSize>("Edit_Pointsize", 1, 100, "point size").shownOnly(),
    };
    return table;
}

}  // namespace velkor
