#pragma once
// The project build from an SDF file: every record becomes a project row, every field but the
// first a column headed by its descriptor text, and the record's 512-channel spectrum field the
// row's spectrum (element 0 the live time; the acquisition time is the record's third field).
// A record whose spectrum fails the core's check is skipped and counted in the warnings; a
// partial record at the end of the file is not read. Optionally zero runs in the columns are
// filled by linear interpolation; then the spectra are re-stabilised.

#include <memory>
#include <string>

#include "base/progress.h"
#include "import/import_warnings.h"
#include "import/sdf_datatools.h"

namespace velkor {

class TGSF;

struct SdfImportOptions {
    std::string calibrationFile;  // the NCF file, full path
    bool interpolate = true;      // fill zero runs in every column
    // The threads of the re-stabilisation (0: the process's pool); the project is the same for any count.
    unsigned threads = 0;
};

// The text raised (with the file name) when the file holds no 512-channel spectrum field.
inline constexpr const char* kNoSpectrumField = "No spectrum with 512 channels found in SDF file ";

// The rows of the stream (positioned anywhere; its header is read) into a new project made
// with the calibration. Raises velkor::Error naming the file for a header that does not fit the
// file and for a file without a spectrum field; Cancelled when the token is set.
std::unique_ptr<TGSF> buildFromSDF(TSDF_Stream& stream, const std::string& calibrationFile, ImportWarnings& warnings,
                                   ProgressSink& progress, const CancelToken& cancel);

// The whole import: the build, the gap filling when asked, the re-stabilisation, and the
// project's file name (the SDF file's, with ".gsf"). With threads to spare, the rows are
// re-stabilised while the next are read (ImportStabilization); the project is that of the
// re-stabilisation after the build.
std::unique_ptr<TGSF> importSDF(const std::string& sdfFile, const SdfImportOptions& options, ImportWarnings& warnings,
                                ProgressSink& progress, const CancelToken& cancel);

std::string sdfProjectFileName(const std::string& sdfFile);

}  // namespace velkor
