// The spectra block of a project file, as the main program and as the other builds read it. A
// refused block leaves the list as it was; a block read once is written and read again to the
// same bytes, ending where the writer ended.

#include <optional>

#include "base/error.h"
#include "core/spectra/gamma_spectra.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> blockOf(const TGammaSpectra& s, CoreProfile profile) {
    ByteWriter w;
    s.serializeToStream(w, profile);
    return w.take();
}

TGammaSpectra startList() {
    TGammaSpectra s;
    s.InitSpectra(4, 2);
    s.Spectrum(1).MCASpectrum()[2] = 7.0f;
    return s;
}

std::optional<std::vector<std::uint8_t>> readBlock(std::span<const std::uint8_t> data, CoreProfile profile) {
    TGammaSpectra s = startList();
    const auto before = blockOf(s, profile);
    ByteReader r(data);
    try {
        s.serializeFromStream(r, profile);
    } catch (const Error&) {
        check(blockOf(s, profile) == before, "a refused spectra block changed the list");
        return std::nullopt;
    }
    check(s.MCAchannels >= 0, "negative channel count accepted");
    return blockOf(s, profile);
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    for (const CoreProfile profile : {CoreProfile::Main, CoreProfile::Parser}) {
        const auto written = readBlock(data, profile);
        if (!written) continue;
        TGammaSpectra again;
        ByteReader r(*written);
        again.serializeFromStream(r, profile);
        check(r.atEnd(), "a written spectra block does not read to its end");
        check(blockOf(again, profile) == *written, "a spectra block written and read again changed");
    }
}

std::vector<Seed> seeds() {
    TGammaSpectra s;
    s.InitSpectra(8, 3);
    for (int i = 0; i < 3; ++i) {
        std::vector<float> channels(8);
        for (int c = 0; c < 8; ++c) channels[static_cast<std::size_t>(c)] = static_cast<float>(i * 8 + c);
        s.Spectrum(i).setData(45000.5 + i, 1.0f - 0.1f * static_cast<float>(i), channels, -1.0f, i == 1);
    }
    std::vector<Seed> out{{"main", blockOf(s, CoreProfile::Main)},
                          {"other_builds", blockOf(s, CoreProfile::Nasvd)},
                          {"empty", blockOf(TGammaSpectra(), CoreProfile::Main)}};
    // The oldest layout: a leading text and value before the channel count.
    ByteWriter old;
    old.writeI32(1257);
    old.writeAnsiString("old");
    old.writeI32(0);
    const auto body = blockOf(s, CoreProfile::Main);
    old.writeBytes(body.data() + 4, body.size() - 4);
    out.push_back(seedOf("v1257", old));
    return out;
}

}  // namespace velkor::fuzz
