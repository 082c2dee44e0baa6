#pragma once
// The project build from NDL version-1 files (NDF streams): the union of the files' descriptor
// lists, then every record of every file as a data item (equal time stamps spread 10 ms apart,
// the items sorted by time), then one project row per valid spectrum with the other values held
// from the latest record of each field.
//
// Columns: "Spectrum No", "NDL#" (the file's index in the input list), "Date: <date of the
// earliest record>" (the time of day), then one column per descriptor of type 17, 18 or 3 in
// union order. A record dated before 1996 is the logger's end-of-data mark and ends its file.
// A record whose time stamp is no date (not a number, or after the last day) is skipped with a
// warning: its descriptor gives its size. A record that names no descriptor of its file, a
// second spectrum field or a field of a type without a size ends the reading of its file with a
// warning: the records after it cannot be placed. A last record cut short by the end of the file
// is dropped with a warning; the records before it are kept.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/string_list.h"
#include "core/spectra/gamma_spectra.h"
#include "import/import_warnings.h"
#include "import/sdf_datatools.h"

namespace velkor {

class TGSF;

inline constexpr const char* kNoSpectraInNdl = "No spectra found in your NDL data";

struct NdlV1Descriptors {
    TSDF_DDList DDlist;      // the union of the readable files' lists, in the order first met
    int spectrumIndex = -1;  // index of the 512-element type-17 field in DDlist, -1 when none
    TStringList readable;    // the input files whose header could be read, in input order
    TStringList unreadable;  // the others
};

// One record; a spectrum record's channels are held in NdlV1Records::spectra. A record is a
// field's value or a spectrum, never both: the two share their bytes.
struct TNDL_V1DataItem {
    double time;
    std::int32_t fileIndex;
    std::int32_t unionIndex;
    union {
        double value;            // a field's first element
        std::uint32_t spectrum;  // a spectrum record's place in NdlV1Records::spectra
    };
};

struct NdlV1Records {
    std::vector<TNDL_V1DataItem> items;
    // One spectrum of 512 channels per spectrum record, in reading order, the channels as read
    // and the rest zero; the build hands them to the project, which keeps them where they are.
    TGammaSpectra spectra;
    // Per spectrum, whether it passes the core's check (TGSF::checkSpectrum), found as it was read.
    std::vector<bool> validSpectra;
    int NoOfSpectraFound = 0;
};

inline constexpr int kV1SpectrumChannels = 512;
// Time stamps before this date-time (1996-01-01) end the reading of a file.
inline constexpr double kV1EndOfData = 35065.0;
// The first date-time after the last day a date can name (10000-01-01).
inline constexpr double kV1LastDate = 2958466.0;
// 10 ms in days: the spread between records of equal time stamp.
inline constexpr double kV1TimeSpread = 1.1574074074074074e-7;

// Files whose header cannot be read go to `unreadable`; a warning names them.
NdlV1Descriptors readVersion1Descriptors(const TStringList& files, ImportWarnings& warnings, ProgressSink& progress,
                                         const CancelToken& cancel);

// The records of one stream (its header read), appended to `records`; ends at the end of the
// stream, an end-of-data mark, a record that cannot be placed or one cut short (these two with a
// warning). A file that cannot be read raises velkor::Error naming it.
void readVersion1File(TNDF_Stream& stream, int fileIndex, const NdlV1Descriptors& descriptors, NdlV1Records& records,
                      ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel);

// Every readable file's records, the equal time stamps spread and the items sorted by time
// (stable). Logs each file's index into the project.
NdlV1Records readVersion1Records(TGSF& project, const NdlV1Descriptors& descriptors, ImportWarnings& warnings,
                                 ProgressSink& progress, const CancelToken& cancel);

// In every run of consecutive items with the same time stamp the k-th gets k x 10 ms added.
void spreadEqualTimes(std::vector<TNDL_V1DataItem>& items);
// Stable; a time that is not a number sorts last.
void sortByTime(std::vector<TNDL_V1DataItem>& items);

// Initialises the project with the calibration and fills it; spectra that fail the core's check
// are skipped and counted in the warnings. Without items the project gets no rows. The project
// takes over the records' spectra (left empty) once the calibration is read.
void buildFromVersion1(TGSF& project, NdlV1Records& records, const NdlV1Descriptors& descriptors,
                       const std::string& calibrationFile, ImportWarnings& warnings, ProgressSink& progress,
                       const CancelToken& cancel);

// The three steps on a new project. Raises velkor::Error (kNoSpectraInNdl) when no file holds
// a spectrum field; the caller removes descriptors.unreadable from its input list.
std::unique_ptr<TGSF> importVersion1(const TStringList& files, const std::string& calibrationFile,
                                     NdlV1Descriptors& descriptors, ImportWarnings& warnings, ProgressSink& progress,
                                     const CancelToken& cancel);

}  // namespace velkor
