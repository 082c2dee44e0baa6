#pragma once
// Generated survey files of the binary and Terratec formats, for the import tests and
// benchmarks: Poisson draws of the survey calibration's three standards at its gain (so that the
// re-stabilisation finds the gain it searches in real data), one record a second.

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/byte_stream.h"
#include "import/gre_object.h"
#include "import/sdf_datatools.h"
#include "import/terratec_import.h"
#include "tests/core/support/survey_project.h"

namespace velkor::test {

constexpr int kNoisyVariants = 64;

// kNoisyVariants Poisson draws of one second of the survey's mixture (2,500 counts) on `channels`
// channels.
inline std::vector<std::vector<int>> noisySurveySpectra(int channels) {
    const double gain = 0.6 * 512.0 / channels;
    TMCASpectrum mean = mcaAtGain({1.0, 1.0, 1.0}, 1.0, gain, channels);
    double total = 0;
    for (float m : mean) total += m;
    for (float& m : mean) m = static_cast<float>(m * 2500.0 / total);
    std::mt19937 random(52);
    std::vector<std::vector<int>> out(kNoisyVariants, std::vector<int>(static_cast<std::size_t>(channels)));
    for (auto& spectrum : out)
        for (std::size_t c = 0; c < spectrum.size(); ++c)
            spectrum[c] = mean[c] > 0 ? std::poisson_distribution<int>(mean[c])(random) : 0;
    return out;
}

inline void appendTo(std::ofstream& out, ByteWriter& w) {
    out.write(reinterpret_cast<const char*>(w.data().data()), static_cast<std::streamsize>(w.size()));
    w.data().clear();
}

// A Terratec flight of `records` lines whose records are numbered from `first`; every
// `badEvery`-th line (0: none) has a height that is no number and the one after it a spectrum
// field cut short.
inline void writeTerratecFlight(const std::string& path, int first, int records, int badEvery = 0) {
    static const auto spectra = noisySurveySpectra(kTerratecChannels);
    std::ofstream out(path, std::ios::binary);
    out << "Fiducial_Height_Slive_Stime_Spectrum\r\n";
    std::string line;
    for (int r = 0; r < records; ++r) {
        const int k = first + r;
        const bool bad = badEvery > 0 && r % badEvery == 0;
        line = bad ? fmt::format("{} n/a 0.98 {} ", k + 1, 36000 + k)
                   : fmt::format("{} {:.1f} 0.98 {} ", k + 1, 80 + k % 40 * 0.5, 36000 + k);
        line.append(124, 'x');
        for (int counts : spectra[static_cast<std::size_t>(k % kNoisyVariants)])
            fmt::format_to(std::back_inserter(line), "{:02x}{:02x}", counts & 0xFF, (counts >> 8) & 0xFF);
        if (badEvery > 0 && r % badEvery == 1) line.resize(line.size() - 8);
        line += "0c00\r\n";
        out << line;
    }
}

// A GRE logging run of the 500-channel probe, one record a second; every `deadEvery`-th record
// (0: none) has an acquisition time of 0.
inline void writeGreRun(const std::string& path, int records, int deadEvery = 0) {
    const auto spectra = noisySurveySpectra(TGRE_Object::kChannels512);
    ByteWriter w;
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < records; ++r) {
        const auto& counts = spectra[static_cast<std::size_t>(r % kNoisyVariants)];
        int total = 0;
        for (int c : counts) total += c;
        w.writeI32(100 * r);              // depth, mm
        w.writeI16(600);                  // speed, cm/min
        w.writeI32(36000000 + 1000 * r);  // logging time, ms since midnight
        for (int k = 0; k < 4; ++k) w.writeU16(0);
        w.writeU16(static_cast<std::uint16_t>(total / 10));
        for (std::uint8_t b : {1, 0, 2, 0}) w.writeU8(b);            // auto temperature, offset, version, 500 channels
        w.writeU16(deadEvery > 0 && r % deadEvery == 0 ? 0 : 1000);  // acquisition time, ms
        w.writeI32(total);
        w.writeU8(25);
        w.writeU8(0);
        for (int k = 0; k < 16; ++k) w.writeU8(0);
        for (int c : counts) w.writeU16(static_cast<std::uint16_t>(c));
        w.writeU32(0);
        if (w.size() > (1u << 24)) appendTo(out, w);
    }
    appendTo(out, w);
}

// An NDL version-1 (NDF) stream of `spectra` one-second spectra of 512 channels (channel 0 the
// live time), each followed by a height and a temperature.
inline void writeNdfLogger(const std::string& path, int spectra) {
    const auto counts = noisySurveySpectra(512);
    TSDF_DDList list;
    list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
    list.CreateItem("Norrik", "Height", "", 1, 17, 1, 0);
    list.CreateItem("Norrik", "Temperature", "", 1, 17, 1, 0);
    TNDF_Stream stream;
    stream.SetDDList(list);
    ByteWriter w;
    stream.WriteHeader(w);
    std::ofstream out(path, std::ios::binary);
    auto record = [&](std::uint16_t index, double time) {
        w.writeU16(index);
        w.writeU16(0);
        w.writeF64(time);
    };
    for (int r = 0; r < spectra; ++r) {
        const double t = 45000.0 + r / 86400.0;
        const auto& spectrum = counts[static_cast<std::size_t>(r % kNoisyVariants)];
        record(0, t);
        w.writeF32(1.0f);
        for (std::size_t c = 1; c < spectrum.size(); ++c) w.writeF32(static_cast<float>(spectrum[c]));
        record(1, t + 0.3 / 86400.0);
        w.writeF32(80.0f + static_cast<float>(r % 40) * 0.5f);
        record(2, t + 0.6 / 86400.0);
        w.writeF32(15.0f + static_cast<float>(r % 7) * 0.1f);
        if (w.size() > (1u << 24)) appendTo(out, w);
    }
    appendTo(out, w);
}

}  // namespace velkor::test
