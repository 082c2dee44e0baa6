// A calibration JSON record, plain and enciphered, as each build reads it (the record of a kDAQ
// file and the copy inside calibration streams). A record read is written in the build's form
// and read again to the same text.

#include "core/calibration/calibration_json.h"
#include "base/error.h"
#include "base/text_codec.h"
#include "core/calibration/gamma_tools.h"
#include "tests/core/support/sample_calibration.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string_view text = asText(data);
    // The NASVD tool's calibration from text: never raises, a refusal only marks it invalid.
    TGammaTools tool(CoreProfile::Nasvd);
    tool.LoadFromString(std::string(text));
    for (const CoreProfile profile : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        for (const bool enciphered : {false, true}) {
            std::optional<CalibrationRecord> record;
            try {
                record = readCalibrationText(text, enciphered, profile);
            } catch (const Error&) {
                continue;
            }
            if (!record) continue;
            const std::string written = buildCalibrationRecordJSON(*record, profile);
            std::optional<CalibrationRecord> again;
            try {
                again = readCalibrationText(written, false, profile);
            } catch (const Error& e) {
                finding("a written calibration record does not read back: " + std::string(e.what()) + "\n" + written);
            }
            check(again.has_value(), "a written calibration record reads as nothing");
            check(buildCalibrationRecordJSON(*again, profile) == written, "a calibration record read again changed");
            // The enciphered text carries what Windows-1252 holds; other characters become '?'.
            const std::string secret = encipherCalibrationText(written);
            check(decipherCalibrationText(secret) == cp1252ToUtf8(utf8ToCp1252(written)),
                  "an enciphered record does not decipher");
        }
    }
}

std::vector<Seed> seeds() {
    const CalibrationRecord record = testing::sampleCalibration(1);
    return {{"main", bytesOf(buildCalibrationRecordJSON(record, CoreProfile::Main))},
            {"parser", bytesOf(buildCalibrationRecordJSON(record, CoreProfile::Parser))},
            {"enciphered", bytesOf(encipherCalibrationText(buildCalibrationRecordJSON(record, CoreProfile::Main)))},
            {"in_array",
             bytesOf("[" + buildCalibrationRecordJSON(testing::sampleCalibration(0), CoreProfile::Nasvd) + "]")}};
}

}  // namespace velkor::fuzz
