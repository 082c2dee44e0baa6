/*
 * Stores a calibration record twice in one stream, as binary fields and as an enciphered JSON copy
 * behind a marker, and reads it back. The version number at the start decides the path: a known
 * version is read through its binary fields to reach the copy, any other by searching for the
 * marker. Where both forms exist the JSON copy wins and the binary fields are the fallback.
 * Reading works on a copy of the caller's reader, whose position moves only on success. The binary
 * writer and reader must keep the same field order and version conditions.
 */
#include "core/calibration/ncf_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/error.h"
#include "base/text_codec.h"

namespace velkor {
namespace {

constexpr std::int64_t kMarkerSearchTries = 200000;
constexpr std::int32_t kOldestBinaryVersion = 1002;
constexpr std::uint8_t kParserFormFiller = 5;  // the byte the parser library writes after the expiry date

// Gives an empty string for an unnamed stream, so the messages still read properly when the
// calibration is embedded in a project.
std::string inFile(const std::string& fileName) {
    return fileName.empty() ? std::string() : " in \"" + fileName + "\"";
}

[[noreturn]] void refuse(const std::string& why, const std::string& fileName) {
    refuseCalibrationStream(why, fileName);
}

// The binary part stores a single count, taken from the spectra, and the arrays after it carry no
// length of their own. An array of another size would shift every field behind it when the stream
// is read.
void checkLengths(const CalibrationRecord& r) {
    const std::size_t n = r.nuclideSpectra.size();
    if (r.nuclideNames.size() != n || r.nuclideCodes.size() != n || r.nuclideCts.size() != n ||
        r.scalingFactors.size() != n)
        throw Error(fmt::format(
            "Cannot write the calibration: {} standard spectra with {} nuclide names, {} codes, {} counts and {} "
            "scaling factors",
            n, r.nuclideNames.size(), r.nuclideCodes.size(), r.nuclideCts.size(), r.scalingFactors.size()));
}

// The counterpart of readBinaryPart: a field added, moved or made conditional here needs the same
// change there, as nothing in the stream labels the fields.
void writeBinaryPart(ByteWriter& w, const CalibrationRecord& r, std::int32_t version) {
    w.writeI32(version);
    w.writeAnsiString(r.detectorID);
    w.writeAnsiString(listToCommaText(r.calibrationData));
    w.writeI32(r.mcaChannels);
    w.writeFloats(r.stabPar);
    w.writeI32(r.lld);
    w.writeI32(r.uld);
    w.writeF64(r.expiryDate);
    // Below version 1005 one extra byte stands between the expiry date and the names;
    // readBinaryPart skips it under the same condition.
    if (version < 1005) w.writeU8(kParserFormFiller);
    w.writeAnsiString(listToCommaText(r.nuclideNames));
    w.writeI32(static_cast<std::int32_t>(r.nuclideSpectra.size()));
    w.writeBytes(r.nuclideCodes.data(), r.nuclideCodes.size() * sizeof(std::int32_t));
    w.writeFloats(r.nuclideCts);
    for (const TEnergySpectrum& s : r.nuclideSpectra) w.writeFloats(s);
    w.writeFloats(r.scalingFactors);
    w.writeFloats(r.resolution);
    w.writeI32(r.detectorType);
    w.writeF32(r.typicalCountRate);
    w.writeF32(r.stabMin);
    w.writeF32(r.stabMax);
    w.writeI32(0);  // reserved
    if (version >= 1006) w.writeI32(r.toolDiameter);
}

// Fields 2 to 19 of a binary part of a known version; the stream stands after the version.
CalibrationRecord readBinaryPart(ByteReader& rd, std::int32_t version) {
    CalibrationRecord r;
    r.detectorID = rd.readAnsiString();
    r.calibrationData = commaTextToList(rd.readAnsiString());
    r.mcaChannels = rd.readI32();
    rd.readFloats(r.stabPar);
    r.lld = rd.readI32();
    r.uld = rd.readI32();
    r.expiryDate = rd.readF64();
    if (version < 1005) rd.skip(1);
    r.nuclideNames = commaTextToList(rd.readAnsiString());
    const std::int32_t n = rd.readI32();
    const bool hasScaling = version >= 1003;
    // The count is checked against the bytes each spectrum needs before any array is sized from
    // it: 4 for the code, 4 for the counts, the spectrum itself, and 4 for the scaling factor from
    // version 1003 on. The cast below relies on n not being negative.
    rd.requireCount(n, 4 + 4 + sizeof(TEnergySpectrum) + (hasScaling ? 4 : 0), "standard spectrum");
    const auto count = static_cast<std::size_t>(n);
    r.nuclideCodes.resize(count);
    rd.readBytes(r.nuclideCodes.data(), count * sizeof(std::int32_t));
    r.nuclideCts.resize(count);
    rd.readFloats(r.nuclideCts);
    r.nuclideSpectra.resize(count);
    rd.readBytes(r.nuclideSpectra.data(), count * sizeof(TEnergySpectrum));
    if (hasScaling) {
        r.scalingFactors.resize(count);
        rd.readFloats(r.scalingFactors);
        rd.readFloats(r.resolution);
        r.detectorType = rd.readI32();
        r.typicalCountRate = rd.readF32();
        r.stabMin = rd.readF32();
        r.stabMax = rd.readF32();
    } else {
        // Version 1002 ends with the spectra. A factor of 1 leaves them unchanged when it is
        // divided out, and -1 marks the other values as not stored.
        r.scalingFactors.assign(count, 1.0f);
        r.resolution = {-1, -1, -1};
        r.detectorType = -1;
        r.typicalCountRate = -1;
        r.stabMin = r.stabMax = -1;
    }
    // The value is dropped, but it must be read so that the tool diameter or the marker is found
    // at the right position.
    if (version >= 1004) rd.readI32();  // reserved
    r.toolDiameter = version >= 1006 ? rd.readI32() : -1;
    return r;
}

// The position is compared with the size first, because the unsigned subtraction would wrap for a
// position past the end. The reader does not move.
bool markerAt(const ByteReader& rd, std::size_t pos) {
    if (pos > rd.size() || rd.size() - pos < kJsonStartsHere.size()) return false;
    const std::span<const std::uint8_t> at = rd.peek(pos, kJsonStartsHere.size());
    return std::equal(kJsonStartsHere.begin(), kJsonStartsHere.end(), at.begin());
}

// The length field of a JSON copy against the bytes that follow the marker.
std::size_t checkedCopyLength(std::int32_t length, std::size_t at, std::size_t left, const std::string& fileName) {
    // Must come before the cast, which would turn a negative length into a huge unsigned one.
    if (length < 0) refuse(fmt::format("invalid JSON copy length {} before byte {}", length, at), fileName);
    if (static_cast<std::size_t>(length) > left)
        refuse(fmt::format("JSON copy of {} bytes at byte {} exceeds the {} bytes left", length, at, left), fileName);
    return static_cast<std::size_t>(length);
}

// The bytes are converted from code page 1252 to UTF-8 before the text is deciphered.
std::string readJsonCopy(ByteReader& rd, std::size_t length) {
    const std::span<const std::uint8_t> bytes = rd.readSpan(length);
    return cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The record of a JSON copy, or nothing when it cannot be deciphered or parsed.
std::optional<CalibrationRecord> decodeJsonCopy(const std::string& text, CoreProfile profile, std::string* why) {
    try {
        std::optional<CalibrationRecord> r = readCalibrationText(text, true, profile);
        if (!r && why) *why = "the JSON copy cannot be deciphered";
        return r;
    } catch (const Error& e) {
        // `why` may be null: readKnownVersion can fall back on its binary fields and needs no
        // reason, while readFromMarker reports it.
        if (why) *why = e.what();
        return std::nullopt;
    }
}

// A stream of a version whose binary layout is unknown: only its JSON copy can be read.
CalibrationStreamContent readFromMarker(ByteReader& rd, std::size_t start, std::int32_t version,
                                        const std::string& fileName, CoreProfile profile) {
    // The caller has put the reader back to `start`, so a stream that begins with the marker is
    // found too.
    const std::int64_t m = find_JSON_STARTS_HERE(rd);
    if (m < 0)
        throw Error(fmt::format(
            "Error in TGammaTools.SerializeFromStream - unknown NCF file format. Object version found: {}{}", version,
            inFile(fileName)));
    const auto markerEnd = static_cast<std::size_t>(m);
    std::size_t length = rd.size() - markerEnd;
    // A length is expected only when something precedes the marker and the version is 1006 or
    // above; otherwise the copy runs to the end of the stream. The first test is needed because a
    // stream starting with the marker has its letters "JSON" read as the version, a number far
    // above 1006.
    if (markerEnd != start + kJsonStartsHere.size() && version >= kNCFObjectVersion) {
        // The version and the length take 4 bytes each, so with `start` at 0 the marker can end at
        // byte 24 at the earliest. Without this check the seek below could land inside the version
        // or before the start.
        if (markerEnd < start + 4 + 4 + kJsonStartsHere.size())
            refuse(fmt::format("no JSON length before the marker at byte {}", markerEnd - kJsonStartsHere.size()),
                   fileName);
        rd.seek(markerEnd - kJsonStartsHere.size() - 4);
        length = checkedCopyLength(rd.readI32(), markerEnd, length, fileName);
    }
    rd.seek(markerEnd);
    std::string why;
    std::optional<CalibrationRecord> record = decodeJsonCopy(readJsonCopy(rd, length), profile, &why);
    // There are no binary fields to fall back on here, so an unreadable copy refuses the whole
    // stream.
    if (!record) refuse(why, fileName);
    CalibrationStreamContent out;
    out.record = std::move(*record);
    out.objectVersion = version;
    out.fromJsonCopy = true;
    return out;
}

// The binary part is read even when the JSON copy will replace it, since only its fields tell
// where the copy begins, and the typical count rate is taken from it.
CalibrationStreamContent readKnownVersion(ByteReader& rd, std::int32_t version, const std::string& fileName,
                                          CoreProfile profile) {
    CalibrationStreamContent out;
    out.objectVersion = version;
    out.record = readBinaryPart(rd, version);
    out.toolDiameterStored = version >= kNCFObjectVersion;

    std::optional<std::string> copy;
    if (version >= kNCFObjectVersion) {
        const std::int32_t j = rd.readI32();
        // In version 1006 the marker is required. In the older versions it is optional, and
        // without it the record rests on the binary fields and the reader stops behind them.
        if (!markerAt(rd, rd.position()))
            refuse(fmt::format("the marker \"{}\" does not follow the binary part at byte {}", kJsonStartsHere,
                               rd.position()),
                   fileName);
        rd.skip(kJsonStartsHere.size());
        copy = readJsonCopy(rd, checkedCopyLength(j, rd.position(), rd.remaining(), fileName));
    } else if (markerAt(rd, rd.position())) {
        rd.skip(kJsonStartsHere.size());
        copy = readJsonCopy(rd, rd.remaining());
    }

    if (copy) {
        if (std::optional<CalibrationRecord> fromJson = decodeJsonCopy(*copy, profile, nullptr)) {
            fromJson->typicalCountRate = out.record.typicalCountRate;  // the JSON record has none
            out.record = std::move(*fromJson);
            out.fromJsonCopy = true;
            // The diameter now comes from the JSON record, so the caller must not replace it by a
            // lookup, even for a version below 1006.
            out.toolDiameterStored = true;
            return out;
        }
    }
    const CalibrationRecord& r = out.record;
    // The names are stored as one comma text, so their number is independent of the spectrum count
    // and has to be compared. This is reached only when the binary record is the one returned.
    if (r.nuclideNames.size() != r.nuclideSpectra.size())
        refuse(fmt::format("{} nuclide names for {} standard spectra", r.nuclideNames.size(), r.nuclideSpectra.size()),
               fileName);
    return out;
}

}  // namespace

void refuseCalibrationStream(const std::string& why, const std::string& fileName) {
    throw Error(fmt::format("Invalid calibration stream{}: {}", inFile(fileName), why));
}

// The writer takes its version from the profile facts while the reader compares with the constants
// of the header; the two must agree for a written stream to be read by the right branch.
static_assert(kMainFacts.ncfObjectVersion == kNCFObjectVersion && kNasvdFacts.ncfObjectVersion == kNCFObjectVersion &&
              kParserFacts.ncfObjectVersion == kParserNCFObjectVersion);

void writeCalibrationStream(ByteWriter& stream, const CalibrationRecord& record, CoreProfile profile) {
    checkLengths(record);
    // The copy is built before the first byte is written, so a record that fails the length check
    // or the JSON step leaves the stream as it was.
    const std::string copy = encipherCalibrationText(buildCalibrationRecordJSON(record, profile));
    const CoreProfileFacts& facts = profileFacts(profile);
    writeBinaryPart(stream, record, facts.ncfObjectVersion);
    // The length counts the enciphered text alone, without the marker, which is how
    // checkedCopyLength compares it.
    if (facts.writesCalibrationTextLength) stream.writeI32(static_cast<std::int32_t>(copy.size()));
    stream.writeBytes(kJsonStartsHere.data(), kJsonStartsHere.size());
    stream.writeBytes(copy.data(), copy.size());  // the cipher's characters are ASCII
}

CalibrationStreamContent readCalibrationStream(ByteReader& stream, const std::string& fileName, CoreProfile profile) {
    const std::size_t start = stream.position();
    if (stream.remaining() < 4) throw StreamError("cannot read NCF objectversion in " + fileName);
    ByteReader rd = stream;  // the caller's stream moves only when the whole stream was read
    const std::int32_t version = rd.readI32();
    CalibrationStreamContent out;
    try {
        if (version >= kOldestBinaryVersion && version <= kNCFObjectVersion) {
            out = readKnownVersion(rd, version, fileName, profile);
        } else {
            rd.seek(start);
            out = readFromMarker(rd, start, version, fileName, profile);
        }
    } catch (const StreamError& e) {
        // Errors raised through refuse() already name the file and pass by this handler; only the
        // bare stream errors get the prefix here.
        throw StreamError(fmt::format("Invalid calibration stream{}: {}", inFile(fileName), e.what()));
    }
    stream.seek(rd.position());
    return out;
}

std::int64_t find_JSON_STARTS_HERE(const ByteReader& stream) {
    const std::size_t size = stream.size();
    const std::size_t from = stream.position();
    const std::size_t marker = kJsonStartsHere.size();
    if (size < marker + 1 || from >= size - marker) return -1;
    // Positions p with p < size - 16, at most kMarkerSearchTries of them.
    const std::size_t lastStart = std::min<std::size_t>(size - marker - 1, from + kMarkerSearchTries - 1);
    const std::span<const std::uint8_t> window = stream.peek(from, lastStart + marker - from);
    const auto it = std::search(window.begin(), window.end(), kJsonStartsHere.begin(), kJsonStartsHere.end());
    if (it == window.end()) return -1;
    // The iterator counts from the window, so `from` is added to give a position in the whole
    // stream.
    return static_cast<std::int64_t>(from) + static_cast<std::int64_t>(it - window.begin()) +
           static_cast<std::int64_t>(marker);
}

}  // namespace velkor
