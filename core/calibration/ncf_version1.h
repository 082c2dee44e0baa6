#pragma once
// The version-1 calibration file: an older calibration layout of fixed-size records and
// fixed-length 8-bit strings, which the calibration dialogs export, and the "<nuclide name>.txt"
// files of 300 values written beside it.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/date_time.h"
#include "base/string_list.h"

namespace velkor {

class TGammaTools;

constexpr std::int32_t kNcfVersion1ObjectVersion = 1001;
constexpr std::size_t kNcfVersion1SpectrumBytes = 1464;  // name field, code, counts, 300 values

// The geometries a calibration is valid for, one bit each in one byte.
enum class TGeometryItem : std::uint8_t { Borehole = 0, Underwater = 1, OpenField = 2, Airborne = 3, Special = 4 };

struct TGeometry {
    std::uint8_t bits = 0;  // as stored; bits 5 to 7 are kept as read

    TGeometry() = default;
    TGeometry(std::initializer_list<TGeometryItem> items) {
        for (TGeometryItem g : items) include(g);
    }
    bool contains(TGeometryItem g) const { return (bits >> static_cast<int>(g)) & 1u; }
    void include(TGeometryItem g) { bits = static_cast<std::uint8_t>(bits | (1u << static_cast<int>(g))); }
    void exclude(TGeometryItem g) { bits = static_cast<std::uint8_t>(bits & ~(1u << static_cast<int>(g))); }
    friend bool operator==(const TGeometry&, const TGeometry&) = default;
};

// A 256-byte short-string field: length byte, Windows-1252 characters, filler. The field read
// from a file is kept, so a text written back unchanged gives the same bytes, filler included;
// a new text is written with zero filler. Texts are cut to 255 characters.
class ShortStringField {
public:
    std::string read(ByteReader& stream);
    void write(ByteWriter& stream, const std::string& text) const;

private:
    std::array<std::uint8_t, 256> raw_{};
    bool hasRaw_ = false;
};

using TSSArray = std::array<float, 300>;

// One standard spectrum of the file.
class TSSpectrum {
public:
    std::string Name;  // nuclide name, at most 255 characters
    std::int32_t Z_A = 0;
    float mTC = 0;  // counts in the analysis window
    TSSArray Spec{};

    // One 1464-byte record at the current position.
    void ReadFromStream(ByteReader& pStream);
    void WriteToStream(ByteWriter& pStream) const;

private:
    ShortStringField nameField_;
};

using TSSList = std::vector<std::unique_ptr<TSSpectrum>>;

class TNCF {
public:
    // Version 0, no ID, no geometry, no standard spectra, numbers 0, expiry date now (local time).
    TNCF();
    TNCF(TNCF&&) = default;
    TNCF& operator=(TNCF&&) = default;

    std::int32_t version = 0;
    std::string ID;  // detector ID, at most 255 characters
    std::int32_t CHN = 0;
    std::int32_t LLD = 0;
    std::int32_t ULD = 0;
    float PHI = 0;
    TDateTime ExpDate = 0;
    TGeometry GeoAllowed;
    TSSList TheSS;
    float a0 = 0;
    float a1 = 0;
    float a2 = 0;

    std::int32_t NoSS() const { return static_cast<std::int32_t>(TheSS.size()); }

    // Sets version to 1001 and writes the file (temporary file renamed into place). Raises
    // velkor::Error "<file> is readonly - cannot update!" when it cannot be written; the previous
    // file is then unchanged.
    void WriteToFile(const std::string& pFName);
    // Reads the file without ever writing to it. A file that does not begin with 1001 is of the
    // oldest form (no version field) and gives version 0. A file cut short or holding an
    // impossible spectrum count raises velkor::Error naming the file and leaves this calibration
    // as it was.
    void ReadFromFile(const std::string& pFName);
    // Reads the layout from the start of the stream, version field included and not checked.
    void ReadFromStream(ByteReader& pFStream);
    // The layout as WriteToFile writes it, with the current version value.
    void WriteToStream(ByteWriter& stream) const;

    // 512 / CHN; velkor::Error when CHN is 0.
    float ChannelScaler() const;

private:
    void readFields(ByteReader& stream, bool withVersion);
    ShortStringField idField_;
};

// The export of a calibration: ID, MCA channels, analysis window, expiry date and stabilisation
// parameters; PHI 1.0; geometries Borehole, Underwater and Airborne; per standard spectrum its
// name, code, counts over the analysis window and values, both divided by its scaling factor.
// Raises velkor::Error for a scaling factor of 0.
std::unique_ptr<TNCF> version1FromCalibration(const TGammaTools& tools);

// One "<nuclide name>.txt" per standard spectrum in the folder: 300 lines, value k with 9
// decimals. A name is reduced to a safe file name, so no file lands outside the folder, and a
// name an earlier spectrum took gets "_2", "_3" ... before ".txt". Returns the paths written.
TStringList writeVersion1SpectrumFiles(const TNCF& ncf, const std::string& folder);

}  // namespace velkor
