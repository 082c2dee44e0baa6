#pragma once
// The import of Terratec AGRS airborne text files. Line 1 of a file names the fields (separated
// by underscores or blanks); every further line is a record of blank-separated values whose last
// field holds the spectrum in hexadecimal: characters 125 to 1148 (from 1) are 256 channels of
// four digits each, characters 1149 to 1152 the cosmic count. A group of four digits is a 16-bit
// word stored low byte first ("0100" is 1, "0001" is 256); both letter cases are read.
//
// The files are read in the order of their modification dates into one new project: "Spectrum
// no", the header's names but the spectrum field's, and "Cosmics". A record is used when it has
// as many fields as the first file's header has names and a complete spectrum field; other lines
// are counted and reported once in the warnings. A value that is not a number is -1. The live
// time is the "Slive" column (seconds), the acquisition time "Stime" / 86400. The spectra are
// spread over 512 channels and re-stabilised at the end.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/string_list.h"
#include "import/import_warnings.h"

namespace velkor {

class TGSF;

inline constexpr int kTerratecChannels = 256;
using TerratecChannels = std::array<float, kTerratecChannels>;

// The field names of a header line: underscores and commas separate them, as do blanks outside
// double quotes; when that gives at most one name, the line is split at blanks instead.
TStringList terratecHeaderNames(std::string_view line);

// Decodes a record's spectrum field (leading and trailing blanks removed first). False when it is
// shorter than 1152 characters or a group holds a character that is not a hexadecimal digit.
bool decodeTerratecSpectrum(std::string_view field, TerratecChannels& channels, float& cosmics);

// The files in import order: the earliest modification date first, equal dates in list order.
std::vector<std::string> terratecImportOrder(const std::vector<std::string>& files);

// Builds the project (see above); its name is the first file's with ".gsf". Raises velkor::Error
// for an empty list, a file without a header line, a header without an "Slive" or "Stime" column,
// files without a single usable record and a calibration file that cannot be read; Cancelled
// when cancelled. With threads to spare, the rows are re-stabilised while the next are read
// (ImportStabilization); the project is that of the re-stabilisation after the last row.
std::unique_ptr<TGSF> importTerratec(const std::vector<std::string>& files, const std::string& calibrationFile,
                                     ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel);

}  // namespace velkor
