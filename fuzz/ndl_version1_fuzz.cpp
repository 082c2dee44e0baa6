// An NDL version-1 file (an NDF stream): its header, its records as data items and the project
// built from them. Every item names a descriptor of the union and every spectrum record has its
// 512 values; the items end sorted by time; the project has no more rows than spectra and keeps
// only valid spectra.

#include <fmt/format.h>

#include <cmath>

#include "base/error.h"
#include "core/project/gsf_project.h"
#include "fuzz/support/fuzz_driver.h"
#include "import/ndl_v1_build.h"
#include "fuzz/support/survey_calibration.h"

namespace velkor::fuzz {
namespace {

void checkItems(const NdlV1Records& records, const NdlV1Descriptors& descriptors) {
    check(records.spectra.count() == records.NoOfSpectraFound, "spectra and spectrum records differ");
    for (int s = 0; s < records.spectra.count(); ++s)
        check(records.spectra.Spectrum(s).getLength() == 512, "a spectrum without its 512 values");
    for (std::size_t i = 0; i < records.items.size(); ++i) {
        const TNDL_V1DataItem& item = records.items[i];
        check(item.unionIndex >= 0 && item.unionIndex < descriptors.DDlist.Count(), "an item outside the union");
        // An item whose time is NaN is passed over, but a number that follows a NaN fails, as NaN
        // <= x is false. Items without a usable time must therefore stand at the end.
        if (i > 0 && !std::isnan(item.time)) check(records.items[i - 1].time <= item.time, "items out of time order");
    }
}

}  // namespace

// An Error from any step leaves this function and counts as a refusal in the driver. One
// descriptors object serves the read, the check and the build, so an item's unionIndex means the
// same entry in each.
void fuzzOne(std::span<const std::uint8_t> data) {
    TNDF_Stream stream("fuzz.ndl", data);
    stream.ReadHeader();
    NdlV1Descriptors descriptors;
    descriptors.DDlist.Union(stream.GetDDList());
    // Type and length both have to match, the name does not: in the seed, Height has type 17 just
    // as Spectrum does, and its length of 1 tells them apart.
    TSDF_DDItem probe;
    probe.setddType(17);
    probe.setddlength(kV1SpectrumChannels);
    descriptors.spectrumIndex = descriptors.DDlist.ItemLocate(probe, kCompareTypeAndLength);
    NdlV1Records records;
    ImportWarnings warnings;
    readVersion1File(stream, 0, descriptors, records, warnings, silentProgress(), CancelToken::none());
    spreadEqualTimes(records.items);
    sortByTime(records.items);
    // The order test in checkItems holds only once sortByTime has run.
    checkItems(records, descriptors);
    TGSF gsf;
    buildFromVersion1(gsf, records, descriptors, surveyCalibrationFile(), warnings, silentProgress(),
                      CancelToken::none());
    check(gsf.rows() <= records.NoOfSpectraFound, "more rows than spectra");
    for (int r = 0; r < gsf.rows(); ++r)
        check(TGSF::checkSpectrum(gsf.spectrum(r).MCASpectrum(), gsf.spectrum(r)._liveTime),
              "an invalid spectrum kept");
}

std::vector<Seed> seeds() {
    TSDF_DDList list;
    list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
    list.CreateItem("Norrik", "Height", "", 1, 17, 1, 0);
    list.CreateItem("Norrik", "Gpstime", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Position", "", 1, 3, 1, 0);
    TNDF_Stream s;
    s.SetDDList(list);
    ByteWriter w;
    s.WriteHeader(w);
    // The index is the descriptor's place in the order of creation above: 0 is Spectrum, 3 is
    // Position.
    auto head = [&](std::uint16_t index, double time) {
        w.writeU16(index);
        w.writeU16(0);
        w.writeF64(time);
    };
    // Four of the records share the time 40000.5, which gives spreadEqualTimes work, and the last
    // record's 35064.9 lies before all the others, which gives sortByTime work.
    head(1, 40000.25);
    w.writeF32(120.5f);
    head(2, 40000.5);
    w.writeF64(40000.75);
    head(3, 40000.5);
    w.writeF64(1.0);
    for (float live : {1.0f, 0.0f}) {
        head(0, 40000.5);
        w.writeF32(live);
        // The live time is the first of the 512 values, so 511 channels follow it.
        for (int c = 1; c < 512; ++c) w.writeF32(static_cast<float>(c % 3));
    }
    head(1, 35064.9);
    w.writeF32(1.0f);
    return {seedOf("logger", w)};
}

}  // namespace velkor::fuzz
