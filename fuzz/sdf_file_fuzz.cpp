// An SDF file: its header and descriptors, and the project built from its records. A header
// that reads writes out and reads back to the same descriptors and text; a build keeps only
// whole records with a valid spectrum, and the rows it drops are the ones it reports.

#include <fmt/format.h>

#include "base/error.h"
#include "core/project/gsf_project.h"
#include "fuzz/support/fuzz_driver.h"
#include "import/sdf_import.h"
#include "fuzz/support/survey_calibration.h"

namespace velkor::fuzz {
namespace {

// Writes the descriptors and text that were read through a second stream and parses the result
// with a third, so only what the writer stores can come back.
void checkHeaderRoundTrip(TSDF_Stream& read) {
    TSDF_Stream out;
    out.SetDDList(read.GetDDList());
    out.SetInfo(&read.GetInfo());
    ByteWriter w;
    out.WriteHeader(w);
    TSDF_Stream back("again.sdf", w.data());
    back.ReadHeader();
    check(back.GetInfo() == read.GetInfo(), "the information text did not read back");
    const TSDF_DDList& a = read.GetDDList();
    const TSDF_DDList& b = back.GetDDList();
    check(a.EqualsOneToOne(b), "the descriptors did not read back");
    // These fields are compared one by one as well, so the test does not depend on what
    // EqualsOneToOne takes as equal.
    for (int i = 0; i < a.Count(); ++i)
        check(a.GetType(i) == b.GetType(i) && a.GetLength(i) == b.GetLength(i) &&
                  a.GetExternalName(i) == b.GetExternalName(i) && a.GetDigits(i) == b.GetDigits(i),
              "a descriptor's numbers did not read back");
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    TSDF_Stream header("fuzz.sdf", data);
    header.ReadHeader();
    checkHeaderRoundTrip(header);
    // The build gets a fresh stream over the same bytes, with nothing read from it yet; its header
    // size and record size are asked for only after the build.
    TSDF_Stream stream("fuzz.sdf", data);
    ImportWarnings warnings;
    const auto gsf = buildFromSDF(stream, surveyCalibrationFile(), warnings, silentProgress(), CancelToken::none());
    // The division rounds down, so a cut-off last record is not counted: 250 bytes after the
    // header at 100 bytes a record give 2.
    const auto records =
        static_cast<int>((data.size() - static_cast<std::size_t>(stream.GetHeaderSize())) / stream.GetDataSize());
    check(gsf->rows() <= records, "more rows than whole records");
    check(gsf->cols() == stream.GetDDList().Count() - 1, "not one column per descriptor after the first");
    // This holds both ways: a build that keeps every record may not warn about anything, so a new
    // kind of warning in the import could fail here.
    check((gsf->rows() < records) == !warnings.empty(), "dropped records not reported, or reported without a drop");
    for (int r = 0; r < gsf->rows(); ++r)
        check(TGSF::checkSpectrum(gsf->spectrum(r).MCASpectrum(), gsf->spectrum(r)._liveTime),
              "an invalid spectrum kept");
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    TSDF_DDList list;
    list.CreateItem("Norrik", "Time", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Date", "", 1, 18, 1, 0);
    list.CreateItem("Norrik", "Counts", "", 1, 0, 1, 0);
    list.CreateItem("Norrik", "Flag", "", 1, 20, 1, 0);
    list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
    // One seed ends after its header; the other has two records, the second with 0 in the float
    // ahead of its channel values.
    for (int records : {0, 2}) {
        TSDF_Stream s;
        s.SetDDList(list);
        const TStringList info = {"survey", "line 1"};
        s.SetInfo(&info);
        ByteWriter w;
        s.WriteHeader(w);
        for (int i = 0; i < records; ++i) {
            w.writeF64(i);
            w.writeF64(45000.5 + i);
            w.writeI32(i);
            w.writeF32(i == 1 ? 0.0f : 1.0f);
            for (int c = 1; c < 512; ++c) w.writeF32(static_cast<float>(c % 5));
        }
        out.push_back(seedOf(fmt::format("records_{}", records), w));
    }
    return out;
}

}  // namespace velkor::fuzz
