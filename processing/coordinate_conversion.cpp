/*
 * Turns latitude and longitude into metric positions and shifts them from the antenna to the
 * sensor. Both table routes work on vectors beside the table: convert fills them from the
 * projection, the table version of doCableConversion copies the existing metric columns, and the
 * shared vector version moves them in place. Results reach the table only after the last cancel
 * check. The move must take the rows in ascending order, because a heading normally starts from
 * the previous row's already moved position.
 */
#include "processing/coordinate_conversion.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <numbers>

#include "base/bulk_memory.h"
#include "base/error.h"
#include "base/step_progress.h"
#include "base/utm_rdc.h"
#include "processing/table_correction.h"

namespace velkor {

// Lower case is folded to upper first, so 31u and 31U both give 31 * 100 + 20 = 3120.
int zoneLetter2number(int zone, char16_t letter) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
    return zone * 100 + (letter - u'A');
}

namespace {

// Heading of the step (dX, dY); a step of no length heads north or south by dY's sign.
double heading(double dX, double dY) {
    // signbit tells -0.0 from 0.0, which a comparison can't; atan2 would answer east or west here.
    if (dX == 0.0 && dY == 0.0) return std::signbit(dY) ? -std::numbers::pi / 2 : std::numbers::pi / 2;
    return std::atan2(dY, dX);
}

double sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

void store(TNPA& table, int column, const std::vector<double>& values) {
    std::ranges::copy(values, table.getColumn(column).begin());
}

}  // namespace

std::string CoordinateConversion::convert(TNPA& table, int latColumn, int lonColumn, TTargetSystem system,
                                          ProgressSink& progress, const CancelToken& cancel,
                                          const std::optional<TCableCorrection>& cable) {
    requireColumn(table, latColumn, "Latitude");
    requireColumn(table, lonColumn, "Longitude");
    // Checked ahead of the projection, so a missing cable column is reported before any row is
    // converted.
    if (cable) checkCableColumns(table, *cable);
    const TNPA& in = table;
    const auto lat = in.getColumn(latColumn), lon = in.getColumn(lonColumn);
    const std::size_t rows = lat.size();
    std::vector<double> X, Y, C;
    for (auto* column : {&X, &Y, &C}) resizeLarge(*column, rows);
    progress.start("Coordinate conversion");
    PartProgress conversion(progress, 0, cable ? 0.5 : 1);
    forEachRowBlock(static_cast<int>(rows), conversion, cancel, [&](int first, int last) {
        for (auto r = static_cast<std::size_t>(first); r < static_cast<std::size_t>(last); ++r) {
            if (system == TTargetSystem::RD) {
                const UtmRdc::RdPosition p = UtmRdc::toRD(lat[r], lon[r]);
                X[r] = p.x;
                Y[r] = p.y;
                C[r] = kRdSystem;
            } else {
                const UtmRdc::UtmPosition p = UtmRdc::toUTM(lat[r], lon[r]);
                X[r] = p.easting;
                Y[r] = p.northing;
                C[r] = zoneLetter2number(p.zone, p.band);
            }
        }
    });
    std::string message;
    if (cable) {
        PartProgress move(progress, 0.5, 1);
        move.start("Offset correction");
        message = doCableConversion(X, Y, table, *cable, move, cancel);
    }
    cancel.throwIfCancelled();
    // Beyond this point nothing here checks for a stop, so the three columns are written together.
    const int x = columnNamed(table, kX), y = columnNamed(table, kY), code = columnNamed(table, kSystem);
    store(table, x, X);
    store(table, y, Y);
    store(table, code, C);
    progress.done();
    return message;
}

void checkCableColumns(const TNPA& table, const TCableCorrection& s) {
    requireColumn(table, 1, "the time");
    if (s.useCableLengths) {
        requireColumn(table, s.cableColumn, "Cable length");
        requireColumn(table, s.depthColumn, "Depth");
    }
}

std::string doCableConversion(std::vector<double>& X, std::vector<double>& Y, const TNPA& table,
                              const TCableCorrection& s, ProgressSink& progress, const CancelToken& cancel) {
    checkCableColumns(table, s);
    const auto time = table.getColumn(1);
    const std::size_t rows = time.size();
    // The loop indexes X and Y by table row, up to r + 1, so both must match the row count.
    if (X.size() != rows || Y.size() != rows)
        throw Error("The offset correction needs one position for each of the table's " + std::to_string(rows) +
                    " rows");
    // Row times are in days: 500 s becomes about 0.0058.
    const double resetDays = s.timeSpanForReset / 86400.0;
    std::string message;
    // Each row's move depends on the row before it has moved: the rows in order, in blocks.
    forEachRowBlock(static_cast<int>(rows), progress, cancel, [&](int first, int last) {
        if (!message.empty()) return;
        for (auto r = std::max<std::size_t>(static_cast<std::size_t>(first), 1); r < static_cast<std::size_t>(last);
             ++r) {
            const double L = (s.useCableLengths ? table.value(s.cableColumn, static_cast<int>(r)) : 0.0) + s.offsetInM;
            const double D = s.useCableLengths ? table.value(s.depthColumn, static_cast<int>(r)) : 0.0;
            const double R = std::sqrt(L * L + D * D);
            // At the start and after a long gap the previous row gives no usable heading, so the
            // next row, still unmoved at this point, supplies it.
            if (r == 1 || time[r] - time[r - 1] > resetDays) {
                if (r + 1 >= rows) {
                    message =
                        "Row " + std::to_string(r + 1) + " was not moved: it has no next row to take the heading from";
                    return;
                }
                // Adding pi turns the heading backwards. Going east with an offset of 5 m, cos(pi)
                // = -1 lowers X by 5; an offset of -5 flips sign(L) and raises X by 5.
                const double theta = heading(X[r + 1] - X[r], Y[r + 1] - Y[r]) + std::numbers::pi;
                X[r] += sign(L) * R * std::cos(theta);
                Y[r] += sign(L) * R * std::sin(theta);
                continue;
            }
            // Row r - 1 already holds the sensor's place while row r still holds the antenna's, so
            // this step points from the last sensor position to the new antenna position.
            const double dX = X[r] - X[r - 1], dY = Y[r] - Y[r - 1];
            // A fixed offset is applied at every row; with cable lengths the sensor follows only
            // once the antenna is more than R away. With the last sensor position at X = 0, a
            // cable of 10 and a depth of 0, an antenna at 30 puts the sensor at 20, while an
            // antenna at 8 leaves it at 0.
            if (std::sqrt(dX * dX + dY * dY) > R || !s.useCableLengths) {
                const double theta = heading(dX, dY);
                X[r] -= sign(L) * R * std::cos(theta);
                Y[r] -= sign(L) * R * std::sin(theta);
            } else {
                X[r] = X[r - 1];
                Y[r] = Y[r - 1];
            }
        }
    });
    return message;
}

std::string doCableConversion(TNPA& table, const TCableCorrection& s, ProgressSink& progress,
                              const CancelToken& cancel) {
    const int x = table.IndexOfHeader(CoordinateConversion::kX), y = table.IndexOfHeader(CoordinateConversion::kY);
    requireColumn(table, x, CoordinateConversion::kX);
    requireColumn(table, y, CoordinateConversion::kY);
    const TNPA& in = table;
    const auto inX = in.getColumn(x), inY = in.getColumn(y);
    // Copies, so a stop or an error during the move leaves the table's columns untouched.
    std::vector<double> X(inX.begin(), inX.end()), Y(inY.begin(), inY.end());
    progress.start("Offset correction");
    std::string message = doCableConversion(X, Y, table, s, progress, cancel);
    cancel.throwIfCancelled();
    store(table, x, X);
    store(table, y, Y);
    progress.done();
    return message;
}

TCableCorrection TCoordinateWindowSettings::cable() const {
    TCableCorrection c = *this;
    // The line above copies the base part; the edit's double then replaces whatever offsetInM
    // held.
    c.offsetInM = static_cast<float>(offset);
    return c;
}

const SettingTable<TCoordinateWindowSettings>& coordinateSettingTable() {
    using S = TCoordinateWindowSettings;
    static const SettingTable<S> table{
        item<S, &S::depthColumn>("CB_Depth", "depth column"),
        item<S, &S::cableColumn>("CB_Distance", "cable-length column"),
        item<S, &S::latitude>("CB_Lat", "latitude column"),
        item<S, &S::longitude>("CB_Long", "longitude column"),
        number<S, &S::offset>("Edit_Distance", "Value", -kFreeRange, kFreeRange, 2, "offset detector - GPS (m)"),
        whole<S, &S::timeSpanForReset>("Edit_Restart", 500, 100000000, "seconds that restart the correction"),
        checked<S, &S::useCableLengths>("CB_UseCableLengths", "underwater model"),
    };
    return table;
}

}  // namespace velkor
