/*
 * Keeps standard spectra by nuclide code and elevation, reads and writes them as files, and works
 * out the spectrum for a wanted height and detector resolution. An .nss file is one zlib stream of
 * a header and fixed-size records; a CSV table is parsed, added to the list and at once saved as
 * .nss beside it. Reading a stream builds the new contents in locals and replaces the members
 * last. The fill methods and getSpectrum go through standardSpectrum, which picks neighbours by
 * height and has THistogram keep a broadened copy per resolution.
 */
#include "core/standard_spectra/nss_database.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/string_list.h"
#include "base/text_codec.h"
#include "core/spectra/nuclides.h"

namespace velkor {

namespace {

constexpr std::size_t kRecordBytes = 4 + 4 + 4 * kEnergyChannels;  // code, elevation, 300 values
constexpr std::size_t kHeaderBytes = 16;                           // version, L, length, N (besides the text)
// Deflate cannot expand data by more than about 1032:1; a stream announcing more is not genuine.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// What the inflated data may hold beyond the records its header declares.
constexpr std::uint64_t kInflatedMargin = 64 * 1024;

[[noreturn]] void illegalFormat() { throw Error("Illegal file format."); }
[[noreturn]] void illegalFormat(const std::string& why) { throw Error("Illegal file format.\r\n" + why); }

// Compares the bits, not the values: a NaN coefficient matches itself, so its copy is found again,
// while 0 and -0 count as different and get a copy each.
bool sameResolution(const TResolution& a, const TResolution& b) {
    return std::bit_cast<std::uint32_t>(a.c0) == std::bit_cast<std::uint32_t>(b.c0) &&
           std::bit_cast<std::uint32_t>(a.c1) == std::bit_cast<std::uint32_t>(b.c1) &&
           std::bit_cast<std::uint32_t>(a.c2) == std::bit_cast<std::uint32_t>(b.c2);
}

std::string withFileName(const std::string& text, const std::string& filename) {
    return text + "\r\nFile: " + filename;
}

// Decompresses a zlib stream step by step into a buffer that grows only as data arrives, so a
// count read from the data never decides an allocation by itself.
class ZlibReader {
public:
    explicit ZlibReader(std::span<const std::uint8_t> input) : input_(input) {
        initialised_ = inflateInit(&zs_) == Z_OK;  // zlib format, window bits 15
        ok_ = initialised_;
    }
    ~ZlibReader() {
        if (initialised_) inflateEnd(&zs_);
    }
    ZlibReader(const ZlibReader&) = delete;
    ZlibReader& operator=(const ZlibReader&) = delete;

    // Decompresses until `size` bytes are out; false when the stream ends or fails first.
    bool fill(std::size_t size) {
        while (produced_ < size) {
            if (!ok_ || ended_) return false;
            // The buffer grows to 64 KiB at first and then to twice what has arrived. For a size
            // of 1,000,000 the targets run 65,536, 131,072 and so on as the stream delivers, so a
            // stream that ends after a few bytes costs 64 KiB, not the full size.
            const std::size_t target = std::min(size, std::max<std::size_t>(produced_ * 2, 64 * 1024));
            if (out_.size() < target) out_.resize(target);
            if (!step(out_.data() + produced_, target - produced_, produced_)) return false;
        }
        return true;
    }

    // Decompresses the rest, discarding at most `limit` bytes; true when the stream ends intact.
    bool finish(std::uint64_t limit) {
        // Memory use stays at these 16 KiB however much follows. Running to the stream's end
        // matters even with no data left, since zlib checks the trailing checksum there and fill()
        // may stop before it.
        std::uint8_t scratch[16 * 1024];
        std::size_t discarded = 0;
        while (ok_ && !ended_) {
            std::size_t got = 0;
            if (!step(scratch, sizeof scratch, got)) return false;
            discarded += got;
            if (discarded > limit) return false;
        }
        return ok_ && ended_;
    }

    std::span<const std::uint8_t> data() const { return {out_.data(), produced_}; }
    std::size_t consumed() const { return static_cast<std::size_t>(zs_.total_in); }

private:
    // One inflate call into out[0..room); adds what it wrote to `count`. False on a corrupt or
    // truncated stream.
    bool step(std::uint8_t* out, std::size_t room, std::size_t& count) {
        // zlib counts input in a uInt, so a longer input is handed over in pieces, the next one
        // when the last is used up.
        if (zs_.avail_in == 0 && fed_ < input_.size()) {
            const std::size_t n = std::min<std::size_t>(input_.size() - fed_, UINT_MAX);
            zs_.next_in = const_cast<Bytef*>(input_.data() + fed_);
            zs_.avail_in = static_cast<uInt>(n);
            fed_ += n;
        }
        zs_.next_out = out;
        zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
        const uInt before = zs_.avail_out;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        count += before - zs_.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
            return true;
        }
        if (rc == Z_OK) return true;
        // Z_BUF_ERROR (no progress possible: the input ran out before the stream's end), a corrupt
        // stream, or no memory.
        ok_ = false;
        return false;
    }

    std::span<const std::uint8_t> input_;
    std::size_t fed_ = 0;
    z_stream zs_{};
    bool initialised_ = false;
    bool ok_ = false;
    bool ended_ = false;
    std::vector<std::uint8_t> out_;
    std::size_t produced_ = 0;
};

// Copies the bytes because pos need not be a multiple of 4: with an odd text length the fields
// after the text start at an odd offset. The caller makes sure that pos + 4 bytes are there.
std::int32_t int32At(std::span<const std::uint8_t> data, std::size_t pos) {
    std::int32_t v;
    std::memcpy(&v, data.data() + pos, 4);
    return v;
}

// Every tab, comma and semicolon separates two fields; no quoting, no trimming.
std::vector<std::string_view> splitCsvFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The end of the line counts as a separator too: "a,,b" gives three fields, the middle one
    // empty, and an empty line gives one empty field, so fields[0] exists for any line. The views
    // point into line.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == '\t' || line[i] == ',' || line[i] == ';') {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

struct CsvTable {
    bool hasDetectorType = false;
    std::string detectorType;
    int lengthES = kEnergyChannels;
    std::vector<std::unique_ptr<THistogram>> spectra;
};

// Parses the whole table before the caller adds anything to the database. Lines whose first field
// is none of the three keywords are passed over, and a spectrum line is checked against the length
// in force when it is reached.
CsvTable readCsvTable(const std::string& filename, int lengthES) {
    std::string text;
    try {
        text = readTextFile(filename);
    } catch (const Error&) {
        throw Error("Cannot open CSV file " + filename);
    }
    CsvTable table;
    table.lengthES = lengthES;
    for (const std::string& line : textToList(text)) {
        const auto refuse = [&] {
            throw Error("An error occured while loading CSV file " + filename + "\r\nLine: \"" + line + "\"");
        };
        const auto fields = splitCsvFields(line);
        if (sameText(fields[0], "detector type")) {
            table.hasDetectorType = true;
            table.detectorType = fields.size() > 1 ? std::string(fields[1]) : std::string();
        } else if (sameText(fields[0], "lengthes")) {
            int n = 0;
            // Every spectrum holds 300 elements; another length cannot be stored.
            if (fields.size() < 2 || !tryStrToInt(fields[1], n) || n != kEnergyChannels) refuse();
            table.lengthES = n;
        } else if (sameText(fields[0], "spectrum")) {
            // Three fields come before the values: the keyword, the nuclide code and the
            // elevation. At a length of 300 the line must have exactly 303 fields.
            if (fields.size() != static_cast<std::size_t>(table.lengthES) + 3) refuse();
            auto h = std::make_unique<THistogram>(table.lengthES);
            int code = 0;
            double elevation = 0;
            if (!tryStrToInt(fields[1], code) || !tryStrToFloat(fields[2], elevation)) refuse();
            h->nuclideCode = code;
            h->height = static_cast<float>(elevation);
            TEnergySpectrum values{};
            for (int i = 0; i < table.lengthES; ++i) {
                double v = 0;
                if (!tryStrToFloat(fields[3 + i], v)) refuse();
                values[i] = static_cast<float>(v);
            }
            h->setHistogram(values);
            table.spectra.push_back(std::move(h));
        }
    }
    return table;
}

}  // namespace

// Spreads the elements over Gaussians centred on their energies in MeV and returns the sum. The
// width w is the standard deviation times the square root of 2. With c0 = 0, c1 = 0.05 and c2 = 0,
// element 66 lies at 0.66 and w is about 0.0406, so element 66 keeps about 13.9 percent of its
// value and element 67 gets about 13.1 percent.
TEnergySpectrum broadenSpectrum(const TEnergySpectrum& values, const TResolution& resolution) {
    TEnergySpectrum result{};
    const double sqrtPi = std::sqrt(std::numbers::pi);
    for (int i = 0; i < kEnergyChannels; ++i) {
        const float v = values[i];
        if (v == 0) continue;
        const double e = i / 100.0;
        const double w = double(resolution.c0) + double(resolution.c1) * std::sqrt(e + double(resolution.c2) * e * e);
        // Written as a negation so that NaN is caught too, as when a negative c2 makes the root's
        // argument negative. Such an element adds nothing to the result; dividing by its width
        // would spoil all of it.
        if (!(w > 0)) continue;
        const double norm = sqrtPi * w;
        for (int k = 0; k < kEnergyChannels; ++k) {
            const double x = (k / 100.0 - e) / w;
            const double g = std::exp(-x * x) / norm;
            // Dividing by 100 multiplies the density by the element width of 0.01 MeV, so the
            // shares add up to about v. What falls below element 0 or above element 299 is
            // dropped.
            result[k] = static_cast<float>(result[k] + double(v) * g / 100.0);
        }
    }
    return result;
}

// ---- THistogram ----

THistogram::THistogram(int /*lengthES*/) {}

void THistogram::setHistogram(const TEnergySpectrum& values) {
    histogram_ = values;
    // The copies were made from the old values; if they were kept, broadened() would go on
    // returning them.
    broadened_.clear();
}

const THistogram::BroadenedCopy* THistogram::findCopy(const TResolution& resolution) const {
    for (const auto& c : broadened_)
        if (sameResolution(c.resolution, resolution)) return &c;
    return nullptr;
}

void THistogram::broaden(const TResolution& resolution) { broadened(resolution); }

bool THistogram::isbroadened(const TResolution& resolution) const { return findCopy(resolution) != nullptr; }

// The first request for a resolution computes the copy, up to 90,000 exponentials, and later ones
// find it by a search through the list. The list grows by one copy per distinct resolution until
// setHistogram empties it.
const TEnergySpectrum& THistogram::broadened(const TResolution& resolution) {
    if (const BroadenedCopy* c = findCopy(resolution)) return c->values;
    broadened_.push_back({resolution, broadenSpectrum(histogram_, resolution)});
    return broadened_.back().values;
}

unit_nss::TVector THistogram::getSpectrum(const TResolution& resolution) {
    const TEnergySpectrum& v = broadened(resolution);
    return unit_nss::TVector(v.begin(), v.end());
}

bool THistogram::serializeToStream(ByteWriter& stream) const {
    stream.writeI32(nuclideCode);
    stream.writeF32(height);
    stream.writeFloats(histogram_);
    return true;
}

bool THistogram::serializeFromStream(ByteReader& stream) {
    if (stream.remaining() < kRecordBytes) return false;
    nuclideCode = stream.readI32();
    height = stream.readF32();
    TEnergySpectrum values;
    stream.readFloats(values);
    setHistogram(values);
    return true;
}

// ---- TNSS: files ----

std::unique_ptr<TNSS> TNSS::createFromFile(const std::string& filename) {
    auto nss = std::make_unique<TNSS>();
    nss->loadFromFile(filename);
    return nss;
}

std::unique_ptr<TNSS> TNSS::createFromFileAndBroaden(const std::string& filename, const TResolution& resolution) {
    auto nss = createFromFile(filename);
    for (auto& h : nss->_histograms) h->broaden(resolution);
    return nss;
}

bool TNSS::loadFromFile(const std::string& filename) {
    const std::string ext = extractFileExt(filename);
    if (sameText(ext, ".nss")) {
        const std::vector<std::uint8_t> bytes = readWholeFile(filename);
        ByteReader reader(bytes);
        try {
            serializeFromStream(reader);
        } catch (const Error& e) {
            throw Error(withFileName(e.what(), filename));
        } catch (const std::bad_alloc&) {
            throw Error(withFileName("Not enough memory for the standard spectra.", filename));
        }
        _filename = extractFileName(filename);
        return true;
    }
    if (sameText(ext, ".csv")) {
        // The table replaces what was held; a refused table puts it all back.
        auto held = std::move(_histograms);
        _histograms.clear();
        const std::string heldType = FDetectorType, heldName = _filename;
        const int heldLength = FLengthES;
        try {
            _filename = extractFileName(filename);
            FLengthES = kEnergyChannels;
            return loadFromCSV(filename);
        } catch (...) {
            _histograms = std::move(held);
            FDetectorType = heldType;
            FLengthES = heldLength;
            _filename = heldName;
            throw;
        }
    }
    return false;
}

// Adds the table to the spectra already held; loadFromFile empties the list first to get a
// replacement. The .nss file is written from the merged list, and if that fails the members go
// back to what they were.
bool TNSS::loadFromCSV(const std::string& filename) {
    CsvTable table = readCsvTable(filename, FLengthES);
    const std::size_t heldCount = _histograms.size();
    const std::string heldType = FDetectorType, heldName = _filename;
    const int heldLength = FLengthES;
    for (auto& h : table.spectra) _histograms.push_back(std::move(h));
    if (table.hasDetectorType) FDetectorType = table.detectorType;
    FLengthES = table.lengthES;
    try {
        saveToFile(changeFileExt(filename, ".nss"));
    } catch (...) {
        _histograms.resize(heldCount);
        FDetectorType = heldType;
        FLengthES = heldLength;
        _filename = heldName;
        throw;
    }
    return true;
}

void TNSS::saveToFile(const std::string& filename) {
    ByteWriter writer;
    serializeToStream(writer);
    writeFileAtomic(filename, writer.data());
    _filename = extractFileName(filename);
}

// ---- TNSS: stream ----

bool TNSS::serializeToStream(ByteWriter& stream) const {
    ByteWriter raw;
    raw.reserve(kHeaderBytes + 2 * FDetectorType.size() + kRecordBytes * _histograms.size());
    raw.writeI32(kNssObjectVersion);
    raw.writeUtf16String(FDetectorType);
    raw.writeI32(FLengthES);
    raw.writeI32(static_cast<std::int32_t>(_histograms.size()));
    for (const auto& h : _histograms) h->serializeToStream(raw);

    // packedSize goes in as the room and comes out as the length used, which is what gets written
    // below. compressBound gives the worst case, so the room suffices even for incompressible
    // data.
    uLongf packedSize = compressBound(raw.size());
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data().data(), raw.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw Error("Cannot compress the standard-spectra database.");
    stream.writeBytes(packed.data(), packedSize);
    return true;
}

// Inflates in stages and checks each length before it decides the next stage: version, text
// length, rest of the header, records, end of stream. The members and the position of stream
// change after all of this has succeeded, so an error leaves both as they were.
bool TNSS::serializeFromStream(ByteReader& stream) {
    const std::span<const std::uint8_t> input = stream.rest();
    // For 1000 compressed bytes the limit is 1,033,024. With an empty text, 855 records of 1208
    // bytes plus the header fit into it, while a header that declares 856 is refused before its
    // records are inflated.
    const std::uint64_t limit = input.size() * kMaxInflateRatio + 1024;
    ZlibReader zlib(input);
    if (!zlib.fill(4)) throw Error("Cannot read NSS objectversion.");
    if (int32At(zlib.data(), 0) != kNssObjectVersion) throw Error("Unknown file version.");

    if (!zlib.fill(8)) illegalFormat();
    const std::int64_t textBytes = int32At(zlib.data(), 4);
    if (textBytes < 0 || kHeaderBytes + static_cast<std::uint64_t>(textBytes) > limit) illegalFormat();
    const std::size_t headerBytes = kHeaderBytes + static_cast<std::size_t>(textBytes);
    if (!zlib.fill(headerBytes)) illegalFormat();
    // The two fields follow the text. With 6 text bytes the header has 22: the length stands at
    // offset 14 and the count at 18.
    const std::int32_t lengthES = int32At(zlib.data(), headerBytes - 8);
    const std::int64_t count = int32At(zlib.data(), headerBytes - 4);
    // Records hold 300 values whatever the length field says (a table imported with another
    // length gives another field); the field is kept as read.
    if (lengthES < 0 || count < 0) illegalFormat();
    const std::uint64_t total = headerBytes + static_cast<std::uint64_t>(count) * kRecordBytes;
    if (total > limit)
        illegalFormat(fmt::format("{} spectra cannot come from {} compressed bytes", count, input.size()));
    if (!zlib.fill(static_cast<std::size_t>(total))) illegalFormat();
    // Inflating stops a little past what the header declares: the rest would only be discarded.
    if (!zlib.finish(kInflatedMargin))
        illegalFormat(fmt::format("the data does not end within {} bytes after the {} bytes its header declares",
                                  kInflatedMargin, total));

    ByteReader r(zlib.data());
    r.skip(8);
    // The characters wholly inside the L bytes.
    std::string detectorType = utf16leToUtf8(
        std::string_view(reinterpret_cast<const char*>(r.readSpan(static_cast<std::size_t>(textBytes)).data()),
                         static_cast<std::size_t>(textBytes)));
    r.skip(8);
    std::vector<std::unique_ptr<THistogram>> spectra;
    spectra.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        auto h = std::make_unique<THistogram>(lengthES);
        if (!h->serializeFromStream(r)) illegalFormat();
        spectra.push_back(std::move(h));
    }

    _histograms = std::move(spectra);
    FDetectorType = std::move(detectorType);
    FLengthES = lengthES;
    // Moves on by the compressed bytes alone, so data after the stream can still be read.
    stream.skip(std::min(zlib.consumed(), stream.remaining()));
    return true;
}

// ---- TNSS: standard spectra ----

void TNSS::addHistogram(std::unique_ptr<THistogram> histogram) { _histograms.push_back(std::move(histogram)); }

bool TNSS::containsSpectrum(int nCode) const {
    return std::any_of(_histograms.begin(), _histograms.end(), [&](const auto& h) { return h->nuclideCode == nCode; });
}

void TNSS::requireSpectra() const {
    if (_histograms.empty()) throw Error("Error in TNSS.fillH - Standard spectra are not loaded.");
}

// The list's order matters for equal heights alone: the first one stored stays. A spectrum at
// exactly the wanted height counts as below: with heights 10, 50 and 100, a request for 50 gives
// 50 below and 100 above.
TNSS::Neighbours TNSS::neighbours(float height, int nCode) const {
    Neighbours n;
    for (const auto& h : _histograms) {
        if (h->nuclideCode != nCode) continue;
        if (h->height > height) {
            if (!n.above || h->height < n.above->height) n.above = h.get();
        } else if (!n.below || h->height > n.below->height) {
            n.below = h.get();
        }
    }
    return n;
}

// The nuclide by its name and its code, and the file the database came from.
std::string TNSS::missingNuclideText(int nCode) const {
    const std::string name = nuclideCode2name(nCode);
    const std::string code = std::to_string(nCode);
    return "No spectra for nuclide " + (name == "unknown code" ? "of code " + code : name + " (code " + code + ")") +
           " in NSS file" + (_filename.empty() ? std::string() : " " + _filename) + ".";
}

// Without a neighbour on both sides, or without interpolation, the nearest spectrum is returned as
// it is, so nothing is extrapolated. A null resolution selects the unbroadened values. The method
// is const, yet broadened() may add a copy to the histogram it uses.
TEnergySpectrum TNSS::standardSpectrum(float height, int nCode, const TResolution* resolution, bool interpolate) const {
    const Neighbours n = neighbours(height, nCode);
    if (!n.below && !n.above) throw Error(missingNuclideText(nCode));
    const auto values = [&](THistogram* h) -> const TEnergySpectrum& {
        return resolution ? h->broadened(*resolution) : h->histogram();
    };
    // For spectra at 50 and 100 and a height of 60, f = (100 - 60) / 50 = 0.8: 0.8 of the lower
    // and 0.2 of the upper. The divisor is above 0, since below lies at or under height and above
    // lies over it.
    if (interpolate && n.below && n.above) {
        // Broadening is linear, so mixing the broadened neighbours broadens the mixture.
        const float f = static_cast<float>((double(n.above->height) - height) /
                                           (double(n.above->height) - double(n.below->height)));
        const TEnergySpectrum& below = values(n.below);
        const TEnergySpectrum& above = values(n.above);
        TEnergySpectrum mixed;
        for (int k = 0; k < kEnergyChannels; ++k)
            mixed[k] = static_cast<float>(double(f) * below[k] + (1.0 - double(f)) * above[k]);
        return mixed;
    }
    // At equal distances the lower spectrum wins: between 50 and 100, a height of 75 takes 50 and
    // 80 takes 100.
    THistogram* nearest = n.below;
    if (!nearest ||
        (n.above && std::fabs(double(n.below->height) - height) > std::fabs(double(n.above->height) - height)))
        nearest = n.above;
    return values(nearest);
}

TEnergySpectrum TNSS::getSpectrum(float height, int nCode, const TResolution& resolution, bool interpolate) {
    requireSpectra();
    return standardSpectrum(height, nCode, &resolution, interpolate);
}

bool TNSS::fillH(unit_nss::TMatrix& H, float height, std::span<const int> nuclideCodes, const TResolution& resolution,
                 bool interpolate) {
    requireSpectra();
    // FLengthES is kept as read from the file and may differ from 300; a field of 512 still gives
    // 300 rows, one of 200 gives 200.
    const int rows = std::clamp(FLengthES, 0, kEnergyChannels);
    unit_nss::TMatrix m(static_cast<std::size_t>(rows), unit_nss::TVector(nuclideCodes.size()));
    for (std::size_t j = 0; j < nuclideCodes.size(); ++j) {
        const TEnergySpectrum s = standardSpectrum(height, nuclideCodes[j], &resolution, interpolate);
        for (int k = 0; k < rows; ++k) m[k][j] = s[k];
    }
    // Handed over after all columns are filled, so a nuclide without spectra throws and leaves H
    // as it was.
    H = std::move(m);
    return true;
}

bool TNSS::fillSS(std::span<float> nuclideSpectra, float height, std::span<const int> nuclideCodes,
                  bool interpolate) const {
    requireSpectra();
    if (nuclideSpectra.size() < nuclideCodes.size() * kEnergyChannels)
        throw Error("Error in TNSS.fillSS - the buffer holds fewer than 300 values per nuclide.");
    std::vector<float> out(nuclideCodes.size() * kEnergyChannels);
    // Nuclide j takes the 300 values from j * 300 on, so index 2 starts at 600. The values are
    // unbroadened, and they reach the caller's buffer after the last lookup has succeeded.
    for (std::size_t j = 0; j < nuclideCodes.size(); ++j) {
        const TEnergySpectrum s = standardSpectrum(height, nuclideCodes[j], nullptr, interpolate);
        std::copy(s.begin(), s.end(), out.begin() + static_cast<std::ptrdiff_t>(j * kEnergyChannels));
    }
    std::copy(out.begin(), out.end(), nuclideSpectra.begin());
    return true;
}

}  // namespace velkor
