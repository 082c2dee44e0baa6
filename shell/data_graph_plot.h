#pragma once
// What the data graph computes without a window: the columns it preselects, its colour range,
// the rows it samples into the normal and tagged point sets, the records a polygon encloses, and
// its titles and axis label formats. The window (shell/ui/data_graph.h) only shows the results.

#include <span>
#include <string>
#include <vector>

#include "base/color_ramp.h"
#include "base/numerics.h"
#include "base/setting_table.h"
#include "core/grid/data_grid.h"

namespace velkor {

// The methods of the colour range: the column's minimum and maximum, or mean -/+ k standard
// deviations (k = 1 .. 4).
enum class ZRangeMethod { MinMax = 0, Sigma1, Sigma2, Sigma3, Sigma4 };

struct ZRange {
    double low = 0;
    double high = 0;
};

// The colour range of column zColumn over all rows; {0, 0} for a column the table does not have.
ZRange zRangeOf(const TNPA& table, int zColumn, int method);

// The data graph's choices for one table as its window shows and keeps them (section
// "Form_Dataviewer" directly followed by the binding's title, in the project's settings file).
// The columns shown before the file is read are those preselected for the table.
struct TDataGraphSettings {
    ZRange zRange;  // as the graph holds it; its edits show it with two decimals
    int y = -1, z = -1;
    bool normal = true, tagged = true;  // the untagged and the tagged records plotted
    int x = -1;
    bool highlight = true;  // the main window's selection ringed
    int colorMethod = static_cast<int>(ZRangeMethod::MinMax);
    int pointSize = 3;
};

// The data graph's settings in the order of their keys.
const SettingTable<TDataGraphSettings>& dataGraphSettingTable();

// The rows drawn of a table of `rows` rows: every step-th row from 0.
int samplingStep(int rows, int maxPoints);

// The columns preselected for X, Y and Z by the table's headers (-1 for an empty table).
struct AxisColumns {
    int x = -1, y = -1, z = -1;
};
AxisColumns preselectedColumns(const TStringList& headers);

// One set of plotted points: parallel positions (as stored, in double precision), colour values
// and table rows.
struct PlotPoints {
    std::vector<double> x, y;
    std::vector<float> z;
    std::vector<int> rows;

    std::size_t size() const { return rows.size(); }
    void clear();
    void reserve(std::size_t n);
    void add(double px, double py, float pz, int row);
};

struct DataGraphPoints {
    PlotPoints normal;
    PlotPoints tagged;
};

// The sampled rows of the table split into untagged and tagged points, in row order. The column
// indexes must exist.
DataGraphPoints samplePoints(const TNPA& table, int xColumn, int yColumn, int zColumn, int maxPoints);

// The colours of the values on the blue - yellow - red ramp between low and high (both taken as
// single precision).
std::vector<TColor> rampColors(std::span<const float> values, double low, double high);

// The rows of the points inside the polygon (even-odd rule), in point order; none for a polygon
// of fewer than 3 vertices.
std::vector<int> rowsInsidePolygon(const PlotPoints& points, std::span<const TFloatPoint> polygon);

// Tags (tagged) or untags the rows; returns how many changed.
int setTags(TNPA& table, std::span<const int> rows, bool tagged);

// The chart title of a plot: "Input data: " for the project's own table, otherwise
// "Processed data ", then the table's file name without folder and " colours from [<z>]".
std::string plotTitle(bool isProject, const std::string& tableFileName, const std::string& zHeader);

// The number of decimals axis labels show over that value range: none from a range of about 10
// up, two around 1, one more for each further decade below.
int axisLabelDecimals(double range);

// The view range scaled about its centre so that percent > 100 zooms in (110 shows 1/1.1 of it).
struct ViewRange {
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
ViewRange zoomedRange(const ViewRange& range, double percent);

}  // namespace velkor
