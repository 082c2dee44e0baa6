// The calibration's NCF stream and its file operations over it.

#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "core/calibration/calibration_json.h"
#include "base/error.h"
#include "base/file_io.h"
#include "core/calibration/gamma_tools.h"
#include "core/calibration/ncf_file.h"
#include "core/spectra/nuclides.h"

namespace velkor {

std::unique_ptr<TGammaTools> TGammaTools::CreateFromFile(const std::string& filename, CoreProfile profile) {
    auto tools = std::make_unique<TGammaTools>(profile);
    tools->LoadFromFile(filename);
    return tools;
}

void TGammaTools::LoadFromFile(const std::string& filename) {
    const std::vector<std::uint8_t> bytes = readWholeFile(filename);
    ByteReader stream(bytes.data(), bytes.size());
    // The reader names the file in its errors; a refused file leaves the name as it was, so
    // that the next save does not go to the refused file.
    std::string previous = std::exchange(_filename, filename);
    try {
        serializeFromStream(stream);
    } catch (const std::bad_alloc&) {
        _filename = std::move(previous);
        throw Error("Not enough memory to read the calibration in \"" + filename + "\"");
    } catch (...) {
        _filename = std::move(previous);
        throw;
    }
}

void TGammaTools::Save() {
    if (_filename.empty()) return;
    ByteWriter stream;
    serializeToStream(stream);
    writeFileAtomic(_filename, stream.data());
}

void TGammaTools::LoadFromString(const std::string& calibrationText) {
    FObjversion = 2020;
    std::optional<CalibrationRecord> record;
    try {
        record = readCalibrationText(calibrationText, false, CoreProfile::Nasvd);
        // Built aside first: a record the calibration refuses leaves this one as it was.
        if (record) {
            TGammaTools trial(profile_);
            applyCalibrationRecord(trial, *record);
        }
    } catch (const std::exception&) {
        record.reset();
    }
    if (!record) {
        FValidState = false;
        return;
    }
    applyCalibrationRecord(*this, *record);
    FValidState = true;
}

void TGammaTools::SaveAs(const std::string& newFileName) {
    // A failed save keeps the previous name, so the calibration still names a file it is in.
    std::string previous = std::exchange(_filename, newFileName);
    try {
        Save();
    } catch (...) {
        _filename = std::move(previous);
        throw;
    }
}

void TGammaTools::serializeToStream(ByteWriter& stream) const {
    writeCalibrationStream(stream, calibrationRecordOf(*this), profile_);
}

void TGammaTools::serializeFromStream(ByteReader& stream) {
    ByteReader rd = stream;
    CalibrationStreamContent content = readCalibrationStream(rd, _filename, profile_);
    if (!content.toolDiameterStored) content.record.toolDiameter = getToolDiameter(content.record.detectorID);
    try {
        // Built aside first, so that a refused record leaves this calibration as it was.
        TGammaTools trial(profile_);
        applyCalibrationRecord(trial, content.record);
        applyCalibrationRecord(*this, content.record);
    } catch (const Error& e) {
        refuseCalibrationStream(e.what(), _filename);
    }
    if (!content.fromJsonCopy) FObjversion = content.objectVersion;
    JsonStartsHere = content.fromJsonCopy;
    stream.seek(rd.position());
}

}  // namespace velkor
