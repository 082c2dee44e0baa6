/*
 * Edits, reports, stores and rescales per-channel counts together with the live time, time stamp
 * and gain data that belong to them. Editing methods work over the shorter of the two lengths and
 * keep the channel count; only reading a record replaces it. A record is written as a fixed header
 * followed by raw floats, and is read back through a temporary that is moved in once complete. The
 * free functions at the end work on bare channel arrays and use no spectrum object.
 */
#include "core/spectra/gamma_spectrum.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/error.h"
#include "base/number_text.h"

namespace velkor {

TGammaSpectrum TGammaSpectrum::CreateSized(int noOfChannels) {
    TGammaSpectrum s;
    // A negative count is taken as 0; cast to size_t unchecked, it would become an enormous
    // length.
    s._histogram.assign(static_cast<std::size_t>(std::max(noOfChannels, 0)), 0.0f);
    return s;
}

TGammaSpectrum TGammaSpectrum::create(std::span<const float> values, float liveTime) {
    TGammaSpectrum s = CreateSized(512);
    // Values past the 512th are dropped and missing ones stay 0, because setData keeps the length
    // set here.
    s.setData(nowLocal(), liveTime, values, -1.0f, false);
    return s;
}

void TGammaSpectrum::setData(TDateTime timestamp, float livetime, std::span<const float> spectrum, float a1,
                             bool stabValid) {
    TimeStamp = timestamp;
    _liveTime = livetime;
    A1 = a1;
    _stabValid = stabValid;
    setSpectrum(spectrum);
}

void TGammaSpectrum::setSpectrum(std::span<const float> spectrum) {
    const std::size_t n = std::min(spectrum.size(), _histogram.size());
    std::copy_n(spectrum.begin(), n, _histogram.begin());
    std::fill(_histogram.begin() + static_cast<std::ptrdiff_t>(n), _histogram.end(), 0.0f);
}

void TGammaSpectrum::addSpectrum(std::span<const float> spectrum) {
    const std::size_t n = std::min(spectrum.size(), _histogram.size());
    for (std::size_t i = 0; i < n; ++i) _histogram[i] += spectrum[i];
}

void TGammaSpectrum::addData(TDateTime timestamp, float livetime, std::span<const float> spectrum) {
    // Live time accumulates but the time stamp is replaced, so a summed spectrum carries the time
    // of its latest addition.
    TimeStamp = timestamp;
    _liveTime += livetime;
    addSpectrum(spectrum);
}

void TGammaSpectrum::add(const TGammaSpectrum& gammaSpectrum) {
    _liveTime += gammaSpectrum._liveTime;
    addSpectrum(gammaSpectrum._histogram);
}

void TGammaSpectrum::copyFrom(const TGammaSpectrum& gammaSpectrum) {
    // Copying onto itself would hand setSpectrum its own channels as the source.
    if (&gammaSpectrum == this) return;
    setData(gammaSpectrum.TimeStamp, gammaSpectrum._liveTime, gammaSpectrum._histogram, gammaSpectrum.A1,
            gammaSpectrum._stabValid);
}

void TGammaSpectrum::clear() {
    TimeStamp = 0;
    _liveTime = 0;
    _stabValid = false;
    std::fill(_histogram.begin(), _histogram.end(), 0.0f);
}

void TGammaSpectrum::setStabilization(float a1, bool valid) {
    A1 = a1;
    _stabValid = valid;
}

void TGammaSpectrum::normalize() {
    if (_liveTime == 0) return;
    for (float& c : _histogram) c /= _liveTime;
    // With live time now 1, a second call divides by 1 and changes nothing.
    _liveTime = 1;
}

float TGammaSpectrum::getTC(int lld, int uld) const {
    const int first = std::max(lld, 0);
    // For an empty spectrum this is -1, so the loop does not run and the total is 0. With 512
    // channels, a window of -5 .. 600 sums 0 .. 511.
    const int last = std::min(uld, getLength() - 1);
    float total = 0;
    for (int i = first; i <= last; ++i) total += _histogram[static_cast<std::size_t>(i)];
    return total < 0 ? 0.0f : total;
}

float TGammaSpectrum::getLastChannelContent() const { return _histogram.empty() ? 0.0f : _histogram.back(); }

TStringList TGammaSpectrum::getDataAsStrings() const {
    TStringList lines;
    lines.reserve(5 + _histogram.size());
    lines.push_back("Timestamp: \t" + dateTimeToText(TimeStamp));
    lines.push_back("Livetime: \t" + floatToStrF(_liveTime, 2));
    lines.push_back("Stabilization: \t" + floatToStrF(A1, 3));
    // The text form writes true as -1, while the binary record writes it as 1.
    lines.push_back(std::string("StabValid: \t") + (_stabValid ? "-1" : "0"));
    lines.push_back("Histogram channels:");
    for (std::size_t i = 0; i < _histogram.size(); ++i)
        lines.push_back(fmt::format("{}\t{}", i, floatToStrF(_histogram[i], 0)));
    return lines;
}

std::string TGammaSpectrum::getSpectrumAsCSV() const {
    std::string csv;
    csv.reserve(_histogram.size() * 8);
    for (std::size_t i = 0; i < _histogram.size(); ++i) {
        if (i) csv += ',';
        csv += floatToStrF(_histogram[i], 2);
    }
    return csv;
}

void TGammaSpectrum::serializeToStream(ByteWriter& stream) const {
    serializeHeaderToStream(stream);
    stream.writeFloats(_histogram);
}

// The order and widths must match readRecordHeader, and their sum must stay kRecordHeaderBytes
// (25), which recordBytes relies on.
void TGammaSpectrum::serializeHeaderToStream(ByteWriter& stream) const {
    stream.writeI32(kObjectVersion);
    stream.writeF64(TimeStamp);
    stream.writeF32(_liveTime);
    stream.writeF32(A1);
    stream.writeU8(_stabValid ? 1 : 0);
    stream.writeI32(static_cast<std::int32_t>(_histogram.size()));
}

std::size_t TGammaSpectrum::readRecordHeader(ByteReader& stream, TGammaSpectrum& s) {
    // Raised as a stream error so that the spectra reader sees the stream ending inside a record.
    if (stream.remaining() < 4) throw StreamError("cannot read objectversion in Unit_GammaSpectrum");
    const std::int32_t version = stream.readI32();
    if (version > kObjectVersion)
        throw Error("Error in TGammaspectrum.SerializeFromStream - NCF file object newer than code");
    // Fields go into s before the channel count is checked, so a failure further down leaves s
    // partly filled. Pass a temporary, as readRecord does.
    s.TimeStamp = stream.readF64();
    s._liveTime = stream.readF32();
    s.A1 = stream.readF32();
    s._stabValid = stream.readU8() != 0;
    const std::int32_t n = stream.readI32();
    if (n < 0)
        throw Error(fmt::format("Invalid channel count {} at byte {} in TGammaSpectrum.SerializeFromStream", n,
                                stream.position() - 4));
    // Checked before the caller sizes its channels, so a damaged count is refused rather than used
    // for an allocation.
    stream.requireCount(n, sizeof(float), "channel");
    return static_cast<std::size_t>(n);
}

TGammaSpectrum TGammaSpectrum::readRecord(ByteReader& stream) {
    TGammaSpectrum s;
    const std::size_t n = readRecordHeader(stream, s);
    s._histogram.resize(n);
    stream.readFloats(s._histogram);
    return s;
}

void TGammaSpectrum::serializeFromStream(ByteReader& stream) {
    // Read whole first: a record of this spectrum's length goes into its channels where they are.
    TGammaSpectrum read = readRecord(stream);
    // Anything that can throw while reading has done so by now, which keeps the old contents
    // intact on a bad record.
    TimeStamp = read.TimeStamp;
    _liveTime = read._liveTime;
    A1 = read.A1;
    _stabValid = read._stabValid;
    _histogram = std::move(read._histogram);
}

void expand256to512(std::span<const float> values, TMCASpectrum& spectrum) {
    auto v = [&](std::size_t i) { return i < values.size() ? values[i] : 0.0f; };
    spectrum.assign(512, 0.0f);
    // Source channel i gives half its counts to 2i and a quarter to each odd neighbour. With v(2)
    // = 100 and v(3) = 200, channel 4 gets 50, channel 5 gets 25 + 50 = 75 and channel 6 gets 100.
    // Channel 511 is not written here and stays 0.
    for (std::size_t i = 1; i <= 255; ++i) {
        spectrum[2 * i] = 0.5f * v(i);
        spectrum[2 * i - 1] = 0.25f * v(i - 1) + 0.25f * v(i);
    }
    spectrum[0] = v(0);
    spectrum[1] = 0.5f;
}

namespace {

// Rebinning by a whole number of source channels per target channel: every boundary falls on a
// channel, so each target channel adds up its own channels. The operations are those of the
// general overlap sum below with weights 1 and 0 (the next channel's zero share included, so
// that an infinite count gives the same result), only without working out the boundaries.
void sumWholeChannels(std::span<const float> source, std::size_t perChannel, TMCASpectrum& target) {
    // Needs a non-empty source of exactly target.size() * perChannel channels. The last target
    // channel has no next channel, so its zero share is taken from this index instead.
    const std::size_t last = source.size() - 1;
    for (std::size_t e = 0, k0 = 0; e < target.size(); ++e, k0 += perChannel) {
        float sum = source[k0] + 0.0f * source[std::min(k0 + perChannel, last)];
        for (std::size_t k = k0 + 1; k < k0 + perChannel; ++k) sum += source[k];
        target[e] = sum;
    }
}

}  // namespace

void rebinSpectrum(std::span<const float> source, TMCASpectrum& target) {
    const std::size_t nIn = source.size();
    const std::size_t nOut = target.size();
    if (nIn == 0) {
        std::fill(target.begin(), target.end(), 0.0f);
        return;
    }
    // Float rounding of a boundary can reach n_in only for absurd target lengths; clamp anyway.
    auto at = [&](std::size_t k) { return source[std::min(k, nIn - 1)]; };
    // Below 2^24 a float holds every whole number exactly, so the general path would find the same
    // boundaries. From 1024 to 512 channels, each target channel adds two source channels. Testing
    // nOut first avoids a remainder by zero.
    if (nOut > 0 && nIn % nOut == 0 && nIn < (std::size_t{1} << 24)) {
        sumWholeChannels(source, nIn / nOut, target);
        return;
    }
    float lo = 0.0f;
    for (std::size_t e = 0; e < nOut; ++e) {
        // Both boundaries by the same expression, so each one ends exactly where the next begins.
        const float hi =
            static_cast<float>(static_cast<double>(nIn) * static_cast<double>(e + 1) / static_cast<double>(nOut));
        const auto kLo = static_cast<std::size_t>(lo);
        const auto kHi = static_cast<std::size_t>(hi);
        const float fLo = lo - static_cast<float>(kLo);
        const float fHi = hi - static_cast<float>(kHi);
        float sum;
        // Both boundaries lie inside one source channel, as when going from 256 to 512: target 0
        // spans 0 .. 0.5 and takes half of source 0.
        if (kLo == kHi) {
            sum = (fHi - fLo) * at(kLo);
        } else {
            // Takes the rest of the first channel, the start of the last one, then the whole
            // channels between. From 3 to 2 channels the boundary is 1.5: target 0 gets s0 + 0.5 *
            // s1, target 1 gets 0.5 * s1 + s2. There kHi is 3, one past the end, with weight 0, so
            // at() must clamp it.
            sum = (1.0f - fLo) * at(kLo) + fHi * at(kHi);
            for (std::size_t k = kLo + 1; k < kHi; ++k) sum += at(k);
        }
        target[e] = sum;
        lo = hi;
    }
}

TEnergySpectrum smoothEnergySpectrum(const TEnergySpectrum& spectrum, int width) {
    // Integer division makes widths 4 and 5 the same: h = 2, with weights 1, 2, 3, 2, 1.
    const int h = width / 2;
    if (h <= 0) return spectrum;
    TEnergySpectrum result{};
    for (int i = 0; i < kEnergyChannels; ++i) {
        const int first = std::max(0, i - h);
        const int last = std::min(kEnergyChannels - 1, i + h);
        float weighted = 0;
        float weights = 0;
        for (int j = first; j <= last; ++j) {
            const auto w = static_cast<float>(h - std::abs(i - j) + 1);
            weighted += w * spectrum[static_cast<std::size_t>(j)];
            weights += w;
        }
        // Dividing by the weights actually used keeps the edges level: with h = 2, element 0 has
        // weights 3, 2, 1 and divides by 6 instead of 9.
        result[static_cast<std::size_t>(i)] = weighted / weights;
    }
    return result;
}

}  // namespace velkor
