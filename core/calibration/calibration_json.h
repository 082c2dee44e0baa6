#pragma once
// The JSON record of a detector calibration: the copy at the end of every calibration stream and
// the calibration string of kDAQ files, plain or enciphered with the text cipher.
//
// The record is read and written here as a CalibrationRecord, the plain values of a calibration;
// the TGammaTools forms at the end of this file build on it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_profile.h"
#include "base/date_time.h"
#include "core/spectra/spectrum_types.h"
#include "base/string_list.h"

namespace velkor {

class TGammaTools;

// Every value of a calibration that its file forms carry.
struct CalibrationRecord {
    std::string detectorID;
    std::string guid;
    TStringList calibrationData;
    std::int32_t mcaChannels = 0;
    std::array<float, 3> stabPar{};  // a0, a1, a2
    std::int32_t lld = 0, uld = 0;   // analysis window, energy elements, both included
    TDateTime expiryDate = 0;
    TStringList nuclideNames;
    std::vector<std::int32_t> nuclideCodes;
    TSingleArray nuclideCts;
    std::vector<TEnergySpectrum> nuclideSpectra;
    TSingleArray scalingFactors;
    std::array<float, 3> resolution{};  // c0, c1, c2
    std::int32_t detectorType = 0;
    float typicalCountRate = 0;
    float stabMin = 0, stabMax = 0;  // stabilisation interval of the gain
    std::int32_t toolDiameter = 0;

    bool operator==(const CalibrationRecord&) const = default;
};

// The record text. The main program's form (also the NASVD tool's) writes the Single values as
// decimal texts; the parser library's form writes them as JSON numbers. Both are compact; control
// characters are escaped, every other character is written as it is, so that the Windows-1252
// copy in a calibration stream holds the texts exactly as its binary part does.
std::string buildCalibrationRecordJSON(const CalibrationRecord& record, CoreProfile profile = CoreProfile::Main);

// The main program's reader of plain record text: a bare object or an array whose element 0 is
// the object. Numbers may be JSON numbers or decimal texts (point as separator); an integer given
// with a fraction is rounded, halves to even. Missing scalars read as "" or 0, missing scaling
// factors as 1, a missing resolution and interval as -1. Raises velkor::Error for text that is not
// a calibration record: not JSON, a value that is not a number, per-spectrum arrays of different
// lengths. Spectra shorter than 300 values are filled with zeros; values beyond 300 are ignored.
// Control characters may stand raw inside strings, as the original program wrote them (every
// build's reader accepts them).
CalibrationRecord parseCalibrationRecord(std::string_view utf8);

// The record behind a calibration text as each build reads it:
// - Main: enciphered when `enciphered`, then parseCalibrationRecord; raises on every failure.
// - Parser: plain JSON, else deciphered once, else twice; "FDetectorID", "FMCAChannels",
//   "FExpiryDate", "FDetectorType" and "FToolDiameter" are required and integers take no fraction.
//   Text that never parses gives nothing; a record that parses but is refused raises.
// - Nasvd: deciphered when it is not JSON, then repairJSON, then parseCalibrationRecord; text that
//   is still no JSON gives nothing.
// `enciphered` is used by the main program's form only.
std::optional<CalibrationRecord> readCalibrationText(std::string_view text, bool enciphered,
                                                     CoreProfile profile = CoreProfile::Main);

// The record text converted to Windows-1252 (a character the code page lacks becomes '?') and
// enciphered with the process's cipher values and start key, and back to UTF-8.
std::string encipherCalibrationText(std::string_view json);
std::string decipherCalibrationText(std::string_view cipherText);

// The NASVD tool's repair of an empty number: the first ":," outside the text's strings becomes ":0,".
std::string repairJSON(std::string_view text);

// ---- The calibration's forms ----------------------------------------------------------------

CalibrationRecord calibrationRecordOf(const TGammaTools& calibration);
// Sets every value of the record (SetNCFdata, which rebuilds the fit engine, then the GUID).
void applyCalibrationRecord(TGammaTools& calibration, const CalibrationRecord& record);

// The record text in the form of the calibration's build.
std::string buildCalibrationJSON(const TGammaTools& calibration);
// A new calibration from plain record text (parseCalibrationRecord); raises velkor::Error when the
// text is not a calibration record.
std::unique_ptr<TGammaTools> parseCalibrationJSON(std::string_view text, CoreProfile profile = CoreProfile::Main);
// buildCalibrationJSON, enciphered when asked.
std::string toJSON(const TGammaTools& calibration, bool encipher);
// A new calibration from the text as the build reads it (readCalibrationText); nothing where that
// gives nothing.
std::unique_ptr<TGammaTools> fromJSON(std::string_view text, bool enciphered, CoreProfile profile = CoreProfile::Main);

}  // namespace velkor
