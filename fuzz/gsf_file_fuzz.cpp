// A GSF survey project file, loaded by the main program and by the other builds. A refused file
// leaves the project as it was; a project read is written and read again, and from then on every
// round trip gives the same bytes (the first may settle what the calibration's JSON copy keeps:
// NaN without its bits).

#include "core/calibration/calibration_json.h"
#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "tests/core/support/sample_calibration.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> written(const TGSF& gsf, CoreProfile form) {
    ByteWriter w;
    gsf.serializeToStream(w, form);
    return w.take();
}

std::vector<std::uint8_t> roundTrip(const std::vector<std::uint8_t>& bytes, CoreProfile profile) {
    TGSF gsf(profile);
    ByteReader r(bytes);
    try {
        gsf.serializeFromStream(r);
    } catch (const Error& e) {
        finding(std::string("a written GSF stream does not read back: ") + e.what());
    }
    return written(gsf, profile);
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string path = scratchPath("survey.gsf");
    writeScratchFile(path, data);
    for (const CoreProfile profile : {CoreProfile::Main, CoreProfile::Nasvd}) {
        TGSF gsf(profile);
        const auto before = written(gsf, profile);
        try {
            gsf.LoadFromFile(path);
        } catch (const Error& e) {
            check(written(gsf, profile) == before, "a refused GSF file changed the project");
            check(std::string_view(e.what()).find(path) != std::string_view::npos,
                  "the GSF file error does not name the file");
            continue;
        }
        const auto second = roundTrip(written(gsf, profile), profile);
        check(roundTrip(second, profile) == second, "a GSF project written and read again changed");
    }
}

std::vector<Seed> seeds() {
    CalibrationRecord record = testing::sampleCalibration(2);
    record.mcaChannels = 16;
    TGammaTools tools;
    applyCalibrationRecord(tools, record);
    TGSF gsf;
    gsf.initializeForImport(tools, {"Time", "Lat", "Lon"}, 3);
    for (int r = 0; r < 3; ++r) {
        std::vector<float> channels(16);
        for (int c = 0; c < 16; ++c) channels[static_cast<std::size_t>(c)] = static_cast<float>(100 - 5 * c + r);
        gsf.setSpectrum(r, channels, 0.95f, 45292.5 + r / 86400.0);
        gsf.setValue(1, r, 52.1 + r * 1e-4);
    }
    gsf.log(0, "Imported 3 rows; none skipped");
    return {{"main", written(gsf, CoreProfile::Main)},
            {"parser", written(gsf, CoreProfile::Parser)},
            {"nasvd", written(gsf, CoreProfile::Nasvd)},
            {"empty", written(TGSF(), CoreProfile::Main)}};
}

}  // namespace velkor::fuzz
