/*
 * Keeps the radon values of one bound project between calculation, map, interpolation and storing.
 * bind sets project and range and empties the values, adopt takes over a finished run, and only
 * then do the map and interpolation calls have data to work on. adoptEstimates replaces part of
 * the same values in place, so the map and store afterwards see the interpolated ones.
 */
#include "processing/radon_finder_session.h"

#include "base/error.h"

#include <algorithm>
#include <cmath>

namespace velkor {

namespace {

// Centre records are whole numbers kept as floats; rounding turns them back into row indices.
int rowOf(float position) { return static_cast<int>(std::nearbyint(position)); }

}  // namespace

void RadonFinderSession::bind(const TGSF* gsf, int index, int count) {
    gsf_ = gsf, index_ = index, count_ = count;
    metaData_.clear();
    hasProcessed_ = ranThisBinding_ = false;
    // Nothing of an earlier binding (perhaps another project) is drawn or interpolated.
    radonConcs_.clear(), positions_.clear(), samples_.clear();
}

void RadonFinderSession::adopt(TRadonResult result) {
    radonConcs_ = std::move(result.radonConcs);
    radonSpec_ = result.radonSpec;
    positions_ = std::move(result.positions);
    samples_ = std::move(result.samples);
    metaData_ = std::move(result.metaData);
    hasProcessed_ = ranThisBinding_ = true;
}

// The radon values act as one extra column after the project's last, so that item must be caught
// before the project is asked for it.
double RadonFinderSession::coordinate(int item, int row) const {
    if (item == gsf_->cols()) return radonConcs_[static_cast<std::size_t>(row)];
    return item >= 0 ? gsf_->value(item, row) : std::nan("");
}

bool RadonFinderSession::isCoordinatePair(int xItem, int yItem) const {
    const int radon = radonItem();
    return xItem >= 0 && yItem >= 0 && xItem != radon && yItem != radon;
}

RadonFinderSession::MapPoints RadonFinderSession::mapPoints(int xItem, int yItem, bool all) const {
    MapPoints points;
    const int first = all ? 0 : index_, last = all ? gsf_->rows() : index_ + count_;
    for (int r = first; r < last; ++r) {
        points.x.push_back(coordinate(xItem, r));
        points.y.push_back(coordinate(yItem, r));
        points.z.push_back(radonConcs_[static_cast<std::size_t>(r)]);
        points.rows.push_back(r);
    }
    return points;
}

// Only the block centres serve as known points, while every row from the first centre to the last
// gets a position to estimate. Centres 115, 145 and 175 give three points and 61 rows.
RadonFinderSession::InterpolationInput RadonFinderSession::interpolationInput(int xItem, int yItem) const {
    InterpolationInput input;
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        const int row = rowOf(positions_[i]);
        input.points.push_back({coordinate(xItem, row), coordinate(yItem, row), samples_[i]});
    }
    input.first = rowOf(positions_.front());
    const int last = rowOf(positions_.back());
    for (int r = input.first; r <= last; ++r)
        input.xs.push_back(coordinate(xItem, r)), input.ys.push_back(coordinate(yItem, r));
    return input;
}

void RadonFinderSession::adoptEstimates(int first, const std::vector<double>& estimates,
                                        const std::vector<std::uint8_t>& found) {
    // Estimate i belongs to row first + i, so with first = 115 the third one lands in row 117.
    // Rows outside the estimates keep their values.
    for (std::size_t i = 0; i < estimates.size(); ++i)
        radonConcs_[static_cast<std::size_t>(first) + i] = found[i] ? static_cast<float>(estimates[i]) : 0.0f;
}

std::string RadonFinderSession::storeQuestion() const {
    return gsf_->IndexOfHeader("Radon") < 0 ? "Store Radon results in your project?"
                                            : "This will overwrite the current radon data in\r\nthe records "
                                              "selected for processing. Are you sure?";
}

void RadonFinderSession::store(TGSF& project) {
    if (&project != gsf_) throw Error("The radon values belong to another project");
    // Looked up before the column is added, because the loop still needs to know whether it
    // existed.
    const int column = project.IndexOfHeader("Radon");
    const int target = column < 0 ? project.addCol("Radon") : column;
    // All project rows are written, not just the bound range; the others hold the start values
    // taken from the column. A value of -3.2 goes into a new column unchanged but into an existing
    // one as -1.
    for (int r = 0; r < project.rows(); ++r) {
        const float v = radonConcs_[static_cast<std::size_t>(r)];
        project.setValue(target, r, column < 0 ? v : std::max(-1.0f, v));
    }
}

}  // namespace velkor
