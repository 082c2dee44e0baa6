// A version-1 calibration file. A refused file leaves the calibration as it was; a file read is
// written (as version 1001) and read again to the same bytes.

#include "base/error.h"
#include "core/calibration/ncf_version1.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

// These bytes stand for the calibration's state in the comparisons below, so a field that
// WriteToStream does not write goes unchecked.
std::vector<std::uint8_t> streamOf(const TNCF& ncf) {
    ByteWriter w;
    ncf.WriteToStream(w);
    return w.take();
}

// Builds a filled calibration with the given number of spectra. For two, the first is K40 with Z_A
// 19040 and mTC 1234.5, the second U238 with 19041 and 2469.
TNCF sample(int spectra) {
    TNCF ncf;
    ncf.ID = "RG10345 \xc3\xa9";
    ncf.CHN = 1024;
    ncf.LLD = 3;
    ncf.ULD = 280;
    ncf.PHI = 1.0f;
    ncf.ExpDate = 45292.5;
    ncf.GeoAllowed = {TGeometryItem::Borehole, TGeometryItem::Airborne};
    ncf.a0 = 0.1f;
    ncf.a1 = 1.02f;
    ncf.a2 = -1.5e-7f;
    for (int k = 0; k < spectra; ++k) {
        auto s = std::make_unique<TSSpectrum>();
        s->Name = k ? "U238" : "K40";
        s->Z_A = 19040 + k;
        s->mTC = 1234.5f * static_cast<float>(k + 1);
        for (std::size_t e = 0; e < s->Spec.size(); ++e) s->Spec[e] = static_cast<float>(e) * 0.5f;
        ncf.TheSS.push_back(std::move(s));
    }
    return ncf;
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string path = scratchPath("calibration.ncf");
    writeScratchFile(path, data);
    // Starts from a filled calibration, not an empty one, so that a refused read that cleared or
    // partly replaced it would show in the bytes.
    TNCF ncf = sample(1);
    const auto before = streamOf(ncf);
    try {
        ncf.ReadFromFile(path);
    } catch (const Error& e) {
        check(streamOf(ncf) == before, "a refused version-1 file changed the calibration");
        check(std::string_view(e.what()).find(path) != std::string_view::npos,
              "the version-1 file error does not name the file");
        return;
    }
    // A file that was accepted may still have CHN 0, and the scaler is not called for it. The
    // result is unused.
    if (ncf.CHN != 0) ncf.ChannelScaler();

    const std::string first = scratchPath("first.ncf");
    ncf.WriteToFile(first);
    TNCF again;
    try {
        again.ReadFromFile(first);
    } catch (const Error& e) {
        finding(std::string("a written version-1 file does not read back: ") + e.what());
    }
    // Compares with the first written file and not with the input, which may be in the older form
    // and so differ. This relies on WriteToFile and WriteToStream giving the same bytes.
    check(streamOf(again) == fileBytes(first), "a version-1 file written and read again changed");
}

std::vector<Seed> seeds() {
    TNCF ncf = sample(2);
    ncf.version = kNcfVersion1ObjectVersion;
    std::vector<Seed> out{{"version_1001", streamOf(ncf)}};
    // The oldest form: the same fields without the leading version.
    auto oldest = streamOf(sample(1));
    // Drops the version, which takes the first 4 bytes of the stream; if its size or place
    // changes, this count must follow.
    oldest.erase(oldest.begin(), oldest.begin() + 4);
    out.push_back({"oldest", oldest});
    return out;
}

}  // namespace velkor::fuzz
