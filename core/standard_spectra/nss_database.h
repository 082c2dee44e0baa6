#pragma once
// The standard-spectra database: one 300-element energy spectrum per nuclide and elevation for one
// detector type, stored as a zlib-compressed stream (the NSS file) and imported from a CSV table.
// Standard spectra are asked for at a survey height, interpolated between the two nearest
// elevations and broadened to a detector's energy resolution.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "core/calibration/calibration_types.h"
#include "core/spectra/spectrum_types.h"

namespace velkor {

// The database's own single-precision vector and matrix, distinct from the fit engine's.
namespace unit_nss {
using TVector = std::vector<float>;
using TMatrix = std::vector<std::vector<float>>;  // [row][column]
}  // namespace unit_nss

constexpr int kNssObjectVersion = 1001;

// The kernel of broadening: every non-zero element i (E = i/100 MeV) is spread over the 300
// elements by a Gaussian of width w = c0 + c1*sqrt(E + c2*E^2), normalised per MeV; w <= 0
// contributes nothing, and content beyond the scale is lost.
TEnergySpectrum broadenSpectrum(const TEnergySpectrum& values, const TResolution& resolution);

// One standard spectrum. The values stay as stored; broadened copies are kept per resolution, so
// a spectrum is broadened once for each resolution it is asked for, never twice over.
class THistogram {
public:
    // Takes the database's spectrum length; a spectrum always holds 300 values.
    explicit THistogram(int lengthES = kEnergyChannels);

    int nuclideCode = 0;
    float height = 0;

    const TEnergySpectrum& histogram() const { return histogram_; }
    void setHistogram(const TEnergySpectrum& values);

    // Forms and keeps the copy broadened to the resolution (nothing to do when it is kept already).
    void broaden(const TResolution& resolution);
    bool isbroadened(const TResolution& resolution) const;
    // The values broadened to the resolution, broadening first when needed.
    const TEnergySpectrum& broadened(const TResolution& resolution);
    unit_nss::TVector getSpectrum(const TResolution& resolution);
    // The values as stored.
    const TEnergySpectrum& getSpectrumAsArray() const { return histogram_; }

    // The 1208-byte record: code, elevation, 300 values.
    bool serializeToStream(ByteWriter& stream) const;
    bool serializeFromStream(ByteReader& stream);

private:
    struct BroadenedCopy {
        TResolution resolution;
        TEnergySpectrum values;
    };
    const BroadenedCopy* findCopy(const TResolution& resolution) const;

    TEnergySpectrum histogram_{};
    std::vector<BroadenedCopy> broadened_;
};

class TNSS {
public:
    TNSS() = default;
    TNSS(const TNSS&) = delete;
    TNSS& operator=(const TNSS&) = delete;

    static std::unique_ptr<TNSS> createFromFile(const std::string& filename);
    // Loads, then broadens every spectrum to the resolution.
    static std::unique_ptr<TNSS> createFromFileAndBroaden(const std::string& filename, const TResolution& resolution);

    // ".nss" reads the NSS file, ".csv" imports the table (and writes the NSS file beside it),
    // both replacing what the database held; any other extension gives false and changes nothing.
    // A file that cannot be read raises velkor::Error naming it and leaves the database as it was.
    bool loadFromFile(const std::string& filename);
    // Appends the table's spectra and takes detector type and length from its header rows, then
    // saves the database as "<name>.nss" beside the table. A refused table changes nothing and
    // writes no file.
    bool loadFromCSV(const std::string& filename);
    // Writes the NSS file (temporary file renamed into place).
    void saveToFile(const std::string& filename);

    // The NSS layout through zlib compression or decompression. Reading refuses a stream that is
    // cut short, corrupt or of another version, and then leaves the database as it was.
    bool serializeToStream(ByteWriter& stream) const;
    bool serializeFromStream(ByteReader& stream);

    // The standard spectrum of one nuclide at the height, broadened to the resolution.
    TEnergySpectrum getSpectrum(float height, int nCode, const TResolution& resolution, bool interpolate);
    // H: lengthES rows (elements; at most the 300 a spectrum holds) and one column per code,
    // column j the standard spectrum of code j.
    bool fillH(unit_nss::TMatrix& H, float height, std::span<const int> nuclideCodes, const TResolution& resolution,
               bool interpolate);
    // The 300 values of each code in turn, as stored (not broadened), into the caller's buffer of
    // at least 300 values per code.
    bool fillSS(std::span<float> nuclideSpectra, float height, std::span<const int> nuclideCodes,
                bool interpolate) const;
    bool containsSpectrum(int nCode) const;

    // The spectrum length field as read; the spectra hold 300 values whatever it says.
    int lengthES() const { return FLengthES; }
    const std::string& detectorType() const { return FDetectorType; }
    void setDetectorType(const std::string& value) { FDetectorType = value; }
    // The name, without folder, of the file last loaded or saved.
    const std::string& filename() const { return _filename; }

    const std::vector<std::unique_ptr<THistogram>>& histograms() const { return _histograms; }
    void addHistogram(std::unique_ptr<THistogram> histogram);

private:
    struct Neighbours {
        THistogram* below = nullptr;
        THistogram* above = nullptr;
    };
    Neighbours neighbours(float height, int nCode) const;
    void requireSpectra() const;
    // Selected and interpolated; broadened when a resolution is given, else as stored.
    TEnergySpectrum standardSpectrum(float height, int nCode, const TResolution* resolution, bool interpolate) const;
    // "No spectra for nuclide 40-K (code 19040) in NSS file <file>."
    std::string missingNuclideText(int nCode) const;

    std::vector<std::unique_ptr<THistogram>> _histograms;
    int FLengthES = kEnergyChannels;
    std::string FDetectorType;
    std::string _filename;
};

}  // namespace velkor
