// One spectrum record. A refused record leaves the spectrum as it was; a record read takes
// exactly the bytes its writer writes, and reads back to the same bytes.

#include "base/error.h"
#include "core/spectra/gamma_spectrum.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> recordOf(const TGammaSpectrum& s) {
    ByteWriter w;
    s.serializeToStream(w);
    return w.take();
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    TGammaSpectrum s = TGammaSpectrum::CreateSized(3);
    s.setStabilization(2.5f, true);
    const auto before = recordOf(s);
    ByteReader r(data);
    try {
        s.serializeFromStream(r);
    } catch (const Error&) {
        check(recordOf(s) == before, "a refused spectrum record changed the spectrum");
        throw;
    }
    check(r.position() == s.recordBytes(), "a spectrum record read more or less than its size");
    const auto written = recordOf(s);
    check(written.size() == s.recordBytes(), "a written record differs from its size");
    TGammaSpectrum again;
    ByteReader back(written);
    again.serializeFromStream(back);
    check(recordOf(again) == written, "a spectrum record written and read again changed");
}

std::vector<Seed> seeds() {
    TGammaSpectrum s = TGammaSpectrum::CreateSized(6);
    const float channels[] = {0, 1.5f, 2, 1e6f, -1, 3};
    s.setData(45123.25, 0.98f, channels, -1.0f, false);
    TGammaSpectrum stabilised = TGammaSpectrum::CreateSized(2);
    stabilised.setStabilization(1.02f, true);
    return {{"record", recordOf(s)}, {"stabilised", recordOf(stabilised)}, {"no_channels", recordOf(TGammaSpectrum())}};
}

}  // namespace velkor::fuzz
