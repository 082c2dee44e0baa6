/*
 * Writes the input to a scratch file, loads it as a database and checks the outcome; it also makes
 * the databases the programs start from. The load goes into a database that already holds one
 * histogram, so a refusal can be shown to have changed nothing. What loads is written, read into a
 * second database and then asked for spectra. Contents are compared in inflated form.
 */
#include "fuzz/support/nss_fuzz_common.h"

#include <zlib.h>

#include "base/error.h"
#include "core/standard_spectra/nss_database.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> streamOf(const TNSS& nss) {
    ByteWriter w;
    nss.serializeToStream(w);
    return w.take();
}

std::vector<std::uint8_t> rawStreamOf(const TNSS& nss) { return inflate(streamOf(nss)); }

// Histograms go in as three codes per height: with count 6, entries 0 to 2 lie at height 0 and
// entries 3 to 5 at 30, as i / 3 is a whole-number division.
void fill(TNSS& nss, int count) {
    nss.setDetectorType("NaI 4L");
    const int codes[] = {19040, 92238, 90232};
    for (int i = 0; i < count; ++i) {
        auto h = std::make_unique<THistogram>();
        h->nuclideCode = codes[i % 3];
        h->height = 30.0f * static_cast<float>(i / 3);
        TEnergySpectrum s{};
        for (int e = 0; e < kEnergyChannels; ++e) s[e] = static_cast<float>((e + 1) * (i + 1)) * 0.01f;
        h->setHistogram(s);
        nss.addHistogram(std::move(h));
    }
}

}  // namespace

std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& zlibStream) {
    std::vector<std::uint8_t> out(zlibStream.size() * 8 + 4096);
    while (true) {
        // uncompress overwrites size with the length it produced, so it is set anew on each turn;
        // a 100-byte stream gets 4896 bytes of room at first, then 9792.
        uLongf size = out.size();
        const int rc = uncompress(out.data(), &size, zlibStream.data(), zlibStream.size());
        if (rc == Z_OK) {
            out.resize(size);
            return out;
        }
        if (rc != Z_BUF_ERROR) finding("a written database does not inflate");
        out.resize(out.size() * 2);
    }
}

std::vector<std::uint8_t> nssSeedFile() {
    TNSS nss;
    fill(nss, 6);
    return streamOf(nss);
}

std::vector<std::uint8_t> nssEmptyFile() { return streamOf(TNSS()); }

void fuzzNssFile(std::span<const std::uint8_t> file) {
    const std::string path = scratchPath("standard.nss");
    writeScratchFile(path, file);
    TNSS nss;
    fill(nss, 1);
    const auto before = rawStreamOf(nss);
    try {
        nss.loadFromFile(path);
    } catch (const Error& e) {
        check(rawStreamOf(nss) == before, "a refused database file changed the database");
        // The text looked for is the name given to scratchPath above; the two must change
        // together.
        check(std::string_view(e.what()).find("standard.nss") != std::string_view::npos,
              "the database error does not name the file");
        return;
    }

    const auto raw = rawStreamOf(nss);
    TNSS again;
    ByteWriter packed;
    nss.serializeToStream(packed);
    ByteReader r(packed.data());
    again.serializeFromStream(r);
    check(r.atEnd(), "a written database does not read to its end");
    check(rawStreamOf(again) == raw, "a database written and read again changed");

    // An empty database has no front or back histogram to take a code and a height from.
    if (nss.histograms().empty()) return;
    const TResolution resolution{0.5f, 1.2f, 0.001f};
    const int code = nss.histograms().front()->nuclideCode;
    for (const float height : {0.0f, nss.histograms().back()->height, 1e30f, -5.0f}) {
        for (const bool interpolate : {false, true}) {
            // Both calls share one try, so when getSpectrum refuses a height, fillSS is not run
            // for that pair.
            try {
                nss.getSpectrum(height, code, resolution, interpolate);
                std::vector<float> values(kEnergyChannels);
                const int codes[] = {code};
                nss.fillSS(values, height, codes, interpolate);
            } catch (const Error&) {
                // heights or codes the database does not hold
            }
        }
    }
}

}  // namespace velkor::fuzz
