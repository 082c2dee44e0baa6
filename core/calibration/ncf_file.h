#pragma once
// The calibration stream: the binary fields of a calibration followed by its enciphered JSON
// record. An NCF file holds one such stream; a GSF project file embeds one.
//
// Versions 1002 to 1006 of the binary part are read field by field; the JSON copy that follows it
// (version 1006: a length, the marker and the copy; the parser library's 1004: the marker and the
// copy up to the end of the stream) is preferred, and when it cannot be deciphered or parsed the
// binary fields are used. Streams of other versions are read from their JSON copy alone.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "core/calibration/calibration_json.h"
#include "core/core_profile.h"

namespace velkor {

constexpr std::int32_t kNCFObjectVersion = 1006;
constexpr std::int32_t kParserNCFObjectVersion = 1004;
constexpr std::string_view kJsonStartsHere = "JSON STARTS HERE";
constexpr const char* kNCFFileFilter = "Norrik Calibration File (*.ncf)|*.ncf";

struct CalibrationStreamContent {
    CalibrationRecord record;
    std::int32_t objectVersion = 0;  // the version at the start of the stream
    bool fromJsonCopy = false;       // the record came from the JSON copy
    // False when a binary part older than 1006 was used: the tool diameter is then not stored and
    // record.toolDiameter is -1 (the caller looks it up by detector ID).
    bool toolDiameterStored = true;
};

// The main program and the NASVD tool write version 1006; the parser library writes its 1004
// form, whose JSON copy runs to the end of the stream, so it must be the stream's last object.
// Raises velkor::Error when the per-spectrum arrays of the record differ in length.
void writeCalibrationStream(ByteWriter& stream, const CalibrationRecord& record,
                            CoreProfile profile = CoreProfile::Main);

// Reads one calibration stream from the current position and leaves the position after it.
// `fileName` names the file in the messages (empty for a stream embedded in a project). Raises
// velkor::Error for a truncated or inconsistent stream and for an unknown version without a
// readable JSON copy; nothing is returned half read.
CalibrationStreamContent readCalibrationStream(ByteReader& stream, const std::string& fileName,
                                               CoreProfile profile = CoreProfile::Main);

// Raises the error of a refused calibration stream: `why`, with `fileName` when not empty.
[[noreturn]] void refuseCalibrationStream(const std::string& why, const std::string& fileName);

// The position just after the first marker found from the current position on (at most 200000
// positions are tried; a marker that ends the stream does not count), or -1. The stream's position
// is not changed.
std::int64_t find_JSON_STARTS_HERE(const ByteReader& stream);

}  // namespace velkor
