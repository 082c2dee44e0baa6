// An NCF calibration file, read by each build. A refused file leaves the calibration as it was;
// a calibration read is written in the build's form and read again to the same record.

#include "core/calibration/calibration_json.h"
#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "core/calibration/ncf_file.h"
#include "tests/core/support/sample_calibration.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> streamOf(const CalibrationRecord& record, CoreProfile profile) {
    ByteWriter w;
    writeCalibrationStream(w, record, profile);
    return w.take();
}

std::string recordTexts(const CalibrationRecord& r) {
    return buildCalibrationRecordJSON(r, CoreProfile::Main) + "\n" + buildCalibrationRecordJSON(r, CoreProfile::Parser);
}

// Where two records differ, as their record texts around the first differing character.
std::string firstDifference(const CalibrationRecord& a, const CalibrationRecord& b) {
    const std::string ta = recordTexts(a), tb = recordTexts(b);
    std::size_t i = 0;
    while (i < ta.size() && i < tb.size() && ta[i] == tb[i]) ++i;
    const std::size_t from = i > 80 ? i - 80 : 0;
    return ta.substr(from, 160) + "\n" + tb.substr(from, 160);
}

// The record as a stream of `profile` holds it: the main form's decimal texts (the main program's
// and the NASVD tool's) write a zero without its sign, as the number texts everywhere do.
CalibrationRecord asStreamHolds(CalibrationRecord r, CoreProfile profile) {
    if (profile == CoreProfile::Parser) return r;
    const auto unsign = [](auto& v) {
        if (v == 0) v = 0;
    };
    const auto unsignAll = [&](auto& values) {
        for (auto& v : values) unsign(v);
    };
    unsignAll(r.stabPar);
    unsign(r.expiryDate);
    unsignAll(r.nuclideCts);
    for (TEnergySpectrum& s : r.nuclideSpectra) unsignAll(s);
    unsignAll(r.scalingFactors);
    unsignAll(r.resolution);
    unsign(r.stabMin);
    unsign(r.stabMax);
    return r;
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string path = scratchPath("detector.ncf");
    writeScratchFile(path, data);
    for (const CoreProfile profile : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        TGammaTools tools(profile);
        applyCalibrationRecord(tools, testing::sampleCalibration(1));
        const CalibrationRecord before = calibrationRecordOf(tools);
        try {
            tools.LoadFromFile(path);
        } catch (const Error& e) {
            check(streamOf(calibrationRecordOf(tools), profile) == streamOf(before, profile),
                  "a refused NCF file changed the calibration");
            check(std::string_view(e.what()).find(path) != std::string_view::npos,
                  "the NCF file error does not name the file");
            continue;
        }
        const auto written = streamOf(calibrationRecordOf(tools), profile);
        ByteReader r(written);
        CalibrationStreamContent again;
        try {
            again = readCalibrationStream(r, "written", profile);
        } catch (const Error& e) {
            finding(std::string("a written calibration stream does not read back: ") + e.what());
        }
        check(r.atEnd(), "a written calibration stream does not read to its end");
        // Compared as record texts: the JSON copy, which readers prefer, keeps NaN but not its bits.
        const CalibrationRecord held = asStreamHolds(calibrationRecordOf(tools), profile);
        if (recordTexts(again.record) != recordTexts(held))
            finding("a calibration written and read again changed in the form of build " +
                    std::to_string(static_cast<int>(profile)) + ":\n" + firstDifference(held, again.record));
    }
}

std::vector<Seed> seeds() {
    const CalibrationRecord record = testing::sampleCalibration(1);
    ByteWriter main, parser;
    writeCalibrationStream(main, record, CoreProfile::Main);
    writeCalibrationStream(parser, record, CoreProfile::Parser);
    ByteWriter none;
    writeCalibrationStream(none, testing::sampleCalibration(0), CoreProfile::Nasvd);
    // Zeros with their sign, which the parser library's form keeps as numbers.
    CalibrationRecord signedZeros = record;
    signedZeros.nuclideSpectra[0][5] = -0.0f;
    signedZeros.resolution[2] = -0.0f;
    ByteWriter zeros;
    writeCalibrationStream(zeros, signedZeros, CoreProfile::Parser);
    return {seedOf("main", main), seedOf("parser", parser), seedOf("no_spectra", none), seedOf("signed_zeros", zeros)};
}

}  // namespace velkor::fuzz
