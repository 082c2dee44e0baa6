#pragma once
// Replacing a project's calibration by the one of a calibration file.

#include <string>

#include "core/project/gsf_project.h"

namespace velkor {

// Reads the file into a new calibration of the project's build and, only when that succeeded,
// hands it to the project (which drops its fit results and output rows and rebuilds the output
// table's columns) and logs "Replaced calibration data with data from <file>". A file the reader
// refuses raises its error and leaves the project as it was.
void replaceCalibrationFromFile(TGSF& gsf, const std::string& fileName);

}  // namespace velkor
