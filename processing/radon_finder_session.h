#pragma once
// The state of one radon finder binding, without a display: the bound project and record range,
// the last run's radon values (one per project row) with the blocks they came from, the
// interpolation's inputs and its adoption, the points of the preview map and the rule by which
// the values go into the project's "Radon" column. The radon finder window (processing/ui/
// radon_finder.h) is a view over it: it runs the estimation and the interpolation on its job and
// hands their results here.

#include <cstdint>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "processing/idw_interpolation.h"
#include "processing/radon_estimation.h"

namespace velkor {

class RadonFinderSession {
public:
    // Points of the preview map, parallel; rows are the project rows they show.
    struct MapPoints {
        std::vector<double> x, y;
        std::vector<float> z;
        std::vector<int> rows;
    };
    // What an interpolation needs: the blocks' values at their centre records, and the positions
    // of the rows first .. first + xs.size() - 1 it estimates.
    struct InterpolationInput {
        std::vector<TPointXYZ> points;
        int first = 0;
        std::vector<double> xs, ys;
    };

    // Binds the project (borrowed; nullptr unbinds) and rows index .. index + count - 1; nothing of
    // an earlier binding is kept.
    void bind(const TGSF* gsf, int index, int count);
    const TGSF* project() const { return gsf_; }
    int index() const { return index_; }
    int count() const { return count_; }
    // The range is a part of the project.
    bool isPartial() const { return gsf_ && count_ != gsf_->rows(); }

    // A completed run's result.
    void adopt(TRadonResult result);
    // A run completed on this binding.
    bool hasRun() const { return ranThisBinding_; }
    // The values of a run wait to be stored.
    bool hasProcessed() const { return hasProcessed_; }
    bool canDraw() const { return gsf_ && radonConcs_.size() == static_cast<std::size_t>(gsf_->rows()); }
    bool canInterpolate() const { return gsf_ && ranThisBinding_ && !positions_.empty(); }
    const std::vector<float>& radonConcs() const { return radonConcs_; }
    const TStringList& metaData() const { return metaData_; }
    // The radon standard spectrum of the last run.
    const TEnergySpectrum& radonSpec() const { return radonSpec_; }

    // The index of the radon values among a coordinate picker's items: after the project's columns.
    int radonItem() const { return gsf_ ? gsf_->cols() : 0; }
    // The value of row in a picker's item: a project column, the radon values or NaN for none.
    double coordinate(int item, int row) const;
    // Both items are project columns.
    bool isCoordinatePair(int xItem, int yItem) const;
    // The bound range, or every row when all; canDraw() must hold.
    MapPoints mapPoints(int xItem, int yItem, bool all) const;
    // canInterpolate() and isCoordinatePair must hold.
    InterpolationInput interpolationInput(int xItem, int yItem) const;
    // The estimates of the rows from first on; a row without one becomes 0.
    void adoptEstimates(int first, const std::vector<double>& estimates, const std::vector<std::uint8_t>& found);

    // The question asked before storing: it warns when the column "Radon" exists.
    std::string storeQuestion() const;
    // Writes the values into "Radon" (added when missing; an existing one takes no value below -1)
    // of the bound project, which the caller holds writable (a step of the project's edits).
    void store(TGSF& project);
    // The values are not stored: the binding closes without a result.
    void discard() { hasProcessed_ = false; }

private:
    const TGSF* gsf_ = nullptr;
    int index_ = 0, count_ = 0;
    std::vector<float> radonConcs_;
    TEnergySpectrum radonSpec_{};
    std::vector<float> positions_, samples_;
    TStringList metaData_;
    bool hasProcessed_ = false;
    bool ranThisBinding_ = false;
};

}  // namespace velkor
