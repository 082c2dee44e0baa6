#pragma once
// The NASVD matrix of a survey project: row r is the sum of the project's spectra r .. r+s-1
// (s = min(spectraToSum, m - r)), divided by its live time and stabilised onto the energy scale
// with the project's calibration and the gain of spectrum r; its columns are the energy elements
// of the chosen window. Every record takes part, whatever its stabilisation-valid flag.

#include "base/error.h"
#include "base/progress.h"
#include "core/spectra/gamma_spectra.h"
#include "core/calibration/gamma_tools.h"
#include "nasvd/nasvd_matrix.h"

namespace velkor {

struct ProjectMatrixWindow {
    int firstElement = 0;  // lower level div 10
    int elementCount = 0;  // upper level div 10 - firstElement
    int spectraToSum = 1;
};

// Refuses, before allocating (velkor::Error): an empty window or one outside the energy scale, a
// sum count below 1, a project without records, a record whose spectrum holds fewer channels than
// the calibration's MCA channel count or than the window's last element + 1 (the store writes the
// reconstruction there), a record whose summed live time is not above 0, and a size the
// decomposition cannot hold. Records are built on up to `threads` threads (0: the machine's cores);
// the fraction of records built goes to `progress`, and a cancel ends the blocks not yet begun and
// raises Cancelled.
NasvdMatrix buildProjectMatrix(const TGammaSpectra& spectra, const TGammaTools& calibration,
                               const ProjectMatrixWindow& window, ProgressSink& progress = silentProgress(),
                               const CancelToken& cancel = CancelToken::none(), unsigned threads = 0);

}  // namespace velkor
