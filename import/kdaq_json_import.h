#pragma once
// The main program's own import of kDAQ JSON acquisition files into a new project.
//
// The input files are only read. A NUL byte reads as a blank; a line that is neither a JSON array
// nor an enciphered one is passed over and reported with its file and line, and so are a line
// longer than any valid record (read past, never held) and a spectrum whose counts, real time,
// live time or cosmic count are no numbers a float holds. A time before 1970 is reported too. The events of each
// file become NDL version-2 records (altimeter, GPS, fieldcube, spectrum) in a private scratch
// folder, and the version-2 build synchronises them on the spectra and makes one project row per
// valid spectrum. The spectrum records hold the channels as recorded (their sums are the
// recorded spectrum's); the rows bring them to the project's 512 channels. A position whose
// latitude or longitude is null is no fix: it keeps the previous fix, with a warning.
//
// The import runs in two parts around the layout step (the user's choice of columns), both fit
// for a worker thread: prepare (conversion, listing, synchronisation), then finish (rows,
// stabilisation, file name and log). Nothing here asks the user anything.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/progress.h"
#include "base/string_list.h"
#include "import/import_warnings.h"
#include "import/ndl_tools_v2.h"

namespace velkor {

class TGammaTools;
class TGSF;
struct NdlV2Prepared;

inline constexpr const char* kNoNCFData = "File contains no NCF data";
inline constexpr const char* kDifferentDetectorIDs =
    "There is data from different detectorIDs in the selected data sets";
inline constexpr const char* kMissingStabSpectra =
    "One of your files does not contain stabilized spectra - please deselect and re-run";
inline constexpr const char* kImportJSONSender = "Form_ImportJSON";

// One file of the import's list.
struct KdaqJsonFile {
    std::string path;
    std::string detectorID;         // empty when the file holds no calibration record
    std::string calibrationRecord;  // the first calibration record's JSON text (deciphered)
    std::string calibrationInfo;    // that record's calibration data, or kNoNCFData
};

// The file with its first calibration record, plain or enciphered. velkor::Error names a file
// that cannot be read.
KdaqJsonFile scanKdaqJsonFile(const std::string& path);
// velkor::Error(kDifferentDetectorIDs) unless every file has the first one's detector ID
// (compared exactly).
void checkDetectorIDs(const std::vector<KdaqJsonFile>& files);
// A new calibration from the record of the last file in the list that has one; nullptr when none.
std::unique_ptr<TGammaTools> calibrationOfFiles(const std::vector<KdaqJsonFile>& files);

// Milliseconds since 1970 as a date-time. A time before 1970 or more than a day after `now` is
// corrupt: -1.0, and a warning line naming the value goes to timeWarnings.
TDateTime kdaqTimeStamp(std::int64_t ms, TDateTime now, TStringList& timeWarnings);

struct KdaqJsonSettings {
    bool skipPaused = true;          // events between a "stop" and a "start" marker are dropped
    bool stabilisedSpectra = false;  // "StabSpectrum" (512 channels) in place of "Spectrum"
    // The threads of the conversion and the re-stabilisation (0: the process's pool); the
    // project is the same for any count.
    unsigned threads = 0;
};

// What the conversion of one file found.
struct KdaqConversion {
    bool containsStabSpectra = false;
    int originalSpectrumChannels = 0;  // channel count of the last spectrum not of 512 channels
    int positionsWithoutFix = 0;       // positions whose "Lat" or "Lon" was null (or no number)
};

// The records of one JSON file written to an NDL version-2 file (replaced when it exists).
// Lines passed over go into warnings; corrupt times into timeWarnings.
KdaqConversion convertJSONtoNDL(const std::string& jsonFile, const std::string& ndlFile,
                                const KdaqJsonSettings& settings, TDateTime now, TStringList& timeWarnings,
                                ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel);

class KdaqJsonImport {
public:
    // calibration: the files' own (calibrationOfFiles) or the one loaded from ncfFilename.
    KdaqJsonImport(std::vector<KdaqJsonFile> files, KdaqJsonSettings settings, std::unique_ptr<TGammaTools> calibration,
                   std::string ncfFilename);
    ~KdaqJsonImport();

    // Converts the files, lists and synchronises their records. False when they hold no record
    // (no project). velkor::Error(kMissingStabSpectra) when stabilised spectra are asked for and
    // a file has none.
    bool prepare(ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel);
    // The record kinds found, for the layout step.
    const NdlKindList& kinds() const;
    // Information for the user from prepare ("No spectrum object found...").
    const TStringList& informed() const { return informed_; }
    // Corrupt time stamps, one line each.
    const TStringList& timeWarnings() const { return timeWarnings_; }

    // The new project with the chosen layout headers, stabilised, named beside the first file and
    // logged. The prepared records are used up.
    std::unique_ptr<TGSF> finish(const TStringList& chosen, ImportWarnings& warnings, ProgressSink& progress,
                                 const CancelToken& cancel);

private:
    TStringList createdLog() const;
    void takeConversion(const KdaqConversion& c);
    // The calibration of a project of stabilised spectra, before its re-stabilisation.
    void prepareStabilisation(TGSF& project) const;
    void logImport(TGSF& project) const;

    std::vector<KdaqJsonFile> files_;
    KdaqJsonSettings settings_;
    std::unique_ptr<TGammaTools> calibration_;
    std::string ncfFilename_;
    NdlScratchFolder scratch_;
    TStringList ndlFiles_;
    std::unique_ptr<NdlV2Prepared> prepared_;
    bool containsStabSpectra_ = false;
    int originalSpectrumChannels_ = 0;
    TStringList informed_;
    TStringList timeWarnings_;
};

// The whole import with the layout step between its parts; nullptr when the files hold no record
// or the layout is not confirmed.
using KdaqLayoutChooser = std::function<std::optional<TStringList>(const NdlKindList& kinds)>;
std::unique_ptr<TGSF> importKdaqJson(KdaqJsonImport& import, const KdaqLayoutChooser& chooseLayout,
                                     ImportWarnings& warnings, ProgressSink& progress,
                                     const CancelToken& cancel = CancelToken::none());

}  // namespace velkor
